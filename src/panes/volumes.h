// The drives of the drive lists: mounted volumes that hold real file systems.
#pragma once

#include <sys/statvfs.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

namespace ruv {

struct Volume
{
    QByteArray mountPoint;
    QByteArray fileSystem;
    QByteArray device;
    QString label; // empty when the volume has none
    qint64 freeBytes = -1; // what an ordinary user may still write; -1 when not known

    // What names the volume in a drive box of 193 pixels: its label, else the last part of its
    // mount point ("写真USB", "usb", "/").
    QString shortName() const;
    // All of it, for a tooltip: the mount point and label, the file system and device, the free
    // space.
    QString details() const;
};

// The drive list's texts: each volume's short name and free space ("写真USB 空き 4.3 GB"), or
// its whole mount point where another volume has the same short name.
QStringList driveTexts(const std::vector<Volume> &volumes);

// Parses /proc/self/mountinfo text. Pseudo file systems and system mounts are left out; where
// one mount hides another at the same place, the later one stays. "/" comes first, then the
// others in order of their mount points.
std::vector<Volume> parseMountInfo(QByteArrayView text);

// The volumes mounted now, labels included. Their free space is not known yet (see
// probeFreeSpace).
std::vector<Volume> mountedVolumes();

// Gives each volume of `fresh` whose free space is not known yet the figure `shown` has for the
// same mount point: a list read again shows no gap until the new figure lands.
void keepKnownFreeSpace(std::vector<Volume> &fresh, const std::vector<Volume> &shown);

// What an ordinary user may still write on a volume that says `st` of itself, or -1 where it
// says nothing true: a total of 0 (smbnetfs), or rclone's stand-in of 1 PiB total and free.
qint64 freeBytesOf(const struct statvfs &st);

// The volume whose mount point is the longest prefix of `path`, or -1 when none is.
int volumeIndexFor(const std::vector<Volume> &volumes, const QByteArray &path);

} // namespace ruv
