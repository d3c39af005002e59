// What the compare of the panes' folders makes possible: copying just what one side lacks or
// holds older, and making one folder match the other (同期), each a job undone by one Ctrl+Z.
#include "synchronising.h"

#include "actionjobs.h"
#include "jobs.h"

#include "base/filename.h"
#include "base/nativepath.h"
#include "base/readablesize.h"
#include "fileops/actionjournal.h"
#include "fileops/treesync.h"
#include "panes/pane.h"

#include <tuple>

namespace ruv {

namespace {

using Side = TreeComparison::Side;

QString sideName(Side side)
{
    return side == Side::Left ? QStringLiteral("左") : QStringLiteral("右");
}

// Whether a mirror from `from` would do the same by both compares.
bool samePlan(const TreeComparison &before, const TreeComparison &now, Side from)
{
    const Side to = TreeComparison::other(from);
    // Five totals stand for a plan, not the names behind them: two compares that list different
    // files but agree in all five count as the same. That only decides what the line says, as the
    // mirror itself works from the newer compare.
    auto plan = [&](const TreeComparison &comparison) {
        const TreeComparison::Counts &here = comparison.counts[from];
        const TreeComparison::Counts &there = comparison.counts[to];
        return std::tuple(here.differing(), here.bytesToCopy, there.filesToRemove,
            there.foldersToRemove, comparison.folders.size());
    };
    return plan(before) == plan(now);
}

// What the line says a mirror did: 「右を左と同じにしました: コピー 12 個（340 MB）、置き換え 3 個
// （右のほうが新しかった 1 個を含む）、ゴミ箱へ 5 個」.
QString mirroredLine(const TreeSyncResult &result, Side from, bool cancelled, bool readBack)
{
    const QString here = sideName(from), there = sideName(TreeComparison::other(from));
    QStringList steps;
    // The replaced files are counted among the copied ones: 15 copied with 3 replaced leaves 12
    // fresh.
    const int fresh = result.copied - result.replaced;
    // What was written goes with the first count of what was written.
    const QString written = readableSize(result.bytes);
    if (fresh > 0)
        steps << QStringLiteral("コピー %1 個（%2）").arg(fresh).arg(written);
    if (result.replaced > 0) {
        QStringList asides;
        // With nothing fresh there was no earlier count to carry the size, so it goes here: 3
        // copied and 3 replaced give 「置き換え 3 個（340 MB）」, with no コピー step before it.
        if (fresh == 0)
            asides << written;
        if (result.replacedNewer > 0)
            asides << QStringLiteral("%1のほうが新しかった %2 個を含む")
                          .arg(there)
                          .arg(result.replacedNewer);
        QString replaced = QStringLiteral("置き換え %1 個").arg(result.replaced);
        if (!asides.isEmpty())
            replaced += QStringLiteral("（%1）").arg(asides.join(QStringLiteral("、")));
        steps << replaced;
    }
    if (result.removed > 0)
        steps << QStringLiteral("ゴミ箱へ %1 個").arg(result.removed);
    // Tested before the empty case below: a cancelled run without steps has not found the folders
    // to be the same, and must not say so.
    if (cancelled)
        return QStringLiteral("同期を途中で取り消しました（%1）。Ctrl+Z で同期の前に戻せます")
            .arg(steps.isEmpty() ? QStringLiteral("まだ何も変えていません")
                                 : steps.join(QStringLiteral("、")));
    if (steps.isEmpty())
        return QStringLiteral("%1は%2とすでに同じでした（何も書き換えていません）")
            .arg(there, here);
    // A mirror that only moved files to the trash wrote nothing that could be read back, so the
    // verb takes account of reading back only when something was copied.
    return QStringLiteral("%1を%2と同じに%3: %4")
        .arg(there, here, doneVerb({}, readBack && result.copied > 0),
            steps.join(QStringLiteral("、")));
}

// What the mirror's worker hands to the event loop. When the compare fails, only `failure` is
// filled in, and `result` stays as it was made.
struct Synchronised
{
    TreeSyncResult result;
    bool comparedAgain = false; // the disk had changed since the compare the line told
    std::optional<Failure> failure; // of the compare, or of the copy
};

// A job that writes at `writes` onto the volume of `target`'s folder `into`, reading `reads`,
// with a journal of what it does, in `told`, for Ctrl+Z; nothing where a running job is in the
// way, which `finished` is told.
std::optional<Jobs::Job> journalledJob(const Jobs &jobs, Operation operation, const Pane &target,
    const QByteArray &into, const QByteArray &reads, const QByteArray &writes, Told &told,
    const Finished &finished)
{
    // Asked before anything is made, so a refusal leaves `told` without a journal. As `finished`
    // has been called by then, a caller that gets nothing back just returns; calling it again
    // would tell the user twice.
    if (auto refused = refusedFor(jobs, operation, {reads}, {writes})) {
        finished(refused, {});
        return std::nullopt;
    }
    told.journal = std::make_shared<ActionJournal>();
    Jobs::Job job;
    job.volume = volumeOf(target, into);
    job.reads = {reads};
    job.writes = {writes};
    job.progress = std::make_shared<JobProgress>();
    return job;
}

} // namespace

// Works from the compare it is given and does not compare again. `only` narrows it to one folder
// below the roots, named relative to them; empty means the whole tree. The false passed to
// copyDifferences is what sets this apart from the mirror below.
void startCopyOfDifferences(std::shared_ptr<const TreeComparison> comparison, Side from,
    Pane &source, Pane &target, const QByteArray &only, Jobs &jobs, const Finished &finished)
{
    const Side to = TreeComparison::other(from);
    const QByteArray into = comparison->root[to];
    // With the roots /a and /b and `only` as x/y, the job reads /a/x/y and writes /b/x/y. `into`
    // stays /b, for the volume and for the texts.
    const QByteArray folder = only.isEmpty()
        ? comparison->root[from]
        : joinDirectoryAndName(comparison->root[from], view(only));
    const QByteArray landing = only.isEmpty() ? into : joinDirectoryAndName(into, view(only));
    Told told;
    std::optional<Jobs::Job> job
        = journalledJob(jobs, Operation::Copy, target, into, folder, landing, told, finished);
    if (!job)
        return;
    // Taken out here because `told` is moved into the second lambda and the job into runJob, while
    // the worker needs both the journal and the progress. The worker and `told` share one journal,
    // so what the copy records is what goes to `finished`.
    const std::shared_ptr<ActionJournal> journal = told.journal;
    const std::shared_ptr<JobProgress> progress = job->progress;
    const QString subject
        = QStringLiteral("フォルダー「%1」").arg(displayName(lastComponent(folder)));
    job->what = subject + QStringLiteral("の足りないもののコピー");
    job->from = displayName(view(comparison->root[from]));
    job->to = displayName(view(into));
    const bool readBack = jobs.readsBack();
    const PanesAfterwards afterwards(source, target);
    runJob(
        jobs, std::move(*job), Operation::Copy,
        [=, options = jobCopyOptions(jobs, progress, journal.get())] {
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            // The lambda holds the compare by a shared pointer, so it stays alive for the worker
            // even when the caller has let go of its own.
            return copyDifferences(*comparison, from, false, options, only);
        },
        [=, told = std::move(told)](TreeSyncResult result) mutable {
            // Before the failure is looked at, since a copy that failed midway may already have
            // changed the folders.
            afterwards.show();
            if (auto failure = failureOf(result)) {
                // `told` goes along with the failure, as its journal covers what was done before
                // it.
                finished(std::move(failure), std::move(told));
                return;
            }
            const QString there = sideName(to);
            if (wasCancelled(result)) {
                // The total in the progress may lag behind what was copied; the larger of the two
                // keeps the line from saying that 3 of 2 were copied.
                told.line = QStringLiteral("%1 個中 %2 個をコピーしたところで取り消しました")
                                .arg(std::max<int>(progress->files, result.copied))
                                .arg(result.copied);
            } else if (result.copied == 0) {
                told.line = QStringLiteral("%1の中には、%2にないものも%2のほうが古いものも"
                                           "ありませんでした")
                                .arg(subject, there);
            } else {
                told.line = QStringLiteral("%1の中で%2にないものと%2のほうが古いもの %3 個を "
                                           "%4 へ%5")
                                .arg(subject, there)
                                .arg(result.copied)
                                .arg(displayName(view(into)),
                                    doneVerb(QStringLiteral("コピー"), readBack));
                // These are part of the count above, not further files: 5 copied with 2 replaced
                // reads as 5 個, of which 2 put an older file in the trash.
                if (result.replaced > 0)
                    told.line
                        += QStringLiteral("（古いファイル %1 個はゴミ箱へ）").arg(result.replaced);
                told.line += trashNoteAfter(result.volumeTrash);
            }
            finished(std::nullopt, std::move(told));
        });
}

// Makes the target's folder match the source's. What it does comes from a compare made afresh on
// the worker; `shown` only decides whether that compare goes by content, and whether the line says
// that the disk had changed.
void startSynchronise(std::shared_ptr<const TreeComparison> shown, Side from, Pane &source,
    Pane &target, Jobs &jobs, const Finished &finished)
{
    const Side to = TreeComparison::other(from);
    // Left first, as in the compare's own root array, so that a Side can index it. From the right,
    // the source's folder is roots[1] and the target's roots[0]; roots[from] is the source's
    // either way.
    const QByteArray roots[2]
        = {from == Side::Left ? source.listedDirectory() : target.listedDirectory(),
            from == Side::Left ? target.listedDirectory() : source.listedDirectory()};
    const DirectoryIdentity identities[2]
        = {from == Side::Left ? source.directoryIdentity() : target.directoryIdentity(),
            from == Side::Left ? target.directoryIdentity() : source.directoryIdentity()};
    // Before the job is made, so that no job is set up with an empty path.
    if (roots[0].isEmpty() || roots[1].isEmpty()) {
        finished(Failure {Operation::Synchronise, roots[from], 0,
                     QStringLiteral("両方のペインでフォルダーを開いてから同期してください")},
            {});
        return;
    }
    // The compare the line told is of these folders, or of none.
    if (shown && (shown->root[0] != roots[0] || shown->root[1] != roots[1]))
        shown.reset();
    Told told;
    std::optional<Jobs::Job> job = journalledJob(
        jobs, Operation::Synchronise, target, roots[to], roots[from], roots[to], told, finished);
    if (!job)
        return;
    const std::shared_ptr<ActionJournal> journal = told.journal;
    const std::shared_ptr<JobProgress> progress = job->progress;
    // The side that changes comes first: from the left this reads 「右を左と同じにする同期」.
    job->what = QStringLiteral("%1を%2と同じにする同期").arg(sideName(to), sideName(from));
    job->from = displayName(view(roots[from]));
    job->to = displayName(view(roots[to]));
    const bool readBack = jobs.readsBack();
    const PanesAfterwards afterwards(source, target);
    runJob(
        jobs, std::move(*job), Operation::Synchronise,
        [=, options = jobCopyOptions(jobs, progress, journal.get())]() -> Synchronised {
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            // Compared again first: it does what the disk holds now, and says where that is not
            // what the line told.
            CompareOptions comparing;
            // After a compare by content, what it found by reading is found again so.
            comparing.byContent = shown && shown->byContent;
            // The returned value tells the compare whether to go on, so a cancel can end the job
            // before anything is copied.
            comparing.progress = [progress](int files) {
                progress->compared = files;
                return progress->goesOn();
            };
            // Left and right keep their places whichever way the mirror goes; the direction comes
            // in only with `from` below.
            const CompareResult fresh
                = compareTrees(roots[0], identities[0], roots[1], identities[1], comparing);
            // Must return here, as the compare is dereferenced below. The failure is put under the
            // operation the user asked for, not the compare's own.
            if (fresh.failure) {
                Synchronised failed;
                failed.failure = fresh.failure;
                failed.failure->operation = Operation::Synchronise;
                return failed;
            }
            Synchronised done;
            // Without an earlier compare of these folders there is nothing to differ from, and
            // this stays false.
            done.comparedAgain = shown && !samePlan(*shown, *fresh.comparison, from);
            done.result = copyDifferences(*fresh.comparison, from, true, options);
            // Copied up so that the event loop has one place to look, whether the compare or the
            // copy ended early.
            done.failure = done.result.failure;
            return done;
        },
        [=, told = std::move(told)](Synchronised done) mutable {
            afterwards.show();
            // A cancel arrives as a failure with ECANCELED but is told as a line, not as an error.
            // One that came during the compare brings a result no copy has filled in.
            const bool cancelled = done.failure && done.failure->error == ECANCELED;
            if (done.failure && !cancelled) {
                finished(std::move(done.failure), std::move(told));
                return;
            }
            told.line = mirroredLine(done.result, from, cancelled, readBack)
                + trashNoteAfter(done.result.volumeTrash);
            if (done.comparedAgain)
                told.line = QStringLiteral("比較のあとでディスクが変わっていたため、比べ直して"
                                           "から同期しました。")
                    + told.line;
            finished(std::nullopt, std::move(told));
        });
}

} // namespace ruv
