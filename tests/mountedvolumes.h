// Real file systems for the tests: a small tmpfs, and on a loop device a USB stick's exFAT and
// a small ext4 with the limits of an old disk. Each is unmounted when the object goes.
#pragma once

#include "testfiles.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace testfiles {

// A tmpfs of `size` (as mount's size option takes it): a volume apart from the home one, and a
// full disk when it is small enough. Needs root.
class Tmpfs
{
public:
    explicit Tmpfs(const QByteArray &mountPoint, const QString &size = QStringLiteral("4m"))
        : m_mountPoint(mountPoint)
    {
        testfiles::makeDirectory(mountPoint);
        m_mounted = ::geteuid() == 0
            && QProcess::execute("mount",
                   {"-t", "tmpfs", "-o", "size=" + size, "ruv-test", QFile::decodeName(mountPoint)})
                == 0;
    }
    ~Tmpfs()
    {
        if (m_mounted)
            QProcess::execute("umount", {"-l", QFile::decodeName(m_mountPoint)});
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;
    bool isMounted() const { return m_mounted; }

private:
    QByteArray m_mountPoint;
    bool m_mounted = false;
};

class LoopVolume
{
public:
    // Makes a file system of `megabytes` in `image` with `make` (the image's path follows its
    // arguments) and mounts it at `mountPoint` (made here) with `mount` (the loop device and the
    // mount point follow). `skipReason()` is set when this machine cannot.
    LoopVolume(const QByteArray &image, const QByteArray &mountPoint, int megabytes,
        const QStringList &make, const QStringList &mount)
        : m_mountPoint(QFile::decodeName(mountPoint))
        , m_make(make)
        , m_mount(mount)
        , m_megabytes(megabytes)
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(make.first()).isEmpty()
            || QStandardPaths::findExecutable(mount.first()).isEmpty()) {
            m_skipReason = ("needs root, " + make.first() + " and " + mount.first()).toUtf8();
            return;
        }
        const QString file = QFile::decodeName(image);
        if (::mkdir(mountPoint.constData(), 0755) != 0
            || !run({"truncate", "-s", QStringLiteral("%1M").arg(megabytes), file})
            || !run(make + QStringList {file})
            || !run({"losetup", "-f", "--show", file}, &m_device)) {
            m_skipReason = "no loop device here";
            return;
        }
        if (!run(mount + QStringList {QString::fromLatin1(m_device), m_mountPoint})) {
            m_skipReason = ("cannot mount " + make.first() + "'s volume here").toUtf8();
            return;
        }
        m_mounted = true;
    }
    ~LoopVolume()
    {
        if (m_mounted)
            run({"umount", "-l", m_mountPoint});
        if (!m_device.isEmpty())
            run({"losetup", "-d", QString::fromLatin1(m_device)});
    }
    LoopVolume(const LoopVolume &) = delete;
    LoopVolume &operator=(const LoopVolume &) = delete;

    const char *skipReason() const
    {
        return m_skipReason.isEmpty() ? nullptr : m_skipReason.constData();
    }

    // Makes another volume as this one was made, in `image`, for swapTo.
    bool makeAnother(const QByteArray &image) const
    {
        const QString file = QFile::decodeName(image);
        return run({"truncate", "-s", QStringLiteral("%1M").arg(m_megabytes), file})
            && run(m_make + QStringList {file});
    }
    // Unplugs this volume and plugs `image` in its place: the same loop device, mounted at the
    // same point, as a second stick in the same port.
    bool swapTo(const QByteArray &image)
    {
        if (!m_mounted || !run({"umount", m_mountPoint}))
            return false;
        m_mounted = false;
        // The device goes free once the FUSE driver has let it go.
        bool attached = false;
        for (int tries = 0; tries < 100 && !attached; ++tries) {
            run({"losetup", "-d", QString::fromLatin1(m_device)});
            attached = run({"losetup", QString::fromLatin1(m_device), QFile::decodeName(image)});
            if (!attached)
                QTest::qWait(50);
        }
        m_mounted
            = attached && run(m_mount + QStringList {QString::fromLatin1(m_device), m_mountPoint});
        return m_mounted;
    }

private:
    static bool run(QStringList command, QByteArray *output = nullptr)
    {
        QProcess process;
        process.start(command.takeFirst(), command);
        const bool ok = process.waitForFinished(20000)
            && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (output)
            *output = process.readAllStandardOutput().trimmed();
        return ok;
    }

    QString m_mountPoint;
    QStringList m_make, m_mount;
    int m_megabytes;
    QByteArray m_device;
    QByteArray m_skipReason;
    bool m_mounted = false;
};

// A USB stick: exFAT through the FUSE driver. exFAT has no files without names, no extended
// attributes, no permission bits, and names of up to 255 UTF-16 units (765 bytes of Japanese in
// UTF-8).
class ExfatStick : public LoopVolume
{
public:
    ExfatStick(const QByteArray &image, const QByteArray &mountPoint, int megabytes = 32)
        : LoopVolume(image, mountPoint, megabytes, {"mkfs.exfat"}, {"mount.exfat-fuse"})
    {
    }
};

// An ext4 of 1 KiB blocks, as small disks are made: a file's extended attributes must fit in
// one such block, so a large one that a 4 KiB volume keeps is refused here (ENOSPC).
class SmallBlockExt4 : public LoopVolume
{
public:
    SmallBlockExt4(const QByteArray &image, const QByteArray &mountPoint)
        : LoopVolume(image, mountPoint, 16, {"mkfs.ext4", "-q", "-b", "1024"}, {"mount"})
    {
    }
};

} // namespace testfiles
