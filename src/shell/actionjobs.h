// What the actions' jobs share: running one on a thread of its own, what its end tells, what
// it is called, what it must not touch, and how the panes show what it changed.
#pragma once

#include "fileactions.h"
#include "jobs.h"
#include "namedpaths.h"

#include "base/async.h"
#include "base/failure.h"
#include "fileops/actionjournal.h"

#include <QByteArrayList>
#include <QString>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ruv {

struct CopySetOptions;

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

// After a job, each pane shows what it changed as after the user's own action (read again, its
// first file current, the path box set) where the user has not acted in it since the job began;
// where they have, its list just follows the disk, and keeps what they are doing.
class PanesAfterwards
{
public:
    PanesAfterwards(Pane &first, Pane &second);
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
                pane->forgetListing();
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
    const QByteArrayList &reads, const QByteArrayList &writes);

// How a job's copies go: each file as the set's progress says, with `progress` told of it and
// asked whether to go on, and each step written into `journal`.
CopySetOptions jobCopyOptions(
    const Jobs &jobs, const std::shared_ptr<JobProgress> &progress, ActionJournal *journal);

// The volume that holds `path`, by the drives the pane knows: its mount point (the path itself
// where none holds it). Jobs that write to one volume go one after another.
QByteArray volumeOf(const Pane &pane, const QByteArray &path);

// What a job of several files is called: 「a.jpg」, or 「a.jpg」ほか 2 個.
QString filesCalled(const QByteArrayList &paths);

// How a line says what a job that wrote files did: 「コピーしました」, or where each file was read
// back from its medium first, 「コピーし、読み返して照合しました」.
QString doneVerb(const QString &verb, bool readBack);

// What a line adds of the volume's own trash, where files just went into it.
QString trashNoteAfter(std::optional<int64_t> held);

} // namespace ruv
