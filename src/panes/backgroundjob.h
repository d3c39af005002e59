// Work on a thread of its own, whose result is waited for without holding up the event loop.
// The thread is never waited for by force: work stuck in a file system that does not answer
// finishes, or not, on its own, and a result nobody waits for any more is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ruv {

// How long a handling waits for its worker before the window goes on without it: short enough
// that nobody sees the window stop, long enough that a local disk almost always answers in time,
// so that nothing flickers.
constexpr std::chrono::milliseconds kShortWait {40};

template<typename Result> class BackgroundJob
{
public:
    explicit BackgroundJob(std::function<Result()> work)
        : m_shared(std::make_shared<Shared>())
    {
        std::thread([shared = m_shared, work = std::move(work)] {
            Result result = work();
            const std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->done.notify_all();
        }).detach();
    }

    // Waits up to `patience`; true when the work is done.
    bool waitFor(std::chrono::milliseconds patience) const
    {
        std::unique_lock lock(m_shared->mutex);
        return m_shared->done.wait_for(
            lock, patience, [&] { return m_shared->result.has_value(); });
    }
    bool isDone() const { return waitFor(std::chrono::milliseconds(0)); }
    // The result, once isDone().
    Result take()
    {
        const std::lock_guard lock(m_shared->mutex);
        return std::move(*m_shared->result);
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    std::shared_ptr<Shared> m_shared;
};

} // namespace ruv
