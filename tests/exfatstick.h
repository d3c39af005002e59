// A real USB stick's file system for the tests: an exFAT image on a loop device, mounted
// through the FUSE driver. exFAT has no files without names, no extended attributes, no
// permission bits, and names of up to 255 UTF-16 units (765 bytes of Japanese in UTF-8).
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

class ExfatStick
{
public:
    // Mounts a fresh stick of `megabytes` at `mountPoint` (made here) with `image` as its
    // backing file. `skipReason()` is set when this machine cannot.
    ExfatStick(const QByteArray &image, const QByteArray &mountPoint, int megabytes = 32)
        : m_mountPoint(QFile::decodeName(mountPoint))
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("mkfs.exfat").isEmpty()
            || QStandardPaths::findExecutable("mount.exfat-fuse").isEmpty()) {
            m_skipReason = "needs root, exfatprogs and exfat-fuse";
            return;
        }
        const QString file = QFile::decodeName(image);
        if (::mkdir(mountPoint.constData(), 0755) != 0
            || !run("truncate", {"-s", QStringLiteral("%1M").arg(megabytes), file})
            || !run("mkfs.exfat", {file}) || !run("losetup", {"-f", "--show", file}, &m_device)) {
            m_skipReason = "no loop device here";
            return;
        }
        if (!run("mount.exfat-fuse", {QString::fromLatin1(m_device), m_mountPoint})) {
            m_skipReason = "FUSE cannot mount here";
            return;
        }
        m_mounted = true;
    }
    ~ExfatStick()
    {
        if (m_mounted)
            run("umount", {"-l", m_mountPoint});
        if (!m_device.isEmpty())
            run("losetup", {"-d", QString::fromLatin1(m_device)});
    }
    ExfatStick(const ExfatStick &) = delete;
    ExfatStick &operator=(const ExfatStick &) = delete;

    const char *skipReason() const { return m_skipReason; }

private:
    static bool run(
        const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        const bool ok = process.waitForFinished(20000)
            && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (output)
            *output = process.readAllStandardOutput().trimmed();
        return ok;
    }

    QString m_mountPoint;
    QByteArray m_device;
    const char *m_skipReason = nullptr;
    bool m_mounted = false;
};

} // namespace testfiles
