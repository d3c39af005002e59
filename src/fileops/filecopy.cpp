#include "filecopy.h"

#include "panes/filedescriptor.h"
#include "panes/nativepath.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ruv {

namespace {

// The temporary file: hidden, named after the target so a leftover says where it belongs.
// Removed on destruction unless it was renamed into place.
class TemporaryFile
{
public:
    int create(const QByteArray &target)
    {
        const std::string_view base = lastComponent(target);
        // Short enough that the random part still fits in NAME_MAX.
        const QByteArray prefix = "."
            + QByteArray(base.data(), qsizetype(std::min<size_t>(base.size(), 200))) + ".ruv-";
        const QByteArray directory = parentDirectory(target);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray candidate = joinDirectoryAndName(directory, "") + prefix
                + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            const int fd = ::open(
                candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                m_path = candidate;
                m_fd = fd;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    // Closes and reports the close's own error, which can be the first sign of a failed write.
    int closeFile()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }
    void keep() { m_path.clear(); }

private:
    QByteArray m_path;
    int m_fd = -1;
};

Failure failure(const QByteArray &path, int error)
{
    return {copyOperation(), path, error, {}};
}

Failure failure(const QByteArray &path, const QString &reason)
{
    return {copyOperation(), path, 0, reason};
}

// Writes all of `length` bytes, or returns the error; a write of nothing is an error too.
int writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = copySystemCalls().write(fd, data, length);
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

bool fastPathUnavailable(int error)
{
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL
        || error == ENOTTY || error == EBADF || error == EPERM;
}

struct DataError
{
    int error = 0;
    bool reading = false; // the source failed, not the target
};

// Copies the data, fastest way first.
DataError copyData(int from, int to, int64_t total, const CopyOptions &options)
{
    int64_t done = 0;
    auto reportProgress = [&] { return !options.progress || options.progress(done, total); };

    if (options.allowClone && ::ioctl(to, FICLONE, from) == 0) {
        done = total;
        return {reportProgress() ? 0 : ECANCELED};
    }
    bool copyRange = options.allowCopyRange;
    std::vector<char> buffer;
    for (;;) {
        ssize_t copied;
        if (copyRange) {
            copied = copySystemCalls().copyFileRange(
                from, nullptr, to, nullptr, size_t(options.chunkBytes), 0);
            if (copied < 0 && done == 0 && fastPathUnavailable(errno)) {
                copyRange = false;
                continue;
            }
            if (copied < 0) {
                if (errno == EINTR)
                    continue;
                return {errno, errno == EIO};
            }
        } else {
            if (buffer.empty())
                buffer.resize(size_t(std::min<int64_t>(options.chunkBytes, 1 << 20)));
            copied = ::read(from, buffer.data(), buffer.size());
            if (copied < 0) {
                if (errno == EINTR)
                    continue;
                return {errno, true};
            }
            if (const int error = writeAll(to, buffer.data(), size_t(copied)))
                return {error};
        }
        if (copied == 0)
            return {};
        // Start writing this chunk to the disk now, so that the flush at the end finds little
        // left to do. Only a hint: the flush still checks everything.
        if (options.durable)
            ::sync_file_range(to, done, copied, SYNC_FILE_RANGE_WRITE);
        done += copied;
        if (!reportProgress())
            return {ECANCELED};
    }
}

} // namespace

CopySystemCalls &copySystemCalls()
{
    static CopySystemCalls calls {::write, ::copy_file_range, ::fsync, ::rename};
    return calls;
}

std::optional<Failure> copyFile(
    const QByteArray &source, const QByteArray &target, const CopyOptions &options)
{
    if (source.isEmpty())
        return failure(source, QStringLiteral("コピー元のパスが空です"));

    // Look before opening: opening a FIFO would wait for a writer, a device could react.
    struct stat sourceStat;
    if (::stat(source.constData(), &sourceStat) != 0)
        return failure(source, errno);
    if (S_ISDIR(sourceStat.st_mode))
        return failure(source, EISDIR);
    if (!S_ISREG(sourceStat.st_mode))
        return failure(source, QStringLiteral("通常のファイルではありません"));
    FileDescriptor from(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (from.get() < 0)
        return failure(source, errno);
    if (::fstat(from.get(), &sourceStat) != 0)
        return failure(source, errno);
    if (!S_ISREG(sourceStat.st_mode)) // swapped between the look and the open
        return failure(source, QStringLiteral("通常のファイルではありません"));

    struct stat targetStat;
    if (::stat(target.constData(), &targetStat) == 0) {
        if (S_ISDIR(targetStat.st_mode))
            return failure(target, EISDIR);
        if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino)
            return failure(target, QStringLiteral("コピー元とコピー先が同じファイルです"));
    } else if (errno != ENOENT) {
        return failure(target, errno);
    }
    if (lastComponent(target).empty())
        return failure(target, QStringLiteral("コピー先のファイル名がありません"));

    TemporaryFile temporary;
    if (const int error = temporary.create(target))
        return failure(target, error);
    if (const DataError data = copyData(from.get(), temporary.fd(), sourceStat.st_size, options);
        data.error != 0)
        return failure(data.reading ? source : target, data.error);

    const timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (::fchmod(temporary.fd(), sourceStat.st_mode & 07777) != 0
        || ::futimens(temporary.fd(), times) != 0
        || (options.durable && copySystemCalls().fsync(temporary.fd()) != 0))
        return failure(target, errno);
    if (const int error = temporary.closeFile())
        return failure(target, error);
    if (copySystemCalls().rename(temporary.path().constData(), target.constData()) != 0)
        return failure(target, errno);
    temporary.keep();
    return std::nullopt;
}

} // namespace ruv
