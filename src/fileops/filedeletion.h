// Deletes the file a path names, or with "*" and "?" in its last part every file of that
// directory that the same pattern lists.
#pragma once

#include "panes/failure.h"

#include <QByteArray>

#include <optional>

namespace ruv {

struct DeletionResult
{
    int deleted = 0;
    std::optional<Failure> failure; // set when anything named was not deleted
};

// A path that names an existing file is that file, also when its name holds "*" or "?".
// Directories are never deleted. A symbolic link is removed as a link. When several files match
// and some cannot be deleted, the others still are, and the failure names each that stayed.
DeletionResult deleteFiles(const QByteArray &path);

} // namespace ruv
