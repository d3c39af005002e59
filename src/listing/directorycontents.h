// Reads a directory straight from the kernel (getdents64, the entry type from d_type, a stat only
// for links and file systems that give no type) into one block of names in natural order.
#pragma once

#include "base/filedescriptor.h"
#include "naturalorder.h"

#include <QByteArray>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ruv {

class WildcardPattern;

class DirectoryContents
{
public:
    struct Entry
    {
        uint32_t offset;
        // Not NAME_MAX's 255: FUSE passes names of up to 1024 bytes, and a name of 255 UTF-16
        // units on exFAT or NTFS takes up to 765 bytes in UTF-8. A dirent's length is 16 bits.
        uint16_t length;
    };
    static_assert(sizeof(Entry) == 8, "a listing of a million names keeps 8 MB of entries");

    DirectoryContents();
    ~DirectoryContents();
    DirectoryContents(const DirectoryContents &) = delete;
    DirectoryContents &operator=(const DirectoryContents &) = delete;

    std::string_view name(Entry entry) const
    {
        return {m_names.data() + entry.offset, entry.length};
    }
    // Regular files and links to regular files, in natural order. They are sorted on first use:
    // a pattern that lists few of them sorts just those (see sortNaturally).
    const std::vector<Entry> &files() const;
    // The files that `pattern` matches, in natural order. Safe to call from several threads.
    std::vector<Entry> matching(const WildcardPattern &pattern) const;
    // Directories and links to directories, without "." and "..".
    const std::vector<Entry> &directories() const { return m_directories; }

    // Told, as a directory is read, of each batch of files it has added: their places in the
    // order read, [first, end), whose entries are filesAsRead(). Called on the reading thread.
    using BatchRead = std::function<void(const DirectoryContents &, size_t first, size_t end)>;
    // Replaces the contents with those of `path`. Returns 0 or the errno of the failure.
    int read(const QByteArray &path, const BatchRead &batchRead = {});
    // The same for a directory already open, which the caller keeps.
    int read(int directoryFd, const BatchRead &batchRead = {});
    // While it reads: the files in the order read so far.
    const std::vector<Entry> &filesAsRead() const { return m_files; }

    // What tells whether a directory changed since it was read.
    struct Stamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        int64_t modifiedNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    const Stamp &stamp() const { return m_stamp; }
    DirectoryIdentity identity() const { return {m_stamp.device, m_stamp.inode}; }
    // True when the stamp was old enough at reading that a later change must alter it: a change
    // within the same clock tick as the read could otherwise leave it equal.
    bool stampIsTrusted() const { return m_stampTrusted; }

    static int stampOf(const QByteArray &path, Stamp &stamp);

private:
    void clear();
    void addEntries(int directoryFd, const char *entries, long length);
    // Sorts the files by their keys, which it spends, and gives the order it put them in.
    std::vector<uint32_t> sortFiles() const;

    std::string m_names;
    mutable std::mutex m_sorting; // a listing is shared between threads once it is read
    mutable std::vector<Entry> m_files;
    // Keys of the files in the order read, made while reading: the files are sorted once these
    // are gone.
    mutable std::unique_ptr<NaturalKeys> m_keys;
    std::vector<Entry> m_directories;
    Stamp m_stamp;
    bool m_stampTrusted = false;
};

// Sorts entries of `listing` in case-insensitive natural order ("a2" before "a10").
void sortNaturally(
    std::vector<DirectoryContents::Entry> &entries, const DirectoryContents &listing);

// Keeps the last listing of one directory and reads the directory again only when it may have
// changed. A pattern keystroke on a large unchanged directory then costs one stat. A cache is a
// small value: a copy can read on another thread, never touching the listing it shares with this
// one, and hand back what it read.
class DirectoryCache
{
public:
    // The listing of `path`, or null with `error` set; where it reads the directory anew,
    // `batchRead` hears each batch of files as it is read.
    std::shared_ptr<const DirectoryContents> listing(
        const QByteArray &path, int &error, const DirectoryContents::BatchRead &batchRead = {});
    void invalidate() { m_listing.reset(); }
    bool holdsListing() const { return m_listing != nullptr; }
    // The listing held now, to tell whether the next one was read anew.
    const DirectoryContents *held() const { return m_listing.get(); }

private:
    QByteArray m_path;
    std::shared_ptr<DirectoryContents> m_listing;
};

} // namespace ruv
