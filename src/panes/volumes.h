// The drives of the drive lists: mounted volumes that hold real file systems.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace ruv {

struct Volume
{
    QByteArray mountPoint;
    QByteArray fileSystem;
    QByteArray device;
    QString label; // empty when the volume has none

    QString displayText() const;
};

// Parses /proc/self/mountinfo text. Pseudo file systems and system mounts are left out; where
// one mount hides another at the same place, the later one stays. "/" comes first, then the
// others in order of their mount points.
std::vector<Volume> parseMountInfo(QByteArrayView text);

// The volumes mounted now, labels included.
std::vector<Volume> mountedVolumes();

// The volume whose mount point is the longest prefix of `path`, or -1 when none is.
int volumeIndexFor(const std::vector<Volume> &volumes, const QByteArray &path);

} // namespace ruv
