// The threads that work off the event loop runs on. None is ever waited for by force: work stuck
// in a file system that does not answer finishes, or not, on its own. Results reach the window
// through async.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace ruv {

// Work that changes files and has not ended, counted so that the program, as it ends, can give
// it a moment: a copy cancelled a moment ago still removes its hidden file.
class UnfinishedWork
{
public:
    // Held by such work for as long as it runs.
    class Token
    {
    public:
        Token()
        {
            const std::lock_guard lock(shared().mutex);
            ++shared().count;
        }
        ~Token()
        {
            const std::lock_guard lock(shared().mutex);
            --shared().count;
            shared().changed.notify_all();
        }
        Token(const Token &) = delete;
        Token &operator=(const Token &) = delete;
    };
    // Waits up to `patience` for all of it to end; true when it has.
    static bool waitUntilDone(std::chrono::milliseconds patience)
    {
        std::unique_lock lock(shared().mutex);
        return shared().changed.wait_for(lock, patience, [] { return shared().count == 0; });
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    static Shared &shared()
    {
        static Shared *state = new Shared; // never destroyed: work may outlive main
        return *state;
    }
};

// Runs `task` on a thread of its own, which ends with it; where no thread can be started (the
// system's limit reached), on this one, which is slower but loses nothing.
template<typename Task> void runDetached(Task task)
{
    auto shared = std::make_shared<Task>(std::move(task));
    try {
        std::thread([shared] { (*shared)(); }).detach();
    } catch (const std::system_error &) {
        (*shared)();
    }
}

// A thread that runs one task after another and is kept for the next, so that what it has warmed
// up (its buffers, its memory arena) serves the next task too. A task that never returns holds up
// this thread alone: give the next task to a new one (see WorkerThread).
class ReusableThread
{
public:
    ReusableThread()
        : m_shared(std::make_shared<Shared>())
    {
        try {
            std::thread([shared = m_shared] { serve(*shared); }).detach();
        } catch (const std::system_error &) {
            m_inline = true; // no thread can be started now: its tasks run in the caller
        }
    }
    // The thread ends once its task is done, or at once when it has none.
    ~ReusableThread()
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->retired = true;
        m_shared->wake.notify_all();
    }
    ReusableThread(const ReusableThread &) = delete;
    ReusableThread &operator=(const ReusableThread &) = delete;

    bool isBusy() const
    {
        const std::lock_guard lock(m_shared->mutex);
        return m_shared->busy;
    }
    // Only when it is not busy.
    void run(std::function<void()> task)
    {
        if (m_inline) {
            task();
            return;
        }
        const std::lock_guard lock(m_shared->mutex);
        m_shared->task = std::move(task);
        m_shared->busy = true;
        m_shared->wake.notify_all();
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> task;
        bool busy = false;
        bool retired = false;
    };

    static void serve(Shared &shared)
    {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            shared.wake.wait(lock, [&] { return shared.task || shared.retired; });
            if (!shared.task)
                return;
            auto task = std::move(shared.task);
            shared.task = nullptr;
            lock.unlock();
            task();
            // What it holds (a large listing, say) goes before the lock is taken, which the
            // event loop's isBusy() waits for.
            task = nullptr;
            lock.lock();
            shared.busy = false;
        }
    }

    std::shared_ptr<Shared> m_shared;
    bool m_inline = false;
};

// Runs each task on the thread that ran the one before, unless that one is still busy (stuck in
// a file system that does not answer, say): then on a new thread, which is kept from then on.
class WorkerThread
{
public:
    void run(std::function<void()> task)
    {
        if (!m_thread || m_thread->isBusy())
            m_thread = std::make_unique<ReusableThread>();
        m_thread->run(std::move(task));
    }

private:
    std::unique_ptr<ReusableThread> m_thread;
};

// A second thread for the calling thread, kept from one use to the next: work split in two runs
// half on it, so that a second core shares the work while the first waits for nothing.
inline WorkerThread &helperThread()
{
    thread_local WorkerThread helper;
    return helper;
}

// Runs `theirs` on the helper thread while the caller runs `ours`, and returns once both are done.
inline void runAlongside(const std::function<void()> &theirs, const std::function<void()> &ours)
{
    struct Done
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    helperThread().run([done, &theirs] {
        theirs();
        const std::lock_guard lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    });
    ours();
    std::unique_lock lock(done->mutex);
    done->changed.wait(lock, [&] { return done->done; });
}

} // namespace ruv
