// Copies a folder with everything under it, each file as copyFile copies one.
#pragma once

#include "copyset.h"

#include "base/filedescriptor.h"

#include <QByteArray>

#include <optional>

namespace ruv {

struct FolderCopyResult
{
    int copied = 0; // files, and symbolic links
    int skipped = 0; // FIFOs, sockets and devices, which are no data to copy
    // The first failure (or ECANCELED): the copy stopped there. Its `completed` says how many of
    // the files were copied.
    std::optional<Failure> failure;
    int alreadyThere = 0; // files left in place: their targets held their bytes already
    int replaced = 0; // of those copied, how many replaced a file or link (now in the trash)
    // Where any did, what the target volume's own trash holds now (see heldInVolumeTrash).
    std::optional<int64_t> volumeTrash = {};
};

// Copies the folder `name` of `sourceDirectory` (opened only when it is still the directory
// its identity names; unknown: any) into the open `targetDirectory`, named `targetPath` in
// messages, under the same name. The
// tree is measured first: its files and bytes are the progress's whole, and a tree the target's
// volume cannot hold is refused at once. Symbolic links are copied as links and never followed;
// FIFOs, sockets and devices are skipped and counted. A folder already there takes what is
// copied into it, a file of the same name following the single file's rule (the old one to the
// trash). A folder copied into itself, or below itself, is refused before anything is made.
// `folderIdentity`, where known, is the folder's own: another folder of that name is refused.
FolderCopyResult copyFolderTree(const QByteArray &sourceDirectory, DirectoryIdentity sourceIdentity,
    const QByteArray &name, int targetDirectory, const QByteArray &targetPath,
    const CopySetOptions &options = {}, DirectoryIdentity folderIdentity = {});

} // namespace ruv
