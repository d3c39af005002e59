/*
 * Copies one folder tree by checking first and writing after. The source is opened through its
 * parent and from then on reached by descriptor; the tree is measured, the room at the target
 * checked, and a TreeCopier given that measure does the copying. Its counts are then held against
 * the measure, so a tree that came up short ends as a failure.
 */
#include "foldercopy.h"

#include "trash.h"
#include "treecopier.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ruv {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

FolderCopyResult copyFolderTree(const QByteArray &sourceDirectory, DirectoryIdentity sourceIdentity,
    const QByteArray &name, int target, const QByteArray &targetDirectory,
    const CopySetOptions &options, DirectoryIdentity folderIdentity)
{
    const QByteArray sourcePath = joinDirectoryAndName(sourceDirectory, view(name));
    // For refusals before the copier starts: both counts stay zero.
    auto fail = [](Failure failure) { return FolderCopyResult {0, 0, std::move(failure)}; };
    const FileDescriptor parent(openSameDirectory(sourceDirectory, sourceIdentity));
    if (!parent.isOpen())
        return fail(directoryFailure(Operation::Copy, sourceDirectory, errno, PathRole::Source));
    const FileDescriptor folder(::openat(parent.get(), name.constData(), kOpenFolder));
    struct stat st;
    // O_NOFOLLOW can answer ELOOP for a symbolic link under this name; it is told as not being a
    // folder.
    if (!folder.isOpen() || ::fstat(folder.get(), &st) != 0)
        return fail(copySourceFailure(sourcePath, errno == ELOOP ? ENOTDIR : errno));
    // Checked on the open descriptor, so a later swap of the name changes nothing.
    if (folderIdentity.isKnown() && DirectoryIdentity {st.st_dev, st.st_ino} != folderIdentity)
        return fail(directoryFailure(Operation::Copy, sourcePath, ESTALE, PathRole::Source));
    if (isAtOrBelow(target, st)) {
        return fail(copySourceFailure(
            sourcePath, 0, QStringLiteral("フォルダーをそれ自身の中へはコピーできません")));
    }

    TreeMeasure whole;
    measureTree(folder.get(), whole);
    if (auto refused = checkRoom(target, targetDirectory, whole.room))
        return fail(*refused);
    TreeCopier tree(options, whole);
    FolderCopyResult result;
    result.failure
        = tree.copyAndNameTree(folder.get(), sourcePath, target, targetDirectory, name, st.st_mode);
    // Taken after a failure too, since a copy that stopped midway has still placed files.
    result.copied = tree.copied();
    result.skipped = tree.skipped();
    result.alreadyThere = tree.alreadyThere();
    result.replaced = tree.replaced();
    // A tree that held more when it was counted than was copied is never called done: another
    // program took files away meanwhile, or the volume listed a folder short.
    if (!result.failure && result.copied + result.alreadyThere < whole.files) {
        // With 10 files counted, 6 copied and 3 already there make 9, which fails; skipped entries
        // are not in the sum.
        result.failure = copySourceFailure(sourcePath, 0,
            QStringLiteral("数えたときには %1 個のファイルがありましたが、コピーできたのは %2 個"
                           "だけでした。読んでいる間にほかのプログラムがファイルを移したか、"
                           "このボリュームがフォルダーの中身を最後まで返しませんでした。"
                           "もう一度コピーすると、足りないものだけをコピーします")
                .arg(whole.files)
                .arg(result.copied + result.alreadyThere));
    }
    if (result.replaced > 0)
        result.volumeTrash = heldInVolumeTrash(target);
    // Comes after the count check, so that its failure carries the progress too.
    if (result.failure)
        result.failure->completed = copiedSoFar(whole.files, result.copied, result.alreadyThere);
    return result;
}

} // namespace ruv
