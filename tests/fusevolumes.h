// Real FUSE volumes of the tests' own (tests/fuse), mounted for a test: unmounted, and their
// server ended, when the object goes.
#pragma once

#include "testfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/statfs.h>

// A FUSE file system of the tests' own, mounted at path() while the object lives and served by
// a process of its own. isMounted() says whether it worked.
class FuseVolume
{
public:
    FuseVolume() = default;
    virtual ~FuseVolume()
    {
        if (m_mounted)
            QProcess::execute("umount", {"-l", QFile::decodeName(m_mountPoint)});
        m_server.terminate();
        if (!m_server.waitForFinished(2000)) {
            m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
    FuseVolume(const FuseVolume &) = delete;
    FuseVolume &operator=(const FuseVolume &) = delete;

    bool isMounted() const { return m_mounted; }
    const QByteArray &path() const { return m_mountPoint; }

protected:
    // A folder of the volume's own, for what the server needs beside the mount point.
    QByteArray folder() const { return QFile::encodeName(m_dir.path()); }
    // Starts `program` with `arguments` and the mount point, and waits for the mount.
    void mount(const QString &program, const QStringList &arguments)
    {
        if (!m_dir.isValid() || ::access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        m_mountPoint = folder() + "/volume";
        ::mkdir(m_mountPoint, 0755);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(program, arguments + QStringList {QFile::decodeName(m_mountPoint)});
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
    // Signals the server, once it has been started.
    void signalServer(int signal)
    {
        // Not only once Running: QProcess says so only when its event loop has seen the start,
        // and a test that waits without the event loop may signal before it has.
        if (m_server.state() != QProcess::NotRunning)
            ::kill(pid_t(m_server.processId()), signal);
    }

private:
    static constexpr long kFuseMagic = 0x65735546;
    QTemporaryDir m_dir;
    QByteArray m_mountPoint;
    QProcess m_server;
    bool m_mounted = false;
};

// tests/fuse/slowfs: a backing folder shown through a file system that takes a set time per
// operation and holds any operation on a name with "hang" in it until released.
class SlowVolume : public FuseVolume
{
public:
    // Mounts with `delayMs` per operation. `options` go to slowfs as well (-u 1: files are
    // uploaded when closed, as rclone does).
    explicit SlowVolume(int delayMs = 0, const QStringList &options = {})
        : m_backing(folder() + "/backing")
    {
        ::mkdir(m_backing, 0755);
        mount(QStringLiteral(RUV_SLOWFS),
            QStringList {"-d", QString::number(delayMs)} + options
                + QStringList {QFile::decodeName(m_backing)});
    }
    ~SlowVolume() override { release(); }

    // Where the files really are (to set them up unslowed).
    const QByteArray &backing() const { return m_backing; }
    // Holds again every later operation on a name with "hang" in it.
    void hold() { signalServer(SIGUSR2); }
    // Lets every held operation go on, and every later one pass.
    void release() { signalServer(SIGUSR1); }
    // Ends the server at once, as a network volume's connection is lost: the mount stays, and
    // every operation on it fails with ENOTCONN.
    void loseConnection() { signalServer(SIGKILL); }

private:
    QByteArray m_backing;
};

// tests/fuse/smallbufferfs: a folder of `count` empty files on a volume that refuses a directory
// read of more than `limitKiB`, as davfs2 does past its own buffer.
class SmallBufferVolume : public FuseVolume
{
public:
    SmallBufferVolume(int count, int limitKiB)
    {
        mount(QStringLiteral(RUV_SMALLBUFFERFS),
            {"-n", QString::number(count), "-l", QString::number(limitKiB)});
    }
};

// rclone mount of a folder that `rclone serve webdav` serves on localhost: a remote volume as
// rclone users have one, with its cache mode ("off", "writes", "full").
class RcloneVolume : public FuseVolume
{
public:
    explicit RcloneVolume(const QString &cacheMode)
        : m_served(folder() + "/served")
    {
        ::mkdir(m_served, 0755);
        if (QStandardPaths::findExecutable("rclone").isEmpty())
            return;
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start("rclone",
            {"serve", "webdav", "--config", "/dev/null", "--addr", "127.0.0.1:0",
                QFile::decodeName(m_served)});
        // It says where it listens once it does.
        QElapsedTimer clock;
        clock.start();
        QByteArray said;
        static const QRegularExpression address(QStringLiteral("(http://127\\.0\\.0\\.1:[0-9]+/)"));
        while (clock.elapsed() < 10000 && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(100);
            said += m_server.readAll();
            const QRegularExpressionMatch found = address.match(QString::fromUtf8(said));
            if (found.hasMatch()) {
                // A cache of its own: rclone's default one outlives the mount, and brings back
                // what an earlier run left in it.
                mount("rclone",
                    {"mount", "--config", "/dev/null", "--cache-dir",
                        QFile::decodeName(folder() + "/cache"), "--vfs-cache-mode", cacheMode,
                        "--dir-cache-time", "0s", "--webdav-url", found.captured(1), ":webdav:"});
                return;
            }
        }
    }
    ~RcloneVolume() override
    {
        m_server.terminate();
        m_server.waitForFinished(3000);
    }

private:
    QByteArray m_served;
    QProcess m_server; // ended before the mount's own server, which the base ends
};

// A Samba share on localhost (smbd on port 445), mounted through smbnetfs: a Windows share as
// a desktop without CIFS mounts reaches one. path() is the share itself.
class SmbnetfsVolume : public FuseVolume
{
public:
    SmbnetfsVolume()
        : m_share(folder() + "/share")
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable("smbd").isEmpty()
            || QStandardPaths::findExecutable("smbnetfs").isEmpty())
            return;
        const QByteArray state = folder() + "/state", home = folder() + "/home";
        for (const QByteArray &made : {m_share, state, home, home + "/.smb"})
            ::mkdir(made, 0700);
        m_config = folder() + "/smb.conf";
        const QString config = QFile::decodeName(m_config);
        QByteArray text = "[global]\nserver role = standalone server\nmap to guest = Bad User\n"
                          "guest account = root\ninterfaces = lo\nbind interfaces only = yes\n"
                          "disable netbios = yes\nsmb ports = 445\nserver min protocol = SMB2\n"
                          "lock directory = STATE\nstate directory = STATE\n"
                          "cache directory = STATE\npid directory = STATE\nprivate dir = STATE\n"
                          "ncalrpc dir = STATE/ncalrpc\nlog file = STATE/log\n"
                          "[share]\npath = SHARE\nread only = no\nguest ok = yes\n"
                          "force user = root\n";
        testfiles::write(m_config, text.replace("STATE", state).replace("SHARE", m_share));
        // The port is ours alone: another server there (one a package started) would be asked
        // in our server's place.
        const auto answers = [&] {
            QProcess ask;
            ask.setProcessChannelMode(QProcess::MergedChannels);
            ask.start("smbclient", {"-N", "-L", "//127.0.0.1", "-s", config});
            return ask.waitForFinished(5000) && ask.exitCode() == 0;
        };
        if (answers())
            return;
        // A daemon of its own session, whose helpers go with it: in the foreground, smbd ends
        // its process group as it ends, which would be this test's.
        m_pidFile = state + "/smbd.pid";
        if (QProcess::execute("smbd", {"-D", "-s", config}) != 0)
            return;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && !answers())
            QTest::qWait(100);
        testfiles::write(home + "/.smb/smb.conf", "[global]\nclient min protocol = SMB2\n");
        testfiles::write(home + "/.smb/smbnetfs.conf", "auth \"guest\" \"\"\n");
        ::chmod(home + "/.smb/smbnetfs.conf", 0600);
        qputenv("HOME", home);
        mount("smbnetfs", {"-f", "-o", "smb_query_browsers=false"});
        qputenv("HOME", m_savedHome);
    }
    ~SmbnetfsVolume() override
    {
        const pid_t server = pid_t(testfiles::read(m_pidFile).trimmed().toInt());
        if (server > 1)
            ::kill(-server, SIGTERM);
        // Its RPC helpers start sessions of their own; they name the share's configuration.
        if (!m_config.isEmpty())
            QProcess::execute("pkill", {"-f", "--", "configfile=" + QFile::decodeName(m_config)});
    }
    // The share as the volume shows it, and the folder it keeps its files in.
    QByteArray sharePath() const { return path() + "/127.0.0.1/share"; }
    const QByteArray &share() const { return m_share; }

private:
    QByteArray m_share;
    QByteArray m_savedHome = qgetenv("HOME");
    QByteArray m_pidFile;
    QByteArray m_config;
};

// One of the remote volumes above, by name: "smbnetfs", else rclone with that cache mode.
struct RemoteVolume
{
    explicit RemoteVolume(const QString &kind)
    {
        if (kind == "smbnetfs") {
            auto share = std::make_unique<SmbnetfsVolume>();
            shown = share->sharePath();
            mounted = std::move(share);
        } else {
            auto rclone = std::make_unique<RcloneVolume>(kind);
            shown = rclone->path();
            mounted = std::move(rclone);
        }
    }
    bool isMounted() const { return mounted->isMounted(); }

    std::unique_ptr<FuseVolume> mounted;
    QByteArray shown; // where the volume shows its files
};
