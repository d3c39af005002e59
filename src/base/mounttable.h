// The kernel's table of what is mounted where (/proc/self/mountinfo), line by line.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace ruv {

struct MountLine
{
    dev_t device = 0; // of the files it shows, as stat gives it
    QByteArray mountPoint;
    QByteArray fileSystem; // "ext4", "fuseblk", "fuse.sshfs"
    QByteArray source; // "/dev/sdb1", "me@host:/srv", "tmpfs"
};

// Each well-formed line of mountinfo text, in its order, with its escapes undone.
std::vector<MountLine> parseMountLines(QByteArrayView text);

// The text of /proc/self/mountinfo, read whole (a file of /proc says it has no size); empty
// when it cannot be read.
QByteArray readMountTable();

// The last line of `lines` for `device` (the one mounted over the others at that place).
std::optional<MountLine> mountLineOf(const std::vector<MountLine> &lines, dev_t device);

} // namespace ruv
