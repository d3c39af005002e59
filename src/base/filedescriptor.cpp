#include "filedescriptor.h"

#include <fcntl.h>

#include <cerrno>

namespace ruv {

OpenedFile openRegularFile(const QByteArray &path)
{
    OpenedFile file;
    auto refuse = [&](int error) {
        file.fd = FileDescriptor();
        file.error = error;
        file.notRegular = error == 0;
        return std::move(file);
    };
    if (::stat(path.constData(), &file.status) != 0)
        return refuse(errno);
    if (S_ISDIR(file.status.st_mode))
        return refuse(EISDIR);
    if (!S_ISREG(file.status.st_mode))
        return refuse(0);
    file.fd = FileDescriptor(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.fd.isOpen())
        return refuse(errno);
    if (::fstat(file.fd.get(), &file.status) != 0)
        return refuse(errno);
    if (!S_ISREG(file.status.st_mode))
        return refuse(0);
    return file;
}

int openDirectory(const QByteArray &path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace ruv
