#include "filecopy.h"

#include "actionjournal.h"
#include "contenthash.h"
#include "copyaccess.h"
#include "datacopy.h"
#include "heldfolders.h"
#include "naming.h"
#include "temporaryfile.h"
#include "trash.h"

#include "base/blockbytes.h"
#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/mounttable.h"
#include "base/nativepath.h"
#include "base/readablesize.h"
#include "base/samebytes.h"

#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace ruv {

namespace {

// A failure to give the target its name, which may be the volume's refusal of the characters.
Failure namingFailure(const CopyTarget &target, int error)
{
    if (const QString why
        = refusedCharacters(target.name, error, QStringLiteral("コピー先のボリューム"));
        !why.isEmpty())
        return copyTargetFailure(target.path(), 0, why);
    return copyTargetFailure(target.path(), error);
}

const QString kNotRegular = QStringLiteral("通常のファイルではありません");
const QString kSourceChanged = QStringLiteral("コピーの途中でコピー元が変更されました");
// Why a copy over a file did not begin, its trash not found for `error`.
QString noTrashForReplaced(int error)
{
    if (trashCanBeLaterOn(error))
        return QStringLiteral("コピー先にある同じ名前のファイルをゴミ箱へ移すための、"
                              "このボリュームのゴミ箱を開けなかったため、コピーしませんでした。"
                              "しばらくしてから、もう一度操作してください");
    return QStringLiteral("コピー先にある同じ名前のファイルをゴミ箱へ移せない（このボリュームには"
                          "ゴミ箱を作れない）ため、コピーしませんでした。先に別の名前に変えるか、"
                          "削除してください");
}

bool sameVersion(const struct stat &a, const struct stat &b)
{
    auto same = [](const timespec &x, const timespec &y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.st_size == b.st_size && same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

// Refuses a target that is a directory, the source itself, or a file the user may not write
// (as `cp` does; root keeps its rights). A target that does not exist yet is fine. `replacing`
// tells whether the name is taken; `existing` is the file it names, when it names one itself.
std::optional<Failure> checkTarget(const CopyTarget &target, const struct stat &source,
    std::optional<struct stat> &existing, bool &replacing)
{
    if (target.nameIsFree)
        return std::nullopt;
    // The name itself first: most often nothing has it, which one look says.
    struct stat name;
    if (::fstatat(target.directoryFd, target.name.constData(), &name, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return copyTargetFailure(target.path(), errno);
        return std::nullopt;
    }
    struct stat st = name;
    if (S_ISLNK(name.st_mode)
        && ::fstatat(target.directoryFd, target.name.constData(), &st, 0) != 0) {
        if (errno != ENOENT)
            return copyTargetFailure(target.path(), errno);
        replacing = true; // a dangling link, which the copy replaces
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode))
        return copyTargetFailure(target.path(), EISDIR);
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino)
        return copyTargetFailure(
            target.path(), 0, QStringLiteral("コピー元とコピー先が同じファイルです"));
    if (::faccessat(target.directoryFd, target.name.constData(), W_OK, AT_EACCESS) != 0)
        return copyTargetFailure(target.path(), errno);
    // A link is replaced by the copy: the rights to keep are its own file's only when it is the
    // name itself that is a file.
    if (S_ISREG(name.st_mode))
        existing = st;
    replacing = true;
    return std::nullopt;
}

enum class Sameness
{
    Different,
    Same,
    Cancelled,
};

// Whether the target (`existing`, a file by its own name) holds the source's bytes already.
// Size and time are asked first; the content is read, from both, only where they agree.
Sameness holdsTheSameBytes(int from, const struct stat &source, const CopyTarget &target,
    const std::optional<struct stat> &existing, const CopyOptions &options)
{
    if (!existing || !mayHoldTheSameBytesOnItsVolume(source, *existing))
        return Sameness::Different;
    const FileDescriptor to(::openat(target.directoryFd, target.name.constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!to.isOpen() || ::fstat(to.get(), &opened) != 0 || opened.st_ino != existing->st_ino
        || opened.st_dev != existing->st_dev)
        return Sameness::Different;
    // The source is read by position, so that a copy that follows still reads it from its start.
    switch (compareBytes(from, to.get(), [&](int64_t at) {
        return !options.progress || options.progress(at, source.st_size);
    }).outcome) {
    case ByteComparison::Outcome::Same:
        return Sameness::Same;
    case ByteComparison::Outcome::Stopped:
        return Sameness::Cancelled;
    case ByteComparison::Outcome::Differ:
    case ByteComparison::Outcome::Unreadable:
        break;
    }
    return Sameness::Different;
}

} // namespace

bool mayHoldTheSameBytesOnItsVolume(const struct stat &source, const struct stat &target)
{
    if (mayHoldTheSameBytes(source, target))
        return true;
    // Only a volume without a device of its own can be one.
    if (!S_ISREG(target.st_mode) || target.st_size != source.st_size
        || target.st_mtim.tv_sec <= source.st_mtim.tv_sec || major(target.st_dev) != 0)
        return false;
    const std::optional<MountLine> line
        = mountLineOf(parseMountLines(readMountTable()), target.st_dev);
    return line && (line->fileSystem == "fuse.rclone" || line->fileSystem == "fuse.smbnetfs");
}

namespace {

// The bytes the volume of the open directory has free for the user; nothing where it says
// nothing of its size.
std::optional<int64_t> freeBytes(int directoryFd)
{
    struct statvfs volume;
    if (::fstatvfs(directoryFd, &volume) != 0 || volume.f_blocks == 0)
        return std::nullopt;
    return bytesOfBlocks(volume.f_bavail, volume.f_frsize);
}

} // namespace

bool hasRoomFor(int directoryFd, int64_t bytes)
{
    const std::optional<int64_t> free = freeBytes(directoryFd);
    return !free || bytes <= *free;
}

std::optional<Failure> checkRoom(int directoryFd, const QByteArray &path, int64_t bytes)
{
    const std::optional<int64_t> measured = freeBytes(directoryFd);
    if (!measured || bytes <= *measured)
        return std::nullopt;
    const int64_t free = *measured;
    QString reason = QStringLiteral("コピー先の空き領域が足りません（必要 %1、空き %2）")
                         .arg(readableSize(bytes), readableSize(free));
    // Where the room went, when the volume's own trash took it.
    if (const QString trash = volumeTrashNote(heldInVolumeTrash(directoryFd)); !trash.isEmpty())
        reason += QStringLiteral("。%1（ゴミ箱を空にすると空きます）").arg(trash);
    return copyTargetFailure(path, 0, reason);
}

QByteArray CopyTarget::path() const
{
    return joinDirectoryAndName(directoryPath, view(name));
}

struct WrittenCopy::State
{
    State(int targetDirectory, HeldFolders &held, const CopyOptions &copying)
        : directory(held.folder(targetDirectory))
        , hiddenFolder(copying.hiddenFolder)
        , temporary(this->directory->get(), hiddenFolder.get())
    {
    }
    // The target's, held while the copy waits for its name; declared first, it outlives the
    // hidden file in it.
    std::shared_ptr<const FileDescriptor> directory;
    std::shared_ptr<HiddenFolder> hiddenFolder; // outlives the hidden file in it
    TemporaryFile temporary;
    CopyTarget target;
    std::shared_ptr<const Trash> trash; // where what has the name goes
    CopyOptions options;
    int64_t size = 0;
    bool flushed = false;
    int64_t modifiedSeconds = 0; // the source's, which the copy takes
    QByteArray sourcePath;
    std::optional<uint64_t> contentHash; // of what was written, where the journal asks for it
    // Where a move removes the source from once the copy is named: its directory, held open.
    std::shared_ptr<const FileDescriptor> sourceDirectory;
    QByteArray sourceDirectoryPath, sourceName;
    struct stat sourceStatus;
};

WrittenCopy::WrittenCopy(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
WrittenCopy::WrittenCopy(WrittenCopy &&) noexcept = default;
WrittenCopy &WrittenCopy::operator=(WrittenCopy &&) noexcept = default;
WrittenCopy::~WrittenCopy() = default;

int WrittenCopy::fd() const
{
    return m_state->temporary.fd();
}

int WrittenCopy::directory() const
{
    return m_state->directory->get();
}

int WrittenCopy::closeIfNamed()
{
    return m_state->temporary.closeIfNamed();
}

int WrittenCopy::flush()
{
    if (m_state->flushed || fd() < 0)
        return 0;
    if (::fdatasync(fd()) != 0)
        return errno;
    m_state->flushed = true;
    return 0;
}

int64_t WrittenCopy::size() const
{
    return m_state->size;
}

QByteArray WrittenCopy::path() const
{
    return m_state->target.path();
}

std::optional<Failure> WrittenCopy::readBack()
{
    State &state = *m_state;
    const QByteArray path = state.target.path();
    if (const int error = flush())
        return copyTargetFailure(path, error);
    if (!state.contentHash)
        return copyTargetFailure(path, 0,
            QStringLiteral("コピー元から読んだ内容を記録できなかったため、読み返して照合できません"
                           "でした。このファイルには名前を付けず、ここで止めました"));
    // Flushed, its pages are clean: dropped, what is read next comes from the device, and on a
    // volume served by a program, opened anew, from that program.
    const FileDescriptor written(state.temporary.openAnew());
    if (!written.isOpen())
        return copyTargetFailure(path, errno);
    ::posix_fadvise(written.get(), 0, 0, POSIX_FADV_DONTNEED);
    const std::optional<uint64_t> read = hashOfFile(written.get());
    if (!read)
        return copyTargetFailure(path, errno ? errno : EIO,
            QStringLiteral("書いたファイルを読み返せませんでした。このファイルには名前を付けず、"
                           "ここで止めました"));
    if (*read == *state.contentHash)
        return std::nullopt;
    const OpenedFile source = state.sourceDirectory && state.sourceDirectory->isOpen()
        ? openRegularFile(state.sourceDirectory->get(), state.sourceName.constData())
        : openRegularFile(state.sourcePath);
    const QString where = source.isOpen()
        ? QStringLiteral("先頭から %1 バイト目から")
              .arg(QLocale(QLocale::Japanese)
                       .toString(qlonglong(compareBytes(source.fd.get(), written.get()).at + 1)))
        : QString();
    return copyTargetFailure(path, 0,
        QStringLiteral("%1 に書いた「%2」を読み返すと、%3内容が違いました。このボリュームは書いた"
                       "内容を保てていません（容量を偽った USB メモリや傷んだカードで起こります）。"
                       "このファイルには名前を付けず、ここで止めました")
            .arg(displayName(view(state.target.directoryPath)),
                displayName(view(state.target.name)), where));
}

std::optional<Failure> WrittenCopy::takeName(bool mayCancel)
{
    State &state = *m_state;
    const CopyOptions &options = state.options;
    if (options.readBack) {
        if (auto differs = readBack())
            return differs;
    }
    // The last moment to cancel: after this the copy is in place.
    if (mayCancel
        && ((options.progress && !options.progress(state.size, state.size))
            || (options.commit && !options.commit())))
        return copyTargetFailure(state.target.path(), ECANCELED);
    const int error
        = state.temporary.takeTargetName(state.target.name, options.calls, state.trash.get());
    if (error == 0) {
        if (state.trash && options.replacedOne)
            options.replacedOne();
        if (options.journal) {
            ActionJournal::Look look {S_IFREG, state.size, state.modifiedSeconds};
            look.hashed = state.contentHash.has_value();
            look.contentHash = state.contentHash.value_or(0);
            options.journal->copied(state.directory->get(), state.target.directoryPath,
                state.target.name, state.temporary.trashedOld(), look, state.sourcePath);
        }
        if (options.named)
            options.named({state.sourceDirectory ? state.sourceDirectory->get() : -1,
                state.sourceDirectoryPath, state.sourceName, state.sourceStatus,
                state.target.directoryPath, state.target.name});
        return std::nullopt;
    }
    if (const QByteArray &old = state.temporary.strandedOld(); !old.isEmpty()) {
        return copyTargetFailure(state.target.path(), error,
            QStringLiteral("コピーは済みましたが、置き換えた元のファイルをゴミ箱へ移せず、"
                           "「%1」として同じフォルダーに残しました")
                .arg(displayName(view(old))));
    }
    if (error == EEXIST)
        return copyTargetFailure(
            state.target.path(), 0, takenNameReason(state.directory->get(), state.target.name));
    return namingFailure(state.target, error);
}

std::variant<WrittenCopy, Failure, AlreadyThere> writeCopy(
    const CopySource &source, const CopyTarget &target, const CopyOptions &options)
{
    const QByteArray &sourcePath = source.path;
    if (sourcePath.isEmpty())
        return copySourceFailure(sourcePath, 0, QStringLiteral("コピー元のパスが空です"));
    // A relative path would be taken from wherever the program was started: not what was meant.
    if (!sourcePath.startsWith('/'))
        return copySourceFailure(sourcePath, 0, QStringLiteral("パスは \"/\" から始めてください"));
    if (target.name.isEmpty())
        return copyTargetFailure(
            target.path(), 0, QStringLiteral("コピー先のファイル名がありません"));

    const std::string name(lastComponent(sourcePath));
    const OpenedFile from = source.directoryFd == AT_FDCWD ? openRegularFile(sourcePath)
        : source.listedAsFile ? openListedFile(source.directoryFd, name.c_str())
                              : openRegularFile(source.directoryFd, name.c_str());
    if (!from.isOpen())
        return from.notRegular ? copySourceFailure(sourcePath, 0, kNotRegular)
                               : copySourceFailure(sourcePath, from.error);
    std::optional<struct stat> existing;
    bool replacing = false;
    if (auto refused = checkTarget(target, from.status, existing, replacing))
        return *refused;
    // The same photos copied again: nothing to write, and nothing for the trash.
    switch (holdsTheSameBytes(from.fd.get(), from.status, target, existing, options)) {
    case Sameness::Same:
        return AlreadyThere {};
    case Sameness::Cancelled:
        return copyTargetFailure(target.path(), ECANCELED);
    case Sameness::Different:
        break;
    }
    // Refused at once when it cannot fit, rather than after writing until the volume is full. A
    // file it replaces goes to the trash of the same volume, so it frees nothing.
    // Holes take no room, where the source has them.
    if (options.checkRoom) {
        if (auto refused = checkRoom(target.directoryFd, target.path(), roomOf(from.status)))
            return *refused;
    }
    // A copy by itself holds its folders and trash of its own: they outlive this, held by it.
    HeldFolders own;
    HeldFolders &held = options.heldFolders ? *options.heldFolders : own;
    auto state = std::make_unique<WrittenCopy::State>(target.directoryFd, held, options);
    if (!state->directory->isOpen())
        return copyTargetFailure(target.path(), errno);
    state->target = {state->directory->get(), target.directoryPath, target.name, false};
    state->options = options;
    // What has the name goes to the trash: nothing is written unless there is one to take it.
    // On a volume blind to case, `A.JPG` answers for `a.jpg`: another file, which stays.
    if (replacing && isAnotherCase(target.directoryFd, target.name))
        return copyTargetFailure(
            target.path(), 0, takenNameReason(target.directoryFd, target.name));
    if (replacing) {
        auto found = held.trashFor(target.directoryFd, target.directoryPath);
        if (const auto *none = std::get_if<Failure>(&found))
            return copyTargetFailure(target.path(), none->error, noTrashForReplaced(none->error));
        state->trash = std::get<std::shared_ptr<const Trash>>(std::move(found));
    }

    // Most files have no extended attributes, nor with them an ACL: one question says so.
    // A source that cannot list them (an error) is copied without them.
    const bool mayHaveAttributes
        = mayAskForAttributes(from.status) && ::flistxattr(from.fd.get(), nullptr, 0) > 0;
    TemporaryFile &temporary = state->temporary;
    if (const int error = temporary.create(options.allowUnnamedFile,
            narrowedMode(from.fd.get(), from.status.st_mode, mayHaveAttributes)))
        return namingFailure(target, error);
    DataCopy dataCopy(from.fd.get(), from.status, temporary.fd(), options);
    const DataError data = dataCopy.run();
    if (data.sourceChanged)
        return copySourceFailure(sourcePath, 0, kSourceChanged);
    if (data.error != 0)
        return data.reading ? copySourceFailure(sourcePath, data.error)
                            : copyTargetFailure(target.path(), data.error);
    // A source that changed meanwhile is refused. smbnetfs answers EIO to every look at a file
    // once a list of its attributes failed: there the copy holds what was read when that was
    // all the size said.
    struct stat after;
    if (::fstat(from.fd.get(), &after) != 0) {
        if (errno != EIO || dataCopy.copied() != from.status.st_size)
            return copySourceFailure(sourcePath, errno);
        after = from.status;
    }
    if (!sameVersion(from.status, after))
        return copySourceFailure(sourcePath, 0, kSourceChanged);

    if (auto failure = copyAttributes(
            from.fd.get(), from.status, mayHaveAttributes, temporary.fd(), existing, target))
        return *failure;
    state->size = std::max<int64_t>(from.status.st_size, dataCopy.copied());
    state->modifiedSeconds = int64_t(from.status.st_mtim.tv_sec);
    state->sourcePath = sourcePath;
    state->contentHash = dataCopy.contentHash();
    if (options.named) {
        if (source.directoryFd == AT_FDCWD) {
            const FileDescriptor opened(openDirectory(parentDirectory(sourcePath)));
            state->sourceDirectory = opened.isOpen() ? held.folder(opened.get())
                                                     : std::make_shared<const FileDescriptor>();
        } else {
            state->sourceDirectory = held.folder(source.directoryFd);
        }
        state->sourceDirectoryPath = parentDirectory(sourcePath);
        state->sourceName = QByteArray(name.data(), qsizetype(name.size()));
        state->sourceStatus = from.status;
    }
    return WrittenCopy(std::move(state));
}

std::optional<Failure> copyFile(
    const CopySource &source, const CopyTarget &target, const CopyOptions &options)
{
    auto written = writeCopy(source, target, options);
    if (auto *failure = std::get_if<Failure>(&written))
        return *failure;
    if (std::holds_alternative<AlreadyThere>(written)) {
        if (options.alreadyThere)
            options.alreadyThere();
        return std::nullopt;
    }
    WrittenCopy &copy = std::get<WrittenCopy>(written);
    if (options.durable && options.flushing)
        options.flushing();
    if (options.durable && options.calls.fsync(copy.fd()) != 0)
        return copyTargetFailure(target.path(), errno);
    if (auto failure = copy.takeName())
        return failure;
    // The new name is as durable as the data only once the directory is flushed too. A file
    // system that cannot flush a directory says so with EINVAL; that is no failure of the copy.
    if (options.durable && options.calls.fsync(target.directoryFd) != 0 && errno != EINVAL)
        return copyTargetFailure(target.path(), errno);
    if (options.namesOnDisk)
        options.namesOnDisk();
    return std::nullopt;
}

} // namespace ruv
