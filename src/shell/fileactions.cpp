#include "fileactions.h"

#include "jobs.h"

#include "fileops/actionjournal.h"
#include "fileops/copyprogress.h"
#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/temporaryfile.h"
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

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <cerrno>
#include <memory>

namespace ruv {

namespace {

int64_t g_chunkBytes = 16 << 20;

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
    // The paths as the box holds them, a mask standing for its folder: what jobs must not touch.
    QByteArrayList touched() const
    {
        if (selected)
            return selectedPaths;
        QByteArrayList paths;
        for (const TypedPath &line : typedLines) {
            const bool mask
                = WildcardPattern::hasWildcards(QString::fromUtf8(lastComponent(line.literal)));
            paths << (mask ? parentDirectory(line.literal) : line.literal);
        }
        return paths;
    }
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

void setCopyChunkBytes(int64_t chunkBytes)
{
    g_chunkBytes = chunkBytes;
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
        if (!set.current.isEmpty())
            progress->setCurrent(set.current);
        return progress->update(set.bytesDone, set.bytes);
    };
    options.next = [progress] { return progress->goesOn(); };
    options.each.flushing = [progress] { progress->flushing = true; };
    options.each.flushForecast = [progress](auto waited, auto lastFlush) {
        progress->flushMeasuredMs += waited.count();
        progress->lastFlushMs = lastFlush.count();
    };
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

// After a job, each pane shows what it changed as after the user's own action (read again, its
// first file current, the path box set) where the user has not acted in it since the job began;
// where they have, its list just follows the disk, and keeps what they are doing.
class PanesAfterwards
{
public:
    PanesAfterwards(Pane &first, Pane &second)
        : m_panes {{{&first, first.userActions()}, {&second, second.userActions()}}}
    {
    }
    // `named`: the file or folder the action gave its name in the first pane, which is made
    // current there instead of the first file.
    void show(const QByteArray &named = {}) const
    {
        for (size_t i = 0; i < m_panes.size(); ++i) {
            const auto &[pane, actions] = m_panes[i];
            if (i > 0 && pane == m_panes[0].first)
                continue; // one pane, shown once
            if (pane->userActions() != actions) {
                pane->follow();
            } else if (!named.isEmpty() && i == 0) {
                pane->rereadShowing(named);
            } else {
                pane->reread();
                pane->refresh();
            }
        }
    }

private:
    std::array<std::pair<Pane *, int>, 2> m_panes;
};

// What the user hears of a job's end: its failure, but not a cancel (the user asked for it), nor
// a destination gone since it was listed (the pane tells that, as it goes up to one that is there).
template<typename Result>
std::optional<Failure> failureOf(
    const Result &result, const std::optional<CopyDestination> &destination = {})
{
    if (destination && destinationIsGone(std::optional<Result>(result), *destination))
        return std::nullopt;
    if (result.failure && result.failure->error != ECANCELED)
        return result.failure;
    return std::nullopt;
}

template<typename Result> bool wasCancelled(const Result &result)
{
    return result.failure && result.failure->error == ECANCELED;
}

// Runs `work` on a thread of its own as a job of `jobs`: `finish` gets its result on the event
// loop once it has ended (what an unexpected stop is told as, where it ended without one).
template<typename Work, typename Finish>
void runJob(Jobs &jobs, Jobs::Job job, Operation operation, Work work, Finish finish)
{
    using Result = std::invoke_result_t<Work &>;
    job.start = [&jobs, operation, work = std::move(work), finish = std::move(finish)](
                    std::function<void()> ended) mutable {
        deliverEnd(runOnItsOwnThread(std::move(work)), &jobs,
            [operation, ended = std::move(ended), finish = std::move(finish)](
                std::optional<Result> result) mutable {
                ended();
                finish(result ? std::move(*result) : unexpectedlyStopped<Result>(operation));
            });
    };
    jobs.add(std::move(job));
}

// Refuses an action that a job's files are in the way of, naming the job.
std::optional<Failure> refusedFor(const Jobs &jobs, Operation operation,
    const QByteArrayList &reads, const QByteArrayList &writes)
{
    const Jobs::Job *busy = jobs.inTheWayOf(reads, writes);
    if (!busy)
        return std::nullopt;
    return Failure {operation, writes.value(0, reads.value(0)), 0,
        QStringLiteral("実行中の%1（%2 → %3）が使っているファイルのため、いまは操作できません。"
                       "その処理が終わってから、もう一度操作してください")
            .arg(busy->what, busy->from, busy->to)};
}

// The volume that holds `path`, by the drives the pane knows: its mount point (the path itself
// where none holds it). Jobs that write to one volume go one after another.
QByteArray volumeOf(const Pane &pane, const QByteArray &path)
{
    QByteArray holder;
    for (const Volume &volume : pane.state().volumes()) {
        if (isAtOrBelow(path, volume.mountPoint) && volume.mountPoint.size() > holder.size())
            holder = volume.mountPoint;
    }
    return holder.isEmpty() ? path : holder;
}

// What a job of several files is called: 「a.jpg」, or 「a.jpg」ほか 2 個.
QString filesCalled(const QByteArrayList &paths)
{
    if (paths.isEmpty())
        return {};
    const QString first = QStringLiteral("「%1」").arg(displayName(lastComponent(paths.front())));
    return paths.size() == 1 ? first : first + QStringLiteral("ほか %1 個").arg(paths.size() - 1);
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

// As a copy or a move ends: the panes show what it changed, whatever stopped it, and its failure
// goes to `finished`, which is then all it tells (true).
bool toldItsFailure(const Transferred &result, const CopyDestination &destination,
    const PanesAfterwards &afterwards, const Finished &finished, Told &told)
{
    if (result.copied > 0 || wasCancelled(result)
        || destinationIsGone(std::optional(result), destination))
        afterwards.show();
    auto failure = failureOf(result, destination);
    if (failure)
        finished(std::move(failure), std::move(told));
    return bool(failure);
}

// Copies or moves the source pane's chosen files, or its path box's, into the target pane's
// folder, as a job.
void transferAcross(Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs,
    const Finished &finished, Verb verb)
{
    const CopyDestination destination = destinationShownIn(target);
    const QByteArray &shown = destination.directory;
    const Operation operation = verb == Verb::Copy ? Operation::Copy : Operation::Move;

    const std::string_view currentName = source.currentName();
    const NamedPaths named(*source.pathBox());
    // One file goes under the current file's name; each of several under its own.
    if (currentName.empty() && !named.areSeveral()) {
        finished(Failure {operation, source.listedDirectory(), 0,
                     QStringLiteral("%1元のファイルが選択されていません").arg(word(verb)),
                     PathRole::Source},
            {});
        return;
    }
    const QByteArray name(currentName.data(), qsizetype(currentName.size()));
    const QByteArrayList sources = named.touched();
    QByteArrayList targets;
    for (const QByteArray &path : sources)
        targets << joinDirectoryAndName(
            shown, named.areSeveral() ? lastComponent(path) : view(name));
    const QByteArrayList &reads = verb == Verb::Copy ? sources : QByteArrayList();
    if (auto refused
        = refusedFor(jobs, operation, reads, verb == Verb::Copy ? targets : targets + sources)) {
        finished(refused, {});
        return;
    }
    if (!named.areSeveral())
        scratch.setPlainText(displayName(view(joinDirectoryAndName(shown, view(name)))));

    auto progress = std::make_shared<JobProgress>();
    Told told;
    told.journal = std::make_shared<ActionJournal>();
    Jobs::Job job;
    job.what = filesCalled(named.areSeveral() ? sources : QByteArrayList {name})
        + QStringLiteral("の") + word(verb);
    job.from = displayName(view(source.listedDirectory()));
    job.to = displayName(view(shown));
    job.volume = volumeOf(target, shown);
    job.reads = reads;
    job.writes = verb == Verb::Copy ? targets : targets + sources;
    job.progress = progress;
    const QString scratchText = scratch.toPlainText();
    const PanesAfterwards afterwards(source, target);
    // Taken before `told` goes into the ending's hands.
    const std::shared_ptr<ActionJournal> journal = told.journal;
    runJob(
        jobs, std::move(job), operation,
        [=, options = copyOptions(progress, journal.get())]() -> Transferred {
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
        },
        [=, &scratch, told = std::move(told)](Transferred result) mutable {
            if (scratch.toPlainText() == scratchText)
                scratch.clear();
            if (toldItsFailure(result, destination, afterwards, finished, told))
                return;
            // Only one file can be past its point of no return: a set never is.
            if (progress->cancelCameTooLate && !wasCancelled(result)) {
                finished(Failure {Operation::CancelCopy, joinDirectoryAndName(shown, view(name)), 0,
                             QStringLiteral("取り消したときには、%1はもう完了する直前でした。"
                                            "%1先は新しいファイルに置き換わっています")
                                 .arg(word(verb)),
                             PathRole::Target},
                    std::move(told));
                return;
            }
            const bool cancelled = wasCancelled(result);
            const int files = !cancelled ? result.copied + result.alreadyThere
                                         : std::max<int>(progress->files, 1);
            told.line
                = copiedLine(verb,
                      named.areSeveral() ? QString()
                                         : QStringLiteral("「%1」").arg(displayName(view(name))),
                      files, result, shown, cancelled)
                + trashNoteAfter(result.volumeTrash);
            finished(std::nullopt, std::move(told));
        });
}

// Copies or moves the folder highlighted in the source pane's directory list, with everything
// under it, into the target pane's folder, as a job.
void transferFolderAcross(
    Pane &source, Pane &target, Jobs &jobs, const Finished &finished, Verb verb)
{
    const QByteArray name = source.highlightedFolder();
    if (name.isEmpty()) {
        finished(std::nullopt, {});
        return;
    }
    const Operation operation = verb == Verb::Copy ? Operation::Copy : Operation::Move;
    const CopyDestination destination = destinationShownIn(target);
    const QByteArray from = source.folderList()->folderModel()->directory();
    const QByteArray folder = joinDirectoryAndName(from, view(name));
    const QByteArray copy = joinDirectoryAndName(destination.directory, view(name));
    const QByteArrayList reads = verb == Verb::Copy ? QByteArrayList {folder} : QByteArrayList();
    const QByteArrayList writes
        = verb == Verb::Copy ? QByteArrayList {copy} : QByteArrayList {copy, folder};
    if (auto refused = refusedFor(jobs, operation, reads, writes)) {
        finished(refused, {});
        return;
    }
    auto progress = std::make_shared<JobProgress>();
    Told told;
    told.journal = std::make_shared<ActionJournal>();
    Jobs::Job job;
    job.what = QStringLiteral("フォルダー「%1」の").arg(displayName(view(name))) + word(verb);
    job.from = displayName(view(from));
    job.to = displayName(view(destination.directory));
    job.volume = volumeOf(target, destination.directory);
    job.reads = reads;
    job.writes = writes;
    job.progress = progress;
    const PanesAfterwards afterwards(source, target);
    const std::shared_ptr<ActionJournal> journal = told.journal;
    runJob(
        jobs, std::move(job), operation,
        [from, fromIdentity = source.folderList()->folderModel()->identity(), name, destination,
            verb, journal, options = copyOptions(progress, journal.get())]() -> Transferred {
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
        },
        [=, told = std::move(told)](Transferred result) mutable {
            if (toldItsFailure(result, destination, afterwards, finished, told))
                return;
            if (result.skipped > 0) {
                told.notice
                    = QStringLiteral("フォルダー「%1」を%2しました。\n"
                                     "FIFO、ソケット、デバイスの %3 個は%2していません%4。")
                          .arg(displayName(view(name)), word(verb))
                          .arg(result.skipped)
                          .arg(verb == Verb::Move ? QStringLiteral("（元のフォルダーにあります）")
                                                  : QString());
            }
            const bool cancelled = wasCancelled(result);
            const int files = result.copied + result.alreadyThere;
            // A move within one volume renames the folder: one step, whatever it holds.
            const QString subject = verb == Verb::Move
                ? QStringLiteral("フォルダー「%1」").arg(displayName(view(name)))
                : QStringLiteral("フォルダー「%1」（%2 個）")
                      .arg(displayName(view(name)))
                      .arg(files);
            told.line = cancelled
                ? copiedLine(verb, {}, std::max<int>(progress->files, files), result, {}, true)
                : copiedLine(verb, subject, files, result, destination.directory, false)
                    + trashNoteAfter(result.volumeTrash);
            finished(std::nullopt, std::move(told));
        });
}

} // namespace

void copyAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs, const Finished &finished)
{
    transferAcross(source, target, scratch, jobs, finished, Verb::Copy);
}

void moveAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs, const Finished &finished)
{
    transferAcross(source, target, scratch, jobs, finished, Verb::Move);
}

void copyFolderAcross(Pane &source, Pane &target, Jobs &jobs, const Finished &finished)
{
    transferFolderAcross(source, target, jobs, finished, Verb::Copy);
}

void moveFolderAcross(Pane &source, Pane &target, Jobs &jobs, const Finished &finished)
{
    transferFolderAcross(source, target, jobs, finished, Verb::Move);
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

void deleteNamedFiles(Pane &pane, bool permanently, Jobs &jobs, const Finished &finished)
{
    const PathBox &box = *pane.pathBox();
    const NamedPaths named(box);
    if (permanently && !permanentDeletionAgreed(pane, named)) {
        finished(std::nullopt, {});
        return;
    }
    const QByteArrayList paths = named.touched();
    if (auto refused = refusedFor(jobs, Operation::Delete, {}, paths)) {
        finished(refused, {});
        return;
    }
    auto progress = std::make_shared<JobProgress>();
    DeletionOptions options;
    options.progress = [progress](int done, int total) { return progress->update(done, total); };
    options.directory = named.directory;
    options.permanently = permanently;
    Told told;
    // A deletion for good cannot be taken back: it asked first instead.
    if (!permanently)
        told.journal = std::make_shared<ActionJournal>();
    options.journal = told.journal.get();
    Jobs::Job job;
    job.what = filesCalled(paths) + QStringLiteral("の削除");
    job.from = displayName(view(parentDirectory(paths.value(0))));
    job.to = permanently ? QStringLiteral("完全に削除") : QStringLiteral("ゴミ箱");
    job.writes = paths;
    job.progress = progress;
    job.inBytes = false;
    const PanesAfterwards afterwards(pane, pane);
    const std::shared_ptr<ActionJournal> journal = told.journal;
    runJob(
        jobs, std::move(job), Operation::Delete,
        [=]() -> DeletionResult {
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
                const QByteArrayList &each = std::get<QByteArrayList>(resolved);
                return measured(deleteEach(each, origin, options), each.value(0));
            }
            const auto resolved = named.resolve(Operation::Delete, PathRole::Path);
            if (const auto *refused = std::get_if<Failure>(&resolved))
                return {0, *refused};
            const QByteArray &path = std::get<QByteArray>(resolved);
            return measured(deleteFiles(path, origin, options), path);
        },
        [=, told = std::move(told)](DeletionResult result) mutable {
            if (result.deleted > 0 || wasCancelled(result))
                afterwards.show();
            auto failure = failureOf(result);
            if (!failure)
                told.line = deletedLine(named, result.deleted, wasCancelled(result), permanently)
                    + trashNoteAfter(result.volumeTrash);
            finished(std::move(failure), std::move(told));
        });
}

namespace {

// Runs a quick change of a name in the pane's directory on a worker, written down in a journal,
// and tells `finished` on the event loop; the pane lists its folder again once it is done.
void changeNames(Pane &pane, Jobs &jobs, Operation operation, const QByteArrayList &touched,
    std::function<std::optional<Failure>(ActionJournal &)> change, QString line,
    const QByteArray &named, const Finished &finished)
{
    if (auto refused = refusedFor(jobs, operation, {}, touched)) {
        finished(refused, {});
        return;
    }
    Told told;
    told.journal = std::make_shared<ActionJournal>();
    const std::shared_ptr<ActionJournal> journal = told.journal;
    told.line = std::move(line);
    const PanesAfterwards afterwards(pane, pane);
    deliverEnd(runOnItsOwnThread([change = std::move(change), journal] {
        const UnfinishedWork::Token working;
        const HeldJournal held(journal);
        return change(*journal);
    }),
        &pane, [=, told = std::move(told)](std::optional<std::optional<Failure>> result) mutable {
            std::optional<Failure> failure = result
                ? std::move(*result)
                : unexpectedlyStopped<std::optional<Failure>>(operation);
            if (failure) {
                told.line.clear();
            } else {
                afterwards.show(named);
            }
            finished(std::move(failure), std::move(told));
        });
}

} // namespace

void makeFolderIn(Pane &pane, const QByteArray &name, Jobs &jobs, const Finished &finished)
{
    const QByteArray directory = pane.listedDirectory();
    changeNames(
        pane, jobs, Operation::MakeFolder, {joinDirectoryAndName(directory, view(name))},
        [directory, identity = pane.directoryIdentity(), name](
            ActionJournal &journal) { return makeFolder(directory, identity, name, &journal); },
        QStringLiteral("フォルダー「%1」を %2 に作りました")
            .arg(displayName(view(name)), displayName(view(directory))),
        name, finished);
}

void renameIn(
    Pane &pane, const QByteArray &from, const QByteArray &to, Jobs &jobs, const Finished &finished)
{
    const QByteArray directory = pane.listedDirectory();
    changeNames(
        pane, jobs, Operation::Rename,
        {joinDirectoryAndName(directory, view(from)), joinDirectoryAndName(directory, view(to))},
        [directory, identity = pane.directoryIdentity(), from, to](ActionJournal &journal) {
            return renameEntry(directory, identity, from, to, &journal);
        },
        QStringLiteral("「%1」の名前を「%2」に変えました")
            .arg(displayName(view(from)), displayName(view(to))),
        to, finished);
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

void takeBackAction(const std::shared_ptr<ActionJournal> &journal, Pane &left, Pane &right,
    Jobs &jobs, const TakenBack &finished)
{
    const ActionJournal::Written before = journal->written();
    QByteArrayList touched;
    for (const ActionJournal::Step &step : before.steps) {
        touched << joinDirectoryAndName(before.folders[size_t(step.folder)].path, view(step.name));
        if (step.fromFolder >= 0)
            touched << joinDirectoryAndName(
                before.folders[size_t(step.fromFolder)].path, view(step.fromName));
    }
    if (auto refused = refusedFor(jobs, Operation::Undo, {}, touched)) {
        finished(refused, {}, false);
        return;
    }
    if (!journal->hold()) {
        finished(Failure {Operation::Undo, {}, 0,
                     QStringLiteral("この操作はまだ終わっていません。"
                                    "終わってから、もう一度お試しください")},
            {}, false);
        return;
    }
    auto progress = std::make_shared<JobProgress>();
    Jobs::Job job;
    job.what = QStringLiteral("元に戻す操作");
    job.from
        = displayName(view(before.folders.empty() ? QByteArray() : before.folders.front().path));
    job.to = QStringLiteral("元の場所");
    job.writes = touched;
    job.progress = progress;
    job.inBytes = false;
    const PanesAfterwards afterwards(left, right);
    runJob(
        jobs, std::move(job), Operation::Undo,
        [journal, progress]() -> TakeBackResult {
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            return takeBack(*journal,
                [progress](int done, int total) { return progress->update(done, total); });
        },
        [=](TakeBackResult result) {
            afterwards.show();
            Told told;
            if (wasCancelled(result)) {
                told.line = QStringLiteral("%1 個中 %2 個を元に戻したところで取り消しました。"
                                           "もう一度 Ctrl+Z で残りを元に戻せます")
                                .arg(before.steps.size())
                                .arg(result.steps());
                finished(std::nullopt, told, false);
                return;
            }
            if (result.failure) {
                Failure failure = *result.failure;
                const bool forget = result.impossible;
                // What was done (nothing, unless files came back across volumes), then what
                // can be.
                failure.completed
                    = (failure.completed.isEmpty() ? QStringLiteral("何も変えていません")
                                                   : failure.completed)
                    + QStringLiteral("。")
                    + (forget ? QStringLiteral(
                           "この操作はもう元に戻せないため、元に戻す履歴から外しました")
                              : QStringLiteral("原因を取り除けば、もう一度 Ctrl+Z で元に戻せます"));
                finished(failure, {}, forget);
                return;
            }
            told.line = takenBackLine(result, before);
            finished(std::nullopt, told, true);
        });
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
