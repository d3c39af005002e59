// What copies and moves of every kind share: their verb, the one shape of what they did, and
// the line that tells it.
#pragma once

#include "actionjobs.h"
#include "namedpaths.h"

#include "base/failure.h"
#include "fileops/copyset.h"
#include "fileops/filemove.h"
#include "fileops/foldercopy.h"

#include <QByteArrayList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace ruv {

enum class Verb
{
    Copy,
    Move,
};

inline QString word(Verb verb)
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
    int unremoved = 0, unremovedError = 0; // moved, but left at the source: not removable
    int leftAsThere = 0; // of a folder's move: there already, left at the source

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
    // What `more`, done after this, adds to it; its failure, where it has one, ends the two.
    void add(Transferred more)
    {
        copied += more.copied;
        alreadyThere += more.alreadyThere;
        replaced += more.replaced;
        skipped += more.skipped;
        if (more.volumeTrash)
            volumeTrash = more.volumeTrash;
        keptSources += more.keptSources;
        unremoved += more.unremoved;
        if (more.unremovedError)
            unremovedError = more.unremovedError;
        leftAsThere += more.leftAsThere;
        failure = std::move(more.failure);
    }
    static Transferred of(MoveResult result)
    {
        return {result.moved, std::move(result.failure), result.alreadyThere, result.replaced,
            result.skipped, result.volumeTrash, std::move(result.keptSources),
            int(result.unremovedSources.size()), result.unremovedError, result.leftAsThere};
    }
};

// The line a copy or a move leaves: what it did with `subject` (「a.jpg」, フォルダー「trip」, or
// empty for several files) into `into`, what it found there already, what it replaced, what it
// left at the source, or where it was cancelled.
QString copiedLine(Verb verb, const QString &subject, int files, const Transferred &done,
    const QByteArray &into, bool cancelled, bool readBack);

// As a copy or a move ends: the panes show what it changed, whatever stopped it, and its failure
// goes to `finished`, which is then all it tells (true).
bool toldItsFailure(const Transferred &result, const CopyDestination &destination,
    const PanesAfterwards &afterwards, const Finished &finished, Told &told);

// The job of a copy or a move of `subject` from the folder `from` into `into`, in the pane
// `target`'s terms, that must not touch `reads` and `writes`; its progress is `progress`.
// `readsBack`: whether its files are read back from their medium (照合), which a move within one
// volume, writing nothing, never is.
struct TransferJob
{
    Jobs::Job job;
    bool readsBack = false;
};
TransferJob transferJob(const Jobs &jobs, Verb verb, const QString &subject, const Pane &target,
    const QByteArray &from, const QByteArray &into, QByteArrayList reads, QByteArrayList writes,
    std::shared_ptr<JobProgress> progress);

} // namespace ruv
