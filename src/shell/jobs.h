// Work that takes a while, run beside the window: copies, moves, deletes and their undos. Each
// job writes to one volume; the jobs of one volume run one after another in the order they were
// started (a stick is fastest with one stream, and the user's order is the order on it), those of
// different volumes at once. No widgets here: the window shows the jobs (JobsPanel).
#pragma once

#include "base/pathset.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ruv {

// How far a job has got, written by its thread and read by the window, and what the window asks
// of it: to pause, to go on, to stop.
class JobProgress
{
public:
    std::atomic<int64_t> done {0};
    std::atomic<int64_t> total {0};
    // Of a set of files, as one count or the other is the set's measure.
    std::atomic<int> filesDone {0};
    std::atomic<int> files {0};
    std::atomic<bool> flushing {false}; // waiting for written data to reach the disk
    // Files compared so far, where a job compares two folders first (its whole not known yet).
    std::atomic<int> compared {0};
    // Where the job's copy foresaw its last flush: how long it waited to measure it (no part of
    // its pace), and how long that flush will take.
    std::atomic<int64_t> flushMeasuredMs {0};
    std::atomic<int64_t> lastFlushMs {0};
    bool cancelCameTooLate = false; // the event loop's own

    // From the job as it goes: takes the figures, waits while the job is paused, and says
    // whether to go on (false once cancelled).
    bool update(int64_t doneNow, int64_t totalNow);
    bool goesOn();
    // The job's point of no return: false when it was cancelled first.
    bool commit();
    // False when the job is past its point of no return (only a single file has one: a set
    // names what is complete, and stops before the next file); it then ends as if not cancelled.
    bool cancel();
    bool isCancelled() const { return m_state == Cancelled; }

    void pause();
    void resume();
    bool isPaused() const;
    // How long the job has run, its pauses left out.
    std::chrono::milliseconds runningTime() const;

    // The file the job is at, as the window names it.
    void setCurrent(const QByteArray &name);
    QByteArray current() const;

private:
    enum State
    {
        Running,
        Cancelled,
        Committed, // past the point where the job could still undo itself
    };
    using Clock = std::chrono::steady_clock;
    std::atomic<int> m_state {Running};
    mutable std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_paused = false;
    QByteArray m_current;
    Clock::time_point m_started = Clock::now();
    Clock::time_point m_pausedSince {};
    Clock::duration m_pausedFor {};
};

class Jobs : public QObject
{
    Q_OBJECT
public:
    struct Job
    {
        QString what; // 「a.jpg」ほか 2 個のコピー
        QString from, to; // where from, where to, as the window shows them
        // The volume it streams data to: the copies and moves of one run one after another.
        // Empty for what only changes names (a delete, an undo), which runs at once.
        QByteArray volume;
        // What it reads, and what it writes or removes: a user's action may not change a file
        // the job reads, nor touch one it writes, nor a folder that holds either.
        QByteArrayList reads, writes;
        // The same, indexed as the job is added: an action is checked against them in about
        // the time of its own paths, however many the job has.
        std::shared_ptr<const PathSet> readSet, writeSet;
        std::shared_ptr<JobProgress> progress;
        bool inBytes = true; // its progress counts bytes, with a pace and a time left
        // Starts the work; `ended` is to be called on the event loop once it has ended.
        std::function<void(std::function<void()> ended)> start;
        int id = 0;
        bool running = false;
    };

    explicit Jobs(QObject *parent = nullptr);

    // Takes `job`, which starts at once unless a job on its volume runs or waits.
    void add(Job job);
    const std::vector<Job> &all() const { return m_jobs; }
    bool isIdle() const { return m_jobs.empty(); }
    // The job in the way of an action that reads `reads` and changes `writes`, if any.
    const Job *inTheWayOf(const QByteArrayList &reads, const QByteArrayList &writes) const;
    // The running job the one with `id` waits for.
    const Job *awaitedBy(int id) const;
    // Cancels the job with `id`: a running one stops as soon as it can, a waiting one at once.
    // False when it is past its point of no return, and ends as if not cancelled.
    bool cancel(int id);
    // Cancels every job in the same way.
    void cancelAll();
    // How much a copy among the jobs writes between two reports of its progress: a large chunk
    // is fastest; a test shrinks it to see a copy in the middle.
    int64_t copyChunkBytes() const { return m_copyChunkBytes; }
    void setCopyChunkBytes(int64_t bytes) { m_copyChunkBytes = bytes; }
    // Whether the copies started from now on read each file back from its medium before it
    // takes its name (照合してコピー).
    bool readsBack() const { return m_readsBack; }
    void setReadsBack(bool reads) { m_readsBack = reads; }

signals:
    void changed();

private:
    void startWhatCan();
    void ended(int id);
    std::vector<Job>::iterator find(int id);
    std::vector<Job>::const_iterator find(int id) const;

    std::vector<Job> m_jobs; // in the order they were started
    int m_lastId = 0;
    int64_t m_copyChunkBytes = 16 << 20;
    bool m_readsBack = false;
};

} // namespace ruv
