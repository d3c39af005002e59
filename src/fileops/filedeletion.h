// Deletes the file a path names, or with "*" and "?" in its last part every file of that
// directory that the same pattern lists.
#pragma once

#include "base/failure.h"
#include "base/filedescriptor.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cstdint>
#include <functional>
#include <optional>

namespace ruv {

class ActionJournal;

// Where the path came from, which decides whether "*" and "?" in it can be a mask.
enum class PathOrigin
{
    Selected, // the full path of a file the user picked: always that one file, by its bytes
    Typed, // text the user typed or edited: a mask where its last part has wildcards
};

struct DeletionOptions
{
    // Called before each file is deleted, with the files done so far and how many the path
    // names; returning false stops before that file.
    std::function<bool(int done, int total)> progress;
    // The directory the path's file was listed in: when known, a path that now leads to
    // another directory is refused.
    DirectoryIdentity directory;
    // Removes the files for good instead of moving them to the trash of their volume.
    bool permanently = false;
    // Where each file moved to the trash is written down, so that it can be given back.
    ActionJournal *journal = nullptr;
};

struct DeletionResult
{
    int deleted = 0;
    std::optional<Failure> failure; // set when anything named was not deleted
    // What the volume's own trash holds once they are in it, for whoever measures it (see
    // heldInVolumeTrash).
    std::optional<int64_t> volumeTrash = {};
};

// Moves the files to the desktop's trash (see Trash), or with `permanently` removes them; where
// no trash can be had on the volume, nothing is deleted and the failure says how to delete for
// good. A file the user may not write is read-only and refused (root keeps its rights); a mask
// that matches one deletes none. A selected path, and a typed path that names an existing file,
// are that one file, also when its name holds "*" or "?". Directories are never deleted. A
// symbolic link is deleted as a link.
// The directory is opened once and every file is listed and deleted through it, so a directory
// swapped for another (or for a link) on the way cannot steer the deletion elsewhere. When
// several files match and some cannot be deleted otherwise, the others still are, and the
// failure names each that stayed.
DeletionResult deleteFiles(
    const QByteArray &path, PathOrigin origin, const DeletionOptions &options = {});

// Deletes what each path names, in turn, as deleteFiles does, and stops at the first that fails:
// its failure then also says how many of the paths were done. Progress counts the paths.
DeletionResult deleteEach(
    const QByteArrayList &paths, PathOrigin origin, const DeletionOptions &options = {});

} // namespace ruv
