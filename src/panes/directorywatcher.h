// Watches the directory a pane shows for what other programs do in it (inotify), so that the
// list follows the disk. A directory that cannot be watched (most network volumes) is simply
// not followed: Ctrl+R reads it again.
#pragma once

#include "listing/directorycontents.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <optional>

class QSocketNotifier;

namespace ruv {

class DirectoryWatcher : public QObject
{
    Q_OBJECT
public:
    explicit DirectoryWatcher(QObject *parent = nullptr);
    ~DirectoryWatcher() override;

    // Watches `path` from now on, in place of what was watched before. The watch is set on a
    // worker, as setting it looks the path up, which a volume that does not answer holds. A
    // change between `listed` (the stamp of the listing shown, read before the watch was set)
    // and the watch is told by `changed` too, when it changed the directory's stamp.
    void watch(const QByteArray &path, std::optional<DirectoryContents::Stamp> listed);
    // The directory being watched now (empty until its watch is set, or where none can be).
    const QByteArray &watched() const { return m_watched; }

    // How long changes are gathered before `changed` tells of them.
    static constexpr int kGatherMs = 250;

signals:
    // Files were made, removed, renamed or written in the watched directory: at most once a
    // kGatherMs while changes go on.
    void changed();

private:
    void setNextWatch();
    void readEvents();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    int m_watch = -1;
    QByteArray m_watched, m_wanted;
    std::optional<DirectoryContents::Stamp> m_listed; // of m_wanted
    bool m_setting = false; // a watch is being set on the worker
    QTimer m_gather;
};

} // namespace ruv
