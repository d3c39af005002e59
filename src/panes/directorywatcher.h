// Watches the directory a pane shows for what other programs do in it (inotify), so that the
// list follows the disk. A directory that cannot be watched (most network volumes) is simply
// not followed: Ctrl+R reads it again.
#pragma once

#include "base/filedescriptor.h"
#include "listing/directorycontents.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>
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
    // and the watch is told by `changed` too, when it changed the directory's stamp; a stamp
    // that cannot be trusted (`trusted` false: read in the clock tick of a change, which a later
    // change in that tick leaves equal) counts as changed, for one more read.
    void watch(const QByteArray &path, std::optional<DirectoryContents::Stamp> listed,
        bool trusted = true);
    // How long changes are gathered before `changed` tells of them.
    static constexpr int kGatherMs = 250;

signals:
    // Files were made, removed, renamed or written in the watched directory: at most once a
    // kGatherMs while changes go on.
    void changed();
    // The watch on `path` is set: what happens in it from now on is told.
    void watching(const QByteArray &path);

private:
    void setNextWatch();
    void readEvents();

    // Shared with the worker that sets a watch, so that the number it adds to is never closed,
    // nor reused by another watcher's descriptor, before it is done.
    std::shared_ptr<const FileDescriptor> m_inotify;
    int m_fd = -1; // m_inotify's
    QSocketNotifier *m_notifier = nullptr;
    int m_watch = -1;
    QByteArray m_wanted;
    std::optional<DirectoryContents::Stamp> m_listed; // of m_wanted
    bool m_listedTrusted = true;
    bool m_setting = false; // a watch is being set on the worker
    QTimer m_gather;
};

} // namespace ruv
