// Tells when a volume is mounted or unmounted while the program runs (a USB stick, a share):
// the kernel marks /proc/self/mountinfo with POLLPRI on every change of the mount table.
#pragma once

#include "volumes.h"

#include <QObject>
#include <QTimer>

class QSocketNotifier;

namespace ruv {

class VolumeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit VolumeWatcher(QObject *parent = nullptr);
    ~VolumeWatcher() override;
    bool isWatching() const { return m_fd >= 0; }

signals:
    // The volumes mounted now, after a change.
    void changed(const std::vector<ruv::Volume> &volumes);

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_settle; // one look after a burst of changes, as a whole tree is mounted
};

} // namespace ruv
