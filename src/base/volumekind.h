// What kind of volume holds an open directory, as far as it changes how files are best read and
// written there, and how its clock is to be read.
#pragma once

namespace ruv {

// Whether every question to the volume is a round trip to a program or a server (FUSE without a
// block device: sshfs, rclone; NFS; SMB), so that several asked at once overlap.
bool isServedVolume(int directory);
// Whether it is FUSE without a block device, where a flush of the whole volume stops at the
// program that serves it.
bool isFuseWithoutDevice(int directory);
// Whether its clock keeps two seconds (FAT; exFAT through the kernel or FUSE, whose times a
// stick may have been given elsewhere at that grain).
bool keepsCoarseTimes(int directory);

} // namespace ruv
