#include "directoryreader.h"

#include "wildcardpattern.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ruv {

// Where a worker leaves a result that nobody waited for. It outlives the reader, which a worker
// stuck in a hung file system may well do too; the reader unhooks itself when it goes.
struct DirectoryReader::Mailbox
{
    std::mutex mutex;
    DirectoryReader *reader = nullptr;

    void post(const Result &result)
    {
        const std::lock_guard lock(mutex);
        if (reader) {
            DirectoryReader *to = reader;
            QMetaObject::invokeMethod(
                to, [to, result] { to->deliver(result); }, Qt::QueuedConnection);
        }
    }
};

namespace {

// One read, shared by the worker and whoever waits for it.
struct Flight
{
    std::mutex mutex;
    std::condition_variable landed;
    std::optional<DirectoryReader::Result> result;
    bool abandoned = false; // nobody waits any more: the result goes to the mailbox
};

} // namespace

DirectoryReader::DirectoryReader(QObject *parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->reader = this;
}

DirectoryReader::~DirectoryReader()
{
    const std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->reader = nullptr;
}

std::optional<DirectoryReader::Result> DirectoryReader::read(const QByteArray &path,
    const DirectoryCache &cache, const QString &pattern, std::chrono::milliseconds patience)
{
    const quint64 generation = ++m_generation;
    // The same directory still on its way (a volume that does not answer): no second read,
    // which would hold a thread of its own. The read on its way is shown with this pattern.
    if (m_pending && path == m_pendingPath) {
        m_pendingPattern = pattern;
        return std::nullopt;
    }
    auto flight = std::make_shared<Flight>();
    // A read stuck in a hung mount must not hold up the next: that one gets a thread of its own.
    m_worker.run([flight, mailbox = m_mailbox, path, cache, pattern, generation] {
        Result result {generation, path, nullptr, {}, 0, cache};
        result.listing = result.cache.listing(path, result.error);
        if (result.listing)
            result.files = result.listing->matching(WildcardPattern(pattern));
        const std::lock_guard lock(flight->mutex);
        if (flight->abandoned)
            mailbox->post(result);
        else
            flight->result = std::move(result);
        flight->landed.notify_all();
    });

    std::unique_lock lock(flight->mutex);
    if (flight->landed.wait_for(lock, patience, [&] { return flight->result.has_value(); })) {
        m_pending = false;
        return std::move(flight->result);
    }
    flight->abandoned = true;
    m_pending = true;
    m_pendingPath = path;
    m_pendingPattern = pattern;
    m_pendingGeneration = generation;
    return std::nullopt;
}

void DirectoryReader::deliver(const Result &result)
{
    if (result.generation != m_generation) {
        // Asked for again while it was on its way, perhaps with another pattern: it stands for
        // the newest request; anything else has been superseded and is never shown.
        if (!m_pending || result.generation != m_pendingGeneration)
            return;
        Result again = result;
        again.generation = m_generation;
        if (again.listing)
            again.files = again.listing->matching(WildcardPattern(m_pendingPattern));
        m_pending = false;
        emit landed(again);
        return;
    }
    m_pending = false;
    emit landed(result);
}

} // namespace ruv
