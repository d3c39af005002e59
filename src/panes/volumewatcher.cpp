#include "volumewatcher.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace ruv {

VolumeWatcher::VolumeWatcher(QObject *parent)
    : QObject(parent)
    , m_fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    // Free space is not waited for: a volume that was just mounted, or a network one, may take
    // its time, and each figure reaches the window when it lands.
    connect(&m_settle, &QTimer::timeout, this, [this] { emit changed(mountedVolumes()); });
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, &m_settle, qOverload<>(&QTimer::start));
}

VolumeWatcher::~VolumeWatcher()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace ruv
