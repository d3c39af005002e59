#include "takeback.h"

#include "naming.h"
#include "trash.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

namespace ruv {

namespace {

using Kind = ActionJournal::Kind;
using Step = ActionJournal::Step;

Failure failure(const QByteArray &path, int error, const QString &reason = {})
{
    return {Operation::Undo, path, error, reason};
}

// The action's folders, each opened once and only while it is the folder the action acted in,
// with its volume's trash where a step needs it.
class Folders
{
public:
    explicit Folders(const std::vector<ActionJournal::Folder> &folders)
        : m_folders(folders)
        , m_open(folders.size())
    {
    }

    const QByteArray &path(int index) const { return m_folders[size_t(index)].path; }
    QByteArray pathOf(const Step &step) const
    {
        return joinDirectoryAndName(path(step.folder), view(step.name));
    }

    std::variant<int, Failure> open(int index)
    {
        Open &open = m_open[size_t(index)];
        if (!open.fd.isOpen() && !open.failure) {
            const ActionJournal::Folder &folder = m_folders[size_t(index)];
            open.fd = FileDescriptor(openSameDirectory(folder.path, folder.identity));
            if (!open.fd.isOpen())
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
    struct Open
    {
        FileDescriptor fd;
        std::optional<Trash> trash;
        std::optional<Failure> failure;
    };
    const std::vector<ActionJournal::Folder> &m_folders;
    std::vector<Open> m_open;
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

// Whether `step` can be taken back now. `alone`: it is the action's only step.
std::optional<Refusal> check(const Step &step, Folders &folders, bool alone)
{
    const QByteArray path = folders.pathOf(step);
    auto opened = folders.open(step.folder);
    if (auto *refused = std::get_if<Failure>(&opened))
        return Refusal {*refused, false};
    const int directory = std::get<int>(opened);
    const Trash *trash = nullptr;
    if (step.kind == Kind::Trashed || step.kind == Kind::Copied) {
        auto found = folders.trash(step.folder);
        if (auto *none = std::get_if<Failure>(&found))
            return Refusal {*none, false};
        trash = std::get<const Trash *>(found);
    }
    auto forGood = [&](const QString &reason) { return Refusal {failure(path, 0, reason), true}; };
    auto notYet = [&](const QString &reason) { return Refusal {failure(path, 0, reason), false}; };
    const QString taken = QStringLiteral("「%1」という名前をいまほかのファイルが使っているため、"
                                         "元に戻せません。そのファイルはそのままです");

    struct stat here;
    const bool isThere
        = ::fstatat(directory, step.name.constData(), &here, AT_SYMLINK_NOFOLLOW) == 0;
    if (!isThere && errno != ENOENT)
        return Refusal {failure(path, errno), false};
    struct stat inTrash;
    switch (step.kind) {
    case Kind::Trashed:
        if (isThere)
            return notYet(taken.arg(displayName(view(step.name))));
        if (trash->look(step.other, inTrash) != 0 || !step.look.matches(inTrash))
            return forGood(QStringLiteral("ゴミ箱にもうありません（ゴミ箱から削除されたか、"
                                          "ほかのプログラムで戻されました）"));
        return std::nullopt;
    case Kind::Copied:
        if (!isThere || !step.look.matches(here))
            return forGood(isThere ? QStringLiteral("コピーした後で変更されたため、元に戻せません")
                                   : QStringLiteral("コピーしたファイルがもうありません"));
        if (!step.other.isEmpty()
            && (trash->look(step.other, inTrash) != 0 || !S_ISREG(inTrash.st_mode)))
            return forGood(QStringLiteral("置き換えた元のファイルがゴミ箱にもうありません"));
        return std::nullopt;
    case Kind::Renamed: {
        if (!isThere || !step.look.matches(here))
            return forGood(QStringLiteral("名前を変えたファイルがもうありません"));
        if (holdsAnotherFile(directory, step.other, step.name))
            return notYet(taken.arg(displayName(view(step.other))));
        return std::nullopt;
    }
    case Kind::MadeFolder:
        if (!isThere || !S_ISDIR(here.st_mode))
            return forGood(QStringLiteral("作ったフォルダーがもうありません"));
        if (alone && !isEmptyFolder(directory, step.name))
            return notYet(QStringLiteral("フォルダーが空ではないため、取り除けません。"
                                         "中のものはそのままです"));
        return std::nullopt;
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
        Renamed, // `trashed` (the name it had) was renamed to `name`
        RemovedFolder,
    } what;
    int directory;
    const Trash *trash;
    QByteArray name, trashed;
};

class Changes
{
public:
    int toTrash(int directory, const Trash &trash, const QByteArray &name)
    {
        QByteArray trashed;
        const int error = trash.take(directory, view(name), &trashed);
        if (error == 0)
            m_done.push_back({Change::ToTrash, directory, &trash, name, trashed});
        return error;
    }
    int fromTrash(
        int directory, const Trash &trash, const QByteArray &trashed, const QByteArray &name)
    {
        const int error = trash.giveBack(trashed, directory, view(name));
        if (error == 0)
            m_done.push_back({Change::FromTrash, directory, &trash, name, trashed});
        return error;
    }
    int rename(int directory, const QByteArray &from, const QByteArray &to)
    {
        const int error = renameWithoutReplacing(directory, from, to);
        if (error == 0)
            m_done.push_back({Change::Renamed, directory, nullptr, to, from});
        return error;
    }
    int removeFolder(int directory, const QByteArray &name)
    {
        if (::unlinkat(directory, name.constData(), AT_REMOVEDIR) != 0)
            return errno;
        m_done.push_back({Change::RemovedFolder, directory, nullptr, name, {}});
        return 0;
    }
    // Makes every change again the other way, the last first.
    void revert()
    {
        for (auto change = m_done.rbegin(); change != m_done.rend(); ++change) {
            switch (change->what) {
            case Change::ToTrash:
                change->trash->giveBack(change->trashed, change->directory, view(change->name));
                break;
            case Change::FromTrash:
                change->trash->take(change->directory, view(change->name));
                break;
            case Change::Renamed:
                renameWithoutReplacing(change->directory, change->name, change->trashed);
                break;
            case Change::RemovedFolder:
                ::mkdirat(change->directory, change->name.constData(), 0777);
                break;
            }
        }
        m_done.clear();
    }
    void keep() { m_done.clear(); }

private:
    std::vector<Change> m_done;
};

} // namespace

TakeBackResult takeBack(
    ActionJournal &journal, const std::function<bool(int done, int total)> &progress)
{
    TakeBackResult result;
    const ActionJournal::Written written = journal.written();
    const std::vector<Step> &steps = written.steps;
    Folders folders(written.folders);
    for (const Step &step : steps) {
        if (auto refusal = check(step, folders, steps.size() == 1)) {
            result.failure = std::move(refusal->failure);
            result.impossible = refusal->forGood;
            return result;
        }
    }

    Changes changes;
    const int total = int(steps.size());
    size_t undone = 0;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (progress && !progress(int(undone), total)) {
            result.failure = failure(folders.pathOf(*step), ECANCELED);
            break;
        }
        // Checked above: each folder is open, with its trash where the step needs one.
        const int directory = std::get<int>(folders.open(step->folder));
        const Trash *trash = step->kind == Kind::Trashed || step->kind == Kind::Copied
            ? std::get<const Trash *>(folders.trash(step->folder))
            : nullptr;
        int error = 0;
        switch (step->kind) {
        case Kind::Trashed:
            error = changes.fromTrash(directory, *trash, step->other, step->name);
            result.givenBack += error == 0;
            break;
        case Kind::Copied:
            error = changes.toTrash(directory, *trash, step->name);
            if (error == 0 && !step->other.isEmpty()) {
                error = changes.fromTrash(directory, *trash, step->other, step->name);
                result.replacedBack += error == 0;
            }
            result.copiesTrashed += error == 0;
            break;
        case Kind::Renamed:
            error = changes.rename(directory, step->name, step->other);
            result.renamedBack += error == 0;
            break;
        case Kind::MadeFolder:
            error = changes.removeFolder(directory, step->name);
            if (error == ENOTEMPTY || error == EEXIST) {
                result.foldersLeft << folders.pathOf(*step);
                error = 0;
            } else {
                result.foldersRemoved += error == 0;
            }
            break;
        }
        if (error != 0) {
            // Another program came between the check and the change: nothing stays half done.
            changes.revert();
            const QByteArray path = folders.pathOf(*step);
            result = {};
            result.failure = error == EEXIST
                ? failure(path, 0,
                    QStringLiteral("元に戻す間に、ほかのプログラムが同じ名前のファイルを作り"
                                   "ました。何も変えていません"))
                : failure(path, error, QStringLiteral("何も変えていません"));
            return result;
        }
        ++undone;
    }
    changes.keep();
    journal.forgetLast(undone);
    return result;
}

} // namespace ruv
