// Moves files and folders into another folder: within one volume by a rename, across volumes by
// a durable copy and then the source's removal, file by file.
#pragma once

#include "copyset.h"

#include "base/filedescriptor.h"

#include <QByteArray>
#include <QByteArrayList>

#include <optional>
#include <vector>

namespace ruv {

struct MoveResult
{
    int moved = 0; // files and links now at the target, gone from the source
    // The target held their bytes already: nothing was copied, and the source was removed.
    int alreadyThere = 0;
    // Of a folder moved by a copy, files whose target held their bytes already, left at the
    // source (with the folders that hold them): a move that stopped looks at none again.
    int leftAsThere = 0;
    int replaced = 0; // targets that had the name, now in the trash
    int skipped = 0; // of a folder: FIFOs, sockets and devices, left where they are
    // Copied, but left at the source: it changed after it was read.
    QByteArrayList keptSources;
    // Copied, but left at the source: it could not be removed, for `unremovedError`.
    QByteArrayList unremovedSources;
    int unremovedError = 0;
    // The first failure (or ECANCELED): the move stopped there. Every file is either at the
    // target whole, or still at its source.
    std::optional<Failure> failure;
    std::optional<int64_t> volumeTrash = {};
};

// Moves each item (its source an absolute path, which with `sourceDirectory` open is the name
// its last part gives in that directory) into the open `targetDirectory` under the item's name.
// On the target's volume the file is renamed (never over a folder; a file that has the name
// goes to the trash, swapped out where the volume can). From another volume it is copied as
// copyFileSet copies, and its source removed for good only once the copy's name is on the disk,
// and only while the source is still the file that was read (device, inode, size and time). A
// symbolic link is moved as a link. `options.each.journal` writes down each step for an undo.
MoveResult moveFiles(int sourceDirectory, const std::vector<CopySetItem> &items,
    int targetDirectory, const QByteArray &targetPath, const CopySetOptions &options = {});

// Moves the folder `name` of `sourceDirectory` (while it is still the directory its identity
// names) into the open `targetDirectory` with everything under it: on one volume by renaming
// it, unless the target has a folder of that name; else as copyFolderTree copies, each file's
// source removed as above, and each source folder removed once it is empty and its copy is there.
// `folderIdentity`, where known, is the folder's own, as copyFolderTree takes it.
MoveResult moveFolder(const QByteArray &sourceDirectory, DirectoryIdentity sourceIdentity,
    const QByteArray &name, int targetDirectory, const QByteArray &targetPath,
    const CopySetOptions &options = {}, DirectoryIdentity folderIdentity = {});

} // namespace ruv
