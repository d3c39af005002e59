#include "freespace.h"

#include "base/async.h"
#include "volumes.h"

#include <sys/statvfs.h>

#include <map>

namespace ruv {

QFuture<qint64> probeFreeSpace(const QByteArray &mountPoint)
{
    // A probe stuck in a volume that does not answer holds one thread, not one for each asking.
    static auto &probes = *new std::map<QByteArray, QFuture<qint64>>; // outlives stuck probes
    if (const auto running = probes.find(mountPoint);
        running != probes.end() && !running->second.isFinished())
        return running->second;
    QFuture<qint64> probe = runOnItsOwnThread([mountPoint] {
        struct statvfs st;
        return ::statvfs(mountPoint.constData(), &st) == 0 ? freeBytesOf(st) : qint64(-1);
    });
    probes[mountPoint] = probe;
    return probe;
}

} // namespace ruv
