#include "datacopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ruv {

namespace {

// Writes all of `length` bytes, or returns the error; a write of nothing is an error too.
int writeAll(const CopySystemCalls &calls, int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = calls.write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        length -= size_t(written);
    }
    return 0;
}

// What the kernel's fast paths answer, before they have copied anything, where the file systems
// cannot take them: CIFS says ENOENT, some file systems EFBIG or EOVERFLOW for what read and
// write copy well (as coreutils knows).
bool fastPathUnavailable(int error)
{
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL
        || error == ENOTTY || error == EBADF || error == EPERM || error == ENOENT || error == EFBIG
        || error == EOVERFLOW;
}

// Files of the kernel's own file systems tell nothing true by their size: those of /proc say 0
// and those of sysfs 4096, whatever they hold. Such a file is read to its end, as cp does.
bool sizeIsTrue(int fd, const struct stat &st)
{
    if (st.st_size == 0)
        return false; // no cost to read an empty file to its end
    if (st.st_blocks != 0)
        return true; // their files take no blocks: a file that does is stored data
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (fs.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return false;
    default:
        return true;
    }
}

// The next stretch of data at or after `offset`, as [begin, end); begin is `size` when only a
// hole is left. Without hole support the rest is all data.
std::pair<int64_t, int64_t> nextData(
    const CopySystemCalls &calls, int fd, int64_t offset, int64_t size)
{
    const off_t data = calls.seek(fd, offset, SEEK_DATA);
    if (data < 0)
        return errno == ENXIO ? std::pair {size, size} : std::pair {offset, size};
    const off_t hole = calls.seek(fd, data, SEEK_HOLE);
    return {std::min<int64_t>(data, size), hole < 0 ? size : std::min<int64_t>(hole, size)};
}

} // namespace

DataCopy::DataCopy(int from, const struct stat &fromStatus, int to, const CopyOptions &options)
    : m_from(from)
    , m_fromStatus(fromStatus)
    , m_to(to)
    , m_size(fromStatus.st_size)
    , m_options(options)
    , m_copyRange(options.allowCopyRange)
{
    // Asked only of a large file: on a FUSE volume each question is a round trip.
    struct statfs volume;
    m_volumeKeepsData = options.durable && m_size >= kLearnsTheFlushFrom
        && ::fstatfs(to, &volume) == 0 && volume.f_type == kFuseSuperMagic;
}

void DataCopy::hashCopied(int64_t begin, const char *data, int64_t length)
{
    if (!m_hash || m_hashFailed)
        return;
    // A small stretch is read again at once; a large file's, on a thread of their own as the
    // kernel copies the next (a thread for each photo would cost more than it saves).
    if (!data && (m_behind || length >= kHashesBehindFrom)) {
        if (!m_behind)
            m_behind.emplace(m_from, *m_hash);
        m_behind->add(begin, begin + length);
        return;
    }
    // What the kernel copied before is taken first, in the file's order.
    if (m_behind && !m_behind->drain()) {
        m_hashFailed = true;
        return;
    }
    m_hash->addZeros(begin - m_hash->length());
    if (data)
        m_hash->add(data, size_t(length));
    else
        m_hashFailed = !m_hash->addFrom(m_from, begin, begin + length);
}

std::optional<uint64_t> DataCopy::contentHash()
{
    if (m_behind && !m_behind->drain())
        m_hashFailed = true;
    if (!m_hash || m_hashFailed)
        return std::nullopt;
    return m_hash->digest(); // the state goes on as it was: a digest takes nothing from it
}

DataError DataCopy::run()
{
    if (m_options.journal || m_options.readBack)
        m_hash.emplace();
    if (!sizeIsTrue(m_from, m_fromStatus))
        return copyToEnd();
    if (m_options.allowClone && ::ioctl(m_to, FICLONE, m_from) == 0) {
        hashCopied(0, nullptr, m_size);
        return {reportProgress(m_size) ? 0 : ECANCELED};
    }
    // A file whose blocks hold all its bytes has no holes to look for.
    const bool mayHaveHoles = int64_t(m_fromStatus.st_blocks) * 512 < m_size;
    for (int64_t offset = 0; offset < m_size;) {
        const auto [begin, end] = mayHaveHoles ? nextData(m_options.calls, m_from, offset, m_size)
                                               : std::pair {offset, m_size};
        if (begin >= m_size)
            break;
        // Asking where the data lies moves the source's position: both files go to the
        // stretch, its first one too.
        if (mayHaveHoles) {
            if (::lseek(m_from, begin, SEEK_SET) < 0)
                return {errno, true};
            if (::lseek(m_to, begin, SEEK_SET) < 0)
                return {errno};
        }
        if (const DataError error = copyStretch(begin, end); error.error || error.sourceChanged)
            return error;
        offset = end;
    }
    // A hole at the end reads as zeros too.
    hashCopied(m_size, nullptr, 0);
    // Written to its end, the copy has its size.
    if (!mayHaveHoles && m_copied == m_size)
        return {};
    // The size, and with it a hole at the end; only where it is missing: smbnetfs fails a
    // truncation to the size a file has.
    struct stat written;
    if (::fstat(m_to, &written) != 0)
        return {errno};
    if (written.st_size != m_size && m_options.calls.ftruncate(m_to, m_size) != 0)
        return {errno};
    return {};
}

bool DataCopy::reportProgress(int64_t done)
{
    m_copied = done;
    return !m_options.progress || m_options.progress(done, std::max(done, m_size));
}

DataError DataCopy::copyToEnd()
{
    std::vector<char> buffer(size_t(std::min<int64_t>(m_options.chunkBytes, 1 << 20)));
    for (int64_t done = 0;;) {
        const ssize_t got = ::read(m_from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno, true};
        }
        if (got == 0)
            return {};
        if (const int error = writeAll(m_options.calls, m_to, buffer.data(), size_t(got)))
            return {error};
        hashCopied(done, buffer.data(), got);
        done += got;
        if (!reportProgress(done))
            return {ECANCELED};
    }
}

DataError DataCopy::copyStretch(int64_t begin, int64_t end)
{
    for (int64_t done = begin; done < end;) {
        const size_t chunk = size_t(std::min(m_options.chunkBytes, end - done));
        ssize_t copied;
        if (m_copyRange) {
            copied = m_options.calls.copyFileRange(m_from, nullptr, m_to, nullptr, chunk, 0);
            // Nothing at all from the first call is the kernel's "use read and write" (files
            // of /proc, some FUSE volumes), not the end of the file.
            if (!m_rangeWorked && (copied == 0 || (copied < 0 && fastPathUnavailable(errno)))) {
                m_copyRange = false;
                continue;
            }
            if (copied < 0) {
                if (errno == EINTR)
                    continue;
                return {errno, errno == EIO};
            }
            m_rangeWorked = true;
            hashCopied(done, nullptr, copied);
        } else {
            if (m_buffer.empty())
                m_buffer.resize(size_t(std::min<int64_t>(m_options.chunkBytes, 1 << 20)));
            copied = ::read(m_from, m_buffer.data(), std::min(chunk, m_buffer.size()));
            if (copied < 0) {
                if (errno == EINTR)
                    continue;
                return {errno, true};
            }
            if (const int error = writeAll(m_options.calls, m_to, m_buffer.data(), size_t(copied)))
                return {error};
            hashCopied(done, m_buffer.data(), copied);
        }
        if (copied == 0)
            return {0, true, true};
        // Start writing a large chunk to the disk now, so that the flush at the end finds
        // little left to do. Only a hint: the flush still checks everything. A small file
        // is left to the flush, which writes many at once in a set of copies.
        if (m_options.durable && copied >= (1 << 20)) {
            if (const int error = flushBehind(done, copied))
                return {error};
        }
        done += copied;
        if (!reportProgress(done))
            return {ECANCELED};
    }
    return {};
}

int DataCopy::flushBehind(int64_t done, int64_t copied)
{
    if (m_volumeKeepsData)
        return learnTheLastFlush(done + copied);
    ::sync_file_range(m_to, done, copied, SYNC_FILE_RANGE_WRITE);
    // And what was written a while ago waits to be on the disk: the progress then counts
    // what the disk took, not what memory did, its pace and time left are the disk's, and
    // the flush at the end has little left, however slow the disk.
    const int64_t behind = done + copied - kUnflushedAtMost;
    if (behind > m_flushedTo) {
        ::sync_file_range(m_to, m_flushedTo, behind - m_flushedTo,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        m_flushedTo = behind;
    }
    return 0;
}

int DataCopy::learnTheLastFlush(int64_t written)
{
    using Clock = std::chrono::steady_clock;
    // A quarter in: late enough that what the flush covers tells much of what the last one
    // will, early enough to tell the time left of most of the copy.
    if (m_learntFlush || written < std::max(kUnflushedAtMost, m_size / 4))
        return 0;
    m_learntFlush = true;
    const auto began = Clock::now();
    const int flushed = ::fdatasync(m_to) == 0 ? 0 : errno;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    const auto writing = std::chrono::duration_cast<std::chrono::milliseconds>(began - m_started);
    // A failed flush is told once: the one at the end would not see it again.
    if (flushed != 0)
        return flushed;
    if (!m_options.flushForecast)
        return 0;
    const auto last = took > 2 * writing
        ? took
        : std::chrono::milliseconds(int64_t(double(took.count()) * double(m_size - written)
            / double(std::max<int64_t>(written, 1))));
    m_options.flushForecast(took, last);
    return 0;
}

} // namespace ruv
