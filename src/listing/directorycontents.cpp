#include "directorycontents.h"

#include "base/filedescriptor.h"
#include "base/recycledbuffers.h"
#include "base/workerthreads.h"
#include "naturalorder.h"
#include "wildcardpattern.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>

namespace ruv {

namespace {

// A directory's size on ext4 is the space of its entries, of at least this many bytes each.
constexpr size_t kSmallestEntry = 16;
constexpr size_t kLargestSizeTrusted = 64 * 1024 * 1024;

// Timestamps this close to the time of reading are not trusted to reveal later changes.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

int64_t nanoseconds(const timespec &t)
{
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

DirectoryContents::Stamp stampFromStat(const struct stat &st)
{
    return {st.st_dev, st.st_ino, nanoseconds(st.st_mtim)};
}

// Reads a directory's entries (getdents64) a few buffers ahead of the caller, on the helper
// thread, so that the kernel reads the next buffer while the caller files and keys the last. A
// directory that does not fill its first buffers well is small: it is read without the helper.
class EntryPrefetcher
{
public:
    explicit EntryPrefetcher(int directoryFd)
        : m_shared(std::make_shared<Shared>(directoryFd))
    {
        for (size_t i = 0; i < kBuffers; ++i)
            m_shared->bufferAt[i] = keptBuffers()[i].get();
    }
    // The helper stops after the end or a failure, which the caller always reads up to.
    ~EntryPrefetcher()
    {
        if (!m_started)
            return;
        std::unique_lock lock(m_shared->mutex);
        m_shared->changed.wait(lock, [&] { return m_shared->finished; });
    }
    EntryPrefetcher(const EntryPrefetcher &) = delete;
    EntryPrefetcher &operator=(const EntryPrefetcher &) = delete;

    // The next buffer's entries and their length in bytes: 0 at the end, -errno on a failure.
    const char *next(long &length)
    {
        std::unique_lock lock(m_shared->mutex);
        if (!m_started && m_shared->produced == m_shared->consumed) {
            if (m_fullBuffers < kFullBuffersBeforeHelping) {
                const size_t index = m_shared->produced++ % kBuffers;
                m_shared->readInto(index);
                m_fullBuffers += m_shared->got[index] > long(m_shared->readSize * 3 / 4);
            } else {
                start();
            }
        }
        m_shared->changed.wait(lock, [&] { return m_shared->produced > m_shared->consumed; });
        const size_t index = m_shared->consumed % kBuffers;
        length = m_shared->got[index];
        return m_shared->bufferAt[index];
    }
    // The caller is done with the buffer `next` gave.
    void release()
    {
        const std::lock_guard lock(m_shared->mutex);
        ++m_shared->consumed;
        m_shared->changed.notify_all();
    }

private:
    static constexpr size_t kBuffers = 3;
    static constexpr size_t kBufferSize = 256 * 1024; // some 6000 names
    static constexpr size_t kSmallReadSize = 32 * 1024;
    static constexpr int kFullBuffersBeforeHelping = 2;

    struct Shared
    {
        explicit Shared(int directoryFd)
            : fd(directoryFd)
        {
        }
        void readInto(size_t index)
        {
            long length = ::syscall(SYS_getdents64, fd, bufferAt[index], readSize);
            // A FUSE volume with a small buffer of its own (davfs2) refuses a larger read with
            // EINVAL, where `ls` asks for 32 KiB.
            if (length < 0 && errno == EINVAL && readSize > kSmallReadSize) {
                readSize = kSmallReadSize;
                length = ::syscall(SYS_getdents64, fd, bufferAt[index], readSize);
            }
            got[index] = length < 0 ? -errno : length;
        }

        int fd;
        size_t readSize = kBufferSize; // set by the one thread that reads at a time
        std::array<char *, kBuffers> bufferAt {};
        std::array<long, kBuffers> got {};
        std::mutex mutex;
        std::condition_variable changed;
        size_t produced = 0, consumed = 0;
        bool finished = false;
    };

    // Kept by each reading thread, so that their pages are not faulted in anew each time. Left
    // uninitialised: only the pages getdents has written to become resident, one for a small
    // directory.
    static std::array<std::unique_ptr<char[]>, kBuffers> &keptBuffers()
    {
        thread_local std::array<std::unique_ptr<char[]>, kBuffers> kept = [] {
            std::array<std::unique_ptr<char[]>, kBuffers> made;
            for (auto &buffer : made)
                buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
            return made;
        }();
        return kept;
    }

    void start()
    {
        m_started = true;
        helperThread().run([shared = m_shared] {
            std::unique_lock lock(shared->mutex);
            for (;;) {
                shared->changed.wait(
                    lock, [&] { return shared->produced - shared->consumed < kBuffers; });
                const size_t index = shared->produced % kBuffers;
                lock.unlock();
                shared->readInto(index);
                lock.lock();
                ++shared->produced;
                shared->changed.notify_all();
                if (shared->got[index] <= 0)
                    break;
            }
            shared->finished = true;
            shared->changed.notify_all();
        });
    }

    std::shared_ptr<Shared> m_shared;
    int m_fullBuffers = 0;
    bool m_started = false;
};

// Puts `entries` in `order`, a list of their positions.
void applyOrder(std::vector<DirectoryContents::Entry> &entries, const std::vector<uint32_t> &order)
{
    std::vector<DirectoryContents::Entry> ordered;
    ordered.reserve(entries.size());
    for (const uint32_t position : order)
        ordered.push_back(entries[position]);
    entries.swap(ordered);
}

} // namespace

void sortNaturally(std::vector<DirectoryContents::Entry> &entries, const DirectoryContents &listing)
{
    applyOrder(
        entries, naturalOrder(entries.size(), [&](size_t i) { return listing.name(entries[i]); }));
}

DirectoryContents::DirectoryContents()
    : m_names(RecycledBuffers<std::string>::take())
    , m_files(RecycledBuffers<std::vector<Entry>>::take())
{
}

DirectoryContents::~DirectoryContents()
{
    RecycledBuffers<std::string>::giveBack(m_names);
    RecycledBuffers<std::vector<Entry>>::giveBack(m_files);
}

std::vector<uint32_t> DirectoryContents::sortFiles() const
{
    std::vector<uint32_t> order = m_keys->takeOrder();
    m_keys.reset();
    applyOrder(m_files, order);
    return order;
}

const std::vector<DirectoryContents::Entry> &DirectoryContents::files() const
{
    const std::lock_guard lock(m_sorting);
    if (m_keys)
        sortFiles();
    return m_files;
}

std::vector<DirectoryContents::Entry> DirectoryContents::matching(
    const WildcardPattern &pattern) const
{
    const std::lock_guard lock(m_sorting);
    std::vector<Entry> rows;
    if (!m_keys) { // sorted already
        for (const auto entry : m_files) {
            if (pattern.matches(name(entry)))
                rows.push_back(entry);
        }
        rows.shrink_to_fit();
        return rows;
    }
    std::vector<bool> matches(m_files.size());
    size_t matched = 0;
    for (size_t position = 0; position < m_files.size(); ++position)
        matched += matches[position] = pattern.matches(name(m_files[position]));
    rows.reserve(matched);
    // Merging the sorted runs is the costly part of a fresh listing: when the pattern lists few
    // files, merge just those; when it lists most, sort the listing once for every later pattern.
    if (matched * 2 <= m_files.size()) {
        for (const uint32_t position : m_keys->order(&matches))
            rows.push_back(m_files[position]);
        return rows;
    }
    const std::vector<uint32_t> order = sortFiles();
    for (size_t i = 0; i < order.size(); ++i) {
        if (matches[order[i]])
            rows.push_back(m_files[i]);
    }
    return rows;
}

int DirectoryContents::stampOf(const QByteArray &path, Stamp &stamp)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno;
    stamp = stampFromStat(st);
    return 0;
}

int DirectoryContents::read(const QByteArray &path, const BatchRead &batchRead)
{
    const FileDescriptor dir(openDirectory(path));
    if (!dir.isOpen()) {
        const int error = errno;
        read(-1);
        return error;
    }
    return read(dir.get(), batchRead);
}

int DirectoryContents::read(int directoryFd, const BatchRead &batchRead)
{
    clear();
    m_stampTrusted = false;
    if (directoryFd < 0)
        return EBADF;

    // From the start, whatever the descriptor read before.
    if (::lseek(directoryFd, 0, SEEK_SET) < 0)
        return errno;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    if (::fstat(directoryFd, &st) != 0)
        return errno;
    m_stamp = stampFromStat(st);
    m_stampTrusted = nanoseconds(now) - m_stamp.modifiedNs > kRacyWindowNs;

    m_keys = std::make_unique<NaturalKeys>([this](size_t i) { return name(m_files[i]); });
    // Fresh buffers get room for what the directory's size suggests, so that a large listing is
    // not moved as it grows. Room not filled costs no memory; a size that says little costs only
    // some moves. Buffers given back by an earlier listing are kept as they are: their pages are
    // in memory already.
    if (m_files.capacity() == 0) {
        const size_t bytes = std::min(size_t(std::max<off_t>(st.st_size, 0)), kLargestSizeTrusted);
        m_names.reserve(bytes);
        m_files.reserve(bytes / kSmallestEntry);
        m_keys->reserve(bytes / kSmallestEntry, bytes);
    }
    EntryPrefetcher entries(directoryFd);
    for (;;) {
        long length = 0;
        const char *buffer = entries.next(length);
        if (length < 0) {
            clear();
            return int(-length);
        }
        if (length == 0)
            break;
        const size_t first = m_files.size();
        addEntries(directoryFd, buffer, length);
        entries.release();
        if (batchRead && m_files.size() > first)
            batchRead(*this, first, m_files.size());
        m_keys->keyUpTo(m_files.size());
    }
    sortNaturally(m_directories, *this);
    return 0;
}

void DirectoryContents::clear()
{
    m_names.clear();
    m_files.clear();
    m_directories.clear();
    m_keys.reset();
}

void DirectoryContents::addEntries(int directoryFd, const char *entries, long length)
{
    for (long pos = 0; pos < length;) {
        const auto *d = reinterpret_cast<const struct dirent64 *>(entries + pos);
        pos += d->d_reclen;
        const char *name = d->d_name;
        const size_t nameLength = std::strlen(name);
        if (name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.')))
            continue;
        unsigned char type = d->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat target;
            if (::fstatat(directoryFd, name, &target, 0) != 0)
                continue; // a dangling link names nothing to list
            type = S_ISREG(target.st_mode) ? DT_REG : S_ISDIR(target.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type != DT_REG && type != DT_DIR)
            continue;
        const Entry entry {uint32_t(m_names.size()), uint16_t(nameLength)};
        m_names.append(name, nameLength);
        (type == DT_REG ? m_files : m_directories).push_back(entry);
    }
}

std::shared_ptr<const DirectoryContents> DirectoryCache::listing(
    const QByteArray &path, int &error, const DirectoryContents::BatchRead &batchRead)
{
    error = 0;
    if (m_listing && m_path == path && m_listing->stampIsTrusted()) {
        DirectoryContents::Stamp now;
        if (DirectoryContents::stampOf(path, now) == 0 && now == m_listing->stamp())
            return m_listing;
    }
    // A new one: the listing before may still be shown, or read on another thread.
    m_listing = std::make_shared<DirectoryContents>();
    error = m_listing->read(path, batchRead);
    if (error != 0) {
        m_listing.reset();
        return nullptr;
    }
    m_path = path;
    return m_listing;
}

} // namespace ruv
