/*
 * Reads a directory through the kernel's own call into packed name storage, splits the entries
 * into files and directories, and puts both in natural order. Directories are sorted at the end of
 * a successful read, files only once `files` or `matching` needs it, under a mutex because both
 * are const yet may reorder the shared list. An entry holds only a position in the name storage,
 * so it has meaning only with its listing, until that is read again. `DirectoryCache` returns the
 * listing it holds while path and trusted stamp still match, and otherwise reads anew.
 */
#include "directorylisting.h"

#include "base/filedescriptor.h"
#include "naturalorder.h"
#include "wildcardpattern.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace ruv {

namespace {

// Timestamps this close to the time of reading are not trusted to reveal later changes.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

int64_t nanoseconds(const timespec &t)
{
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

DirectoryListing::Stamp stampFromStat(const struct stat &st)
{
    return {st.st_dev, st.st_ino, nanoseconds(st.st_mtim)};
}

} // namespace

void sortNaturally(std::vector<DirectoryListing::Entry> &entries, const DirectoryListing &listing)
{
    // `naturalOrder` gives positions, not entries: for entries a, b, c the order {2, 0, 1} yields
    // c, a, b.
    const std::vector<uint32_t> order
        = naturalOrder(entries.size(), [&](size_t i) { return listing.name(entries[i]); });
    std::vector<DirectoryListing::Entry> sorted;
    sorted.reserve(entries.size());
    for (const uint32_t i : order)
        sorted.push_back(entries[i]);
    entries.swap(sorted);
}

// The returned reference outlives the lock, which works because a sorted list is not reordered
// again until the next `read`.
const std::vector<DirectoryListing::Entry> &DirectoryListing::files() const
{
    const std::lock_guard lock(m_sorting);
    if (!m_filesSorted) {
        sortNaturally(m_files, *this);
        m_filesSorted = true;
    }
    return m_files;
}

std::vector<DirectoryListing::Entry> DirectoryListing::matching(
    const WildcardPattern &pattern) const
{
    const std::lock_guard lock(m_sorting);
    std::vector<Entry> rows;
    auto filter = [&] {
        rows.clear();
        for (const auto entry : m_files) {
            if (pattern.matches(name(entry)))
                rows.push_back(entry);
        }
    };
    filter();
    if (!m_filesSorted) {
        // Sorting is the costly part of a fresh listing: when the pattern lists few files, sort
        // just those; when it lists most, sort the listing once for every later pattern too.
        if (rows.size() * 2 > m_files.size()) {
            sortNaturally(m_files, *this);
            m_filesSorted = true;
            // The rows were picked in unsorted order, so they are picked again. Of 1000 files, 501
            // matches lead here and 500 do not.
            filter();
        } else {
            sortNaturally(rows, *this);
        }
    }
    rows.shrink_to_fit();
    return rows;
}

int DirectoryListing::stampOf(const QByteArray &path, Stamp &stamp)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno;
    stamp = stampFromStat(st);
    return 0;
}

int DirectoryListing::read(const QByteArray &path)
{
    const FileDescriptor dir(openDirectory(path));
    if (!dir.isOpen()) {
        const int error = errno;
        read(-1);
        return error;
    }
    return read(dir.get());
}

int DirectoryListing::read(int directoryFd)
{
    m_names.clear();
    m_files.clear();
    m_directories.clear();
    m_stampTrusted = false;
    m_filesSorted = false;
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
    // Taken before the entries are read, so that a change made during the reading can show as a
    // newer stamp at the next comparison.
    m_stamp = stampFromStat(st);
    // A directory modified 1.5 s ago gives 1'500'000'000, inside the window, so the cache reads it
    // again next time; one modified 3 s ago is trusted.
    m_stampTrusted = nanoseconds(now) - m_stamp.modifiedNs > kRacyWindowNs;

    static thread_local std::vector<char> buffer(1 << 20);
    for (;;) {
        const long got = ::syscall(SYS_getdents64, directoryFd, buffer.data(), buffer.size());
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        for (long pos = 0; pos < got;) {
            const auto *d = reinterpret_cast<const struct dirent64 *>(buffer.data() + pos);
            pos += d->d_reclen;
            const char *name = d->d_name;
            const size_t length = std::strlen(name);
            if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
                continue;
            unsigned char type = d->d_type;
            // Some file systems leave the type unknown. Flags of 0 make `fstatat` follow links, so
            // a link to a directory is listed among the directories.
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat target;
                if (::fstatat(directoryFd, name, &target, 0) != 0)
                    continue; // a dangling link names nothing to list
                type = S_ISREG(target.st_mode) ? DT_REG
                    : S_ISDIR(target.st_mode)  ? DT_DIR
                                               : DT_UNKNOWN;
            }
            if (type != DT_REG && type != DT_DIR)
                continue;
            // The offset is the storage's size before the append: "ab" then "cde" become {0, 2}
            // and {2, 3}. Linux limits a name to 255 bytes, which fits the uint8_t.
            const Entry entry {uint32_t(m_names.size()), uint8_t(length)};
            m_names.append(name, length);
            (type == DT_REG ? m_files : m_directories).push_back(entry);
        }
    }
    sortNaturally(m_directories, *this);
    return 0;
}

std::shared_ptr<const DirectoryListing> DirectoryCache::listing(const QByteArray &path, int &error)
{
    error = 0;
    if (m_listing && m_path == path && m_listing->stampIsTrusted()) {
        DirectoryListing::Stamp now;
        // When the stat fails, control falls through to the read, which reports the error.
        if (DirectoryListing::stampOf(path, now) == 0 && now == m_listing->stamp())
            return m_listing;
    }
    // A listing still shown elsewhere is left alone; otherwise its memory is reused.
    if (!m_listing || m_listing.use_count() > 1)
        m_listing = std::make_shared<DirectoryListing>();
    error = m_listing->read(path);
    if (error != 0) {
        m_listing.reset();
        return nullptr;
    }
    m_path = path;
    return m_listing;
}

} // namespace ruv
