/*
 * Compares the folders of both panes off the window's thread and keeps the panes marked with the
 * result. start() runs the compare as a job, whose end passes through show(), and show() stores
 * the comparison in m_shown. From then on a pane's `listed` signal either drops the marks, where
 * the pane has moved to another folder, or starts the timer that leads to compareAgain(), which
 * uses a thread of its own outside the job list. A set m_shown means that a compare is on show;
 * without it the signal and the timer do nothing.
 */
#include "comparing.h"

#include "actionjobs.h"
#include "jobs.h"

#include "base/filename.h"
#include "base/readablesize.h"
#include "panes/pane.h"

#include <array>

namespace ruv {

namespace {

using Side = TreeComparison::Side;

// A compare as its job ends: the rows each pane showed, marked and chosen.
struct Compared
{
    // While this is null, both entries of `rows` stay empty.
    std::shared_ptr<const TreeComparison> comparison;
    std::optional<Failure> failure;
    ComparedRows rows[2];
};

// The rows a pane shows as a compare begins, to be marked and chosen with it, off the window's
// thread: where the pane lists its folder anew meanwhile, the window finds them again.
struct ShownRows
{
    // Shared, so the listing stays alive for the worker even when the pane replaces its own.
    std::shared_ptr<const DirectoryContents> listing;
    std::vector<DirectoryContents::Entry> rows;
};

// Reads the panes' live models, so it belongs on the window's thread. Both callers run it in a
// lambda's capture list, before the worker starts.
std::array<ShownRows, 2> shownRowsOf(Pane *const (&panes)[2])
{
    std::array<ShownRows, 2> shown;
    for (int side = 0; side < 2; ++side) {
        const FileListModel *files = panes[side]->state().files();
        shown[size_t(side)] = {files->listing(), files->rows()};
    }
    return shown;
}

Compared compareShowing(const QByteArray (&roots)[2], const DirectoryIdentity (&identities)[2],
    const std::array<ShownRows, 2> &shown, const CompareOptions &options = {})
{
    CompareResult compared
        = compareTrees(roots[0], identities[0], roots[1], identities[1], options);
    // The comparison is moved into the result first, and the loop tests it there: a compare that
    // gave none skips the rows, and its failure goes back alone.
    Compared result {std::move(compared.comparison), std::move(compared.failure), {}};
    for (int side = 0; side < 2 && result.comparison; ++side) {
        const ShownRows &rows = shown[size_t(side)];
        if (rows.listing)
            result.rows[side] = compareRows(
                {result.comparison, Side(side)}, roots[side], rows.listing, rows.rows);
    }
    return result;
}

// How long a burst of changes on the disk is gathered before the folders are compared again.
constexpr int kCompareAgainAfterMs = 300;

// What 同期 would do to make the other side match `from`: 「コピー 6 個（340 MB）、ゴミ箱へ 2 個」.
QString planOf(const TreeComparison &comparison, Side from)
{
    // Copies are counted on the side that is kept as it is, removals on the side that would
    // change.
    const TreeComparison::Counts &here = comparison.counts[from];
    const TreeComparison::Counts &there = comparison.counts[TreeComparison::other(from)];
    QStringList steps;
    if (here.differing() > 0)
        steps << QStringLiteral("コピー %1 個（%2）")
                     .arg(here.differing())
                     .arg(readableSize(here.bytesToCopy));
    // Folders count in this test too, so empty folders alone still give a step: 0 files and 1
    // folder read 「ゴミ箱へ 0 個（フォルダー 1 個ごと）」.
    if (there.filesToRemove + there.foldersToRemove > 0) {
        QString removed = QStringLiteral("ゴミ箱へ %1 個").arg(there.filesToRemove);
        if (there.foldersToRemove > 0)
            removed += QStringLiteral("（フォルダー %1 個ごと）").arg(there.foldersToRemove);
        steps << removed;
    }
    return steps.isEmpty() ? QStringLiteral("何もしません") : steps.join(QStringLiteral("、"));
}

} // namespace

FolderComparing::FolderComparing(Pane &left, Pane &right, Jobs &jobs, QObject *parent)
    : QObject(parent)
    , m_panes {&left, &right}
    , m_jobs(jobs)
{
    // A start() while the timer runs begins the wait anew, so it counts from the last change: new
    // listings at 0 and 200 ms lead to one compare at 500 ms.
    m_again.setSingleShot(true);
    m_again.setInterval(kCompareAgainAfterMs);
    connect(&m_again, &QTimer::timeout, this, &FolderComparing::compareAgain);
    for (int side = 0; side < 2; ++side)
        connect(&m_panes[side]->state(), &PaneState::listed, this, [this, side] { listed(side); });
}

QString FolderComparing::line(const TreeComparison &comparison)
{
    const TreeComparison::Counts &left = comparison.counts[Side::Left];
    const TreeComparison::Counts &right = comparison.counts[Side::Right];
    const QString read = comparison.byContent
        ? QStringLiteral("、中身の違うもの %1").arg(left.bytesDiffer)
        : QString();
    // Each arg() fills the lowest marker left, so the calls must keep the order of the numbers. %5
    // becomes empty text where the contents were not read.
    QString text = QStringLiteral("比較: 左にだけ %1、左が新しい %2、右が新しい %3、"
                                  "大きさの違うもの %4%5、同じ %6、右にだけ %7")
                       .arg(left.onlyHere)
                       .arg(left.newerHere)
                       .arg(right.newerHere)
                       .arg(left.sizeDiffers)
                       .arg(read)
                       .arg(left.same)
                       .arg(right.onlyHere);
    if (comparison.byContent && !comparison.readWhole)
        text += QStringLiteral("（中身を読み比べたのは %1 組で、残りは途中で取り消しました）")
                    .arg(comparison.readPairs);
    if (!comparison.top().differs)
        return text + QStringLiteral("。2 つのフォルダーは同じです");
    return text
        + QStringLiteral("。同期で右を左と同じにすると%1、左を右と同じにすると%2")
              .arg(planOf(comparison, Side::Left), planOf(comparison, Side::Right));
}

void FolderComparing::start(const Finished &finished, bool byContent)
{
    // Copies, since a pane may open another folder while the job runs; the end of the job checks
    // the panes against them.
    const QByteArray roots[2] = {m_panes[0]->listedDirectory(), m_panes[1]->listedDirectory()};
    const DirectoryIdentity identities[2]
        = {m_panes[0]->directoryIdentity(), m_panes[1]->directoryIdentity()};
    if (roots[0].isEmpty() || roots[1].isEmpty()) {
        // The path told is that of the pane that does have a folder open; it is empty where
        // neither has.
        finished(Failure {Operation::Compare, roots[0].isEmpty() ? roots[1] : roots[0], 0,
                     QStringLiteral("両方のペインでフォルダーを開いてから比較してください")},
            {});
        return;
    }
    auto progress = std::make_shared<JobProgress>();
    Jobs::Job job;
    job.what = byContent ? QStringLiteral("フォルダーの内容での比較")
                         : QStringLiteral("フォルダーの比較");
    job.from = displayName(view(roots[0]));
    job.to = displayName(view(roots[1]));
    job.reads = {roots[0], roots[1]};
    job.progress = progress;
    // Progress is told as a number of files, through `compared`, and not in bytes.
    job.inBytes = false;
    runJob(
        m_jobs, std::move(job), Operation::Compare,
        [=, shown = shownRowsOf(m_panes)]() -> Compared {
            CompareOptions options;
            options.byContent = byContent;
            options.progress = [progress](int files) {
                progress->compared = files;
                // A cancel reaches the compare through this return value.
                return progress->goesOn();
            };
            return compareShowing(roots, identities, shown, options);
        },
        [this, finished, roots](Compared result) {
            // Tested before the failure, because a cancel arrives as a failure too (ECANCELED) and
            // would otherwise be told as an error.
            if (wasCancelled(result)) {
                finished(std::nullopt, {QStringLiteral("比較を取り消しました"), {}, {}});
                return;
            }
            if (result.failure) {
                finished(result.failure, {});
                return;
            }
            // A pane that went elsewhere meanwhile has nothing to show of it.
            if (m_panes[0]->listedDirectory() != roots[0]
                || m_panes[1]->listedDirectory() != roots[1]) {
                finished(std::nullopt,
                    {QStringLiteral("比較の間にペインがほかのフォルダーを開いたため、"
                                    "結果は示しません"),
                        {}, {}});
                return;
            }
            // Each pane's choice: what the other side lacks or holds older, for F5.
            show(result.comparison, std::move(result.rows), true);
            finished(std::nullopt, {line(*m_shown), {}, {}});
        });
}

void FolderComparing::show(
    std::shared_ptr<const TreeComparison> comparison, ComparedRows (&&rows)[2], bool choosing)
{
    m_shown = std::move(comparison);
    for (int side = 0; side < 2; ++side) {
        // Both panes share one comparison, each looking at it from its own side.
        m_panes[side]->showDifferences({m_shown, Side(side)}, std::move(rows[side]), choosing);
        // The listing now in the pane counts as seen, so a signal that brings the same one again
        // starts no new compare. The pointer serves for comparing only and is not followed.
        m_seenListing[side] = m_panes[side]->state().files()->listing().get();
    }
}

void FolderComparing::drop()
{
    // Waiting work is ended even when nothing is shown, so that it cannot bring marks back later.
    m_again.stop();
    m_comparingAgain.drop();
    if (!m_shown)
        return;
    // Reset before the panes are told, so a `listed` signal that came out of that would find no
    // compare and return.
    m_shown.reset();
    for (Pane *pane : m_panes)
        pane->showDifferences({});
}

void FolderComparing::listed(int side)
{
    if (!m_shown)
        return;
    const Pane &pane = *m_panes[side];
    // One pane that moves away ends the compare for both, as the marks speak of the pair.
    if (pane.listedDirectory() != m_shown->root[side]) {
        drop();
        return;
    }
    const void *listing = pane.state().files()->listing().get();
    // A pane without a listing is passed over. A new listing is noted before the timer starts, so
    // repeated signals for it do not put the compare off further.
    if (listing && listing != m_seenListing[side]) {
        m_seenListing[side] = listing;
        m_again.start();
    }
}

void FolderComparing::compareAgain()
{
    if (!m_shown)
        return;
    // Keeps the comparison alive for the worker, which reads its roots and identities. At the end
    // it also tells whether the same compare is still on show: after a drop() or a newer show()
    // the pointers differ and the result is left unused.
    const std::shared_ptr<const TreeComparison> before = m_shown;
    m_comparingAgain.deliver(runOnItsOwnThread([before, shown = shownRowsOf(m_panes)] {
        return compareShowing(before->root, before->rootIdentity, shown);
    }),
        this, [this, before](Compared result) {
            // Shown still, and of the same folders: the marks follow the disk. One that fails
            // now (a folder gone) leaves them to the panes, which go where they can.
            if (m_shown == before && result.comparison)
                show(result.comparison, std::move(result.rows));
        });
}

} // namespace ruv
