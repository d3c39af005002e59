#include "volumeidentity.h"

#include "base/mounttable.h"

#include <QDir>
#include <QFileInfo>

#include <blkid/blkid.h>

#include <sys/stat.h>

namespace ruv {

namespace {

// The UUID of the block device `device` ("/dev/sdb1"): udev's link for it, which any user may
// read, else the device's own superblock, which needs the right to read the device.
QByteArray uuidOfDevice(const QByteArray &device)
{
    const QString node = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    if (node.isEmpty())
        return {};
    const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
    for (const QFileInfo &link : byUuid.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == node)
            return QFile::encodeName(link.fileName());
    }
    QByteArray uuid;
    if (blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(node).constData())) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
        const char *value = nullptr;
        size_t length = 0;
        if (blkid_do_safeprobe(probe) == 0
            && blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value)
            uuid = QByteArray(value); // length counts the closing zero
        blkid_free_probe(probe);
    }
    return uuid;
}

} // namespace

bool VolumeIdentity::isSameVolume(const VolumeIdentity &now) const
{
    if (!isKnown())
        return true;
    if (fileSystem != now.fileSystem)
        return false;
    if (!uuid.isEmpty() || !now.uuid.isEmpty())
        return uuid == now.uuid;
    return source == now.source;
}

VolumeIdentity volumeIdentityIn(const QByteArray &mountInfo, dev_t device)
{
    const std::optional<MountLine> line = mountLineOf(parseMountLines(mountInfo), device);
    if (!line)
        return {};
    VolumeIdentity identity {line->fileSystem, line->source, line->mountPoint, {}};
    // Only a device node has a UUID. Other sources ("tmpfs", "host:/export") are no paths.
    if (identity.source.startsWith("/dev/"))
        identity.uuid = uuidOfDevice(identity.source);
    return identity;
}

VolumeIdentity volumeIdentityOf(int directory)
{
    struct stat st;
    if (::fstat(directory, &st) != 0)
        return {};
    return volumeIdentityIn(readMountTable(), st.st_dev);
}

} // namespace ruv
