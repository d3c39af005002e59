#include "filedescriptor.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace ruv {

OpenedFile openRegularFile(int directory, const char *name)
{
    OpenedFile file;
    // errno is copied into the parameter before the descriptor is closed, so close cannot
    // overwrite it. Error 0 stands for "not a regular file".
    auto refuse = [&](int error) {
        file.fd = FileDescriptor();
        file.error = error;
        file.notRegular = error == 0;
        return std::move(file);
    };
    if (::fstatat(directory, name, &file.status, 0) != 0)
        return refuse(errno);
    if (S_ISDIR(file.status.st_mode))
        return refuse(EISDIR);
    if (!S_ISREG(file.status.st_mode))
        return refuse(0);
    file.fd = FileDescriptor(::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.fd.isOpen())
        return refuse(errno);
    // Replaces the earlier status, so that it describes the file now open, not what the name led
    // to before.
    if (::fstat(file.fd.get(), &file.status) != 0)
        return refuse(errno);
    if (!S_ISREG(file.status.st_mode))
        return refuse(0);
    return file;
}

OpenedFile openListedFile(int directory, const char *name)
{
    OpenedFile file;
    file.fd = FileDescriptor(
        ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!file.fd.isOpen()) {
        file.error = errno == ELOOP ? 0 : errno;
        file.notRegular = file.error == 0;
        return file;
    }
    // A failed look says nothing of the type: its error is the reason.
    if (::fstat(file.fd.get(), &file.status) != 0) {
        file.error = errno;
        file.fd = FileDescriptor();
    } else if (!S_ISREG(file.status.st_mode)) {
        file.notRegular = true;
        file.fd = FileDescriptor();
    }
    return file;
}

std::vector<DirectoryEntry> entriesOf(int directory, int &error)
{
    std::vector<DirectoryEntry> entries;
    error = 0;
    // Read through an opening of its own: a descriptor read before, rewound, gives nothing more
    // on some servers' volumes (sshfs without its cache, smbnetfs), and the rewind would move
    // the caller's position too. Where the folder can be read but not entered, a rewound copy.
    FileDescriptor copy(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copy.isOpen()) {
        copy = FileDescriptor(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
        if (!copy.isOpen() || ::lseek(copy.get(), 0, SEEK_SET) < 0) {
            error = errno;
            return entries;
        }
    }
    // 32 KiB, as `ls` asks: FUSE volumes with a small buffer of their own refuse more.
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const long length = ::syscall(SYS_getdents64, copy.get(), buffer, sizeof buffer);
        if (length <= 0) {
            error = length < 0 ? errno : 0;
            return entries;
        }
        for (long offset = 0; offset < length;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                entries.push_back({QByteArray(name.data(), qsizetype(name.size())), entry->d_type});
        }
    }
}

int openDirectory(const QByteArray &path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int openSameDirectory(const QByteArray &path, DirectoryIdentity identity)
{
    FileDescriptor fd(openDirectory(path));
    if (!fd.isOpen() || !identity.isKnown())
        return fd.release();
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    // Inode numbers are unique only within one device, so both are compared.
    if (DirectoryIdentity {st.st_dev, st.st_ino} != identity) {
        errno = ESTALE;
        return -1;
    }
    return fd.release();
}

int openFolderBelow(int top, const QByteArray &relative)
{
    FileDescriptor at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    if (relative.isEmpty())
        return at.release();
    for (const QByteArray &part : relative.split('/')) {
        at = FileDescriptor(
            ::openat(at.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!at.isOpen()) {
            if (errno == ELOOP)
                errno = ENOTDIR;
            return -1;
        }
    }
    return at.release();
}

} // namespace ruv
