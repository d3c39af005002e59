#include "transferred.h"

#include "base/filename.h"
#include "base/nativepath.h"

namespace ruv {

// The line a copy or a move leaves: what it did with `subject` (「a.jpg」, フォルダー「trip」, or
// empty for several files) into `into`, what it found there already, what it replaced, what it
// left at the source, or where it was cancelled. The count it names first is of the files it
// copied; those it found there already come after.
QString copiedLine(Verb verb, const QString &subject, int files, const Transferred &done,
    const QByteArray &into, bool cancelled, bool readBack)
{
    const QString folder = displayName(view(into));
    if (cancelled)
        return QStringLiteral("%1 個中 %2 個を%3したところで取り消しました")
            .arg(files)
            .arg(done.copied + done.alreadyThere)
            .arg(word(verb));
    const bool moving = verb == Verb::Move;
    const int found = done.alreadyThere + done.leftAsThere;
    if (done.copied == 0 && found > 0) {
        // Of several files, each one: all of them were there.
        const QString what
            = !subject.isEmpty() ? subject : QStringLiteral("%1 個のファイルは、すべて").arg(found);
        const QString is = subject.isEmpty() ? QString() : QStringLiteral("は");
        if (done.leftAsThere > 0)
            return QStringLiteral("%1%2 %3 にすでに同じものがあったため、移動元に残しました")
                .arg(what, is, folder);
        return moving
            ? QStringLiteral("%1%2 %3 にすでに同じものがあったため、移動元から"
                             "消しました（何もゴミ箱へ移していません）")
                  .arg(what, is, folder)
            : QStringLiteral("%1%2 %3 にすでに同じものがありました（何も書き換えていません）")
                  .arg(what, is, folder);
    }
    const QString what
        = !subject.isEmpty() ? subject : QStringLiteral("%1 個のファイル").arg(done.copied);
    QString line = QStringLiteral("%1を %2 へ%3").arg(what, folder, doneVerb(word(verb), readBack));
    QStringList asides;
    if (done.alreadyThere > 0)
        asides << (moving
                ? QStringLiteral("%1 個は移動先に同じものがあったため移動元から消しました")
                : QStringLiteral("%1 個はすでに同じものがありました"))
                      .arg(done.alreadyThere);
    if (done.leftAsThere > 0)
        asides << QStringLiteral("%1 個は移動先に同じものがあったため移動元に残しました")
                      .arg(done.leftAsThere);
    if (done.replaced > 0)
        asides << QStringLiteral("古いファイル %1 個はゴミ箱へ").arg(done.replaced);
    if (!done.keptSources.isEmpty())
        asides << QStringLiteral("%1 個は移動中に変更されたため移動元にも残しました")
                      .arg(done.keptSources.size());
    if (done.unremoved > 0)
        asides << QStringLiteral("%1 個は移動元から消せなかったため（%2）移動元にも残しました")
                      .arg(done.unremoved)
                      .arg(systemReason(done.unremovedError));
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

TransferJob transferJob(const Jobs &jobs, Verb verb, const QString &subject, const Pane &target,
    const QByteArray &from, const QByteArray &into, QByteArrayList reads, QByteArrayList writes,
    std::shared_ptr<JobProgress> progress)
{
    TransferJob made;
    Jobs::Job &job = made.job;
    job.what = subject + QStringLiteral("の") + word(verb);
    job.from = displayName(view(from));
    job.to = displayName(view(into));
    job.volume = volumeOf(target, into);
    job.reads = std::move(reads);
    job.writes = std::move(writes);
    job.progress = std::move(progress);
    made.readsBack
        = jobs.readsBack() && (verb == Verb::Copy || volumeOf(target, from) != job.volume);
    return made;
}

} // namespace ruv
