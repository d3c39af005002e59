// The one way work on a worker reaches the event loop: the worker's result is handed to a
// context object on that object's thread, as Qt hands back a future's result, and nobody polls
// or waits for it. A result whose context object has gone, or whose delivery was dropped for a
// newer one, is never handed over; the work itself finishes, or not, on its own, since a call
// stuck in a file system that does not answer cannot be stopped.
#pragma once

#include "workerthreads.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>

#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

namespace ruv {

namespace detail {

template<typename Work> using ResultOf = std::invoke_result_t<Work &>;

template<typename Work> auto promisedTask(Work work, QFuture<ResultOf<Work>> &future)
{
    auto promise = std::make_shared<QPromise<ResultOf<Work>>>();
    future = promise->future();
    promise->start();
    // A task that throws (out of memory, say) ends without a result: the program goes on.
    return [promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
}

} // namespace detail

// Runs `work` on `thread`, after its task before, or on a new one when that one is stuck.
template<typename Work> QFuture<detail::ResultOf<Work>> runOn(WorkerThread &thread, Work work)
{
    QFuture<detail::ResultOf<Work>> future;
    thread.run(detail::promisedTask(std::move(work), future));
    return future;
}

// Runs `work` on a thread of its own, which ends with it.
template<typename Work> QFuture<detail::ResultOf<Work>> runOnItsOwnThread(Work work)
{
    QFuture<detail::ResultOf<Work>> future;
    runDetached(detail::promisedTask(std::move(work), future));
    return future;
}

// Hands `future`'s result to `done` on `context`'s thread once the work has ended, or nothing
// where the task threw: for work whose end must be known however it ends. Unless `context` has
// gone by then, or the returned watcher has been dropped (see dropDelivery).
template<typename Result, typename Done>
QFutureWatcher<Result> *deliverEnd(QFuture<Result> future, QObject *context, Done done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, done = std::move(done)]() mutable {
            watcher->disconnect();
            watcher->deleteLater();
            // A copy: a future may be delivered to several.
            done(watcher->future().resultCount() == 0
                    ? std::optional<Result>()
                    : std::optional<Result>(watcher->future().result()));
        });
    watcher->setFuture(std::move(future));
    return watcher;
}

// The same for work whose result alone matters: a task that threw has none to hand over.
template<typename Result, typename Done>
QFutureWatcher<Result> *deliver(QFuture<Result> future, QObject *context, Done done)
{
    return deliverEnd(
        std::move(future), context, [done = std::move(done)](std::optional<Result> result) mutable {
            if (result)
                done(std::move(*result));
        });
}

// Stops a delivery: the result is never handed over. Safe inside the delivery itself.
inline void dropDelivery(QFutureWatcherBase *watcher)
{
    if (!watcher)
        return;
    watcher->disconnect();
    watcher->deleteLater();
}

// The one job of a kind that an object waits for: each new one drops the delivery of the one
// before, whose result is superseded.
class LatestJob
{
public:
    template<typename Result, typename Done>
    void deliver(QFuture<Result> future, QObject *context, Done done)
    {
        drop();
        m_watcher = ruv::deliver(
            std::move(future), context, [this, done = std::move(done)](Result result) mutable {
                m_watcher.clear();
                done(std::move(result));
            });
    }
    void drop()
    {
        dropDelivery(m_watcher);
        m_watcher.clear();
    }
    // A result is on its way.
    bool isWaiting() const { return !m_watcher.isNull(); }

private:
    QPointer<QFutureWatcherBase> m_watcher;
};

} // namespace ruv
