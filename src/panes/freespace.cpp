#include "freespace.h"

#include "volumes.h"

#include <sys/statvfs.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace ruv {

namespace {

// The probes of the whole process, so that no volume is probed twice at a time, whoever asks:
// a probe stuck in a volume that does not answer holds one thread, not one for each asking.
// Never destroyed, since such a probe may outlive everything else.
struct Probes
{
    std::mutex mutex;
    std::condition_variable landed;
    std::set<FreeSpaceProbe *> listeners;
    std::set<QByteArray> running;
    std::map<QByteArray, qint64> figures; // of the probes that ended since they were asked for

    static Probes &instance()
    {
        static Probes *probes = new Probes;
        return *probes;
    }
};

void tell(FreeSpaceProbe *listener, const QByteArray &mountPoint, qint64 bytes)
{
    QMetaObject::invokeMethod(
        listener, [listener, mountPoint, bytes] { emit listener->measured(mountPoint, bytes); },
        Qt::QueuedConnection);
}

} // namespace

FreeSpaceProbe::FreeSpaceProbe(QObject *parent)
    : QObject(parent)
{
    Probes &probes = Probes::instance();
    const std::lock_guard lock(probes.mutex);
    probes.listeners.insert(this);
}

FreeSpaceProbe::~FreeSpaceProbe()
{
    Probes &probes = Probes::instance();
    const std::lock_guard lock(probes.mutex);
    probes.listeners.erase(this);
}

std::map<QByteArray, qint64> measureFreeSpace(
    const std::vector<QByteArray> &mountPoints, std::chrono::milliseconds patience)
{
    Probes &probes = Probes::instance();
    std::unique_lock lock(probes.mutex);
    for (const QByteArray &mountPoint : mountPoints) {
        if (!probes.running.insert(mountPoint).second)
            continue; // one is on its way already
        probes.figures.erase(mountPoint);
        std::thread([&probes, mountPoint] {
            struct statvfs st;
            const qint64 bytes = ::statvfs(mountPoint.constData(), &st) == 0 ? freeBytesOf(st) : -1;
            const std::lock_guard lock(probes.mutex);
            probes.running.erase(mountPoint);
            probes.figures[mountPoint] = bytes;
            probes.landed.notify_all();
            for (FreeSpaceProbe *listener : probes.listeners)
                tell(listener, mountPoint, bytes);
        }).detach();
    }
    probes.landed.wait_for(lock, patience, [&] {
        return std::none_of(mountPoints.begin(), mountPoints.end(),
            [&](const QByteArray &mountPoint) { return probes.running.count(mountPoint) > 0; });
    });
    std::map<QByteArray, qint64> figures;
    for (const QByteArray &mountPoint : mountPoints) {
        if (const auto found = probes.figures.find(mountPoint); found != probes.figures.end())
            figures[mountPoint] = found->second;
    }
    return figures;
}

} // namespace ruv
