#include "directoryreader.h"

#include "listing/wildcardpattern.h"

#include <optional>
#include <vector>

namespace ruv {

DirectoryReader::DirectoryReader(QObject *parent)
    : QObject(parent)
{
}

void DirectoryReader::read(
    const QByteArray &path, const DirectoryCache &cache, const QString &pattern, FileOrder order)
{
    if (isReading() && path == m_pendingPath) {
        m_pendingPattern = pattern;
        m_pendingOrder = order;
        m_readAgain = m_readAgain || !cache.holdsListing();
        return;
    }
    start(path, cache, pattern, order);
}

void DirectoryReader::start(
    const QByteArray &path, const DirectoryCache &cache, const QString &pattern, FileOrder order)
{
    m_pendingPath = path;
    m_pendingPattern = pattern;
    m_pendingOrder = order;
    m_readAgain = false;
    // A read stuck in a hung mount must not hold up the next: that one gets a thread of its own.
    // The result travels by pointer: a large directory's rows are not copied on the way.
    m_reading.deliver(
        runOn(m_worker,
            [path, cache, pattern, order, hook = m_listedHook] {
                auto result = std::make_shared<Result>(
                    Result {path, nullptr, {}, 0, cache, pattern, order});
                const DirectoryContents *before = result->cache.held();
                // By time or size, the facts are asked as the names are read.
                std::optional<FactsWhileReading> facts;
                if (order.needsFacts())
                    facts.emplace(path, order.key);
                result->listing = result->cache.listing(path, result->error,
                    facts ? facts->batchRead() : DirectoryContents::BatchRead());
                if (result->listing) {
                    result->files = result->listing->matching(WildcardPattern(pattern));
                    orderFiles(result->files, *result->listing, path, order,
                        facts ? facts->finish() : std::vector<FactsWhileReading::Fact>());
                    // Once a read, not at each keystroke over the same listing.
                    if (hook && result->listing.get() != before)
                        hook(path, *result->listing);
                }
                return result;
            }),
        this, [this](const std::shared_ptr<Result> &result) { land(result); });
}

void DirectoryReader::land(const std::shared_ptr<Result> &result)
{
    // Asked for again with another pattern or order while it was on its way: shown with the
    // newest, matched and sorted on the worker too, since that may take a while on a large one.
    if (result->listing
        && (result->pattern != m_pendingPattern || !(result->order == m_pendingOrder))) {
        m_reading.deliver(runOn(m_worker,
                              [result, pattern = m_pendingPattern, order = m_pendingOrder] {
                                  result->pattern = pattern;
                                  result->order = order;
                                  result->files
                                      = result->listing->matching(WildcardPattern(pattern));
                                  orderFiles(result->files, *result->listing, result->path, order);
                                  return result;
                              }),
            this, [this](const std::shared_ptr<Result> &again) { land(again); });
        return;
    }
    if (m_readAgain)
        start(result->path, DirectoryCache(), result->pattern, result->order);
    emit landed(result);
}

} // namespace ruv
