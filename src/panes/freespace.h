// Measures a volume's free space on a worker: statvfs over a network volume can take long, and
// over one that does not answer never returns.
#pragma once

#include <QByteArray>
#include <QFuture>

namespace ruv {

// The free space of the volume at `mountPoint` (-1 where it gives none), as it lands. At most one
// probe of a volume runs at a time, however often it is asked: a volume whose probe is on its
// way gives that probe's figure. For the event loop's thread.
QFuture<qint64> probeFreeSpace(const QByteArray &mountPoint);

} // namespace ruv
