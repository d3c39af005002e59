/*
 * Turns the kernel's mount table into the list of volumes offered to the user, and words that list
 * for display. Parsing drops kernel and system mounts and leaves a list sorted by mount point; the
 * step above it makes sure "/" is there and looks up labels. Free space stays at -1 through both
 * steps, and is carried over from an earlier list or worked out from a statvfs answer separately.
 * The remaining functions only read a finished list, to build its texts or to find the volume a
 * path lies on.
 */
#include "volumes.h"

#include "base/blockbytes.h"

#include "base/filename.h"
#include "base/mounttable.h"
#include "base/nativepath.h"
#include "base/readablesize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <map>

namespace ruv {

namespace {

// Compared as whole names, so a type that merely starts like one of these is kept. tmpfs is not
// listed: such a mount is dropped only when it lies in a system tree.
constexpr std::array kPseudoFileSystems = {
    "autofs",
    "binfmt_misc",
    "bpf",
    "cgroup",
    "cgroup2",
    "configfs",
    "debugfs",
    "devpts",
    "devtmpfs",
    "efivarfs",
    "fusectl",
    "hugetlbfs",
    "mqueue",
    "nsfs",
    "proc",
    "pstore",
    "rpc_pipefs",
    "securityfs",
    "selinuxfs",
    "sysfs",
    "tracefs",
};

constexpr std::array kSystemTrees = {"/proc", "/sys", "/dev", "/run"};
// Where desktops mount removable media, inside a system tree.
constexpr const char *kRemovableMedia = "/run/media";

bool isPseudo(const QByteArray &fileSystem)
{
    return std::any_of(kPseudoFileSystems.begin(), kPseudoFileSystems.end(),
        [&](const char *name) { return fileSystem == name; });
}

// "/run/media/ann/usb" is let through by the first test, while "/run/media" itself falls to the
// second and counts as part of "/run".
bool isSystemTree(const QByteArray &mountPoint)
{
    if (isSameOrBelow(mountPoint, kRemovableMedia) && mountPoint != kRemovableMedia)
        return false;
    return std::any_of(kSystemTrees.begin(), kSystemTrees.end(),
        [&](const char *tree) { return isSameOrBelow(mountPoint, tree); });
}

} // namespace

QString Volume::shortName() const
{
    if (!label.isEmpty())
        return label;
    // "/" has no last component, so the whole mount point stands in for it.
    const std::string_view last = lastComponent(mountPoint);
    return last.empty() ? displayName(view(mountPoint)) : displayName(last);
}

QString Volume::details() const
{
    QString text = displayName(view(mountPoint));
    if (!label.isEmpty())
        text += QStringLiteral(" [%1]").arg(label);
    text += QStringLiteral("\n%1 (%2)")
                .arg(QString::fromUtf8(fileSystem),
                    device.isEmpty() ? QStringLiteral("-") : displayName(view(device)));
    // 0 is a real figure, a full volume, and is shown; only the unknown -1 leaves the line out.
    if (freeBytes >= 0)
        text += QStringLiteral("\n空き %1").arg(readableSize(freeBytes));
    return text;
}

QStringList driveTexts(const std::vector<Volume> &volumes)
{
    QStringList texts;
    for (const Volume &volume : volumes) {
        const QString name = volume.shortName();
        // The count includes the volume itself, so a name is shared from 2 on.
        const bool shared = std::count_if(volumes.begin(), volumes.end(), [&](const Volume &other) {
            return other.shortName() == name;
        }) > 1;
        QString text = shared ? displayName(view(volume.mountPoint)) : name;
        if (volume.freeBytes >= 0)
            text += QStringLiteral(" 空き %1").arg(readableSize(volume.freeBytes));
        texts << text;
    }
    return texts;
}

std::vector<Volume> parseMountInfo(QByteArrayView text)
{
    std::vector<Volume> volumes;
    for (MountLine &line : parseMountLines(text)) {
        Volume volume;
        volume.mountPoint = std::move(line.mountPoint);
        volume.fileSystem = std::move(line.fileSystem);
        volume.device = std::move(line.source);
        if (isPseudo(volume.fileSystem) || isSystemTree(volume.mountPoint))
            continue;
        // Erasing before adding keeps mount points unique, and the lookups by mount point further
        // down count on that.
        std::erase_if(volumes, [&](const Volume &v) { return v.mountPoint == volume.mountPoint; });
        volumes.push_back(std::move(volume));
    }
    std::sort(volumes.begin(), volumes.end(), [](const Volume &a, const Volume &b) {
        return a.mountPoint < b.mountPoint; // "/" sorts first
    });
    return volumes;
}

std::vector<Volume> mountedVolumes()
{
    std::vector<Volume> volumes = parseMountInfo(readMountTable());
    // Looking at the front is enough because the list is sorted. The entry added here has no
    // device or type, and its free space keeps the default -1.
    if (volumes.empty() || volumes.front().mountPoint != "/")
        volumes.insert(volumes.begin(), Volume {"/", {}, {}, {}});

    // Labels come from udev's links, named by the label with "\x20"-style escapes.
    std::map<QString, QString> labelOfDevice;
    const QDir byLabel(QStringLiteral("/dev/disk/by-label"));
    // The links lead to device nodes, which QDir lists only with the System filter.
    for (const QFileInfo &link : byLabel.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        QString label = link.fileName();
        label.replace(QStringLiteral("\\x20"), QStringLiteral(" "));
        // A dangling link resolves to an empty path. Kept as a key, it would give its label to
        // every device that fails to resolve below.
        if (const QString device = link.canonicalFilePath(); !device.isEmpty())
            labelOfDevice[device] = label;
    }
    for (Volume &volume : volumes) {
        // Only a device node has a label. Other sources ("tmpfs", "host:/export") are no paths:
        // resolved, they would be looked up in the working directory, which may be on a volume
        // that does not answer. /dev is the kernel's own and always answers.
        if (!volume.device.startsWith("/dev/"))
            continue;
        // Both sides are resolved, so a device mounted as "/dev/mapper/data" and a label link can
        // meet at the same "/dev/dm-0".
        const auto found
            = labelOfDevice.find(QFileInfo(QFile::decodeName(volume.device)).canonicalFilePath());
        if (found != labelOfDevice.end())
            volume.label = found->second;
    }
    return volumes;
}

void keepKnownFreeSpace(std::vector<Volume> &fresh, const std::vector<Volume> &shown)
{
    for (Volume &volume : fresh) {
        if (volume.freeBytes >= 0)
            continue;
        const auto known = std::find_if(shown.begin(), shown.end(),
            [&](const Volume &old) { return old.mountPoint == volume.mountPoint; });
        if (known != shown.end())
            volume.freeBytes = known->freeBytes;
    }
}

qint64 freeBytesOf(const struct statvfs &st)
{
    const qint64 total = bytesOfBlocks(st.f_blocks, st.f_frsize);
    // f_bavail leaves out the blocks reserved for root, which f_bfree counts.
    const qint64 free = bytesOfBlocks(st.f_bavail, st.f_frsize);
    constexpr qint64 kRcloneStandIn = qint64(1) << 50;
    // Both figures must match: a real volume of exactly 1 PiB with anything stored on it has less
    // free than its total, and is still reported.
    if (total <= 0 || (total == kRcloneStandIn && bytesOfBlocks(st.f_bfree, st.f_frsize) == total))
        return -1;
    return free;
}

int volumeIndexFor(const std::vector<Volume> &volumes, const QByteArray &path)
{
    // For "/home/ann/x" with "/" and "/home" mounted, "/" is taken first, then "/home" replaces
    // it, being longer (5 bytes against 1).
    int best = -1;
    for (int i = 0; i < int(volumes.size()); ++i) {
        if (isSameOrBelow(path, volumes[size_t(i)].mountPoint)
            && (best < 0
                || volumes[size_t(i)].mountPoint.size() > volumes[size_t(best)].mountPoint.size()))
            best = i;
    }
    return best;
}

} // namespace ruv
