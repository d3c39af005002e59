#pragma once

#include <QByteArray>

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

// Opens `path` for reading only if it is a regular file (or a link to one). It looks before it
// opens, so that a FIFO never blocks the open and a device never sees it, and looks again at
// what it opened, in case the name was swapped in between.
OpenedFile openRegularFile(const QByteArray &path);

// Opens a directory to act inside it by name (openat, unlinkat, renameat), or returns -1 with
// errno set.
int openDirectory(const QByteArray &path);

} // namespace ruv
