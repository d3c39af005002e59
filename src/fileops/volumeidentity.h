// Which volume a folder is on, by what the volume says of itself rather than by the numbers the
// kernel hands out as it mounts: a stick unplugged and another plugged into the same port gets
// the same device node, the same mount point and often the same device number, and on exfat-fuse
// the same inode for its top folder.
#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace ruv {

struct VolumeIdentity
{
    QByteArray fileSystem; // as the mount table names it: "ext4", "fuseblk", "fuse.sshfs"
    QByteArray source; // the device or the server's folder: "/dev/sdb1", "me@host:/srv"
    QByteArray mountPoint;
    // The file system's own UUID or serial ("1A2B-3C4D" on exFAT and FAT), where it has one.
    QByteArray uuid;

    bool isKnown() const { return !fileSystem.isEmpty(); }
    // Whether `now` is the volume this one was: by the UUID where both have one (a stick
    // plugged into another port keeps it), else by the file system and its source. An unknown
    // identity, recorded where the mount table did not tell, is taken as any.
    bool isSameVolume(const VolumeIdentity &now) const;
};

// The identity of the volume that holds the open `directory`. It reads the mount table and, for
// a device, the device's UUID (udev's links, else its superblock where it may be read); it may
// wait on the device, so it is asked off the event loop.
VolumeIdentity volumeIdentityOf(int directory);

// The same for the mount table line of device `device`, from `mountInfo` (the text of
// /proc/self/mountinfo); the UUID is asked of the device as above.
VolumeIdentity volumeIdentityIn(const QByteArray &mountInfo, dev_t device);

} // namespace ruv
