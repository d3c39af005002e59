#include "directorywatcher.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace ruv {

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// What the worker that sets a watch shares with the watcher, which may be gone when the worker
// is done: the worker hands its watch over only while the watcher is there.
struct DirectoryWatcher::Shared
{
    std::mutex mutex;
    DirectoryWatcher *watcher = nullptr;
};

DirectoryWatcher::DirectoryWatcher(QObject *parent)
    : QObject(parent)
    , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->watcher = this;
    m_gather.setSingleShot(true);
    m_gather.setInterval(kGatherMs);
    connect(&m_gather, &QTimer::timeout, this, &DirectoryWatcher::changed);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
    }
}

DirectoryWatcher::~DirectoryWatcher()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->watcher = nullptr;
    }
    delete m_notifier;
    // A worker still setting a watch holds the descriptor's number only to add to it, which
    // fails harmlessly once it is closed.
    if (m_fd >= 0)
        ::close(m_fd);
}

void DirectoryWatcher::watch(const QByteArray &path)
{
    if (path == m_wanted)
        return;
    m_wanted = path;
    if (m_watch >= 0) {
        ::inotify_rm_watch(m_fd, m_watch);
        m_watch = -1;
        m_watched.clear();
    }
    // One watch is set at a time: on a volume that does not answer, the next waits for it
    // rather than adding a thread.
    if (!m_setting)
        setNextWatch();
}

void DirectoryWatcher::setNextWatch()
{
    if (m_fd < 0 || m_wanted.isEmpty())
        return;
    m_setting = true;
    std::thread([shared = m_shared, fd = m_fd, path = m_wanted] {
        const int watch = ::inotify_add_watch(fd, path.constData(), kEvents);
        const std::lock_guard lock(shared->mutex);
        if (DirectoryWatcher *watcher = shared->watcher) {
            QMetaObject::invokeMethod(watcher, [watcher, path, watch] {
                watcher->m_setting = false;
                if (path == watcher->m_wanted) {
                    watcher->m_watch = watch;
                    watcher->m_watched = watch >= 0 ? path : QByteArray();
                } else {
                    if (watch >= 0)
                        ::inotify_rm_watch(watcher->m_fd, watch);
                    watcher->setNextWatch();
                }
            });
        }
    }).detach();
}

void DirectoryWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Events of a directory no longer watched may still come; so may an overflow.
            any = any || (m_watch >= 0 && event->wd == m_watch) || (event->mask & IN_Q_OVERFLOW);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (any && !m_gather.isActive())
        m_gather.start();
}

} // namespace ruv
