// What kind of volume holds an open directory, as far as it changes how files are best read and
// written there, and how its clock is to be read. Asked once (statfs), a round trip on a server's
// volume.
#pragma once

#include <optional>

namespace ruv {

struct VolumeKind
{
    long type = 0; // statfs's f_type
    bool onBlockDevice = false;

    // Every question to it is a round trip to a program or a server (FUSE without a block
    // device: sshfs, rclone; NFS; SMB), so that several asked at once overlap.
    bool isServed() const;
    // FUSE without a block device, where a flush of the whole volume stops at the program that
    // serves it.
    bool isFuseWithoutDevice() const;
    // Its clock keeps two seconds (FAT; exFAT through the kernel or FUSE, whose times a stick
    // may have been given elsewhere at that grain).
    bool keepsCoarseTimes() const;
    // Each of its folders may be blind to case or not (ext4 and f2fs, by a flag of the folder's).
    bool isCaseBlindByFolder() const;
};

// Nothing where the volume cannot be asked.
std::optional<VolumeKind> volumeKindOf(int directory);

} // namespace ruv
