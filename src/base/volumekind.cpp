#include "volumekind.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <optional>
#include <utility>

namespace ruv {

namespace {

constexpr decltype(statfs::f_type) kFuse = 0x65735546, kSmb2 = 0xFE534D42, kCifs = 0xFF534D42,
                                   kExfat = 0x2011BAB0;

// The type of the volume of `directory`, and whether it lies on a block device; nothing when
// it cannot be asked.
std::optional<std::pair<decltype(statfs::f_type), bool>> volumeOf(int directory)
{
    struct statfs volume;
    struct stat st;
    if (::fstatfs(directory, &volume) != 0 || ::fstat(directory, &st) != 0)
        return std::nullopt;
    return std::pair {volume.f_type, ::major(st.st_dev) != 0};
}

} // namespace

bool isServedVolume(int directory)
{
    const auto volume = volumeOf(directory);
    // A FUSE volume on a block device (exfat-fuse, ntfs-3g: a stick) is no server's.
    if (!volume || volume->second)
        return false;
    const auto type = volume->first;
    return type == kFuse || type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == kSmb2
        || type == kCifs;
}

bool isFuseWithoutDevice(int directory)
{
    const auto volume = volumeOf(directory);
    return volume && !volume->second && volume->first == kFuse;
}

bool keepsCoarseTimes(int directory)
{
    const auto volume = volumeOf(directory);
    if (!volume)
        return false;
    const auto type = volume->first;
    // FUSE on a block device is a stick's exFAT or NTFS here; two seconds is no harm on NTFS.
    return type == MSDOS_SUPER_MAGIC || type == kExfat || (type == kFuse && volume->second);
}

} // namespace ruv
