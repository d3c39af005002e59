/*
 * Checks how mounted volumes are listed, watched, named, measured and recognised again. Two tests
 * go to the system, one mounting a tmpfs and the other a slow FUSE volume, and both are skipped
 * where that can't be done. The others hand made-up mount tables, volume records or statvfs
 * figures straight to the functions and need no device. Free space and mount changes arrive
 * through the event loop, so the two system tests wait with the QTRY macros, which keep that loop
 * running.
 */
#include "fusevolumes.h"

#include "base/async.h"
#include "fileops/volumeidentity.h"
#include "panes/freespace.h"
#include "panes/volumes.h"
#include "panes/volumewatcher.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

#include <sys/sysmacros.h>

class TestVolumes : public QObject
{
    Q_OBJECT
private slots:
    void keepsRealFileSystems();
    void picksLongestMountPoint_data();
    void picksLongestMountPoint();
    void watcherSeesAMountComeAndGo();
    void driveTexts_data();
    void driveTexts();
    void aNameTwoVolumesShareIsTheirMountPoint();
    void freeSpaceOnlyWhereTheVolumeSaysIt_data();
    void freeSpaceOnlyWhereTheVolumeSaysIt();
    void freeSpaceThatComesLateIsTold();
    void aListReadAgainKeepsTheFiguresItHasNotYet();
    void aVolumeIsKnownByWhatItSaysOfItself_data();
    void aVolumeIsKnownByWhatItSaysOfItself();
    void aServersVolumeIsKnownByItsSource();
};

// In the form of /proc/self/mountinfo: the third field is the device as major:minor, the fifth the
// mount point, and after the dash come file system and source. A space in a path is written as
// octal \040. The lines are not sorted by mount point, and /home is there twice.
static const char kMountInfo[] = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                                 "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
                                 "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
                                 "26 24 0:24 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
                                 "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                 "40 28 8:17 / /media/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
                                 "41 28 0:40 / /tmp rw - tmpfs tmpfs rw\n"
                                 "42 32 0:41 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
                                 "43 28 0:42 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                                 "44 28 8:18 / /home rw - ext4 /dev/sdc1 rw\n"
                                 "45 28 8:19 / /home rw - xfs /dev/sdd1 rw\n"
                                 "46 43 8:33 / /run/media/u/CAMERA rw - exfat /dev/sde1 rw\n"
                                 "47 28 0:50 / /mnt/share rw - nfs4 srv:/export rw\n"
                                 "48 28 0:51 / /mnt/office rw - cifs //srv/office rw\n"
                                 "49 28 0:52 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
                                 "50 28 0:53 / /home/u/cloud rw - fuse.rclone drive: rw\n"
                                 "51 28 0:54 / /proc/sys/fs/binfmt_misc rw - binfmt_misc x rw\n";

void TestVolumes::keepsRealFileSystems()
{
    const auto volumes = ruv::parseMountInfo(kMountInfo);
    QByteArrayList mountPoints;
    for (const auto &volume : volumes)
        mountPoints << volume.mountPoint;
    // Removable media under /run/media and network volumes are drives like any other.
    QCOMPARE(mountPoints,
        QByteArrayList({"/", "/home", "/home/u/cloud", "/home/u/remote", "/media/USB STICK",
            "/mnt/office", "/mnt/share", "/run/media/u/CAMERA", "/tmp"}));
    QCOMPARE(volumes[1].fileSystem, QByteArray("xfs")); // the later mount hides the earlier
}

void TestVolumes::picksLongestMountPoint_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("root") << QByteArray("/etc") << QByteArray("/");
    QTest::newRow("mount point itself") << QByteArray("/home") << QByteArray("/home");
    QTest::newRow("below a mount") << QByteArray("/home/u/docs") << QByteArray("/home");
    // "/homework" starts with the text "/home" but isn't below it. A match has to end at a slash
    // or at the end of the path.
    QTest::newRow("prefix by text only") << QByteArray("/homework") << QByteArray("/");
}

void TestVolumes::picksLongestMountPoint()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    const auto volumes = ruv::parseMountInfo(kMountInfo);
    const int index = ruv::volumeIndexFor(volumes, path);
    // Checked before the cast: a negative index turned into size_t would reach far past the end of
    // the list.
    QVERIFY(index >= 0);
    QCOMPARE(volumes[size_t(index)].mountPoint, expected);
}

void TestVolumes::watcherSeesAMountComeAndGo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The watcher exists before the mount, so the new volume can only become known through its
    // signal. Each signal carries the whole list, which replaces what was seen before.
    ruv::VolumeWatcher watcher;
    QVERIFY(watcher.isWatching());
    std::vector<ruv::Volume> seen;
    connect(&watcher, &ruv::VolumeWatcher::changed, this,
        [&](const std::vector<ruv::Volume> &volumes) { seen = volumes; });
    auto mounted = [&] {
        return std::any_of(seen.begin(), seen.end(), [&](const ruv::Volume &volume) {
            return volume.mountPoint == QFile::encodeName(dir.path());
        });
    };
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "ruv-test", dir.path()}) != 0)
        QSKIP("cannot mount here");
    // The QTRY and QVERIFY macros return from the test when they fail, and the mount must not
    // outlive it. As the guard was made after the temporary folder, it runs before that folder is
    // deleted. -l detaches the volume even if something still uses it.
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", dir.path()}); });
    QTRY_VERIFY(mounted());
    // How much room the new volume has follows, without the list waiting for it.
    qint64 measured = 0;
    ruv::deliver(ruv::probeFreeSpace(QFile::encodeName(dir.path())), this,
        [&](qint64 freeBytes) { measured = freeBytes; });
    // An empty tmpfs of 4 MiB has all of it free, 4194304 bytes. The figure is set by a callback,
    // which runs while the macro turns the event loop.
    QTRY_COMPARE(measured, 4 * 1024 * 1024);
    // From here on the unmount is part of the test and its exit code is checked. Left active, the
    // guard would try to unmount the same folder a second time.
    unmount.dismiss();
    QCOMPARE(QProcess::execute("umount", {dir.path()}), 0);
    QTRY_VERIFY(!mounted());
}

void TestVolumes::driveTexts_data()
{
    // What a 193-pixel drive box shows: what names the volume, then its free space.
    QTest::addColumn<QString>("label");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("expected");
    // Units are decimal: 4'321'000'000 bytes are 4.3 GB. 999 below is the last figure still
    // written in bytes by that count.
    QTest::newRow("label and free space")
        << "写真USB" << qint64(4'321'000'000) << "写真USB 空き 4.3 GB";
    QTest::newRow("free space unknown") << "写真USB" << qint64(-1) << "写真USB";
    QTest::newRow("no label: the mount point's last part")
        << "" << qint64(999) << "usb 空き 999 bytes";
    // 0 is a figure and is shown, unlike the -1 above it, which means that nothing is known and
    // leaves the text out.
    QTest::newRow("full") << "" << qint64(0) << "usb 空き 0 bytes";
}

void TestVolumes::driveTexts()
{
    QFETCH(QString, label);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, expected);
    // The fields are mount point, file system, source, label and free bytes. The root has no last
    // part to be named by, so it appears as "/".
    const std::vector<ruv::Volume> volumes = {{"/", "ext4", "/dev/vda", {}, 83'400'000'000},
        {"/media/root/usb", "exfat", "/dev/sdb1", label, freeBytes}};
    QCOMPARE(ruv::driveTexts(volumes), QStringList({"/ 空き 83.4 GB", expected}));
    // All of it in the tooltip.
    QCOMPARE(volumes[1].details(),
        "/media/root/usb" + (label.isEmpty() ? QString() : " [" + label + "]")
            + "\nexfat (/dev/sdb1)"
            + (freeBytes >= 0 ? "\n" + expected.mid(expected.indexOf("空き")) : QString()));
}

void TestVolumes::aNameTwoVolumesShareIsTheirMountPoint()
{
    // The first volume is called USB by its folder and the second by its label. The clash counts
    // wherever the name came from, and both fall back to the mount point, while "home" is unique
    // and stays short.
    const std::vector<ruv::Volume> volumes = {{"/media/a/USB", "vfat", {}, {}, -1},
        {"/media/b/usb2", "vfat", {}, "USB", -1}, {"/home", "ext4", {}, {}, -1}};
    QCOMPARE(ruv::driveTexts(volumes), QStringList({"/media/a/USB", "/media/b/usb2", "home"}));
}

void TestVolumes::freeSpaceOnlyWhereTheVolumeSaysIt_data()
{
    QTest::addColumn<qint64>("blocks");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("expected"); // -1: no figure
    const qint64 pebibyte = qint64(1) << 50;
    // The answer follows the 500 available blocks and not the 600 free ones: the difference is
    // what the file system reserves for root, and a user can't fill it.
    QTest::newRow("a disk") << qint64(1000) << qint64(600) << qint64(500) << qint64(500 * 4096);
    QTest::newRow("full") << qint64(1000) << qint64(0) << qint64(0) << qint64(0);
    // smbnetfs says nothing of its size: not "0 bytes free", which reads as full.
    QTest::newRow("a total of 0") << qint64(0) << qint64(0) << qint64(0) << qint64(-1);
    QTest::newRow("rclone's stand-in of 1 PiB")
        << pebibyte / 4096 << pebibyte / 4096 << pebibyte / 4096 << qint64(-1);
    // One block of 4096 bytes in use is enough for the figure to count: 2^50 - 4096 is reported,
    // where a wholly free 1 PiB gives -1.
    QTest::newRow("1 PiB with some of it used")
        << pebibyte / 4096 << pebibyte / 4096 - 1 << pebibyte / 4096 - 1 << pebibyte - 4096;
    // A FUSE volume may give any figures: past 64 bits, the most they can say.
    const qint64 most = std::numeric_limits<qint64>::max();
    // 2^63 - 1 blocks of 4096 bytes don't fit in 64 bits. The product has to stop at the largest
    // qint64 and not wrap around to a small or negative number.
    QTest::newRow("figures past 64 bits") << most << most << most << most;
}

void TestVolumes::freeSpaceOnlyWhereTheVolumeSaysIt()
{
    QFETCH(qint64, blocks);
    QFETCH(qint64, free);
    QFETCH(qint64, available);
    QFETCH(qint64, expected);
    struct statvfs st
    {
    };
    // The block counts are in units of f_frsize, so each row's figures are multiplied by 4096.
    st.f_frsize = 4096;
    st.f_blocks = fsblkcnt_t(blocks);
    st.f_bfree = fsblkcnt_t(free);
    st.f_bavail = fsblkcnt_t(available);
    QCOMPARE(ruv::freeBytesOf(st), expected);
}

void TestVolumes::freeSpaceThatComesLateIsTold()
{
    // statvfs over sshfs with some latency takes a while: the figure is told when it lands.
    // However often it is asked for meanwhile, one probe runs, and each asking hears it.
    SlowVolume volume(300);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    // The kernel keeps one entry a thread in this folder. QDir may count "." and ".." too, so only
    // the difference between two counts means anything.
    const auto threads = [] { return QDir("/proc/self/task").count(); };
    const qsizetype before = threads();
    std::vector<qint64> measured;
    for (int i = 0; i < 100; ++i) {
        ruv::deliver(ruv::probeFreeSpace(volume.path()), this,
            [&](qint64 freeBytes) { measured.push_back(freeBytes); });
    }
    // A hundred requests may add one thread at most, so those that come while a probe is running
    // have to share it.
    QVERIFY2(threads() <= before + 1, qPrintable(QString::number(threads() - before)));
    // Asking returned without waiting for the volume, and no callback ran inside it. The answers
    // come once the event loop turns below.
    QVERIFY(measured.empty());
    QTRY_COMPARE(measured.size(), size_t(100));
    QVERIFY(std::all_of(
        measured.begin(), measured.end(), [&](qint64 bytes) { return bytes == measured.front(); }));
    QVERIFY(measured.front() > 0);
}

void TestVolumes::aVolumeIsKnownByWhatItSaysOfItself_data()
{
    QTest::addColumn<QByteArray>("then");
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<bool>("same");
    // Each a file system, a source and a UUID, by "|".
    QTest::newRow("one stick in another port") << QByteArray("exfat|/dev/sdb1|1A2B-3C4D")
                                               << QByteArray("exfat|/dev/sdc1|1A2B-3C4D") << true;
    QTest::newRow("another stick in the same port")
        << QByteArray("exfat|/dev/sdb1|1A2B-3C4D") << QByteArray("exfat|/dev/sdb1|5E6F-7A8B")
        << false;
    QTest::newRow("a UUID read then, none now")
        << QByteArray("exfat|/dev/sdb1|1A2B-3C4D") << QByteArray("exfat|/dev/sdb1|") << false;
    QTest::newRow("another file system on the device")
        << QByteArray("ext4|/dev/sdb1|") << QByteArray("vfat|/dev/sdb1|") << false;
    QTest::newRow("the same server's folder")
        << QByteArray("fuse.sshfs|me@host:/srv|") << QByteArray("fuse.sshfs|me@host:/srv|") << true;
    QTest::newRow("another server at the same mount point")
        << QByteArray("fuse.sshfs|me@host:/srv|") << QByteArray("fuse.sshfs|me@other:/srv|")
        << false;
    // Nothing was known then, so nothing can contradict what is there now. It doesn't work the
    // other way: in the row where a UUID was read then and is missing now, the volume is not
    // accepted.
    QTest::newRow("not known then") << QByteArray("||") << QByteArray("ext4|/dev/sda1|") << true;
}

void TestVolumes::aVolumeIsKnownByWhatItSaysOfItself()
{
    QFETCH(QByteArray, then);
    QFETCH(QByteArray, now);
    QFETCH(bool, same);
    auto identity = [](const QByteArray &text) {
        // split() keeps empty parts, so even "||" gives the three that are read here. The mount
        // point is the same for both identities, so it can't be what tells them apart.
        const QList<QByteArray> parts = text.split('|');
        return ruv::VolumeIdentity {parts[0], parts[1], "/media/stick", parts[2]};
    };
    QCOMPARE(identity(then).isSameVolume(identity(now)), same);
}

void TestVolumes::aServersVolumeIsKnownByItsSource()
{
    // A server's volume has no device to ask: its identity is the mount table's.
    const QByteArray table = "24 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "40 24 0:52 / /mnt/a\\040b rw - fuse.sshfs me@host:/srv rw\n";
    // The device number picks the line: makedev(0, 52) is the "0:52" of the table. Major 0 is what
    // Linux gives file systems without a block device, so there is no UUID to find and it stays
    // empty.
    const ruv::VolumeIdentity remote = ruv::volumeIdentityIn(table, makedev(0, 52));
    QCOMPARE(remote.fileSystem, QByteArray("fuse.sshfs"));
    QCOMPARE(remote.source, QByteArray("me@host:/srv"));
    QCOMPARE(remote.mountPoint, QByteArray("/mnt/a b"));
    QCOMPARE(remote.uuid, QByteArray());
    // No line has 0:53. The result is an identity that says it isn't known, not the nearest line
    // or the root's.
    QVERIFY(!ruv::volumeIdentityIn(table, makedev(0, 53)).isKnown());
}

QTEST_GUILESS_MAIN(TestVolumes)
// A mount change reads the list again without waiting for free space: the drives keep the
// figures shown until their own land, and a new drive has none to keep.
void TestVolumes::aListReadAgainKeepsTheFiguresItHasNotYet()
{
    const std::vector<ruv::Volume> shown
        = {{"/", "ext4", {}, {}, 1000}, {"/media/usb", "exfat", {}, {}, 2000}};
    std::vector<ruv::Volume> fresh = {{"/", "ext4", {}, {}, -1},
        {"/media/usb", "exfat", {}, {}, 1500}, {"/media/new", "vfat", {}, {}, -1}};
    // Volumes are matched by mount point and only gaps are filled: "/" has -1 and takes over 1000,
    // /media/usb keeps its own newer 1500 over the 2000 shown, and /media/new finds no match and
    // stays at -1.
    ruv::keepKnownFreeSpace(fresh, shown);
    QCOMPARE(fresh[0].freeBytes, 1000);
    QCOMPARE(fresh[1].freeBytes, 1500);
    QCOMPARE(fresh[2].freeBytes, -1);
}

#include "tst_volumes.moc"
