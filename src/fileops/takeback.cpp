#include "takeback.h"

#include "contenthash.h"
#include "filecopy.h"
#include "naming.h"
#include "trash.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <tuple>
#include <variant>

namespace ruv {

namespace {

using Kind = ActionJournal::Kind;
using Step = ActionJournal::Step;

Failure failure(const QByteArray &path, int error, const QString &reason = {})
{
    return {Operation::Undo, path, error, reason};
}

bool needsTrash(Kind kind)
{
    return kind == Kind::Trashed || kind == Kind::Copied || kind == Kind::Moved;
}

// The action's folders, each opened once and only while it is the folder the action acted in,
// with its volume's trash where a step needs it. A folder the undo makes again (a move's emptied
// source) is its own from then on.
class Folders
{
public:
    explicit Folders(std::vector<ActionJournal::Folder> folders)
        : m_folders(std::move(folders))
        , m_open(m_folders.size())
    {
    }

    const QByteArray &path(int index) const { return m_folders[size_t(index)].path; }
    QByteArray pathOf(int index, const QByteArray &name) const
    {
        return joinDirectoryAndName(path(index), view(name));
    }

    // The folders that `steps` make again, by their paths.
    void willMake(const std::vector<Step> &steps)
    {
        for (const Step &step : steps) {
            if (step.kind == Kind::RemovedFolder)
                m_remade.insert(pathOf(step.folder, step.name));
        }
    }
    bool isMadeAgain(int index) const { return m_remade.count(path(index)) > 0; }
    // The folder at `path` was made again: opened as whatever has the path now.
    void madeAgain(const QByteArray &made)
    {
        for (size_t i = 0; i < m_folders.size(); ++i) {
            if (m_folders[i].path == made) {
                m_folders[i].identity = {};
                m_open[i] = Open();
            }
        }
    }

    std::variant<int, Failure> open(int index)
    {
        Open &open = m_open[size_t(index)];
        if (!open.fd.isOpen() && !open.failure) {
            const ActionJournal::Folder &folder = m_folders[size_t(index)];
            open.fd = FileDescriptor(openSameDirectory(folder.path, folder.identity));
            if (open.fd.isOpen())
                open.failure = otherVolume(folder, open.fd.get());
            if (open.failure)
                open.fd = FileDescriptor();
            else if (!open.fd.isOpen())
                open.failure = errno == ESTALE
                    ? failure(folder.path, 0,
                        QStringLiteral("このフォルダーは、操作したときのフォルダーではなくなって"
                                       "います（名前の変更か置き換え）"))
                    : directoryFailure(Operation::Undo, folder.path, errno);
        }
        if (open.failure)
            return *open.failure;
        return open.fd.get();
    }

    std::variant<const Trash *, Failure> trash(int index)
    {
        auto opened = open(index);
        if (auto *refused = std::get_if<Failure>(&opened))
            return *refused;
        Open &open = m_open[size_t(index)];
        if (!open.trash) {
            auto found = Trash::forDirectory(open.fd.get(), path(index));
            if (auto *none = std::get_if<Failure>(&found)) {
                none->operation = Operation::Undo;
                return *none;
            }
            open.trash.emplace(std::move(std::get<Trash>(found)));
        }
        return &*open.trash;
    }

private:
    // The refusal where the open `directory` is on another volume than the action's folder was
    // (another stick in the same port, at the same mount point), nothing where it is the same.
    std::optional<Failure> otherVolume(const ActionJournal::Folder &folder, int directory)
    {
        if (!folder.volume.isKnown())
            return std::nullopt;
        struct stat st;
        if (::fstat(directory, &st) != 0)
            return failure(folder.path, errno);
        auto now = m_volumes.find(st.st_dev);
        if (now == m_volumes.end())
            now = m_volumes.emplace(st.st_dev, volumeIdentityOf(directory)).first;
        if (folder.volume.isSameVolume(now->second))
            return std::nullopt;
        auto named = [](const VolumeIdentity &volume) {
            return volume.uuid.isEmpty()
                ? QStringLiteral("%1 の %2")
                      .arg(displayName(view(volume.source)), QString::fromUtf8(volume.fileSystem))
                : QStringLiteral("UUID %1").arg(QString::fromUtf8(volume.uuid));
        };
        return failure(folder.path, 0,
            QStringLiteral("この操作をしたボリュームとは別のボリュームがつながっています"
                           "（操作したときは %1、いまは %2）。何も変えませんでした。"
                           "元のボリュームをつなぎ直してから、もう一度元に戻してください")
                .arg(named(folder.volume), named(now->second)));
    }

    struct Open
    {
        FileDescriptor fd;
        std::optional<Trash> trash;
        std::optional<Failure> failure;
    };
    std::vector<ActionJournal::Folder> m_folders;
    std::vector<Open> m_open;
    std::set<QByteArray> m_remade;
    std::map<dev_t, VolumeIdentity> m_volumes; // asked once for each device met
};

// Why a step can no longer be taken back: the failure, and whether nothing ever could again.
struct Refusal
{
    Failure failure;
    bool forGood;
};

bool isEmptyFolder(int directory, const QByteArray &name)
{
    const FileDescriptor folder(
        ::openat(directory, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int error = 0;
    return folder.isOpen() && entriesOf(folder.get(), error).empty() && error == 0;
}

const QString kTakenMeanwhile = QStringLiteral(
    "元に戻す間に、ほかのプログラムが同じ名前のファイルを作りました。そのファイルはそのままです");

const QString kTaken = QStringLiteral("「%1」という名前をいまほかのファイルが使っているため、"
                                      "元に戻せません。そのファイルはそのままです");

// Whether the name a file goes back to is free: nothing has it, or the folder is made again.
std::optional<Refusal> checkFree(Folders &folders, int index, const QByteArray &name)
{
    if (folders.isMadeAgain(index))
        return std::nullopt;
    auto opened = folders.open(index);
    if (auto *refused = std::get_if<Failure>(&opened))
        return Refusal {*refused, false};
    struct stat st;
    if (::fstatat(std::get<int>(opened), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Refusal {
            failure(folders.pathOf(index, name), 0, kTaken.arg(displayName(view(name)))), false};
    if (errno != ENOENT)
        return Refusal {failure(folders.pathOf(index, name), errno), false};
    return std::nullopt;
}

constexpr int kReadFile = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether the file at `name` of `directory` (found as `st`) is still the copy `written` says:
// where the copy took a hash, by its size and the hash of its bytes (an edit of the same size in
// the same second is no copy to take away, and a server's volume that gave the copy a time of
// its own, or one it has not settled yet, keeps it all the same); else by its size and time.
bool isStillTheCopy(int directory, const QByteArray &name, const struct stat &st,
    const ActionJournal::Look &written)
{
    if (!written.hashed || written.type != S_IFREG)
        return written.matches(st);
    if (!S_ISREG(st.st_mode) || st.st_size != written.size)
        return false;
    const FileDescriptor copy(::openat(directory, name.constData(), kReadFile));
    return copy.isOpen() && hashOfFile(copy.get()) == written.contentHash;
}

// Whether `step` can be taken back now. `alone`: it is the action's only step. `copy`: for a
// move across volumes, the copy it made, which is what its target must still be. `givenLater`: a
// later step of the action gave its name to another (a file where a folder went to the trash, a
// copy over a file just renamed), which is taken back first and frees the name.
std::optional<Refusal> check(
    const Step &step, Folders &folders, bool alone, const Step *copy, bool givenLater)
{
    const QByteArray path = folders.pathOf(step.folder, step.name);
    if (step.kind == Kind::RemovedFolder)
        return checkFree(folders, step.folder, step.name);
    auto opened = folders.open(step.folder);
    if (auto *refused = std::get_if<Failure>(&opened))
        return Refusal {*refused, false};
    const int directory = std::get<int>(opened);
    const Trash *trash = nullptr;
    if (needsTrash(step.kind)) {
        auto found = folders.trash(step.folder);
        if (auto *none = std::get_if<Failure>(&found))
            return Refusal {*none, false};
        trash = std::get<const Trash *>(found);
    }
    auto forGood = [&](const QString &reason) { return Refusal {failure(path, 0, reason), true}; };
    auto notYet = [&](const QString &reason) { return Refusal {failure(path, 0, reason), false}; };

    struct stat here;
    const bool isThere
        = ::fstatat(directory, step.name.constData(), &here, AT_SYMLINK_NOFOLLOW) == 0;
    if (!isThere && errno != ENOENT)
        return Refusal {failure(path, errno), false};
    struct stat inTrash;
    auto replacedIsThere = [&] {
        return step.other.isEmpty()
            || (trash->look(step.other, inTrash) == 0 && !S_ISDIR(inTrash.st_mode));
    };
    switch (step.kind) {
    case Kind::Trashed:
        if (isThere && !givenLater)
            return notYet(kTaken.arg(displayName(view(step.name))));
        if (trash->look(step.other, inTrash) != 0 || !step.look.matches(inTrash))
            return forGood(QStringLiteral("ゴミ箱にもうありません（ゴミ箱から削除されたか、"
                                          "ほかのプログラムで戻されました）"));
        return std::nullopt;
    case Kind::Copied:
        if (!isThere || !isStillTheCopy(directory, step.name, here, step.look))
            return forGood(isThere ? QStringLiteral("コピーした後で変更されたため、元に戻せません。"
                                                    "このファイルはそのままです")
                                   : QStringLiteral("コピーしたファイルがもうありません"));
        if (!replacedIsThere())
            return forGood(QStringLiteral("置き換えた元のファイルがゴミ箱にもうありません"));
        return std::nullopt;
    case Kind::Renamed:
        if (!isThere || (!givenLater && !step.look.matches(here)))
            return forGood(QStringLiteral("名前を変えたファイルがもうありません"));
        if (holdsAnotherFile(directory, step.other, step.name))
            return notYet(kTaken.arg(displayName(view(step.other))));
        return std::nullopt;
    case Kind::MadeFolder:
        if (!isThere || !S_ISDIR(here.st_mode))
            return forGood(QStringLiteral("作ったフォルダーがもうありません"));
        if (alone && !isEmptyFolder(directory, step.name))
            return notYet(QStringLiteral("フォルダーが空ではないため、取り除けません。"
                                         "中のものはそのままです"));
        return std::nullopt;
    case Kind::Moved:
    case Kind::MovedAcross:
        if (!isThere
            || !(copy ? isStillTheCopy(directory, step.name, here, copy->look)
                      : step.look.matches(here)))
            return forGood(isThere ? QStringLiteral("移動した後で変更されたため、元に戻せません")
                                   : QStringLiteral("移動したファイルがもうありません"));
        if (!replacedIsThere())
            return forGood(QStringLiteral("置き換えた元のファイルがゴミ箱にもうありません"));
        return checkFree(folders, step.fromFolder, step.fromName);
    case Kind::RemovedAsSame:
        if (!isThere || !isStillTheCopy(directory, step.name, here, step.look))
            return forGood(QStringLiteral("移動先の同じファイルが変更されたか、もうないため、"
                                          "元に戻せません"));
        return checkFree(folders, step.fromFolder, step.fromName);
    case Kind::RemovedFolder:
        break;
    }
    return std::nullopt;
}

// One change made while taking back, and how to make it again the other way.
struct Change
{
    enum
    {
        ToTrash, // `name` went to the trash as `trashed`
        FromTrash, // `trashed` came back as `name`
        Renamed, // `trashed` of the folder `from` was renamed to `name`
        RemovedFolder,
        MadeFolder,
    } what;
    int folder; // of the action's folders
    const Trash *trash;
    QByteArray name, trashed;
    int from = -1;
};

// The changes an undo makes, in the action's folders, each written down as it is made so that a
// stop half-way can make them all again the other way.
class Changes
{
public:
    explicit Changes(Folders &folders)
        : m_folders(folders)
    {
    }

    int toTrash(int folder, const Trash &trash, const QByteArray &name, QByteArray *as = nullptr)
    {
        QByteArray trashed;
        const int error = trash.take(fd(folder), view(name), &trashed);
        if (as)
            *as = trashed;
        if (error == 0)
            m_done.push_back({Change::ToTrash, folder, &trash, name, trashed});
        return error;
    }
    int fromTrash(int folder, const Trash &trash, const QByteArray &trashed, const QByteArray &name)
    {
        const int error = trash.giveBack(trashed, fd(folder), view(name));
        if (error == 0)
            m_done.push_back({Change::FromTrash, folder, &trash, name, trashed});
        return error;
    }
    int rename(int folder, const QByteArray &from, const QByteArray &to)
    {
        const int error = renameWithoutReplacing(fd(folder), from, to);
        if (error == 0)
            m_done.push_back({Change::Renamed, folder, nullptr, to, from, folder});
        return error;
    }
    int move(int fromFolder, const QByteArray &from, int folder, const QByteArray &to)
    {
        const int error
            = moveWithoutReplacing(fd(fromFolder), from.constData(), fd(folder), to.constData());
        if (error == 0)
            m_done.push_back({Change::Renamed, folder, nullptr, to, from, fromFolder});
        return error;
    }
    int removeFolder(int folder, const QByteArray &name)
    {
        if (::unlinkat(fd(folder), name.constData(), AT_REMOVEDIR) != 0)
            return errno;
        m_done.push_back({Change::RemovedFolder, folder, nullptr, name, {}});
        return 0;
    }
    int makeFolder(int folder, const QByteArray &name, mode_t rights)
    {
        if (::mkdirat(fd(folder), name.constData(), 0700) != 0)
            return errno;
        m_done.push_back({Change::MadeFolder, folder, nullptr, name, {}});
        // Its own rights, which the umask may have narrowed; a volume without them keeps its own.
        std::ignore = ::fchmodat(fd(folder), name.constData(), rights, 0);
        return 0;
    }
    // Makes every change again the other way, the last first, and tells each that could not
    // be: 「「a.txt」（/media/stick）: 理由」, one a line.
    QStringList revert()
    {
        QStringList failed;
        for (auto change = m_done.rbegin(); change != m_done.rend(); ++change) {
            const int directory = fd(change->folder);
            int error = 0;
            QByteArray where = change->name;
            switch (change->what) {
            case Change::ToTrash:
                error = change->trash->giveBack(change->trashed, directory, view(change->name));
                break;
            case Change::FromTrash:
                error = change->trash->take(directory, view(change->name));
                break;
            case Change::Renamed:
                error = moveWithoutReplacing(directory, change->name.constData(), fd(change->from),
                    change->trashed.constData());
                break;
            case Change::RemovedFolder:
                error = ::mkdirat(directory, change->name.constData(), 0777) == 0 ? 0 : errno;
                break;
            case Change::MadeFolder:
                error = ::unlinkat(directory, change->name.constData(), AT_REMOVEDIR) == 0 ? 0
                                                                                           : errno;
                break;
            }
            if (error != 0)
                failed << QStringLiteral("「%1」（%2）: %3")
                              .arg(displayName(view(where)),
                                  displayName(view(m_folders.path(change->folder))),
                                  systemReason(error));
        }
        m_done.clear();
        return failed;
    }
    void keep() { m_done.clear(); }

private:
    // Every folder a change is made in was opened by the checks, before any change.
    int fd(int folder) { return std::get<int>(m_folders.open(folder)); }

    Folders &m_folders;
    std::vector<Change> m_done;
};

// Whether the file a copy made is byte for byte the file it was copied from, which still stands
// where it was read (another file, not the copy by a second name): removing the copy loses
// nothing.
bool sourceHoldsTheCopy(Folders &folders, const Step &step)
{
    // A link holds no data but where it points, which its source says still.
    if (step.look.type == S_IFLNK)
        return true;
    // Without the hash of what was written (it could not be read again), the trash keeps it.
    if (step.fromFolder < 0 || step.look.type != S_IFREG || !step.look.hashed)
        return false;
    auto into = folders.open(step.folder);
    auto from = folders.open(step.fromFolder);
    if (!std::holds_alternative<int>(into) || !std::holds_alternative<int>(from))
        return false;
    const FileDescriptor copy(::openat(std::get<int>(into), step.name.constData(), kReadFile));
    const FileDescriptor source(
        ::openat(std::get<int>(from), step.fromName.constData(), kReadFile));
    struct stat copied, original;
    if (!copy.isOpen() || !source.isOpen() || ::fstat(copy.get(), &copied) != 0
        || ::fstat(source.get(), &original) != 0 || !S_ISREG(copied.st_mode)
        || !S_ISREG(original.st_mode) || copied.st_size != original.st_size
        || (copied.st_dev == original.st_dev && copied.st_ino == original.st_ino))
        return false;
    // The copy was checked to hold what was written: the source need only hash the same.
    return hashOfFile(source.get()) == step.look.contentHash;
}

// How a moved file's way back across volumes went: the failure where it did not go whole, and
// whether its copy is back where it was (which stays, whatever came after).
struct CopiedBack
{
    std::optional<Failure> failure;
    bool isBack = false;
};

// Brings a moved file back across volumes as it went: a durable copy to where it was, never over
// a file that took the name meanwhile, and only then the removal of the one at the target, while
// it is still what `written` says the move's copy was. With `keepTarget`, the target held the
// bytes before the move came, and stays.
CopiedBack copyBack(const Step &step, int directory, const QByteArray &path, int fromDirectory,
    const QByteArray &fromPath, const ActionJournal::Look &written, bool keepTarget)
{
    const QByteArray target = joinDirectoryAndName(path, view(step.name));
    const QByteArray source = joinDirectoryAndName(fromPath, view(step.fromName));
    if (step.look.type == S_IFLNK) {
        char pointsTo[PATH_MAX];
        const ssize_t length
            = ::readlinkat(directory, step.name.constData(), pointsTo, sizeof pointsTo - 1);
        if (length < 0)
            return {failure(target, errno)};
        pointsTo[length] = '\0';
        if (::symlinkat(pointsTo, fromDirectory, step.fromName.constData()) != 0)
            return {errno == EEXIST ? failure(source, 0, kTakenMeanwhile) : failure(source, errno)};
        if (::fsync(fromDirectory) != 0 && errno != EINVAL)
            return {failure(source, errno), true};
    } else if (auto copied = copyFile(CopySource(target, directory),
                   CopyTarget {fromDirectory, fromPath, step.fromName, true})) {
        copied->operation = Operation::Undo;
        return {std::move(copied)};
    } else {
        // Its own rights and time again: a stick without rights gave the copy its own.
        const struct timespec times[2]
            = {{0, UTIME_OMIT}, {step.look.modifiedSeconds, step.look.modifiedNanoseconds}};
        if (::fchmodat(fromDirectory, step.fromName.constData(), step.look.rights, 0) != 0
            || ::utimensat(fromDirectory, step.fromName.constData(), times, AT_SYMLINK_NOFOLLOW)
                != 0)
            return {
                failure(source, 0,
                    QStringLiteral("元の場所へ戻しましたが、元の権限と更新日時を戻せませんでした"
                                   "（%1）。移動先のファイルは残しました")
                        .arg(systemReason(errno))),
                true};
    }
    if (keepTarget)
        return {std::nullopt, true};
    struct stat st;
    if (::fstatat(directory, step.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {failure(target, errno), true};
    if (!isStillTheCopy(directory, step.name, st, written))
        return {failure(target, 0,
                    QStringLiteral("元の場所へ戻しましたが、移動先のファイルが元に戻す間に"
                                   "変わったため、消さずに残しました。両方にあります")),
            true};
    if (::unlinkat(directory, step.name.constData(), 0) != 0)
        return {failure(target, 0,
                    QStringLiteral("元の場所へ戻しましたが、移動先のファイルを消せませんでした"
                                   "（%1）。両方にあります")
                        .arg(systemReason(errno))),
            true};
    return {std::nullopt, true};
}

} // namespace

TakeBackResult takeBack(
    ActionJournal &journal, const std::function<bool(int done, int total)> &progress)
{
    TakeBackResult result;
    const ActionJournal::Written written = journal.written();
    const std::vector<Step> &steps = written.steps;
    Folders folders(written.folders);
    folders.willMake(steps);
    // A file moved across volumes was copied first: taking back the move takes back that copy.
    std::map<std::pair<int, QByteArray>, size_t> copies;
    // Where each name was last given by a step, which its undo frees.
    std::map<std::pair<int, QByteArray>, size_t> lastGiven;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != Kind::Trashed && steps[i].kind != Kind::RemovedFolder
            && steps[i].kind != Kind::RemovedAsSame)
            lastGiven[{steps[i].folder, steps[i].name}] = i;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step *copy = nullptr;
        if (steps[i].kind == Kind::MovedAcross) {
            const auto found = copies.find({steps[i].folder, steps[i].name});
            copy = found != copies.end() ? &steps[found->second] : nullptr;
        }
        const auto given = lastGiven.find({steps[i].folder, steps[i].name});
        const bool givenLater = given != lastGiven.end() && given->second > i;
        if (auto refusal = check(steps[i], folders, steps.size() == 1, copy, givenLater)) {
            result.failure = std::move(refusal->failure);
            result.impossible = refusal->forGood;
            return result;
        }
        if (steps[i].kind == Kind::Copied)
            copies[{steps[i].folder, steps[i].name}] = i;
    }

    Changes changes(folders);
    // Copies sent to the trash whose sources hold their bytes: removed for good once all is done.
    std::vector<std::pair<const Trash *, QByteArray>> toRemove;
    std::vector<bool> undone(steps.size(), false);
    bool copiedBack = false; // a copy back cannot be undone in turn: what is done stays done
    const int total = int(steps.size());
    int count = 0;
    for (size_t i = steps.size(); i-- > 0;) {
        if (undone[i])
            continue;
        const Step &step = steps[i];
        const QByteArray path = folders.pathOf(step.folder, step.name);
        if (progress && !progress(count, total)) {
            result.failure = failure(path, ECANCELED);
            break;
        }
        int error = 0;
        std::optional<Failure> refused;
        auto directoryOf = [&](int index) { return std::get<int>(folders.open(index)); };
        const Trash *trash
            = needsTrash(step.kind) ? std::get<const Trash *>(folders.trash(step.folder)) : nullptr;
        switch (step.kind) {
        case Kind::Trashed:
            error = changes.fromTrash(step.folder, *trash, step.other, step.name);
            result.givenBack += error == 0;
            break;
        case Kind::Copied: {
            // Into the trash first, where a stop can still give it back; for good at the end.
            const bool sourceHasIt = sourceHoldsTheCopy(folders, step);
            QByteArray trashed;
            error = changes.toTrash(step.folder, *trash, step.name, &trashed);
            if (error == 0 && !step.other.isEmpty()) {
                error = changes.fromTrash(step.folder, *trash, step.other, step.name);
                result.replacedBack += error == 0;
            }
            result.copiesTrashed += error == 0;
            if (error == 0 && sourceHasIt)
                toRemove.emplace_back(trash, trashed);
            break;
        }
        case Kind::Renamed:
            error = changes.rename(step.folder, step.name, step.other);
            result.renamedBack += error == 0;
            break;
        case Kind::MadeFolder:
            error = changes.removeFolder(step.folder, step.name);
            if (error == ENOTEMPTY || error == EEXIST) {
                result.foldersLeft << path;
                error = 0;
            } else {
                result.foldersRemoved += error == 0;
            }
            break;
        case Kind::RemovedFolder:
            error = changes.makeFolder(step.folder, step.name, mode_t(step.look.size));
            if (error == 0)
                folders.madeAgain(path);
            break;
        case Kind::Moved:
            error = changes.move(step.folder, step.name, step.fromFolder, step.fromName);
            if (error == 0 && !step.other.isEmpty()) {
                error = changes.fromTrash(step.folder, *trash, step.other, step.name);
                result.replacedBack += error == 0;
            }
            result.movedBack += error == 0;
            break;
        case Kind::RemovedAsSame:
        case Kind::MovedAcross: {
            const auto copy = step.kind == Kind::MovedAcross ? copies.find({step.folder, step.name})
                                                             : copies.end();
            CopiedBack back = copyBack(step, directoryOf(step.folder), folders.path(step.folder),
                directoryOf(step.fromFolder), folders.path(step.fromFolder),
                copy != copies.end() ? steps[copy->second].look : step.look,
                step.kind == Kind::RemovedAsSame);
            copiedBack = copiedBack || back.isBack;
            if (back.failure) {
                refused = std::move(back.failure);
                break;
            }
            ++result.movedBack;
            // What the copy replaced at the target comes back there.
            if (copy != copies.end()) {
                undone[copy->second] = true;
                const Step &copied = steps[copy->second];
                if (!copied.other.isEmpty()) {
                    const Trash *at = std::get<const Trash *>(folders.trash(copied.folder));
                    error = changes.fromTrash(copied.folder, *at, copied.other, copied.name);
                    result.replacedBack += error == 0;
                }
            }
            break;
        }
        }
        if (error != 0 || refused) {
            if (!refused)
                refused
                    = error == EEXIST ? failure(path, 0, kTakenMeanwhile) : failure(path, error);
            if (copiedBack) {
                // Files copied back stay where they came back to; the rest waits for another try.
                changes.keep();
                result.failure = std::move(refused);
                result.failure->completed
                    = QStringLiteral("%1 個中 %2 個を元に戻したところで止まりました。"
                                     "残りは、もう一度元に戻すと戻せます")
                          .arg(total)
                          .arg(count);
                journal.forget(undone);
                return result;
            }
            // Another program came between the check and the change: nothing stays half done,
            // and what could not be made again the other way is named.
            const QStringList notReverted = changes.revert();
            result = {};
            result.failure = std::move(refused);
            result.failure->completed = notReverted.isEmpty()
                ? QStringLiteral("ほかの変更はすべて元の状態に戻しました")
                : QStringLiteral("次のものは元の状態に戻せませんでした:\n")
                    + notReverted.join(u'\n');
            return result;
        }
        undone[i] = true;
        ++count;
    }
    changes.keep();
    std::set<const Trash *> emptied;
    for (const auto &[trash, trashed] : toRemove) {
        if (trash->purge(trashed) == 0) {
            --result.copiesTrashed;
            ++result.copiesRemoved;
            emptied.insert(trash);
        }
    }
    // A stick's trash that the undo made only to pass the copies through goes with them.
    for (const Trash *trash : emptied)
        trash->removeIfMadeAndEmpty();
    journal.forget(undone);
    return result;
}

} // namespace ruv
