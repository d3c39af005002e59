// Reads directories on worker threads, so that a slow or hung file system never holds up the
// event loop: the event loop never waits for a read; each lands by signal, unless a newer read
// has superseded it.
#pragma once

#include "base/async.h"
#include "listing/directorycontents.h"
#include "listing/fileorder.h"

#include <QObject>

#include <functional>
#include <memory>

namespace ruv {

class DirectoryReader : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        QByteArray path;
        std::shared_ptr<const DirectoryContents> listing; // null when it failed
        std::vector<DirectoryContents::Entry> files; // those the pattern matches, in order
        int error = 0; // errno of the failure
        DirectoryCache cache; // what to keep for the next read
        QString pattern; // what `files` match
        FileOrder order; // the order `files` are in
    };

    explicit DirectoryReader(QObject *parent = nullptr);

    // Starts reading `path`, reusing `cache` when the directory has not changed since it was
    // read, and picking the files that `pattern` matches in their order: the costly parts of a
    // refresh, all off the event loop. Supersedes every read before it; `landed` brings the
    // result. A directory whose read is still on its way is not read again (a volume that does
    // not answer would hold a thread for each): that read lands for this request, and when this
    // one forgot the listing, because the caller knows the directory changed, it is read again
    // once that read has landed. The files come in `order`, sorted on the worker too.
    void read(const QByteArray &path, const DirectoryCache &cache, const QString &pattern,
        FileOrder order = {});
    bool isReading() const { return m_reading.isWaiting(); }
    // Runs on the worker after each read of the directory that succeeds (not for a listing
    // reused unchanged), with the path and what it listed: for work that the listing shows to be
    // needed (left files of ended copies to remove).
    using ListedHook = std::function<void(const QByteArray &path, const DirectoryContents &)>;
    void setListedHook(ListedHook hook) { m_listedHook = std::move(hook); }

signals:
    // The result is the receiver's to take from: nobody else holds on to it.
    void landed(const std::shared_ptr<ruv::DirectoryReader::Result> &result);

private:
    void start(const QByteArray &path, const DirectoryCache &cache, const QString &pattern,
        FileOrder order);
    void land(const std::shared_ptr<Result> &result);

    WorkerThread m_worker;
    LatestJob m_reading;
    // The newest request for the directory on its way.
    QByteArray m_pendingPath;
    QString m_pendingPattern;
    FileOrder m_pendingOrder;
    bool m_readAgain = false;
    ListedHook m_listedHook;
};

} // namespace ruv
