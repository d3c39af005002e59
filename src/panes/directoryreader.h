// Reads directories on worker threads, so that a slow or hung file system never holds up the
// event loop: a read that lands within a short wait is handed back at once, as if it had been
// read in place; a later one arrives by signal, unless a newer read has superseded it.
#pragma once

#include "base/backgroundjob.h"
#include "directorylisting.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace ruv {

class DirectoryReader : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        quint64 generation = 0;
        QByteArray path;
        std::shared_ptr<const DirectoryListing> listing; // null when it failed
        std::vector<DirectoryListing::Entry> files; // those the pattern matches, in order
        int error = 0; // errno of the failure
        DirectoryCache cache; // what to keep for the next read
    };

    explicit DirectoryReader(QObject *parent = nullptr);
    ~DirectoryReader() override;

    // Starts reading `path`, reusing `cache` when the directory has not changed since it was
    // read, and picking the files that `pattern` matches in their order: the costly parts of a
    // refresh, all off the event loop. Supersedes every read before it. Returns the result if
    // it lands within `patience`; otherwise nothing, and `landed` brings it later. A directory
    // whose read is still on its way is not read again: that read lands for this request.
    std::optional<Result> read(const QByteArray &path, const DirectoryCache &cache,
        const QString &pattern, std::chrono::milliseconds patience);
    bool isReading() const { return m_pending; }

signals:
    void landed(const ruv::DirectoryReader::Result &result);

private:
    struct Mailbox;
    void deliver(const Result &result);

    std::shared_ptr<Mailbox> m_mailbox;
    WorkerThread m_worker;
    quint64 m_generation = 0;
    bool m_pending = false;
    // The read on its way, and the pattern of the newest request for its directory.
    QByteArray m_pendingPath;
    QString m_pendingPattern;
    quint64 m_pendingGeneration = 0;
};

} // namespace ruv
