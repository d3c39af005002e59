#include "directoryreader.h"

#include "listing/wildcardpattern.h"

namespace ruv {

DirectoryReader::DirectoryReader(QObject *parent)
    : QObject(parent)
{
}

void DirectoryReader::read(
    const QByteArray &path, const DirectoryCache &cache, const QString &pattern)
{
    if (isReading() && path == m_pendingPath) {
        m_pendingPattern = pattern;
        m_readAgain = m_readAgain || !cache.holdsListing();
        return;
    }
    start(path, cache, pattern);
}

void DirectoryReader::start(
    const QByteArray &path, const DirectoryCache &cache, const QString &pattern)
{
    m_pendingPath = path;
    m_pendingPattern = pattern;
    m_readAgain = false;
    // A read stuck in a hung mount must not hold up the next: that one gets a thread of its own.
    // The result travels by pointer: a large directory's rows are not copied on the way.
    m_reading.deliver(runOn(m_worker,
                          [path, cache, pattern, hook = m_listedHook] {
                              auto result = std::make_shared<Result>(
                                  Result {path, nullptr, {}, 0, cache, pattern});
                              const DirectoryContents *before = result->cache.held();
                              result->listing = result->cache.listing(path, result->error);
                              if (result->listing) {
                                  result->files
                                      = result->listing->matching(WildcardPattern(pattern));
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
    // Asked for again with another pattern while it was on its way: shown with the newest one,
    // matched on the worker too, since matching may sort a large listing.
    if (result->listing && result->pattern != m_pendingPattern) {
        m_reading.deliver(runOn(m_worker,
                              [result, pattern = m_pendingPattern] {
                                  result->pattern = pattern;
                                  result->files
                                      = result->listing->matching(WildcardPattern(pattern));
                                  return result;
                              }),
            this, [this](const std::shared_ptr<Result> &again) { land(again); });
        return;
    }
    if (m_readAgain)
        start(result->path, DirectoryCache(), result->pattern);
    emit landed(result);
}

} // namespace ruv
