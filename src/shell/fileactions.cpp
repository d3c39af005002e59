#include "fileactions.h"

#include "fileops/actionjournal.h"
#include "fileops/copyprogress.h"
#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/filedeletion.h"
#include "fileops/filemove.h"
#include "fileops/foldercopy.h"
#include "fileops/naming.h"
#include "fileops/pictureloader.h"
#include "fileops/takeback.h"
#include "fileops/trash.h"

#include "base/async.h"
#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "base/readablesize.h"
#include "listing/wildcardpattern.h"
#include "panes/folderlistview.h"
#include "panes/pathbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <memory>

namespace ruv {

namespace {

int64_t g_chunkBytes = 16 << 20;
int g_showAfterMs = 500;
constexpr int kProgressShownEveryMs = 20;

// How far a job has got: written by its thread, read by the event loop. Shared, because a
// cancelled job runs on after the handling that started it has returned.
struct JobProgress
{
    std::atomic<int64_t> done {0};
    std::atomic<int64_t> total {0};
    enum State
    {
        Running,
        Cancelled,
        Committed, // past the point where the job could still undo itself
    };
    std::atomic<int> state {Running};
    // Of a set of files, as one count or the other is the set's measure.
    std::atomic<int> filesDone {0};
    std::atomic<int> files {0};
    std::atomic<bool> flushing {false}; // waiting for written data to reach the disk
    bool cancelCameTooLate = false; // the event loop's own

    bool update(int64_t doneNow, int64_t totalNow)
    {
        flushing = flushing && doneNow == done;
        done = doneNow;
        total = totalNow;
        return state != Cancelled;
    }
    // The job's point of no return: false when it was cancelled first.
    bool commit()
    {
        int expected = Running;
        return state.compare_exchange_strong(expected, Committed) || expected == Committed;
    }
    // False when the job is past its point of no return (only a single file has one: a set
    // names what is complete, and stops before the next file): it then ends as if not
    // cancelled.
    bool cancel()
    {
        int expected = Running;
        return state.compare_exchange_strong(expected, Cancelled) || expected == Cancelled;
    }
};

struct ProgressTexts
{
    QString title;
    std::function<QString(const JobProgress &progress)> label;
    bool inBytes = false; // then the dialog tells the pace too
    Operation operation = Operation::Copy; // what a job that fails unexpectedly is told as
};

// Lets go of the journal of an action as its job ends, however it ends (a job cancelled from the
// window runs on until it stops): only then may another take the action back.
class HeldJournal
{
public:
    explicit HeldJournal(std::shared_ptr<ActionJournal> journal)
        : m_journal(std::move(journal))
    {
    }
    ~HeldJournal()
    {
        if (m_journal)
            m_journal->release();
    }
    HeldJournal(const HeldJournal &) = delete;
    HeldJournal &operator=(const HeldJournal &) = delete;

private:
    std::shared_ptr<ActionJournal> m_journal;
};

// What a job that ended without a result (it threw: out of memory, say) is told as.
template<typename Result> Result unexpectedlyStopped(Operation operation)
{
    Failure failure {operation, {}, 0,
        QStringLiteral(
            "予期しないエラーのため、途中で止まりました。終わっていない分はそのままです")};
    if constexpr (std::is_same_v<Result, std::optional<Failure>>) {
        return failure;
    } else {
        Result result {};
        result.failure = std::move(failure);
        return result;
    }
}

// While a progress dialog is open, the window takes no input but what ends the program: its
// exit button, its menu and its close box, which cancel the work as quitting means. Everything
// else of the window is blocked as a modal dialog would block it.
class OnlyTheExitGetsThrough : public QObject
{
public:
    // `closing` runs as the window closes; `escape` when Escape is pressed in the window, which
    // still has the focus when the dialog comes up.
    OnlyTheExitGetsThrough(
        QWidget *window, std::function<void()> closing, std::function<void()> escape)
        : m_window(window)
        , m_exit(window->findChild<QPushButton *>(QStringLiteral("Command3")))
        , m_closing(std::move(closing))
        , m_escape(std::move(escape))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Close) {
            m_closing();
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            break;
        default:
            return false;
        }
        // The window's own keys (F5, F3, F6) would start more work.
        if (auto *shortcut = qobject_cast<QShortcut *>(watched)) {
            const auto *owner = qobject_cast<QWidget *>(shortcut->parent());
            return owner && owner->window() == m_window;
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != m_window)
            return false; // the dialog, a menu, the menu's actions, another window
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_escape();
            return true;
        }
        return !(widget == m_exit || qobject_cast<QMenuBar *>(widget));
    }

private:
    QWidget *m_window;
    QPushButton *m_exit;
    std::function<void()> m_closing, m_escape;
};

// Waits for `job` on a local event loop, so that the window is drawn and a hung file system
// holds up nothing. For a while the user's input waits too; then a progress dialog appears and
// is the only window that takes input until the job ends. Returns the job's result, or nothing
// when the user cancelled first: the job then ends by itself, and is told to stop.
template<typename Result>
std::optional<Result> waitFor(
    QFuture<Result> job, JobProgress &progress, QWidget *window, const ProgressTexts &texts)
{
    QEventLoop loop;
    QFutureWatcher<Result> done;
    QObject::connect(&done, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    done.setFuture(job);
    QElapsedTimer clock;
    clock.start();
    if (g_showAfterMs > 0 && !job.isFinished()) {
        QTimer::singleShot(g_showAfterMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!job.isFinished()) {
        QProgressDialog dialog(window);
        auto cancel = [&] {
            if (progress.cancel()) {
                loop.quit();
                return;
            }
            // Too late: the job is giving the result its place (a rename, which a slow volume
            // takes its time over). Say so, and wait for it.
            progress.cancelCameTooLate = true;
            // Disabled, not removed: this may run inside the button's own click.
            if (auto *button = dialog.findChild<QPushButton *>())
                button->setEnabled(false);
            dialog.setLabelText(
                QStringLiteral("完了の直前のため、取り消せません。完了を待っています…"));
            dialog.show();
        };
        // The dialog tells how far the job has got, as often as the eye can follow.
        QTimer tick;
        tick.setInterval(kProgressShownEveryMs);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (progress.cancelCameTooLate)
                return;
            if (dialog.wasCanceled()) { // by QProgressDialog::cancel(), which tells nobody
                cancel();
                return;
            }
            const int64_t doneBytes = progress.done, total = progress.total;
            const QString pace
                = texts.inBytes ? copyPaceText(doneBytes, total, clock.elapsed()) : QString();
            dialog.setLabelText(
                texts.label(progress) + (pace.isEmpty() ? QString() : u'\n' + pace));
            dialog.setValue(total > 0 ? int(std::min<int64_t>(1000, doneBytes * 1000 / total)) : 0);
        });
        dialog.setWindowTitle(texts.title);
        dialog.setCancelButtonText(QStringLiteral("キャンセル"));
        // Not modal: the window's exit must still work, which OnlyTheExitGetsThrough allows.
        dialog.setWindowModality(Qt::NonModal);
        dialog.setRange(0, 1000);
        dialog.setMinimumDuration(0);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setLabelText(texts.label(progress));
        // Cancelled by its button, by Escape in the dialog or in the window (which still has
        // the focus as the dialog comes up).
        auto userCancels = [&] {
            if (!progress.cancelCameTooLate)
                cancel();
        };
        QObject::connect(&dialog, &QProgressDialog::canceled, &loop, userCancels);
        QObject::connect(&dialog, &QDialog::rejected, &loop, userCancels);
        const OnlyTheExitGetsThrough blocking(
            window,
            [&] {
                progress.cancel();
                loop.quit();
            },
            [&] {
                dialog.cancel();
                userCancels();
            });
        dialog.show();
        tick.start();
        if (!job.isFinished())
            loop.exec();
    }
    if (job.isFinished()) {
        if (job.resultCount() == 0)
            return unexpectedlyStopped<Result>(texts.operation);
        return job.takeResult(); // done, perhaps just before the cancel could stop it
    }
    // Left unfinished, by a cancel or because the program is ending (a quit ends every event
    // loop, this one's too, before any cancel ran): it stops, and removes what it half wrote.
    progress.cancel();
    return std::nullopt;
}

// What a path box names: taken on the event loop, resolved on a worker, since that may look at
// the disk. A box of several lines names several files.
struct NamedPaths
{
    explicit NamedPaths(const PathBox &box)
        : selected(box.holdsSetPath())
        , selectedPaths(box.nativePaths())
        , directory(box.setDirectory())
        , typed(box.typedPath())
        , typedLines(box.typedPaths())
    {
    }
    bool areSeveral() const { return (selected ? selectedPaths.size() : typedLines.size()) > 1; }
    // The one path of a box of one line.
    std::variant<QByteArray, Failure> resolve(Operation operation, PathRole role) const
    {
        if (selected)
            return selectedPaths.value(0);
        return resolveTypedPath(typed, operation, role);
    }
    std::variant<QByteArrayList, Failure> resolveEach(Operation operation, PathRole role) const
    {
        if (selected)
            return selectedPaths;
        QByteArrayList paths;
        for (const TypedPath &line : typedLines) {
            auto resolved = resolveTypedPath(line, operation, role);
            if (auto *refused = std::get_if<Failure>(&resolved))
                return std::move(*refused);
            paths << std::get<QByteArray>(resolved);
        }
        return paths;
    }

    bool selected; // the paths of files picked in the list, by their bytes
    QByteArrayList selectedPaths;
    DirectoryIdentity directory; // the picked files' directory as it was listed
    TypedPath typed; // the whole text
    std::vector<TypedPath> typedLines;
};

} // namespace

void setCopyProgressTuning(int64_t chunkBytes, int showAfterMs)
{
    g_chunkBytes = chunkBytes;
    g_showAfterMs = showAfterMs;
}

namespace {

// Where a copy into a pane goes: the directory the pane shows as the copy starts, and nowhere
// else: not the parent the pane falls back to when the directory has gone, nor another
// directory put in its place before or while the copy runs.
struct CopyDestination
{
    QByteArray directory;
    DirectoryIdentity identity;
    std::shared_ptr<const DirectoryContents> listing;
};

// The directory the target pane shows, as it listed it.
CopyDestination destinationShownIn(const Pane &target)
{
    return {
        target.listedDirectory(), target.directoryIdentity(), target.state().files()->listing()};
}

// A destination that is gone since the pane listed it is the pane's to tell, as it reads it
// again and goes up to a folder that is there.
template<typename Result>
bool destinationIsGone(const std::optional<Result> &result, const CopyDestination &destination)
{
    return result && result->failure && result->failure->pathRole == PathRole::Target
        && result->failure->path == destination.directory
        && (result->failure->error == ENOENT || result->failure->error == ENOTDIR);
}

// Opens the destination on the worker, and removes what copies killed before they could name
// their file left there, as the pane listed it.
std::variant<FileDescriptor, Failure> openDestination(const CopyDestination &destination)
{
    FileDescriptor directory(openSameDirectory(destination.directory, destination.identity));
    if (!directory.isOpen())
        return directoryFailure(Operation::Copy, destination.directory, errno, PathRole::Target);
    if (destination.listing && destination.identity.isKnown())
        removeLeftTemporaries(destination.directory, *destination.listing);
    return directory;
}

CopySetOptions copyOptions(const std::shared_ptr<JobProgress> &progress, ActionJournal *journal)
{
    CopySetOptions options;
    options.each.chunkBytes = g_chunkBytes;
    options.each.journal = journal;
    options.each.commit = [progress] { return progress->commit(); };
    options.progress = [progress](const CopySetProgress &set) {
        progress->filesDone = set.filesDone;
        progress->files = set.files;
        return progress->update(set.bytesDone, set.bytes);
    };
    options.next = [progress] { return progress->state != JobProgress::Cancelled; };
    options.each.flushing = [progress] { progress->flushing = true; };
    return options;
}

// Copying and moving, which share their jobs, texts and rules.
enum class Verb
{
    Copy,
    Move,
};

QString word(Verb verb)
{
    return verb == Verb::Copy ? QStringLiteral("コピー") : QStringLiteral("移動");
}

ProgressTexts copyTexts(const QString &shownName, Verb verb)
{
    return {word(verb) + QStringLiteral("中"),
        [shownName, verb](const JobProgress &progress) {
            // At 100 % the data may still be on its way to the disk: say so.
            const QString bytes = progress.flushing
                ? QStringLiteral("ディスクに書き込んでいます…")
                : QStringLiteral("%1 / %2").arg(
                    readableSize(progress.done), readableSize(progress.total));
            if (progress.files > 1) {
                return QStringLiteral("%1 個中 %2 個を%3しました\n%4")
                    .arg(progress.files)
                    .arg(progress.filesDone)
                    .arg(word(verb), bytes);
            }
            return QStringLiteral("%1 を%2しています\n%3").arg(shownName, word(verb), bytes);
        },
        true};
}

// What a copy or a move did, in one shape for the window.
struct Transferred
{
    int copied = 0; // copied, or moved
    std::optional<Failure> failure;
    int alreadyThere = 0, replaced = 0, skipped = 0;
    std::optional<int64_t> volumeTrash = {};
    QByteArrayList keptSources = {}; // moved, but left at the source too: changed meanwhile

    static Transferred of(CopySetResult result)
    {
        return {result.copied, std::move(result.failure), result.alreadyThere, result.replaced, 0,
            result.volumeTrash};
    }
    static Transferred of(FolderCopyResult result)
    {
        return {result.copied, std::move(result.failure), result.alreadyThere, result.replaced,
            result.skipped, result.volumeTrash};
    }
    static Transferred of(MoveResult result)
    {
        return {result.moved, std::move(result.failure), result.alreadyThere, result.replaced,
            result.skipped, result.volumeTrash, std::move(result.keptSources)};
    }
};

// After a copy: what it copied before it stopped is there to be seen, whatever stopped it.
template<typename Result>
void showCopied(const std::optional<Result> &result, const CopyDestination &destination,
    Pane &source, Pane &target)
{
    if (!result || result->copied > 0 || destinationIsGone(result, destination)) {
        target.reread();
        target.refresh();
        source.reread();
        source.refresh();
    }
}

// What the user hears of a copy's or a delete's end: its failure, but not a cancel the job saw
// itself (the user asked for it), nor one it never saw (the job stops by itself).
template<typename Result>
std::optional<Failure> failureOf(
    const std::optional<Result> &result, const std::optional<CopyDestination> &destination = {})
{
    if (destination && destinationIsGone(result, *destination))
        return std::nullopt;
    if (result && result->failure && result->failure->error != ECANCELED)
        return result->failure;
    return std::nullopt;
}

} // namespace

namespace {

// What a line adds of the volume's own trash, where files just went into it.
QString trashNoteAfter(std::optional<int64_t> held)
{
    const QString note = volumeTrashNote(held);
    return note.isEmpty() ? note : QStringLiteral("。") + note;
}

// The line a copy or a move leaves: what it did with `subject` (「a.jpg」, フォルダー「trip」, or
// empty for several files) into `into`, what it found there already, what it replaced, what it
// left at the source, or where it was cancelled.
QString copiedLine(Verb verb, const QString &subject, int files, const Transferred &done,
    const QByteArray &into, bool cancelled)
{
    const QString folder = displayName(view(into));
    if (cancelled)
        return QStringLiteral("%1 個中 %2 個を%3したところで取り消しました")
            .arg(files)
            .arg(done.copied + done.alreadyThere)
            .arg(word(verb));
    const QString what
        = !subject.isEmpty() ? subject : QStringLiteral("%1 個のファイル").arg(files);
    const bool moving = verb == Verb::Move;
    if (done.copied == 0 && done.alreadyThere > 0)
        return moving
            ? QStringLiteral("%1は %2 にすでに同じものがあったため、移動元に残しました")
                  .arg(what, folder)
            : QStringLiteral("%1は %2 にすでに同じものがありました（何も書き換えていません）")
                  .arg(what, folder);
    QString line = QStringLiteral("%1を %2 へ%3しました").arg(what, folder, word(verb));
    QStringList asides;
    if (done.alreadyThere > 0)
        asides << (moving ? QStringLiteral("%1 個は移動先に同じものがあったため移動元に残しました")
                          : QStringLiteral("%1 個はすでに同じものがありました"))
                      .arg(done.alreadyThere);
    if (done.replaced > 0)
        asides << QStringLiteral("古いファイル %1 個はゴミ箱へ").arg(done.replaced);
    if (!done.keptSources.isEmpty())
        asides << QStringLiteral("%1 個は移動中に変更されたため移動元にも残しました")
                      .arg(done.keptSources.size());
    if (!asides.isEmpty())
        line += QStringLiteral("（%1）").arg(asides.join(QStringLiteral("、")));
    return line;
}

// Copies or moves the source pane's chosen files, or its path box's, into the target pane's
// folder.
std::optional<Failure> transferAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, Told &told, Verb verb)
{
    const CopyDestination destination = destinationShownIn(target);
    const QByteArray &shown = destination.directory;
    const Operation operation = verb == Verb::Copy ? Operation::Copy : Operation::Move;

    const std::string_view currentName = source.currentName();
    const NamedPaths named(*source.pathBox());
    // One file goes under the current file's name; each of several under its own.
    if (currentName.empty() && !named.areSeveral()) {
        return Failure {operation, source.listedDirectory(), 0,
            QStringLiteral("%1元のファイルが選択されていません").arg(word(verb)), PathRole::Source};
    }
    const QByteArray name(currentName.data(), qsizetype(currentName.size()));
    if (!named.areSeveral())
        scratch.setPlainText(displayName(view(joinDirectoryAndName(shown, view(name)))));

    auto progress = std::make_shared<JobProgress>();
    told.journal = std::make_shared<ActionJournal>();
    auto job = runOnItsOwnThread(
        [=, journal = told.journal,
            options = copyOptions(progress, told.journal.get())]() -> Transferred {
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            auto fail = [](Failure failure) { return Transferred {0, std::move(failure)}; };
            auto opened = openDestination(destination);
            if (auto *refused = std::get_if<Failure>(&opened))
                return fail(*refused);
            const FileDescriptor &directory = std::get<FileDescriptor>(opened);
            std::vector<CopySetItem> items;
            if (named.areSeveral()) {
                const auto resolved = named.resolveEach(operation, PathRole::Source);
                if (const auto *refused = std::get_if<Failure>(&resolved))
                    return fail(*refused);
                for (const QByteArray &path : std::get<QByteArrayList>(resolved)) {
                    const std::string_view last = lastComponent(path);
                    items.push_back({path, QByteArray(last.data(), qsizetype(last.size()))});
                }
            } else {
                const auto resolved = named.resolve(operation, PathRole::Source);
                if (const auto *refused = std::get_if<Failure>(&resolved))
                    return fail(*refused);
                items.push_back({std::get<QByteArray>(resolved), name});
            }
            // Picked files are read from the directory they were listed in, or not at all.
            FileDescriptor sourceDirectory;
            if (named.directory.isKnown()) {
                const QByteArray parent = parentDirectory(items.front().source);
                sourceDirectory = FileDescriptor(openSameDirectory(parent, named.directory));
                if (!sourceDirectory.isOpen())
                    return fail(directoryFailure(operation, parent, errno, PathRole::Source));
            }
            const int from = sourceDirectory.isOpen() ? sourceDirectory.get() : AT_FDCWD;
            if (verb == Verb::Move)
                return Transferred::of(
                    moveFiles(from, items, directory.get(), destination.directory, options));
            return Transferred::of(
                copyFiles(from, items, directory.get(), destination.directory, options));
        });
    const auto result
        = waitFor(job, *progress, scratch.window(), copyTexts(displayName(view(name)), verb));
    scratch.clear();
    showCopied(result, destination, source, target);
    if (auto failure = failureOf(result, destination))
        return failure;
    // Only one file can be past its point of no return: a set never is.
    if (result && progress->cancelCameTooLate) {
        return Failure {Operation::CancelCopy, joinDirectoryAndName(shown, view(name)), 0,
            QStringLiteral("取り消したときには、%1はもう完了する直前でした。"
                           "%1先は新しいファイルに置き換わっています")
                .arg(word(verb)),
            PathRole::Target};
    }
    const bool cancelled = !result || (result->failure && result->failure->error == ECANCELED);
    Transferred done = result ? *result : Transferred {int(progress->filesDone), {}};
    const int files = result && !cancelled ? done.copied + done.alreadyThere
                                           : std::max<int>(progress->files, 1);
    told.line = copiedLine(verb,
                    named.areSeveral() ? QString()
                                       : QStringLiteral("「%1」").arg(displayName(view(name))),
                    files, done, shown, cancelled)
        + trashNoteAfter(done.volumeTrash);
    return std::nullopt;
}

// Copies or moves the folder highlighted in the source pane's directory list, with everything
// under it, into the target pane's folder.
std::optional<Failure> transferFolderAcross(Pane &source, Pane &target, Told &told, Verb verb)
{
    const QByteArray name = source.highlightedFolder();
    if (name.isEmpty())
        return std::nullopt;
    const CopyDestination destination = destinationShownIn(target);
    auto progress = std::make_shared<JobProgress>();
    told.journal = std::make_shared<ActionJournal>();
    auto job = runOnItsOwnThread(
        [from = source.folderList()->folderModel()->directory(),
            fromIdentity = source.folderList()->folderModel()->identity(), name, destination, verb,
            journal = told.journal,
            options = copyOptions(progress, told.journal.get())]() -> Transferred {
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            auto opened = openDestination(destination);
            if (auto *refused = std::get_if<Failure>(&opened))
                return {0, *refused};
            const int into = std::get<FileDescriptor>(opened).get();
            if (verb == Verb::Move)
                return Transferred::of(
                    moveFolder(from, fromIdentity, name, into, destination.directory, options));
            return Transferred::of(
                copyFolder(from, fromIdentity, name, into, destination.directory, options));
        });
    const auto result = waitFor(
        job, *progress, source.fileList()->window(), copyTexts(displayName(view(name)), verb));
    showCopied(result, destination, source, target);
    if (auto failure = failureOf(result, destination))
        return failure;
    if (result && result->skipped > 0) {
        told.notice = QStringLiteral("フォルダー「%1」を%2しました。\n"
                                     "FIFO、ソケット、デバイスの %3 個は%2していません%4。")
                          .arg(displayName(view(name)), word(verb))
                          .arg(result->skipped)
                          .arg(verb == Verb::Move ? QStringLiteral("（元のフォルダーにあります）")
                                                  : QString());
    }
    const bool cancelled = !result || (result->failure && result->failure->error == ECANCELED);
    Transferred done = result ? *result : Transferred {int(progress->filesDone), {}};
    const int files = done.copied + done.alreadyThere;
    // A move within one volume renames the folder: one step, whatever it holds.
    const QString subject = verb == Verb::Move
        ? QStringLiteral("フォルダー「%1」").arg(displayName(view(name)))
        : QStringLiteral("フォルダー「%1」（%2 個）").arg(displayName(view(name))).arg(files);
    told.line = cancelled
        ? copiedLine(verb, {}, std::max<int>(progress->files, files), done, {}, true)
        : copiedLine(verb, subject, files, done, destination.directory, false)
            + trashNoteAfter(done.volumeTrash);
    return std::nullopt;
}

} // namespace

std::optional<Failure> copyAcross(Pane &source, Pane &target, QPlainTextEdit &scratch, Told &told)
{
    return transferAcross(source, target, scratch, told, Verb::Copy);
}

std::optional<Failure> moveAcross(Pane &source, Pane &target, QPlainTextEdit &scratch, Told &told)
{
    return transferAcross(source, target, scratch, told, Verb::Move);
}

std::optional<Failure> copyFolderAcross(Pane &source, Pane &target, Told &told)
{
    return transferFolderAcross(source, target, told, Verb::Copy);
}

std::optional<Failure> moveFolderAcross(Pane &source, Pane &target, Told &told)
{
    return transferFolderAcross(source, target, told, Verb::Move);
}

namespace {

// How many files a deletion for good removes, as the pane's list shows them: the files picked, or
// each typed line's file, a mask standing for the files of the listed directory that it matches.
// Empty when a mask names another directory, which is not read for this.
std::optional<qsizetype> filesNamed(const Pane &pane, const NamedPaths &named)
{
    if (named.selected)
        return named.selectedPaths.size();
    qsizetype files = 0;
    for (const TypedPath &line : named.typedLines) {
        const QString mask = QString::fromUtf8(lastComponent(line.literal));
        if (!WildcardPattern::hasWildcards(mask)) {
            ++files;
            continue;
        }
        const auto &listing = pane.state().files()->listing();
        if (!listing
            || normalizedDirectory(parentDirectory(line.literal))
                != normalizedDirectory(pane.listedDirectory()))
            return std::nullopt;
        files += qsizetype(listing->matching(WildcardPattern(mask)).size());
    }
    return files;
}

// The line a delete leaves: which file of which folder went, or how many, and where.
QString deletedLine(const NamedPaths &named, int deleted, bool cancelled, bool permanently)
{
    const QString how
        = permanently ? QStringLiteral("完全に削除しました") : QStringLiteral("ゴミ箱へ移しました");
    if (cancelled)
        return QStringLiteral("%1 個を%2。残りは取り消しました").arg(deleted).arg(how);
    if (deleted == 0)
        return QStringLiteral("削除するファイルはありませんでした");
    const QByteArray path = named.selected ? named.selectedPaths.value(0) : named.typed.literal;
    const QString folder = displayName(view(parentDirectory(path)));
    const std::string_view last = lastComponent(path);
    const bool one = deleted == 1 && !named.areSeveral()
        && (named.selected || !WildcardPattern::hasWildcards(QString::fromUtf8(last)));
    if (one)
        return QStringLiteral("「%1」（%2）を%3").arg(displayName(last), folder, how);
    return named.areSeveral()
        ? QStringLiteral("%1 個のファイルを%2").arg(deleted).arg(how)
        : QStringLiteral("%1 の %2 個のファイルを%3").arg(folder).arg(deleted).arg(how);
}

// A deletion for good is the one act that cannot be taken back, so it alone asks first, with
// "no" as the answer that Enter and Escape give.
bool permanentDeletionAgreed(const Pane &pane, const NamedPaths &named)
{
    const std::optional<qsizetype> files = filesNamed(pane, named);
    const QString what = files ? QStringLiteral("%1 個のファイル").arg(*files)
                               : QStringLiteral("パス欄のパターンに合うすべてのファイル");
    QMessageBox question(QMessageBox::Warning, QStringLiteral("ruv"),
        QStringLiteral("%1を、ゴミ箱に移さずに完全に削除します。\n"
                       "完全に削除したファイルは元に戻せません。削除しますか？")
            .arg(what),
        QMessageBox::Yes | QMessageBox::No, pane.pathBox()->window());
    question.setObjectName(QStringLiteral("permanentDeletion"));
    question.button(QMessageBox::Yes)->setText(QStringLiteral("完全に削除"));
    question.button(QMessageBox::No)->setText(QStringLiteral("削除しない"));
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

} // namespace

std::optional<Failure> deleteNamedFiles(Pane &pane, bool permanently, Told &told)
{
    const PathBox &box = *pane.pathBox();
    const NamedPaths named(box);
    if (permanently && !permanentDeletionAgreed(pane, named))
        return std::nullopt;
    auto progress = std::make_shared<JobProgress>();
    DeletionOptions options;
    options.progress = [progress](int done, int total) { return progress->update(done, total); };
    options.directory = named.directory;
    options.permanently = permanently;
    // A deletion for good cannot be taken back: it asked first instead.
    if (!permanently)
        told.journal = std::make_shared<ActionJournal>();
    options.journal = told.journal.get();
    auto job = runOnItsOwnThread([=, journal = told.journal]() -> DeletionResult {
        const UnfinishedWork::Token working;
        const HeldJournal held(journal);
        const PathOrigin origin = named.selected ? PathOrigin::Selected : PathOrigin::Typed;
        // What the volume's own trash holds once they are in it: where the stick's room went.
        auto measured = [&](DeletionResult result, const QByteArray &path) {
            if (!options.permanently && result.deleted > 0) {
                const FileDescriptor directory(openDirectory(parentDirectory(path)));
                if (directory.isOpen())
                    result.volumeTrash = heldInVolumeTrash(directory.get());
            }
            return result;
        };
        if (named.areSeveral()) {
            const auto resolved = named.resolveEach(Operation::Delete, PathRole::Path);
            if (const auto *refused = std::get_if<Failure>(&resolved))
                return {0, *refused};
            const QByteArrayList &paths = std::get<QByteArrayList>(resolved);
            return measured(deleteEach(paths, origin, options), paths.value(0));
        }
        const auto resolved = named.resolve(Operation::Delete, PathRole::Path);
        if (const auto *refused = std::get_if<Failure>(&resolved))
            return {0, *refused};
        const QByteArray &path = std::get<QByteArray>(resolved);
        return measured(deleteFiles(path, origin, options), path);
    });
    const auto result = waitFor(job, *progress, box.window(),
        {QStringLiteral("削除中"),
            [](const JobProgress &progress) {
                return QStringLiteral("ファイルを削除しています\n%1 / %2 個")
                    .arg(progress.done)
                    .arg(progress.total);
            },
            false, Operation::Delete});
    if (!result || result->deleted > 0) {
        pane.reread();
        pane.refresh();
    }
    const auto failure = failureOf(result);
    if (!failure)
        told.line = deletedLine(
                        named, result ? result->deleted : int(progress->done), !result, permanently)
            + trashNoteAfter(result ? result->volumeTrash : std::nullopt);
    return failure;
}

namespace {

// Runs a quick change of a name in the pane's directory on a worker, written down in `told`'s
// journal, and lists it again.
std::optional<Failure> changeNames(Pane &pane, Operation operation, const QString &title,
    Told &told, std::function<std::optional<Failure>(ActionJournal &)> change)
{
    auto progress = std::make_shared<JobProgress>();
    told.journal = std::make_shared<ActionJournal>();
    auto job = runOnItsOwnThread([change = std::move(change), journal = told.journal] {
        const UnfinishedWork::Token working;
        const HeldJournal held(journal);
        return change(*journal);
    });
    const auto result = waitFor(job, *progress, pane.fileList()->window(),
        {title, [](const JobProgress &) { return QStringLiteral("応答を待っています…"); }, false,
            operation});
    if (!result)
        return std::nullopt; // cancelled while the volume did not answer
    if (!*result) {
        pane.reread();
        pane.refresh();
    }
    return *result;
}

} // namespace

std::optional<Failure> makeFolderIn(Pane &pane, const QByteArray &name, Told &told)
{
    const QByteArray directory = pane.listedDirectory();
    auto failure = changeNames(pane, Operation::MakeFolder, QStringLiteral("フォルダーの作成"),
        told, [directory, identity = pane.directoryIdentity(), name](ActionJournal &journal) {
            return makeFolder(directory, identity, name, &journal);
        });
    if (!failure)
        told.line = QStringLiteral("フォルダー「%1」を %2 に作りました")
                        .arg(displayName(view(name)), displayName(view(directory)));
    return failure;
}

std::optional<Failure> renameIn(
    Pane &pane, const QByteArray &from, const QByteArray &to, Told &told)
{
    auto failure = changeNames(pane, Operation::Rename, QStringLiteral("名前の変更"), told,
        [directory = pane.listedDirectory(), identity = pane.directoryIdentity(), from, to](
            ActionJournal &journal) {
            return renameEntry(directory, identity, from, to, &journal);
        });
    if (!failure)
        told.line = QStringLiteral("「%1」の名前を「%2」に変えました")
                        .arg(displayName(view(from)), displayName(view(to)));
    return failure;
}

namespace {

// The line an undo leaves: what came back and what went, naming the file where it was one.
QString takenBackLine(const TakeBackResult &result, const ActionJournal::Written &before)
{
    const bool one = before.steps.size() == 1;
    auto named = [&](const QByteArray &name) { return displayName(view(name)); };
    QStringList said;
    if (result.givenBack > 0)
        said << (one ? QStringLiteral("「%1」をゴミ箱から元の場所へ戻しました")
                           .arg(named(before.steps.front().name))
                     : QStringLiteral("%1 個のファイルをゴミ箱から元の場所へ戻しました")
                           .arg(result.givenBack));
    if (result.copiesTrashed > 0) {
        QString copies = one
            ? QStringLiteral("コピーした「%1」をゴミ箱へ移しました")
                  .arg(named(before.steps.front().name))
            : QStringLiteral("コピーした %1 個をゴミ箱へ移しました").arg(result.copiesTrashed);
        if (result.replacedBack > 0 && result.movedBack == 0)
            copies += QStringLiteral("（置き換えていた %1 個は元に戻しました）")
                          .arg(result.replacedBack);
        said << copies;
    }
    if (result.movedBack > 0) {
        const auto moved = std::find_if(
            before.steps.begin(), before.steps.end(), [](const ActionJournal::Step &step) {
                return step.kind == ActionJournal::Kind::Moved
                    || step.kind == ActionJournal::Kind::MovedAcross;
            });
        QString back = result.movedBack == 1 && moved != before.steps.end()
            ? QStringLiteral("「%1」を元の場所へ戻しました").arg(named(moved->fromName))
            : QStringLiteral("移動した %1 個を元の場所へ戻しました").arg(result.movedBack);
        if (result.replacedBack > 0)
            back += QStringLiteral("（置き換えていた %1 個は元に戻しました）")
                        .arg(result.replacedBack);
        said << back;
    }
    if (result.renamedBack > 0)
        said << QStringLiteral("「%1」の名前を「%2」に戻しました")
                    .arg(named(before.steps.front().name), named(before.steps.front().other));
    if (result.foldersRemoved > 0 && result.copiesTrashed == 0 && result.movedBack == 0)
        said << QStringLiteral("フォルダー「%1」を取り除きました")
                    .arg(named(before.steps.front().name));
    for (const QByteArray &left : result.foldersLeft)
        said << QStringLiteral("フォルダー %1 はほかのものが入っているため残しました")
                    .arg(displayName(view(left)));
    if (said.isEmpty())
        return QStringLiteral("元に戻すものはありませんでした");
    return said.join(QStringLiteral("。"));
}

} // namespace

std::optional<Failure> takeBackAction(const std::shared_ptr<ActionJournal> &journal, Pane &left,
    Pane &right, Told &told, bool &forget)
{
    forget = false;
    if (!journal->hold()) {
        return Failure {Operation::Undo, {}, 0,
            QStringLiteral("この操作はまだ終わっていません。終わってから、もう一度お試しください")};
    }
    const ActionJournal::Written before = journal->written();
    auto progress = std::make_shared<JobProgress>();
    auto job = runOnItsOwnThread([journal, progress] {
        const UnfinishedWork::Token working;
        const HeldJournal held(journal);
        return takeBack(
            *journal, [progress](int done, int total) { return progress->update(done, total); });
    });
    const auto result = waitFor(job, *progress, left.fileList()->window(),
        {QStringLiteral("元に戻しています"),
            [](const JobProgress &progress) {
                return QStringLiteral("元に戻しています\n%1 / %2")
                    .arg(progress.done)
                    .arg(progress.total);
            },
            false, Operation::Undo});
    for (Pane *pane : {&left, &right}) {
        pane->reread();
        pane->refresh();
    }
    const bool cancelled = !result || (result->failure && result->failure->error == ECANCELED);
    if (cancelled) {
        told.line = QStringLiteral("%1 個中 %2 個を元に戻したところで取り消しました。"
                                   "もう一度 Ctrl+Z で残りを元に戻せます")
                        .arg(before.steps.size())
                        .arg(result ? result->steps() : int(progress->done));
        return std::nullopt;
    }
    if (result->failure) {
        Failure failure = *result->failure;
        forget = result->impossible;
        // What was done (nothing, unless files came back across volumes), then what can be.
        failure.completed = (failure.completed.isEmpty() ? QStringLiteral("何も変えていません")
                                                         : failure.completed)
            + QStringLiteral("。")
            + (forget ? QStringLiteral("この操作はもう元に戻せないため、元に戻す履歴から外しました")
                      : QStringLiteral("原因を取り除けば、もう一度 Ctrl+Z で元に戻せます"));
        return failure;
    }
    forget = true;
    told.line = takenBackLine(*result, before);
    return std::nullopt;
}

namespace {

// Decodes the pictures of one preview box one at a time, so that the budget of one decode holds
// for the box however often the user clicks: a picture asked for while another decodes stops
// that one (at its next read) and waits for it to end; only the newest of those waiting is
// decoded at all. A load that waits for a volume that does not answer is left behind at once:
// it holds up nothing, and stops when the volume answers.
class PreviewDecoder : public QObject
{
public:
    using FailureReporter = std::function<void(const Failure &)>;

    static PreviewDecoder &of(QLabel &box)
    {
        if (auto *decoder = box.findChild<PreviewDecoder *>(QString(), Qt::FindDirectChildrenOnly))
            return *decoder;
        return *new PreviewDecoder(box);
    }

    // Shows the picture at `path` once it is decoded, or hands its failure to `reportFailure`.
    void show(const QByteArray &path, FailureReporter reportFailure)
    {
        Request request {path, m_box.devicePixelRatioF(), std::move(reportFailure)};
        if (m_running) {
            m_running->control->stop = true;
            if (!m_running->control->waitingForTheFile) {
                m_waiting = std::move(request); // started once the running one has stopped
                return;
            }
            dropDelivery(m_running->delivery);
            m_running.reset();
        }
        m_waiting.reset();
        start(std::move(request));
    }

private:
    using Loaded = std::pair<QImage, std::optional<Failure>>;
    struct Request
    {
        QByteArray path;
        qreal ratio;
        FailureReporter reportFailure;
    };
    struct Running
    {
        std::shared_ptr<LoadControl> control;
        QPointer<QFutureWatcherBase> delivery;
    };

    explicit PreviewDecoder(QLabel &box)
        : QObject(&box)
        , m_box(box)
    {
    }

    void start(Request request)
    {
        const QSize size = m_box.contentsRect().size() * request.ratio;
        auto control = std::make_shared<LoadControl>();
        auto loading = runOnItsOwnThread([path = request.path, size, control] {
            std::optional<Failure> failure;
            QImage image = loadPicture(path, size, failure, control.get());
            return Loaded {std::move(image), std::move(failure)};
        });
        m_running = Running {control, nullptr};
        m_running->delivery = deliver(
            std::move(loading), this, [this, request = std::move(request), control](Loaded loaded) {
                m_running.reset();
                if (control->stop) { // a newer picture was asked for
                    if (m_waiting) {
                        Request next = std::move(*m_waiting);
                        m_waiting.reset();
                        start(std::move(next));
                    }
                    return;
                }
                if (loaded.second) {
                    request.reportFailure(*loaded.second);
                    return;
                }
                QPixmap pixmap = QPixmap::fromImage(loaded.first);
                pixmap.setDevicePixelRatio(request.ratio);
                m_box.setPixmap(pixmap);
            });
    }

    QLabel &m_box;
    std::optional<Running> m_running;
    std::optional<Request> m_waiting;
};

} // namespace

std::optional<Failure> previewPicture(
    const Pane &pane, QLabel &box, std::function<void(const Failure &)> reportFailure)
{
    const std::string_view name = pane.currentName();
    if (name.empty()) {
        return Failure {Operation::Preview, pane.listedDirectory(), 0,
            QStringLiteral("ファイルが選択されていません")};
    }
    PreviewDecoder::of(box).show(
        joinDirectoryAndName(pane.listedDirectory(), name), std::move(reportFailure));
    return std::nullopt;
}

} // namespace ruv
