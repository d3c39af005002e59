#include "volumekind.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace ruv {

namespace {

constexpr long kFuse = 0x65735546, kSmb2 = 0xFE534D42, kCifs = 0xFF534D42, kExfat = 0x2011BAB0;

} // namespace

bool VolumeKind::isServed() const
{
    // A FUSE volume on a block device (exfat-fuse, ntfs-3g: a stick) is no server's.
    return !onBlockDevice
        && (type == kFuse || type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == kSmb2
            || type == kCifs);
}

bool VolumeKind::isFuseWithoutDevice() const
{
    return !onBlockDevice && type == kFuse;
}

bool VolumeKind::keepsCoarseTimes() const
{
    // FUSE on a block device is a stick's exFAT or NTFS here; two seconds is no harm on NTFS.
    return type == MSDOS_SUPER_MAGIC || type == kExfat || (type == kFuse && onBlockDevice);
}

bool VolumeKind::isCaseBlindByFolder() const
{
    return type == EXT4_SUPER_MAGIC || type == F2FS_SUPER_MAGIC;
}

std::optional<VolumeKind> volumeKindOf(int directory)
{
    struct statfs volume;
    struct stat st;
    if (::fstatfs(directory, &volume) != 0 || ::fstat(directory, &st) != 0)
        return std::nullopt;
    return VolumeKind {long(volume.f_type), ::major(st.st_dev) != 0};
}

} // namespace ruv
