// Copying and moving across the panes, which share their jobs, texts and rules.
#include "transfers.h"

#include "actionjobs.h"
#include "jobs.h"
#include "namedpaths.h"
#include "transferred.h"

#include "fileops/actionjournal.h"
#include "fileops/copyprogress.h"
#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/filemove.h"
#include "fileops/foldercopy.h"

#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "panes/folderlistview.h"
#include "panes/pathbox.h"

#include <QPlainTextEdit>

#include <cerrno>
#include <memory>

namespace ruv {

namespace {

// Copies or moves the source pane's chosen files, or its path box's, into the target pane's
// folder, as a job.
void transferAcross(Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs,
    const Finished &finished, Verb verb)
{
    // Taken at the start and copied into the job, so a pane that is led to another folder
    // meanwhile doesn't redirect files already on their way.
    const CopyDestination destination = destinationShownIn(target);
    const QByteArray &shown = destination.directory;
    const Operation operation = verb == Verb::Copy ? Operation::Copy : Operation::Move;

    const std::string_view currentName = source.currentName();
    const NamedPaths named(*source.pathBox());
    // One file goes under the current file's name; each of several under its own.
    if (currentName.empty() && !named.areSeveral()) {
        // No system call failed here, so the error number is 0 and the text alone tells the
        // reason. Several named files get past this check without a current file, since none of
        // them takes its name.
        finished(Failure {operation, source.listedDirectory(), 0,
                     QStringLiteral("%1元のファイルが選択されていません").arg(word(verb)),
                     PathRole::Source},
            {});
        return;
    }
    // A copy of the bytes: `currentName` only views text it doesn't own, while the job needs the
    // name long after this call returns.
    const QByteArray name(currentName.data(), qsizetype(currentName.size()));
    const QByteArrayList sources = named.touched();
    QByteArrayList targets;
    // The paths the job will write, worked out before it starts so that it can be refused. With
    // x.jpg in the path box, b.jpg as the current file and /b as the target folder, the one target
    // is /b/b.jpg; several files keep x.jpg, y.jpg and so on.
    for (const QByteArray &path : sources)
        targets << joinDirectoryAndName(
            shown, named.areSeveral() ? lastComponent(path) : view(name));
    // A move removes its sources, so they count among the writes, next to the targets, and nothing
    // is left to list as only read.
    const QByteArrayList &reads = verb == Verb::Copy ? sources : QByteArrayList();
    if (auto refused
        = refusedFor(jobs, operation, reads, verb == Verb::Copy ? targets : targets + sources)) {
        finished(refused, {});
        return;
    }
    // Set after the refusals above, so a start that is refused leaves the scratch text as it was.
    if (!named.areSeveral())
        scratch.setPlainText(displayName(view(joinDirectoryAndName(shown, view(name)))));

    // One object shared by the job, the copy options and the ending, which reads from it the
    // number of files and whether a cancel came too late.
    auto progress = std::make_shared<JobProgress>();
    Told told;
    told.journal = std::make_shared<ActionJournal>();
    TransferJob made
        = transferJob(jobs, verb, filesCalled(named.areSeveral() ? sources : QByteArrayList {name}),
            target, source.listedDirectory(), shown, reads,
            verb == Verb::Copy ? targets : targets + sources, progress);
    const bool readBack = made.readsBack;
    // Remembered so that the ending can tell whether the text was changed while the job ran.
    const QString scratchText = scratch.toPlainText();
    const PanesAfterwards afterwards(source, target);
    // Taken before `told` goes into the ending's hands.
    const std::shared_ptr<ActionJournal> journal = told.journal;
    // The first function does the work and the second, the ending, takes its result. `[=]` copies
    // what `shown` refers to, not the reference, so both outlive this call; `scratch` alone is
    // held by reference and must still exist at the end. The options hold a bare pointer to the
    // journal, which the captured `journal` keeps alive.
    runJob(
        jobs, std::move(made.job), operation,
        [=, options = jobCopyOptions(jobs, progress, journal.get())]() -> Transferred {
            // Both last until the work returns, by whichever of the paths below.
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            auto fail = [](Failure failure) { return Transferred {0, std::move(failure)}; };
            auto opened = openDestination(destination);
            if (auto *refused = std::get_if<Failure>(&opened))
                return fail(*refused);
            const FileDescriptor &directory = std::get<FileDescriptor>(opened);
            // Each item pairs a source path with the name it gets in the target folder, by the
            // same rule as `targets` above.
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
                // The first item's parent stands for the folder of them all.
                const QByteArray parent = parentDirectory(items.front().source);
                sourceDirectory = FileDescriptor(openSameDirectory(parent, named.directory));
                // `errno` is read at once, before another call can overwrite it.
                if (!sourceDirectory.isOpen())
                    return fail(directoryFailure(operation, parent, errno, PathRole::Source));
            }
            // With AT_FDCWD relative paths start from the process's current directory. The
            // descriptor is only borrowed: `sourceDirectory` has to stay open until the copy or
            // move returns.
            const int from = sourceDirectory.isOpen() ? sourceDirectory.get() : AT_FDCWD;
            if (verb == Verb::Move)
                return Transferred::of(
                    moveFiles(from, items, directory.get(), destination.directory, options));
            return Transferred::of(
                copyFileSet(from, items, directory.get(), destination.directory, options));
        },
        [=, &scratch, told = std::move(told)](Transferred result) mutable {
            // Cleared only if it still holds the text remembered at the start; what was written
            // there since stays.
            if (scratch.toPlainText() == scratchText)
                scratch.clear();
            // `told` is moved from only when this returns true, so the lines below can still fill
            // it in.
            if (toldItsFailure(result, destination, afterwards, finished, told))
                return;
            // Only one file can be past its point of no return: a set never is.
            if (progress->cancelCameTooLate && !wasCancelled(result)) {
                // Told as a failure although the file is in place, and `told` goes along with the
                // journal of what was done.
                finished(Failure {Operation::CancelCopy, joinDirectoryAndName(shown, view(name)), 0,
                             QStringLiteral("取り消したときには、%1はもう完了する直前でした。"
                                            "%1先は新しいファイルに置き換わっています")
                                 .arg(word(verb)),
                             PathRole::Target},
                    std::move(told));
                return;
            }
            const bool cancelled = wasCancelled(result);
            // `copiedLine` uses this count only for a cancelled job, as the total. Of 10 files
            // with 3 copied and 1 found there it says 「10 個中 4 個」; the minimum of 1 covers a
            // cancel before any file was counted.
            const int files = !cancelled ? result.copied + result.alreadyThere
                                         : std::max<int>(progress->files, 1);
            // An empty subject makes `copiedLine` count for itself: 3 copied files become 「3
            // 個のファイル」.
            told.line
                = copiedLine(verb,
                      named.areSeveral() ? QString()
                                         : QStringLiteral("「%1」").arg(displayName(view(name))),
                      files, result, shown, cancelled, readBack)
                + trashNoteAfter(result.volumeTrash);
            finished(std::nullopt, std::move(told));
        });
}

// Copies or moves the folder chosen in the source pane's directory list (the open one, or one
// in it), with everything under it, into the target pane's folder, as a job.
void transferFolderAcross(
    Pane &source, Pane &target, Jobs &jobs, const Finished &finished, Verb verb)
{
    const std::optional<Pane::ChosenFolder> chosen = source.chosenFolder();
    if (!chosen) {
        // Nothing chosen is no failure and leaves no line, but `finished` is called all the same.
        finished(std::nullopt, {});
        return;
    }
    const QByteArray &name = chosen->name;
    const Operation operation = verb == Verb::Copy ? Operation::Copy : Operation::Move;
    const CopyDestination destination = destinationShownIn(target);
    const QByteArray &from = chosen->parent;
    const QByteArray folder = chosen->path();
    const QByteArray copy = joinDirectoryAndName(destination.directory, view(name));
    const QByteArrayList reads = verb == Verb::Copy ? QByteArrayList {folder} : QByteArrayList();
    // A move changes both ends: moving /a/trip into /b writes /b/trip and removes /a/trip.
    const QByteArrayList writes
        = verb == Verb::Copy ? QByteArrayList {copy} : QByteArrayList {copy, folder};
    if (auto refused = refusedFor(jobs, operation, reads, writes)) {
        finished(refused, {});
        return;
    }
    auto progress = std::make_shared<JobProgress>();
    Told told;
    told.journal = std::make_shared<ActionJournal>();
    TransferJob made
        = transferJob(jobs, verb, QStringLiteral("フォルダー「%1」").arg(displayName(view(name))),
            target, from, destination.directory, reads, writes, progress);
    const bool readBack = made.readsBack;
    const PanesAfterwards afterwards(source, target);
    const std::shared_ptr<ActionJournal> journal = told.journal;
    // The identities of the folder and its parent are those from the moment of choosing, not
    // looked up when the work gets to run.
    runJob(
        jobs, std::move(made.job), operation,
        [from, fromIdentity = chosen->parentIdentity, identity = chosen->identity, name,
            destination, verb, journal,
            options = jobCopyOptions(jobs, progress, journal.get())]() -> Transferred {
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            auto opened = openDestination(destination);
            if (auto *refused = std::get_if<Failure>(&opened))
                return {0, *refused};
            // A borrowed number: `opened` owns the descriptor and stays in scope through both
            // calls below.
            const int into = std::get<FileDescriptor>(opened).get();
            if (verb == Verb::Move)
                return Transferred::of(moveFolder(
                    from, fromIdentity, name, into, destination.directory, options, identity));
            return Transferred::of(copyFolderTree(
                from, fromIdentity, name, into, destination.directory, options, identity));
        },
        [=, &source, told = std::move(told), moving = verb == Verb::Move && chosen->isOpen](
            Transferred result) mutable {
            // The open folder moved away: its pane shows where it was, as the user left it.
            if (moving && !result.failure)
                source.openDirectory(from);
            // Comes after the pane was led to `from`, so the panes are not shown anew while one
            // still stands in the folder that moved away.
            if (toldItsFailure(result, destination, afterwards, finished, told))
                return;
            // `copiedLine` never mentions skipped entries, so they are told in a notice of their
            // own.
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
            const QString folderName
                = QStringLiteral("フォルダー「%1」").arg(displayName(view(name)));
            // A copy of 12 files reads 「フォルダー「trip」の 12 個のファイル」. With none copied the folder's
            // name stands alone, which suits the line saying that everything was there already.
            const QString subject = verb == Verb::Move || result.copied == 0
                ? folderName
                : QStringLiteral("%1の %2 個のファイル").arg(folderName).arg(result.copied);
            // When cancelled, `copiedLine` returns before it uses the subject or the folder's
            // name, so both are left empty. The larger of the two counts keeps the total from
            // falling below the number done: 3 done while the progress still says 0 gives 3 of 3.
            told.line = cancelled
                ? copiedLine(
                    verb, {}, std::max<int>(progress->files, files), result, {}, true, false)
                : copiedLine(verb, subject, files, result, destination.directory, false, readBack)
                    + trashNoteAfter(result.volumeTrash);
            finished(std::nullopt, std::move(told));
        });
}

} // namespace

// Differs from the move in the verb alone, which settles the operation, what counts as written and
// which file operation runs.
void startCopyAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs, const Finished &finished)
{
    transferAcross(source, target, scratch, jobs, finished, Verb::Copy);
}

void startMoveAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs, const Finished &finished)
{
    transferAcross(source, target, scratch, jobs, finished, Verb::Move);
}

void startFolderCopyAcross(Pane &source, Pane &target, Jobs &jobs, const Finished &finished)
{
    transferFolderAcross(source, target, jobs, finished, Verb::Copy);
}

// May change what the source pane shows: if the moved folder was the open one, the pane ends up in
// its parent.
void startFolderMoveAcross(Pane &source, Pane &target, Jobs &jobs, const Finished &finished)
{
    transferFolderAcross(source, target, jobs, finished, Verb::Move);
}

} // namespace ruv
