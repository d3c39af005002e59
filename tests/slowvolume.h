// A real FUSE volume (tests/fuse/slowfs) mounted for a test: a backing folder shown through a
// file system that takes a set time per operation and holds any operation on a name with "hang"
// in it until released. Unmounted, and its server ended, when the object goes.
#pragma once

#include "testfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/statfs.h>

class SlowVolume
{
public:
    // Mounts with `delayMs` per operation; isMounted() says whether it worked.
    // `options` go to slowfs as well (-u 1: files are uploaded when closed, as rclone does).
    explicit SlowVolume(int delayMs = 0, const QStringList &options = {})
    {
        if (!m_dir.isValid() || ::access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        m_backing = QFile::encodeName(m_dir.path()) + "/backing";
        m_mountPoint = QFile::encodeName(m_dir.path()) + "/volume";
        ::mkdir(m_backing, 0755);
        ::mkdir(m_mountPoint, 0755);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral(RUV_SLOWFS),
            QStringList {"-d", QString::number(delayMs)} + options
                + QStringList {QFile::decodeName(m_backing), QFile::decodeName(m_mountPoint)});
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && m_server.state() != QProcess::NotRunning) {
            struct statfs st;
            if (::statfs(m_mountPoint, &st) == 0 && st.f_type == kFuseMagic) {
                m_mounted = true;
                return;
            }
            QTest::qWait(20);
        }
    }
    ~SlowVolume()
    {
        release();
        if (m_mounted)
            QProcess::execute("umount", {"-l", QFile::decodeName(m_mountPoint)});
        m_server.terminate();
        if (!m_server.waitForFinished(2000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
    SlowVolume(const SlowVolume &) = delete;
    SlowVolume &operator=(const SlowVolume &) = delete;

    bool isMounted() const { return m_mounted; }
    // Where the volume shows its files, and where they really are (to set them up unslowed).
    const QByteArray &path() const { return m_mountPoint; }
    const QByteArray &backing() const { return m_backing; }
    // Holds again every later operation on a name with "hang" in it.
    void hold()
    {
        if (m_server.state() != QProcess::NotRunning)
            ::kill(pid_t(m_server.processId()), SIGUSR2);
    }
    // Lets every held operation go on, and every later one pass.
    void release()
    {
        // Not only once Running: QProcess says so only when its event loop has seen the start,
        // and a test that waits without the event loop may release before it has.
        if (m_server.state() != QProcess::NotRunning)
            ::kill(pid_t(m_server.processId()), SIGUSR1);
    }

private:
    static constexpr long kFuseMagic = 0x65735546;
    QTemporaryDir m_dir;
    QByteArray m_backing, m_mountPoint;
    QProcess m_server;
    bool m_mounted = false;
};
