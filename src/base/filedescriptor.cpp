#include "filedescriptor.h"

#include <fcntl.h>

#include <cerrno>

namespace ruv {

OpenedFile openRegularFile(int directory, const char *name)
{
    OpenedFile file;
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
    if (::fstat(file.fd.get(), &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
        file.error = S_ISREG(file.status.st_mode) ? errno : 0;
        file.notRegular = file.error == 0;
        file.fd = FileDescriptor();
    }
    return file;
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
    if (DirectoryIdentity {st.st_dev, st.st_ino} != identity) {
        errno = ESTALE;
        return -1;
    }
    return fd.release();
}

} // namespace ruv
