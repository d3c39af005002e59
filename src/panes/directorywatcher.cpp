#include "directorywatcher.h"

#include "base/async.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace ruv {

namespace {

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

DirectoryWatcher::DirectoryWatcher(QObject *parent)
    : QObject(parent)
    , m_inotify(std::make_shared<const FileDescriptor>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)))
    , m_fd(m_inotify->get())
{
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
    // The descriptor closes with the last worker that holds it.
    delete m_notifier;
}

void DirectoryWatcher::watch(
    const QByteArray &path, std::optional<DirectoryContents::Stamp> listed, bool trusted)
{
    if (path == m_wanted)
        return;
    m_wanted = path;
    m_listed = listed;
    m_listedTrusted = trusted;
    if (m_watch >= 0) {
        ::inotify_rm_watch(m_fd, m_watch);
        m_watch = -1;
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
    struct Set
    {
        int watch;
        DirectoryContents::Stamp stamp; // as the watch began
        int stampError;
    };
    deliver(runOnItsOwnThread([inotify = m_inotify, path = m_wanted] {
        Set set {::inotify_add_watch(inotify->get(), path.constData(), kEvents), {}, 0};
        set.stampError = DirectoryContents::stampOf(path, set.stamp);
        return set;
    }),
        this, [this, path = m_wanted](const Set &set) {
            m_setting = false;
            const int watch = set.watch;
            if (path == m_wanted) {
                m_watch = watch;
                // A change after the listing was read and before the watch began has no event:
                // the directory's stamp tells of it.
                if (watch >= 0 && m_listed && set.stampError == 0
                    && (set.stamp != *m_listed || !m_listedTrusted) && !m_gather.isActive())
                    m_gather.start();
                if (watch >= 0)
                    emit watching(path);
            } else {
                if (watch >= 0)
                    ::inotify_rm_watch(m_fd, watch);
                setNextWatch();
            }
        });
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
            // Events of a directory no longer watched may still come; so may an overflow. While
            // a watch is being set, its events may come before its number: they count.
            any = any || m_setting || (m_watch >= 0 && event->wd == m_watch)
                || (event->mask & IN_Q_OVERFLOW);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (any && !m_gather.isActive())
        m_gather.start();
}

} // namespace ruv
