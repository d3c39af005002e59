#pragma once

#include <QByteArray>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruv {

// Owns a file descriptor and closes it when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// A regular file opened for reading, or why it could not be.
struct OpenedFile
{
    FileDescriptor fd;
    struct stat status;
    int error = 0; // errno, or 0 with `notRegular` set
    bool notRegular = false;
    bool isOpen() const { return fd.isOpen(); }
};

// Opens `name` inside the open `directory` (AT_FDCWD: `name` is a path) for reading only if it
// is a regular file (or a link to one). It looks before it opens, so that a FIFO never blocks the
// open and a device never sees it, and looks again at what it opened, in case the name was
// swapped in between.
OpenedFile openRegularFile(int directory, const char *name);
inline OpenedFile openRegularFile(const QByteArray &path)
{
    return openRegularFile(AT_FDCWD, path.constData());
}
// The same for a name that its directory listed as a regular file a moment ago: opened at once
// (never through a link), then looked at. What could have been swapped in meanwhile is a FIFO,
// which opens without blocking and is closed unread: only root can make a device.
OpenedFile openListedFile(int directory, const char *name);

// Opens a directory to act inside it by name (openat, unlinkat, renameat), or returns -1 with
// errno set.
int openDirectory(const QByteArray &path);

// An entry of a directory read through its descriptor, with the type the directory gives
// (DT_REG, DT_DIR, …; DT_UNKNOWN where it gives none).
struct DirectoryEntry
{
    QByteArray name;
    unsigned char type;
};

// The entries of the open `directory`, but "." and "..", read from its start whatever read it
// before; `error` is set when the reading stopped short.
std::vector<DirectoryEntry> entriesOf(int directory, int &error);

// Which directory a path named when it was listed. A folder renamed away and replaced by
// another (or by a link to another) keeps its path but not this.
struct DirectoryIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool isKnown() const { return inode != 0; }
    bool operator==(const DirectoryIdentity &) const = default;
};

// Opens `path` as openDirectory does, but only while it is still the directory `identity` names
// (any, when the identity is not known); else returns -1 with errno set to ESTALE.
int openSameDirectory(const QByteArray &path, DirectoryIdentity identity);

// Opens the folder at `relative` ("a/b"; empty: the top itself) below the open folder `top`, one
// part at a time and never through a link; -1 with errno set (ENOTDIR where a part is a link).
int openFolderBelow(int top, const QByteArray &relative);

} // namespace ruv
