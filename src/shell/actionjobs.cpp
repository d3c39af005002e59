/*
 * Holds what the actions' jobs have in common: the check of an action's paths against the running
 * jobs, the callbacks that tie a copy set to its JobProgress, and the wording of what the user
 * reads.
 */
#include "actionjobs.h"

#include "fileops/copyset.h"
#include "fileops/trash.h"

#include "base/filename.h"
#include "base/nativepath.h"

namespace ruv {

// The counts of user actions are taken here and compared in show(), so this must be built before
// the job begins.
PanesAfterwards::PanesAfterwards(Pane &first, Pane &second)
    : m_panes {{{&first, first.userActions()}, {&second, second.userActions()}}}
{
}

std::optional<Failure> refusedFor(const Jobs &jobs, Operation operation,
    const QByteArrayList &reads, const QByteArrayList &writes)
{
    const Jobs::Job *busy = jobs.inTheWayOf(reads, writes);
    if (!busy)
        return std::nullopt;
    // Names the first path written, or the first one read where nothing is written.
    return Failure {operation, writes.value(0, reads.value(0)), 0,
        QStringLiteral("実行中の%1（%2 → %3）が使っているファイルのため、いまは操作できません。"
                       "その処理が終わってから、もう一度操作してください")
            .arg(busy->what, busy->from, busy->to)};
}

CopySetOptions jobCopyOptions(
    const Jobs &jobs, const std::shared_ptr<JobProgress> &progress, ActionJournal *journal)
{
    CopySetOptions options;
    options.each.chunkBytes = jobs.copyChunkBytes();
    options.each.readBack = jobs.readsBack();
    options.each.journal = journal;
    // Each callback shares ownership of `progress`, but `journal` is a plain pointer that must
    // outlive the copying.
    options.each.commit = [progress] { return progress->commit(); };
    options.progress = [progress](const CopySetProgress &set) {
        progress->filesDone = set.filesDone;
        progress->files = set.files;
        // A report without a name leaves the last name standing.
        if (!set.current.isEmpty())
            progress->setCurrent(set.current);
        return progress->update(set.bytesDone, set.bytes);
    };
    options.next = [progress] { return progress->goesOn(); };
    options.each.flushing = [progress] { progress->flushing = true; };
    options.each.flushForecast = [progress](auto waited, auto lastFlush) {
        // The waits add up over the calls, while the last flush is overwritten.
        progress->flushMeasuredMs += waited.count();
        progress->lastFlushMs = lastFlush.count();
    };
    return options;
}

QByteArray volumeOf(const Pane &pane, const QByteArray &path)
{
    QByteArray holder;
    for (const Volume &volume : pane.state().volumes()) {
        // The longest mount point wins, whatever the order: with / and /mnt/a, the path /mnt/a/b
        // gives /mnt/a.
        if (isAtOrBelow(path, volume.mountPoint) && volume.mountPoint.size() > holder.size())
            holder = volume.mountPoint;
    }
    return holder.isEmpty() ? path : holder;
}

QString filesCalled(const QByteArrayList &paths)
{
    if (paths.isEmpty())
        return {};
    const QString first = QStringLiteral("「%1」").arg(displayName(lastComponent(paths.front())));
    return paths.size() == 1 ? first : first + QStringLiteral("ほか %1 個").arg(paths.size() - 1);
}

QString doneVerb(const QString &verb, bool readBack)
{
    return readBack ? verb + QStringLiteral("し、読み返して照合しました")
                    : verb + QStringLiteral("しました");
}

QString trashNoteAfter(std::optional<int64_t> held)
{
    // The note brings its own 。 in front, so the line before it must not end with one.
    const QString note = volumeTrashNote(held);
    return note.isEmpty() ? note : QStringLiteral("。") + note;
}

} // namespace ruv
