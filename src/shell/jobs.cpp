/*
 * Keeps a list of jobs in the order they were added and starts each once no earlier job in the
 * list shares its volume. A job leaves the list through the callback handed to its start function,
 * and that makes room for the next. The job's thread and the window meet in JobProgress: one
 * atomic state settles the race between cancel and commit, while a mutex guards the pause, its
 * clock and the current name.
 */
#include "jobs.h"

#include <algorithm>

namespace ruv {

bool JobProgress::update(int64_t doneNow, int64_t totalNow)
{
    // Compared before done is overwritten: with done at 100, a report of 100 keeps flushing set,
    // one of 150 clears it.
    flushing = flushing && doneNow == done;
    done = doneNow;
    total = totalNow;
    return goesOn();
}

bool JobProgress::goesOn()
{
    std::unique_lock lock(m_mutex);
    m_resumed.wait(lock, [this] { return !m_paused || m_state == Cancelled; });
    return m_state != Cancelled;
}

bool JobProgress::commit()
{
    int expected = Running;
    // A failed exchange puts the real state in expected, so a second commit still answers true,
    // and only an earlier cancel gives false.
    return m_state.compare_exchange_strong(expected, Committed) || expected == Committed;
}

bool JobProgress::cancel()
{
    int expected = Running;
    const bool cancelled
        = m_state.compare_exchange_strong(expected, Cancelled) || expected == Cancelled;
    // Taken although the state is atomic: a thread in goesOn that has tested its condition but
    // does not sleep yet would otherwise miss the wake-up.
    const std::lock_guard lock(m_mutex);
    m_resumed.notify_all();
    return cancelled;
}

void JobProgress::pause()
{
    const std::lock_guard lock(m_mutex);
    // A second pause must not move m_pausedSince, or the time paused so far would count as
    // running.
    if (m_paused)
        return;
    m_paused = true;
    m_pausedSince = Clock::now();
}

void JobProgress::resume()
{
    const std::lock_guard lock(m_mutex);
    if (!m_paused)
        return;
    m_paused = false;
    m_pausedFor += Clock::now() - m_pausedSince;
    m_resumed.notify_all();
}

bool JobProgress::isPaused() const
{
    const std::lock_guard lock(m_mutex);
    return m_paused;
}

std::chrono::milliseconds JobProgress::runningTime() const
{
    const std::lock_guard lock(m_mutex);
    // Stands still during a pause: started at 0 s, paused at 10 s and resumed at 15 s, a job has
    // run 15 s at 20 s.
    const Clock::time_point now = m_paused ? m_pausedSince : Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - m_started - m_pausedFor);
}

void JobProgress::setCurrent(const QByteArray &name)
{
    const std::lock_guard lock(m_mutex);
    m_current = name;
}

QByteArray JobProgress::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_current;
}

Jobs::Jobs(QObject *parent)
    : QObject(parent)
{
}

void Jobs::add(Job job)
{
    job.id = ++m_lastId;
    job.running = false;
    job.readSet = std::make_shared<const PathSet>(job.reads);
    job.writeSet = std::make_shared<const PathSet>(job.writes);
    m_jobs.push_back(std::move(job));
    startWhatCan();
    emit changed();
}

void Jobs::startWhatCan()
{
    for (size_t i = 0; i < m_jobs.size(); ++i) {
        Job &job = m_jobs[i];
        if (job.running)
            continue;
        const bool volumeBusy = !job.volume.isEmpty()
            && std::any_of(m_jobs.begin(), m_jobs.begin() + qsizetype(i),
                [&](const Job &before) { return before.volume == job.volume; });
        // One cancelled while it waits starts at once, sees the cancel, and ends.
        if (volumeBusy && !job.progress->isCancelled())
            continue;
        job.running = true;
        const int id = job.id;
        // Copied, as is the id, so that the call does not depend on the job's place in the vector.
        auto start = job.start;
        start([this, id] { ended(id); });
    }
}

std::vector<Jobs::Job>::iterator Jobs::find(int id)
{
    return std::find_if(
        m_jobs.begin(), m_jobs.end(), [id](const Job &each) { return each.id == id; });
}

std::vector<Jobs::Job>::const_iterator Jobs::find(int id) const
{
    return std::find_if(
        m_jobs.begin(), m_jobs.end(), [id](const Job &each) { return each.id == id; });
}

void Jobs::ended(int id)
{
    const auto job = find(id);
    if (job == m_jobs.end())
        return;
    // Erased first, so that the next job on the volume no longer finds it ahead.
    m_jobs.erase(job);
    startWhatCan();
    emit changed();
}

const Jobs::Job *Jobs::inTheWayOf(const QByteArrayList &reads, const QByteArrayList &writes) const
{
    // Two paths meet where one is the other or lies below it: what the action writes may meet
    // nothing the job touches, what it reads nothing the job writes.
    for (const Job &job : m_jobs) {
        if (job.readSet->meetsAny(writes) || job.writeSet->meetsAny(writes)
            || job.writeSet->meetsAny(reads))
            return &job;
    }
    return nullptr;
}

const Jobs::Job *Jobs::awaitedBy(int id) const
{
    const auto job = find(id);
    if (job == m_jobs.end() || job->running)
        return nullptr;
    // Of three jobs on one volume, the third gets the first, not the second.
    const auto before = std::find_if(m_jobs.begin(), job,
        [&](const Job &other) { return !job->volume.isEmpty() && other.volume == job->volume; });
    return before == job ? nullptr : &*before;
}

bool Jobs::cancel(int id)
{
    const auto job = find(id);
    if (job == m_jobs.end())
        return true;
    const bool cancelled = job->progress->cancel();
    // A paused job sleeps in goesOn; one already committed would stay there without this.
    job->progress->resume();
    startWhatCan();
    emit changed();
    return cancelled;
}

void Jobs::cancelAll()
{
    for (const Job &job : m_jobs) {
        job.progress->cancel();
        job.progress->resume();
    }
    // A waiting job is cancelled by now, so this pass starts it even where its volume is busy.
    startWhatCan();
}

} // namespace ruv
