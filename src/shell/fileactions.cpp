/*
 * Deletes, makes and renames files and folders for a pane, and takes such actions back. An action
 * first gathers the paths it will touch and asks refusedFor about them; only then does the work
 * start on a worker, writing what it changes into an ActionJournal if it can be undone. Back on
 * the event loop the pane is refreshed and the caller's callback gets a failure or a line to show.
 * Deletions and undos run as jobs with progress, while name changes share the shorter
 * runNamingJob. The journal is shared between worker and callback, and takeBackAction must read
 * what it needs from it before the undo empties it.
 */
#include "fileactions.h"

#include "actionjobs.h"
#include "jobs.h"
#include "namedpaths.h"

#include "fileops/actionjournal.h"
#include "fileops/copyprogress.h"
#include "fileops/filedeletion.h"
#include "fileops/naming.h"
#include "fileops/takeback.h"
#include "fileops/trash.h"

#include "base/async.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "listing/wildcardpattern.h"
#include "panes/pathbox.h"

#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace ruv {

namespace {

// How many files a deletion for good removes, as the pane's list shows them: the files picked, or
// each typed line's file, a mask standing for the files of the listed directory that it matches.
// Empty when a mask names another directory, which is not read for this.
std::optional<qsizetype> filesNamed(const Pane &pane, const NamedPaths &named)
{
    // Picked names are counted as they stand, so a file whose own name holds a "*" is still one
    // file.
    if (named.selected)
        return named.selectedPaths.size();
    // With the lines "a.txt" and "*.log", and three logs listed, this comes to 1 + 3 = 4. A file
    // that two lines name is counted twice, and a plain name counts as one whether or not it
    // exists.
    qsizetype files = 0;
    for (const TypedPath &line : named.typedLines) {
        const QString mask = QString::fromUtf8(lastComponent(line.literal));
        if (!WildcardPattern::hasWildcards(mask)) {
            ++files;
            continue;
        }
        // This can be null, and then a mask cannot be counted, so the question falls back to words
        // without a number.
        const auto &listing = pane.state().files()->listing();
        // Both directories pass through normalizedDirectory, so that they are compared in the same
        // form.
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
    // Tested before the zero case, so a deletion cancelled before its first file reports 0 files
    // deleted and the rest cancelled, not that there was nothing to delete.
    if (cancelled)
        return QStringLiteral("%1 個を%2。残りは取り消しました").arg(deleted).arg(how);
    if (deleted == 0)
        return QStringLiteral("削除するファイルはありませんでした");
    // value(0) gives an empty path where an index would fail on an empty list.
    const QByteArray path = named.selected ? named.selectedPaths.value(0) : named.typed.literal;
    const QString folder = displayName(view(parentDirectory(path)));
    const std::string_view last = lastComponent(path);
    // The file is named only if the name is certain. A typed "*.log" that matched one file gets
    // the counted form, since the mask is not the file's name; a picked name may hold wildcard
    // characters and still be a name.
    const bool one = deleted == 1 && !named.areSeveral()
        && (named.selected || !WildcardPattern::hasWildcards(QString::fromUtf8(last)));
    if (one)
        return QStringLiteral("「%1」（%2）を%3").arg(displayName(last), folder, how);
    // Several typed lines can lie in different folders, so that form names no folder.
    return named.areSeveral()
        ? QStringLiteral("%1 個のファイルを%2").arg(deleted).arg(how)
        : QStringLiteral("%1 の %2 個のファイルを%3").arg(folder).arg(deleted).arg(how);
}

// A deletion for good is the one act that cannot be taken back, so it alone asks first, with
// "no" as the answer that Enter and Escape give.
bool permanentDeletionAgreed(const Pane &pane, const NamedPaths &named)
{
    // This count comes from the listing as it is now. The worker resolves typed names again later,
    // so it is for the question only.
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
    // exec() blocks here until the user answers, while other events are still handled.
    return question.exec() == QMessageBox::Yes;
}

} // namespace

// Runs in three stages: the question and refusal on the event loop, the deletion on a worker, and
// the report back on the event loop. `finished` is called once on each path, and before this
// returns if the user declines or the job is refused.
void deleteNamedFiles(Pane &pane, bool permanently, Jobs &jobs, const Finished &finished)
{
    const PathBox &box = *pane.pathBox();
    // The path box is read once, before the question, so the question, the job's label and the
    // worker all go by the same names even if the box changes meanwhile.
    const NamedPaths named(box);
    if (permanently && !permanentDeletionAgreed(pane, named)) {
        // Declining is not a failure: the caller gets no failure, no line and no journal.
        finished(std::nullopt, {});
        return;
    }
    const QByteArrayList paths = named.touched();
    if (auto refused = refusedFor(jobs, Operation::Delete, {}, paths)) {
        finished(refused, {});
        return;
    }
    // Shared because the job shows this progress while the worker updates it through the options.
    auto progress = std::make_shared<JobProgress>();
    DeletionOptions options;
    options.progress = [progress](int done, int total) { return progress->update(done, total); };
    options.directory = named.directory;
    options.permanently = permanently;
    Told told;
    // A deletion for good cannot be taken back: it asked first instead.
    if (!permanently)
        told.journal = std::make_shared<ActionJournal>();
    // A plain pointer, null for a deletion for good. The worker captures the shared `journal`
    // below, which keeps the object alive while this pointer is in use.
    options.journal = told.journal.get();
    Jobs::Job job;
    job.what = filesCalled(paths) + QStringLiteral("の削除");
    // Only the first path's folder is shown, even if the files come from several.
    job.from = displayName(view(parentDirectory(paths.value(0))));
    job.to = permanently ? QStringLiteral("完全に削除") : QStringLiteral("ゴミ箱");
    job.writes = paths;
    job.progress = progress;
    // Progress is counted in files, matching the `done` and `total` that the deletion reports.
    job.inBytes = false;
    // Only one pane is involved, so it stands in both places. It is made on the event loop, before
    // the work begins.
    const PanesAfterwards afterwards(pane, pane);
    // `told` is moved into the finishing callback, so the worker needs its own share of the
    // journal.
    const std::shared_ptr<ActionJournal> journal = told.journal;
    runJob(
        jobs, std::move(job), Operation::Delete,
        [=]() -> DeletionResult {
            // This and the held journal are locals, so they last for the whole of the work and end
            // on each of its returns, refusals included.
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            const PathOrigin origin = named.selected ? PathOrigin::Selected : PathOrigin::Typed;
            // What the volume's own trash holds once they are in it: where the stick's room went.
            auto measured = [&](DeletionResult result, const QByteArray &path) {
                // Measured only if something went to the trash, and only on the volume of the
                // first path. If the folder cannot be opened the note is left out and the deletion
                // still counts as done.
                if (!options.permanently && result.deleted > 0) {
                    const FileDescriptor directory(openDirectory(parentDirectory(path)));
                    if (directory.isOpen())
                        result.volumeTrash = heldInVolumeTrash(directory.get());
                }
                return result;
            };
            // All lines are resolved before the first file is deleted, so one line that is refused
            // leaves the others untouched, with 0 deleted.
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
            // A deletion that failed halfway has still changed the folder, so the pane is
            // refreshed whenever something went, not only on success.
            if (result.deleted > 0 || wasCancelled(result))
                afterwards.show();
            auto failure = failureOf(result);
            // On failure the line stays empty, but the journal is still handed over, holding
            // whatever was written down before the failure.
            if (!failure)
                told.line = deletedLine(named, result.deleted, wasCancelled(result), permanently)
                    + trashNoteAfter(result.volumeTrash);
            finished(std::move(failure), std::move(told));
        });
}

namespace {

// Runs a quick change of a name in the pane's directory on a worker, written down in a journal,
// and tells `finished` on the event loop; the pane lists its folder again once it is done.
void runNamingJob(Pane &pane, Jobs &jobs, Operation operation, const QByteArrayList &touched,
    std::function<std::optional<Failure>(ActionJournal &)> change, QString line,
    const QByteArray &named, const Finished &finished)
{
    // Refused before a journal or worker exists, so there is nothing to undo or refresh.
    if (auto refused = refusedFor(jobs, operation, {}, touched)) {
        finished(refused, {});
        return;
    }
    Told told;
    told.journal = std::make_shared<ActionJournal>();
    // The worker holds this share, so the reference given to `change` stays valid however long the
    // work takes.
    const std::shared_ptr<ActionJournal> journal = told.journal;
    told.line = std::move(line);
    const PanesAfterwards afterwards(pane, pane);
    // `change` runs on another thread, so it must carry copies of what it needs and must not touch
    // the pane.
    deliverEnd(runOnItsOwnThread([change = std::move(change), journal] {
        const UnfinishedWork::Token working;
        const HeldJournal held(journal);
        return change(*journal);
    }),
        &pane, [=, told = std::move(told)](std::optional<std::optional<Failure>> result) mutable {
            // There are two levels of optional: the outer one is empty if the worker ended without
            // an answer, the inner one is empty if the change went well. The first case is turned
            // into a failure, so it cannot pass for success.
            std::optional<Failure> failure = result
                ? std::move(*result)
                : unexpectedlyStopped<std::optional<Failure>>(operation);
            if (failure) {
                // The line was written in advance as if the change had worked, so a failure has to
                // clear it.
                told.line.clear();
            } else {
                afterwards.show(named);
            }
            finished(std::move(failure), std::move(told));
        });
}

} // namespace

// The directory and its identity are read from the pane here, on the event loop, and copied into
// the change. The new folder's path is the only one touched.
void makeFolderIn(Pane &pane, const QByteArray &name, Jobs &jobs, const Finished &finished)
{
    const QByteArray directory = pane.listedDirectory();
    runNamingJob(
        pane, jobs, Operation::MakeFolder, {joinDirectoryAndName(directory, view(name))},
        [directory, identity = pane.directoryIdentity(), name](
            ActionJournal &journal) { return makeFolder(directory, identity, name, &journal); },
        QStringLiteral("フォルダー「%1」を %2 に作りました")
            .arg(displayName(view(name)), displayName(view(directory))),
        name, finished);
}

// Both the old and the new path are given as touched, because the rename changes what each of them
// names.
void renameIn(
    Pane &pane, const QByteArray &from, const QByteArray &to, Jobs &jobs, const Finished &finished)
{
    const QByteArray directory = pane.listedDirectory();
    runNamingJob(
        pane, jobs, Operation::Rename,
        {joinDirectoryAndName(directory, view(from)), joinDirectoryAndName(directory, view(to))},
        [directory, identity = pane.directoryIdentity(), from, to](ActionJournal &journal) {
            return renameEntry(directory, identity, from, to, &journal);
        },
        QStringLiteral("「%1」の名前を「%2」に変えました")
            .arg(displayName(view(from)), displayName(view(to))),
        to, finished);
}

void renameOpenFolder(Pane &pane, const QByteArray &to, Jobs &jobs, const Finished &finished)
{
    const std::optional<Pane::ChosenFolder> open = pane.chosenFolder();
    // The chosen folder may be one that is only highlighted. Then nothing is renamed, and the
    // caller hears neither a failure nor a line.
    if (!open || !open->isOpen) {
        finished(std::nullopt, {});
        return;
    }
    // The new path is built on the folder's parent, not on the listed directory, which is the
    // folder being renamed.
    const QByteArray renamed = joinDirectoryAndName(open->parent, view(to));
    runNamingJob(
        pane, jobs, Operation::Rename, {open->path(), renamed},
        [folder = *open, to](ActionJournal &journal) -> std::optional<Failure> {
            // Its parent was never listed: the folder itself must still be the one open.
            const FileDescriptor parent(openDirectory(folder.parent));
            struct stat up, st;
            // Both lookups go through the one open descriptor, so they speak of the same parent.
            // With AT_SYMLINK_NOFOLLOW a link put in the folder's place is looked at itself and
            // not followed to its target.
            if (!parent.isOpen() || ::fstat(parent.get(), &up) != 0
                || ::fstatat(parent.get(), folder.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return Failure {Operation::Rename, folder.path(), errno, {}};
            // Device and inode tell folders apart where names cannot: if "work" was moved away and
            // another "work" put in its place, the path is the same but the inode differs, and the
            // rename stops with ESTALE.
            if (DirectoryIdentity {st.st_dev, st.st_ino} != folder.identity)
                return directoryFailure(Operation::Rename, folder.path(), ESTALE);
            // The parent's identity is the one just read by fstat, as the pane has none for it.
            return renameEntry(folder.parent, {up.st_dev, up.st_ino}, folder.name, to, &journal);
        },
        QStringLiteral("フォルダー「%1」の名前を「%2」に変えました")
            .arg(displayName(view(open->name)), displayName(view(to))),
        {},
        [&pane, renamed, finished](std::optional<Failure> failure, Told told) {
            // The old path no longer exists after the rename, so the pane is sent to the new one
            // before the caller is told.
            if (!failure)
                pane.openDirectory(renamed); // the pane follows its folder
            finished(std::move(failure), std::move(told));
        });
}

namespace {

// The line an undo leaves: what came back and what went, naming the file where it was one.
// What the line of an undo names of its action, gathered before it is taken back: the journal
// forgets what was undone.
struct UndoneAction
{
    // Counts all steps of the action before any is undone; 1 lets the line name the file, and a
    // cancelled undo reports it as the total.
    size_t steps = 0;
    ActionJournal::Step first {};
    QByteArray movedName; // of the first file moved, where one was
    QByteArray firstFolder;
};

// Collects one sentence for each kind of change that was undone and joins them with "。". Kinds
// with a count of zero are left out.
QString takenBackLine(const TakeBackResult &result, const UndoneAction &before)
{
    const bool one = before.steps == 1;
    auto named = [&](const QByteArray &name) { return displayName(view(name)); };
    QStringList said;
    if (result.givenBack > 0)
        said << (one ? QStringLiteral("「%1」をゴミ箱から元の場所へ戻しました")
                           .arg(named(before.first.name))
                     : QStringLiteral("%1 個のファイルをゴミ箱から元の場所へ戻しました")
                           .arg(result.givenBack));
    // If 3 of 5 copies were removed and 2 trashed, the line says that 5 were taken away and notes
    // that 2 of them went to the trash.
    if (result.copiesTrashed + result.copiesRemoved > 0) {
        // A copy whose source holds its bytes goes for good; the others wait in the trash.
        const int copies = result.copiesTrashed + result.copiesRemoved;
        const QString what = one
            ? QStringLiteral("コピーした「%1」を").arg(named(before.first.name))
            : QStringLiteral("コピーした %1 個を").arg(copies);
        QStringList notes;
        // If all went to the trash there is no note here, since the sentence itself already says
        // so.
        if (result.copiesTrashed == 0)
            notes << QStringLiteral("コピー元に同じものがあります");
        else if (result.copiesRemoved > 0)
            notes << QStringLiteral("コピー元と違うか、コピー元がない %1 個はゴミ箱へ")
                         .arg(result.copiesTrashed);
        // Replaced files that were restored are told here only if no move was undone; otherwise
        // the sentence on moves tells them, so they are not told twice.
        if (result.replacedBack > 0 && result.movedBack == 0)
            notes
                << QStringLiteral("置き換えていた %1 個は元に戻しました").arg(result.replacedBack);
        QString line = what
            + (result.copiesRemoved == 0 ? QStringLiteral("ゴミ箱へ移しました")
                                         : QStringLiteral("取り除きました"));
        if (!notes.isEmpty())
            line += u'（' + notes.join(QStringLiteral("。")) + u'）';
        said << line;
    }
    if (result.movedBack > 0) {
        // One file is named only if its name was noted from the journal; otherwise the count is
        // used.
        QString back = result.movedBack == 1 && !before.movedName.isEmpty()
            ? QStringLiteral("「%1」を元の場所へ戻しました").arg(named(before.movedName))
            : QStringLiteral("移動した %1 個を元の場所へ戻しました").arg(result.movedBack);
        if (result.replacedBack > 0)
            back += QStringLiteral("（置き換えていた %1 個は元に戻しました）")
                        .arg(result.replacedBack);
        said << back;
    }
    // Reads the names from the first step, which therefore has to be the rename: `name` is the
    // name being given up and `other` the one restored.
    if (result.renamedBack > 0)
        said << QStringLiteral("「%1」の名前を「%2」に戻しました")
                    .arg(named(before.first.name), named(before.first.other));
    // Folders removed along with copies or moves go unmentioned. The sentence is for undoing a new
    // folder, whose name is in the first step.
    if (result.foldersRemoved > 0 && result.copiesTrashed + result.copiesRemoved == 0
        && result.movedBack == 0)
        said << QStringLiteral("フォルダー「%1」を取り除きました").arg(named(before.first.name));
    for (const QByteArray &left : result.foldersLeft)
        said << QStringLiteral("フォルダー %1 はほかのものが入っているため残しました")
                    .arg(displayName(view(left)));
    if (said.isEmpty())
        return QStringLiteral("元に戻すものはありませんでした");
    return said.join(QStringLiteral("。"));
}

} // namespace

QString noLongerUndoableLine(const QStringList &dropped, size_t mostBytes)
{
    if (dropped.isEmpty())
        return {};
    // An action's own line can be long: its start names it well enough.
    constexpr int kMostShown = 40;
    QString oldest = dropped.front();
    // The ellipsis counts towards the limit: a line of 50 characters keeps its first 39 and ends
    // as 40.
    if (oldest.size() > kMostShown)
        oldest = oldest.left(kMostShown - 1) + u'…';
    const QString bound = QLocale(QLocale::Japanese).formattedDataSize(qint64(mostBytes), 0);
    const QString what = oldest.isEmpty() ? QString() : QStringLiteral("「%1」").arg(oldest);
    // `what` is filled in together with the last of the other values or after them, so a "%1"
    // inside a file name is not taken for a place to fill.
    return dropped.size() == 1
        ? QStringLiteral("元に戻す履歴が %1 を超えたため、いちばん古い操作%2はもう元に戻せません")
              .arg(bound, what)
        : QStringLiteral("元に戻す履歴が %1 を超えたため、古い %2 個の操作（いちばん古いもの%3）は"
                         "もう元に戻せません")
              .arg(bound)
              .arg(dropped.size())
              .arg(what);
}

// Reads the journal, checks that the undo may start, then runs it as a job. `finished` is told to
// forget the action only if it was undone whole or has become impossible; a refusal or a cancel
// leaves it open to another try.
void takeBackAction(const std::shared_ptr<ActionJournal> &journal, Pane &left, Pane &right,
    Jobs &jobs, const TakenBack &finished)
{
    const std::vector<ActionJournal::Folder> folders = journal->folders();
    UndoneAction before;
    if (!folders.empty())
        before.firstFolder = folders.front().path;
    QByteArrayList touched;
    // One pass gathers all that the later lines and checks need: the number of steps, the first
    // step, the first moved file's name and the paths involved.
    journal->forEachStep([&](const ActionJournal::Step &step) {
        // The count is tested before it is raised, so only the first step is kept.
        if (before.steps++ == 0)
            before.first = step;
        if (before.movedName.isEmpty()
            && (step.kind == ActionJournal::Kind::Moved
                || step.kind == ActionJournal::Kind::MovedAcross))
            before.movedName = step.fromName;
        // Both ends are touched: undoing a move of a.txt from /x to /y involves /y/a.txt and
        // /x/a.txt. A negative `fromFolder` means the step has no such origin, and it must not be
        // used as an index.
        touched << joinDirectoryAndName(folders[size_t(step.folder)].path, view(step.name));
        if (step.fromFolder >= 0)
            touched << joinDirectoryAndName(
                folders[size_t(step.fromFolder)].path, view(step.fromName));
    });
    if (auto refused = refusedFor(jobs, Operation::Undo, {}, touched)) {
        finished(refused, {}, false);
        return;
    }
    // Tried only after refusedFor has passed, so an undo refused there returns without having held
    // the journal.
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
    job.from = displayName(view(before.firstFolder));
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
            // Both panes are refreshed whatever the outcome, since a cancelled or failed undo may
            // already have brought some files back.
            afterwards.show();
            Told told;
            // A cancel is not a failure. If 4 of 10 steps were undone, the line says so, and since
            // the journal has forgotten those 4, the next Ctrl+Z goes on with the rest.
            if (wasCancelled(result)) {
                told.line = QStringLiteral("%1 個中 %2 個を元に戻したところで取り消しました。"
                                           "もう一度 Ctrl+Z で残りを元に戻せます")
                                .arg(before.steps)
                                .arg(result.steps());
                finished(std::nullopt, told, false);
                return;
            }
            if (result.failure) {
                Failure failure = *result.failure;
                // Decides both the closing sentence of the failure and whether the caller drops
                // the action from its history.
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

} // namespace ruv
