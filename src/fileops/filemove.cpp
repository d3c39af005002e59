#include "filemove.h"

#include "actionjournal.h"
#include "contenthash.h"
#include "foldercopy.h"
#include "naming.h"
#include "trash.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>

namespace ruv {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Failure moveFailure(
    const QByteArray &path, int error, const QString &reason = {}, PathRole role = PathRole::Target)
{
    return {Operation::Move, path, error, reason, role};
}

// Whether the file at `name` of `directory` is still the one a copy read: a source changed or
// replaced since is no source of that copy, and stays.
bool isStillTheFileRead(int directory, const QByteArray &name, const struct stat &read)
{
    struct stat now;
    if (::fstatat(directory, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (now.st_dev != read.st_dev || now.st_ino != read.st_ino
        || (now.st_mode & S_IFMT) != (read.st_mode & S_IFMT))
        return false;
    return S_ISLNK(now.st_mode)
        || (now.st_size == read.st_size && now.st_mtim.tv_sec == read.st_mtim.tv_sec
            && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec);
}

// The folders a set's sources are taken from: `sourceDirectory` where one is open for them all,
// else each source's own, opened by its path and held while the next sources share it.
class SourceFolders
{
public:
    explicit SourceFolders(int sourceDirectory)
        : m_given(sourceDirectory)
    {
    }
    // The open folder of `fromPath`, or -1 with errno set.
    int open(const QByteArray &fromPath)
    {
        if (m_given != AT_FDCWD)
            return m_given;
        if (!m_held.isOpen() || m_heldPath != fromPath) {
            m_held = FileDescriptor(openDirectory(fromPath));
            m_heldPath = fromPath;
        }
        return m_held.get();
    }

private:
    int m_given;
    FileDescriptor m_held;
    QByteArray m_heldPath;
};

// Whether files may be removed from the open folder `directory` (at `path`): a move off a
// read-only volume (a locked SD card, a mount without writes) or out of a folder without the
// right to write is refused before it copies anything, rather than copying all and keeping all.
std::optional<Failure> removableFrom(int directory, const QByteArray &path)
{
    struct statvfs volume;
    if (::fstatvfs(directory, &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return moveFailure(path, 0,
            QStringLiteral("移動元のボリュームは読み取り専用のため、ファイルを消せません。"
                           "何も移動していません（コピーはできます）"),
            PathRole::Source);
    if (::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return moveFailure(path, errno,
            QStringLiteral("移動元のフォルダーからファイルを消せないため、何も移動していません"
                           "（コピーはできます）"),
            PathRole::Source);
    return std::nullopt;
}

// The sources of copies that have their names, removed once those names are on the disk: a
// crash may then lose neither the source nor its copy.
class SourceRemoval
{
public:
    SourceRemoval(MoveResult &result, ActionJournal *journal)
        : m_result(result)
        , m_journal(journal)
    {
    }

    // Hooks the copy's options to this.
    void hook(CopyOptions &each)
    {
        each.named = [this](const CopiedSource &source) { named(source); };
        each.namesOnDisk = [this] { removeNamed(); };
    }

    void named(const CopiedSource &source)
    {
        // Files of one folder come one after another: its descriptor is held once for them.
        if (m_folders.empty() || m_folders.back().path != source.directoryPath) {
            m_folders.push_back({source.directoryPath,
                std::make_shared<FileDescriptor>(::fcntl(source.directory, F_DUPFD_CLOEXEC, 0))});
        }
        m_waiting.push_back({m_folders.back().fd, source.directoryPath, source.name, source.status,
            source.targetPath, source.targetName});
    }

    void removeNamed()
    {
        for (const Waiting &waiting : m_waiting) {
            const int directory = waiting.directory->get();
            const QByteArray path = joinDirectoryAndName(waiting.directoryPath, view(waiting.name));
            if (directory < 0 || !isStillTheFileRead(directory, waiting.name, waiting.status)) {
                m_result.keptSources << path;
                continue;
            }
            if (::unlinkat(directory, waiting.name.constData(), 0) != 0) {
                m_result.unremovedSources << path;
                m_result.unremovedError = errno;
                continue;
            }
            ++m_result.moved;
            if (m_journal) // the copy's folder is written down already, by its own step
                m_journal->movedAcross(directory, waiting.directoryPath, waiting.name, -1,
                    waiting.targetPath, waiting.targetName, waiting.status);
        }
        m_waiting.clear();
        m_folders.clear();
    }

    // Once the copies stop: the names not yet on the disk are flushed, and their sources go.
    void finish(int targetDirectory, bool durable)
    {
        if (m_waiting.empty())
            return;
        if (durable && ::syncfs(targetDirectory) != 0) {
            for (const Waiting &waiting : m_waiting)
                m_result.keptSources
                    << joinDirectoryAndName(waiting.directoryPath, view(waiting.name));
            m_waiting.clear();
            return;
        }
        removeNamed();
    }

private:
    struct Folder
    {
        QByteArray path;
        std::shared_ptr<FileDescriptor> fd;
    };
    struct Waiting
    {
        std::shared_ptr<FileDescriptor> directory;
        QByteArray directoryPath, name;
        struct stat status;
        QByteArray targetPath, targetName;
    };
    MoveResult &m_result;
    ActionJournal *m_journal;
    std::vector<Folder> m_folders;
    std::vector<Waiting> m_waiting;
};

// The hash of the bytes that `name` of `from` and `to` of `into` both hold, where they are two
// regular files of the same bytes; nothing where they differ or cannot be read.
std::optional<uint64_t> sameBytes(int from, const QByteArray &name, int into, const QByteArray &to)
{
    constexpr int kRead = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const FileDescriptor source(::openat(from, name.constData(), kRead));
    const FileDescriptor target(::openat(into, to.constData(), kRead));
    struct stat a, b;
    if (!source.isOpen() || !target.isOpen() || ::fstat(source.get(), &a) != 0
        || ::fstat(target.get(), &b) != 0 || !S_ISREG(a.st_mode) || !S_ISREG(b.st_mode)
        || a.st_size != b.st_size || (a.st_dev == b.st_dev && a.st_ino == b.st_ino))
        return std::nullopt;
    const std::optional<uint64_t> hash = hashOfFile(source.get());
    return hash && hashOfFile(target.get()) == hash ? hash : std::nullopt;
}

// A move whose target holds the source's bytes already ends with them there: the source, still
// the file that was looked at (`st`), is removed, and nothing goes to any trash. False where the
// two differ; a failure to remove the source is told in `result`.
bool removeAsSame(int from, const QByteArray &fromPath, const QByteArray &name,
    const struct stat &st, int into, const QByteArray &intoPath, const QByteArray &to,
    ActionJournal *journal, MoveResult &result)
{
    struct stat there;
    if (!S_ISREG(st.st_mode) || ::fstatat(into, to.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || !mayHoldTheSameBytesOnItsVolume(st, there))
        return false;
    const std::optional<uint64_t> hash = sameBytes(from, name, into, to);
    if (!hash || !isStillTheFileRead(from, name, st))
        return false;
    if (::unlinkat(from, name.constData(), 0) != 0) {
        result.unremovedSources << joinDirectoryAndName(fromPath, view(name));
        result.unremovedError = errno;
        return true;
    }
    if (journal)
        journal->removedAsSame(from, fromPath, name, into, intoPath, to, st, *hash);
    ++result.alreadyThere;
    return true;
}

enum class Renamed
{
    Done,
    OtherVolume, // the same device by another mount: only a copy can move it
    Failed,
};

// Renames `name` of `from` (found as `st`) to `to` of `into`, on one volume. What has the name
// goes to the trash, the two swapped where the volume can, so that the name never stands empty.
Renamed renameAcrossFolders(int from, const QByteArray &fromPath, const QByteArray &name,
    const struct stat &st, int into, const QByteArray &intoPath, const QByteArray &to,
    ActionJournal *journal, MoveResult &result)
{
    const QByteArray source = joinDirectoryAndName(fromPath, view(name));
    const QByteArray target = joinDirectoryAndName(intoPath, view(to));
    int error = moveWithoutReplacing(from, name.constData(), into, to.constData());
    QByteArray trashed;
    if (error == EEXIST) {
        struct stat there;
        if (::fstatat(into, to.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            result.failure = moveFailure(target, errno);
            return Renamed::Failed;
        }
        if (there.st_dev == st.st_dev && there.st_ino == st.st_ino) {
            result.failure = moveFailure(
                source, 0, QStringLiteral("移動元と移動先が同じファイルです"), PathRole::Source);
            return Renamed::Failed;
        }
        if (isAnotherCase(into, to)) {
            result.failure = moveFailure(target, 0, takenNameReason(into, to, Operation::Move));
            return Renamed::Failed;
        }
        if (removeAsSame(from, fromPath, name, st, into, intoPath, to, journal, result))
            return Renamed::Done;
        if (S_ISDIR(there.st_mode) || S_ISDIR(st.st_mode)) {
            result.failure = moveFailure(target, 0,
                QStringLiteral("移動先に同じ名前の%1があります。何も変えていません")
                    .arg(S_ISDIR(there.st_mode) ? QStringLiteral("フォルダー")
                                                : QStringLiteral("ファイル")));
            return Renamed::Failed;
        }
        auto found = Trash::forDirectory(into, intoPath);
        if (auto *none = std::get_if<Failure>(&found)) {
            result.failure = *none;
            result.failure->operation = Operation::Move;
            return Renamed::Failed;
        }
        const Trash &trash = std::get<Trash>(found);
        if (::renameat2(from, name.constData(), into, to.constData(), RENAME_EXCHANGE) == 0) {
            // The old file has the source's name now: to the trash as the file it was.
            error = trash.take(from, view(name), &trashed, view(to));
            if (error != 0)
                ::renameat2(from, name.constData(), into, to.constData(), RENAME_EXCHANGE);
        } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            error = trash.take(into, view(to), &trashed);
            if (error == 0) {
                error = moveWithoutReplacing(from, name.constData(), into, to.constData());
                if (error != 0)
                    trash.giveBack(trashed, into, view(to));
            }
        } else {
            error = errno;
        }
        if (error == 0)
            ++result.replaced;
    }
    if (error == EXDEV)
        return Renamed::OtherVolume;
    if (error != 0) {
        result.failure = error == EEXIST
            ? moveFailure(target, 0,
                QStringLiteral("その間にほかのプログラムが同じ名前のファイルを作りました。"
                               "そのファイルはそのままにして、移動しませんでした"))
            : moveFailure(target, error);
        return Renamed::Failed;
    }
    if (journal)
        journal->moved(from, fromPath, name, into, intoPath, to, trashed, st);
    ++result.moved;
    return Renamed::Done;
}

// A symbolic link from another volume: made again at the target, never over a name there, then
// removed at the source.
std::optional<Failure> moveLinkAcross(int from, const QByteArray &fromPath, const QByteArray &name,
    const struct stat &st, int into, const QByteArray &intoPath, const QByteArray &to,
    const CopyOptions &options, MoveResult &result)
{
    const QByteArray source = joinDirectoryAndName(fromPath, view(name));
    const QByteArray target = joinDirectoryAndName(intoPath, view(to));
    char pointsTo[PATH_MAX];
    const ssize_t length = ::readlinkat(from, name.constData(), pointsTo, sizeof pointsTo - 1);
    if (length < 0)
        return moveFailure(source, errno, {}, PathRole::Source);
    pointsTo[length] = '\0';
    if (::symlinkat(pointsTo, into, to.constData()) != 0) {
        return errno == EEXIST ? moveFailure(target, 0,
                   QStringLiteral("移動先に同じ名前のものがあるため、リンクは移動しませんでした"))
                               : moveFailure(target, errno);
    }
    if (options.durable && ::fsync(into) != 0 && errno != EINVAL)
        return moveFailure(target, errno);
    if (options.journal)
        options.journal->copied(into, intoPath, to, {}, {S_IFLNK, int64_t(length), 0});
    if (!isStillTheFileRead(from, name, st)) {
        result.keptSources << source;
        return std::nullopt;
    }
    if (::unlinkat(from, name.constData(), 0) != 0) {
        result.unremovedSources << source;
        result.unremovedError = errno;
        return std::nullopt;
    }
    if (options.journal)
        options.journal->movedAcross(from, fromPath, name, into, intoPath, to, st);
    ++result.moved;
    return std::nullopt;
}

// Removes, deepest first, each folder of the moved tree at `name` of `from` that is empty now
// and has its copy at `name` of `into` (whose path is `intoPath`). With `sameToo`, each file
// left in it whose copy held its bytes already goes first, as a move onto such a file does.
void removeEmptiedFolders(int from, const QByteArray &fromPath, const QByteArray &name, int into,
    const QByteArray &intoPath, bool sameToo, ActionJournal *journal, MoveResult &result)
{
    const FileDescriptor source(::openat(from, name.constData(), kOpenFolder));
    const FileDescriptor copy(::openat(into, name.constData(), kOpenFolder));
    struct stat st;
    if (!source.isOpen() || !copy.isOpen() || ::fstat(source.get(), &st) != 0)
        return;
    const QByteArray path = joinDirectoryAndName(fromPath, view(name));
    const QByteArray copyPath = joinDirectoryAndName(intoPath, view(name));
    int error = 0;
    for (const DirectoryEntry &entry : entriesOf(source.get(), error)) {
        if (entry.type == DT_DIR || entry.type == DT_UNKNOWN)
            removeEmptiedFolders(
                source.get(), path, entry.name, copy.get(), copyPath, sameToo, journal, result);
        if (!sameToo || (entry.type != DT_REG && entry.type != DT_UNKNOWN))
            continue;
        // Kept or not removable, it was told so already.
        const QByteArray file = joinDirectoryAndName(path, view(entry.name));
        struct stat left;
        if (!result.keptSources.contains(file) && !result.unremovedSources.contains(file)
            && ::fstatat(source.get(), entry.name.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0)
            removeAsSame(source.get(), path, entry.name, left, copy.get(), copyPath, entry.name,
                journal, result);
    }
    if (::unlinkat(from, name.constData(), AT_REMOVEDIR) == 0 && journal)
        journal->removedFolder(from, fromPath, name, st.st_mode & 07777);
}

} // namespace

MoveResult moveFiles(int sourceDirectory, const std::vector<CopySetItem> &items,
    int targetDirectory, const QByteArray &targetPath, const CopySetOptions &options)
{
    MoveResult result;
    if ((result.failure = namedTwice(items, Operation::Move, targetPath)))
        return result;
    struct stat target;
    if (::fstat(targetDirectory, &target) != 0) {
        result.failure = moveFailure(targetPath, errno);
        return result;
    }
    SourceFolders folders(sourceDirectory);
    // Each folder the sources are taken from, asked once before anything is done.
    QByteArray asked;
    for (const CopySetItem &item : items) {
        const QByteArray fromPath = parentDirectory(item.source);
        if (fromPath == asked)
            continue;
        asked = fromPath;
        if (const int from = folders.open(fromPath); from >= 0) {
            if ((result.failure = removableFrom(from, fromPath)))
                return result;
        }
    }
    ActionJournal *journal = options.each.journal;
    std::vector<CopySetItem> across;
    CopySetProgress progress;
    progress.files = int(items.size());
    for (const CopySetItem &item : items) {
        const QByteArray fromPath = parentDirectory(item.source);
        const std::string_view last = lastComponent(item.source);
        const QByteArray name(last.data(), qsizetype(last.size()));
        const int from = folders.open(fromPath);
        struct stat st;
        if (from < 0 || ::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result.failure = moveFailure(item.source, errno, {}, PathRole::Source);
            return result;
        }
        if (S_ISDIR(st.st_mode)) {
            result.failure = moveFailure(item.source, EISDIR, {}, PathRole::Source);
            return result;
        }
        Renamed renamed = Renamed::OtherVolume;
        if (st.st_dev == target.st_dev) {
            // The copies from other volumes ask for themselves, as they go.
            if ((options.next && !options.next())
                || (options.progress && !options.progress(progress))) {
                result.failure = moveFailure(item.source, ECANCELED, {}, PathRole::Source);
                return result;
            }
            renamed = renameAcrossFolders(
                from, fromPath, name, st, targetDirectory, targetPath, item.name, journal, result);
            if (renamed == Renamed::Failed)
                return result;
        }
        if (renamed == Renamed::OtherVolume) {
            if (S_ISLNK(st.st_mode)) {
                result.failure = moveLinkAcross(from, fromPath, name, st, targetDirectory,
                    targetPath, item.name, options.each, result);
                if (result.failure)
                    return result;
            } else {
                across.push_back(item);
            }
        }
        ++progress.filesDone;
    }
    if (across.empty())
        return result;

    SourceRemoval removal(result, journal);
    CopySetOptions copying = options;
    removal.hook(copying.each);
    CopySetResult copied
        = copyFileSet(sourceDirectory, across, targetDirectory, targetPath, copying);
    // A stop names what was complete: those names reach the disk here, and their sources go.
    removal.finish(targetDirectory, options.each.durable);
    // What the target held already goes from the source as a move onto it within one volume
    // does: the file ends at the target, once.
    // Looked for only while some are left to find: each look may be a round trip.
    for (size_t i = 0; !copied.failure && copied.alreadyThere > 0 && i < across.size(); ++i) {
        const CopySetItem &item = across[i];
        const QByteArray fromPath = parentDirectory(item.source);
        const std::string_view last = lastComponent(item.source);
        const QByteArray name(last.data(), qsizetype(last.size()));
        const int from = folders.open(fromPath);
        struct stat st;
        if (from >= 0 && ::fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && !result.keptSources.contains(item.source)
            && !result.unremovedSources.contains(item.source)
            && removeAsSame(
                from, fromPath, name, st, targetDirectory, targetPath, item.name, journal, result))
            --copied.alreadyThere;
    }
    result.alreadyThere += copied.alreadyThere;
    result.replaced += copied.replaced;
    result.volumeTrash = copied.volumeTrash;
    if (copied.failure) {
        result.failure = std::move(copied.failure);
        result.failure->operation = Operation::Move;
    }
    return result;
}

MoveResult moveFolder(const QByteArray &sourceDirectory, DirectoryIdentity sourceIdentity,
    const QByteArray &name, int targetDirectory, const QByteArray &targetPath,
    const CopySetOptions &options, DirectoryIdentity folderIdentity)
{
    MoveResult result;
    const QByteArray source = joinDirectoryAndName(sourceDirectory, view(name));
    const FileDescriptor parent(openSameDirectory(sourceDirectory, sourceIdentity));
    struct stat st, target;
    if (!parent.isOpen()) {
        result.failure
            = directoryFailure(Operation::Move, sourceDirectory, errno, PathRole::Source);
        return result;
    }
    if (::fstatat(parent.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || ::fstat(targetDirectory, &target) != 0) {
        result.failure = moveFailure(source, errno, {}, PathRole::Source);
        return result;
    }
    if (!S_ISDIR(st.st_mode)) {
        result.failure = moveFailure(source, ENOTDIR, {}, PathRole::Source);
        return result;
    }
    if (folderIdentity.isKnown() && DirectoryIdentity {st.st_dev, st.st_ino} != folderIdentity) {
        result.failure = directoryFailure(Operation::Move, source, ESTALE, PathRole::Source);
        return result;
    }
    // The folder goes from its parent, and what it holds from it.
    const FileDescriptor folder(::openat(parent.get(), name.constData(), kOpenFolder));
    if ((result.failure = removableFrom(parent.get(), sourceDirectory))
        || (folder.isOpen() && (result.failure = removableFrom(folder.get(), source))))
        return result;
    ActionJournal *journal = options.each.journal;
    if (st.st_dev == target.st_dev) {
        // A folder of that name at the target takes what is moved into it, file by file.
        const int error = moveWithoutReplacing(
            parent.get(), name.constData(), targetDirectory, name.constData());
        if (error == 0) {
            if (journal)
                journal->moved(
                    parent.get(), sourceDirectory, name, targetDirectory, targetPath, name, {}, st);
            result.moved = 1;
            return result;
        }
        if (error == EINVAL) {
            result.failure = moveFailure(source, 0,
                QStringLiteral("フォルダーをそれ自身の中へは移動できません"), PathRole::Source);
            return result;
        }
        if (error != EEXIST && error != EXDEV) {
            result.failure = moveFailure(targetPath, error);
            return result;
        }
    }
    SourceRemoval removal(result, journal);
    CopySetOptions copying = options;
    removal.hook(copying.each);
    FolderCopyResult copied = copyFolderTree(sourceDirectory, sourceIdentity, name, targetDirectory,
        targetPath, copying, folderIdentity);
    removal.finish(targetDirectory, options.each.durable);
    // What the target held already goes from the source as it does in a move of files, once
    // the move went whole: the file ends at the target, once.
    const int removedBefore = result.alreadyThere;
    removeEmptiedFolders(parent.get(), sourceDirectory, name, targetDirectory, targetPath,
        !copied.failure && copied.alreadyThere > 0, journal, result);
    result.leftAsThere = std::max(0, copied.alreadyThere - (result.alreadyThere - removedBefore));
    result.replaced = copied.replaced;
    result.skipped = copied.skipped;
    result.volumeTrash = copied.volumeTrash;
    if (copied.failure) {
        result.failure = std::move(copied.failure);
        result.failure->operation = Operation::Move;
    }
    return result;
}

} // namespace ruv
