// Copies by two paths, as the tests and the bench do: the window always copies into a directory
// it holds open (copyFile with a CopyTarget), so that a path changed meanwhile cannot send the
// copy elsewhere; here the target's directory is opened from its path first.
#pragma once

#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "fileops/filecopy.h"

#include <cerrno>
#include <optional>

namespace ruv {

inline std::optional<Failure> copyFile(
    const QByteArray &source, const QByteArray &target, const CopyOptions &options = {})
{
    const std::string_view name = lastComponent(target);
    if (name.empty())
        return copyTargetFailure(target, EISDIR);
    const QByteArray directory = parentDirectory(target);
    const FileDescriptor fd(openDirectory(directory.isEmpty() ? target : directory));
    if (!fd.isOpen())
        return copyTargetFailure(target, errno);
    return copyFile(
        source, {fd.get(), directory, QByteArray(name.data(), qsizetype(name.size()))}, options);
}

} // namespace ruv
