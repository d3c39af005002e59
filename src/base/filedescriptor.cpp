#include "filedescriptor.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <string_view>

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

std::vector<DirectoryEntry> entriesOf(int directory, int &error)
{
    std::vector<DirectoryEntry> entries;
    error = 0;
    const int copy = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    DIR *stream = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!stream) {
        error = errno;
        if (copy >= 0)
            ::close(copy);
        return entries;
    }
    // The copy shares the read position of the descriptor, which may have been read before.
    ::rewinddir(stream);
    errno = 0;
    while (const dirent *entry = ::readdir(stream)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            entries.push_back({QByteArray(name.data(), qsizetype(name.size())), entry->d_type});
    }
    error = errno;
    ::closedir(stream);
    return entries;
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
