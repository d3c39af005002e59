// Faults x operations: each row makes one operation fail the way a real system fails, and checks
// the message, every byte on disk, and that no temporary file is left behind.
#include "testfiles.h"

#include "fileops/filecopy.h"
#include "panes/directorylist.h"
#include "panes/pathbox.h"
#include "shell/mainwindow.h"

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <sys/resource.h>

using namespace ruv;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

Snapshot snapshot(const QByteArray &directory)
{
    Snapshot files;
    for (const QByteArray &name : testfiles::namesIn(directory))
        files[name] = testfiles::read(directory + "/" + name);
    return files;
}

// Faults of the system calls behind the copy.
int g_shortWrites = 0;
ssize_t failWrite(int, const void *, size_t)
{
    errno = EIO;
    return -1;
}
ssize_t writeNothing(int, const void *, size_t)
{
    return 0;
}
ssize_t writeSevenBytes(int fd, const void *data, size_t length)
{
    ++g_shortWrites;
    return ::write(fd, data, std::min<size_t>(length, 7));
}
ssize_t rangeUnavailable(int, loff_t *, int, loff_t *, size_t, unsigned)
{
    errno = ENOSYS;
    return -1;
}
ssize_t rangeFails(int, loff_t *, int, loff_t *, size_t, unsigned)
{
    errno = EIO;
    return -1;
}
int fsyncFails(int)
{
    errno = EIO;
    return -1;
}
int renameFails(int, const char *, int, const char *)
{
    errno = EBUSY;
    return -1;
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void faultsByOperation_data();
    void faultsByOperation();

private:
    void restoreModes()
    {
        for (const QByteArray &path : std::as_const(m_restoreModes))
            ::chmod(path.constData(), path.endsWith(".bin") ? 0644 : 0755);
        m_restoreModes.clear();
    }

    QByteArray m_left, m_right;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;
    QList<QByteArray> m_immutable;
    QList<QByteArray> m_restoreModes;
    CopySystemCalls m_realCalls;
    rlimit m_fileSizeLimit;
};

void TestFaults::init()
{
    std::signal(SIGXFSZ, SIG_IGN);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_root = QFile::encodeName(m_dir->path());
    m_realCalls = copySystemCalls();
    ::getrlimit(RLIMIT_FSIZE, &m_fileSizeLimit);
}

void TestFaults::cleanup()
{
    copySystemCalls() = m_realCalls;
    ::setrlimit(RLIMIT_FSIZE, &m_fileSizeLimit);
    for (const QByteArray &path : std::as_const(m_immutable))
        QProcess::execute("chattr", {"-i", QFile::decodeName(path)});
    restoreModes();
    m_immutable.clear();
    testfiles::removeTree(m_root);
    if (!m_right.isEmpty() && !m_right.startsWith(m_root))
        testfiles::removeTree(m_right);
}

void TestFaults::faultsByOperation_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason"); // in the message; empty when the operation succeeds
    QTest::addColumn<QByteArrayList>("deleted"); // names that go all the same

    struct Row
    {
        const char *fault, *operation, *reason;
        QByteArrayList deleted;
    };
    const Row rows[] = {
        {"disk full", "copy new", "空き領域がありません", {}},
        {"disk full", "copy over", "空き領域がありません", {}},
        {"file size limit", "copy new", "ファイルが大きすぎます", {}},
        {"file size limit", "copy over", "ファイルが大きすぎます", {}},
        {"write error", "copy new", "入出力エラー", {}},
        {"write error", "copy over", "入出力エラー", {}},
        {"copy_file_range error", "copy over", "入出力エラー", {}},
        {"write of nothing", "copy over", "入出力エラー", {}},
        {"short writes", "copy new", "", {}},
        {"short writes", "copy over", "", {}},
        {"flush error", "copy new", "入出力エラー", {}},
        {"flush error", "copy over", "入出力エラー", {}},
        {"rename error", "copy new", "使用中です", {}},
        {"rename error", "copy over", "使用中です", {}},
        {"immutable", "copy over", "許可されていません", {}},
        {"immutable", "delete one", "許可されていません", {}},
        {"immutable", "delete mask", "a.txt: この操作は許可されていません", {"b.txt"}},
        {"read-only directory", "copy new", "アクセスが拒否されました", {}},
        {"read-only directory", "copy over", "アクセスが拒否されました", {}},
        {"read-only directory", "delete one", "アクセスが拒否されました", {}},
        {"read-only directory", "delete mask", "2 個のファイルを削除できませんでした", {}},
        {"read-only target", "copy over", "アクセスが拒否されました", {}},
        {"unreadable source", "copy new", "アクセスが拒否されました", {}},
        {"vanished target directory", "copy over", "存在しません", {}},
        {"unreadable directory", "refresh", "アクセスが拒否されました", {}},
        {"vanished directory", "refresh", "存在しません", {}},
    };
    for (const Row &row : rows)
        QTest::addRow("%s / %s", row.fault, row.operation)
            << row.fault << row.operation << row.reason << row.deleted;
}

void TestFaults::faultsByOperation()
{
    QFETCH(QString, fault);
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    QFETCH(QByteArrayList, deleted);

    const bool needsTmpfs = fault == "disk full";
    const bool needsNoCaps = fault.startsWith("read-only") || fault.startsWith("unreadable");
    if (needsTmpfs && qEnvironmentVariableIsEmpty("RUV_FAULT_TMPFS"))
        QSKIP(qEnvironmentVariableIsSet("RUV_FAULT_UNAVAILABLE") ? qgetenv("RUV_FAULT_UNAVAILABLE")
                                                                 : "runs in the tmpfs pass");
    if (needsNoCaps && qEnvironmentVariableIsEmpty("RUV_FAULT_NOCAPS"))
        QSKIP(qEnvironmentVariableIsSet("RUV_FAULT_UNAVAILABLE")
                ? qgetenv("RUV_FAULT_UNAVAILABLE")
                : "runs in the pass without capabilities");
    if (!needsTmpfs && !needsNoCaps
        && (qEnvironmentVariableIsSet("RUV_FAULT_TMPFS")
            || qEnvironmentVariableIsSet("RUV_FAULT_NOCAPS")))
        QSKIP("runs in the plain pass");

    const QByteArray source(128 << 10, 's');
    m_left = m_root + "/left";
    m_right = needsTmpfs ? qgetenv("RUV_FAULT_TMPFS") + "/right" : m_root + "/right";
    testfiles::makeDirectory(m_left);
    testfiles::makeDirectory(m_right);
    const bool copying = operation.startsWith("copy");
    if (copying)
        testfiles::write(m_left + "/data.bin", source);
    else
        for (const char *name : {"a.txt", "b.txt"})
            testfiles::write(m_left + "/" + name, name);
    if (operation == "copy over")
        testfiles::write(m_right + "/data.bin", "the old target");
    testfiles::makeDirectory(m_left + "/sub");

    MainWindow window({Volume {"/", "ext4", {}, {}}}, m_left);
    QList<Failure> failures;
    window.setFailureReporter([&](const Failure &failure) { failures << failure; });
    if (fault == "vanished target directory")
        testfiles::makeDirectory(m_right + "/sub");
    window.rightPane()->openDirectory(
        fault == "vanished target directory" ? m_right + "/sub" : m_right);
    if (operation == "delete one")
        window.leftPane()->pathBox()->setNativePath(m_left + "/a.txt");
    else if (operation == "delete mask")
        window.leftPane()->pathBox()->setPlainText(QString::fromUtf8(m_left + "/*.txt"));
    const Snapshot leftBefore = snapshot(m_left);
    const Snapshot rightBefore = snapshot(m_right);

    auto makeImmutable = [&](const QByteArray &path) {
        if (QProcess::execute("chattr", {"+i", QFile::decodeName(path)}) != 0)
            QSKIP("this file system has no immutable flag (chattr +i)");
        m_immutable << path;
    };
    auto setMode = [&](const QByteArray &path, mode_t mode) {
        QCOMPARE(::chmod(path.constData(), mode), 0);
        m_restoreModes << path;
    };
    rlimit limit = m_fileSizeLimit;
    if (fault == "file size limit") {
        limit.rlim_cur = 64 << 10;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    } else if (fault == "write error") {
        copySystemCalls().copyFileRange = rangeUnavailable;
        copySystemCalls().write = failWrite;
    } else if (fault == "copy_file_range error") {
        copySystemCalls().copyFileRange = rangeFails;
    } else if (fault == "write of nothing") {
        copySystemCalls().copyFileRange = rangeUnavailable;
        copySystemCalls().write = writeNothing;
    } else if (fault == "short writes") {
        copySystemCalls().copyFileRange = rangeUnavailable;
        copySystemCalls().write = writeSevenBytes;
        g_shortWrites = 0;
    } else if (fault == "flush error") {
        copySystemCalls().fsync = fsyncFails;
    } else if (fault == "rename error") {
        copySystemCalls().renameat = renameFails;
    } else if (fault == "immutable") {
        makeImmutable(copying ? m_right + "/data.bin" : m_left + "/a.txt");
    } else if (fault == "read-only directory") {
        setMode(copying ? m_right : m_left, 0555);
    } else if (fault == "unreadable source") {
        setMode(m_left + "/data.bin", 0);
    } else if (fault == "unreadable directory") {
        setMode(m_left + "/sub", 0);
    } else if (fault == "read-only target") {
        setMode(m_right + "/data.bin", 0444);
    } else if (fault == "vanished target directory") {
        // The right pane shows a directory that is renamed before the copy: the copy must not
        // land in the directory above, which the pane falls back to.
        QCOMPARE(::rename(m_right + "/sub", m_right + "/sub.x"), 0);
    } else if (fault == "vanished directory") {
        window.leftPane()->openDirectory(m_left + "/sub");
        QCOMPARE(::rmdir(m_left + "/sub"), 0);
    }

    const char *button = operation.startsWith("copy") ? "Command1" : "Command2";
    if (operation == "refresh") {
        if (fault == "unreadable directory")
            window.leftPane()->openDirectory(m_left + "/sub");
        else
            window.leftPane()->patternBox()->setEditText("*.txt");
    } else {
        QTest::mouseClick(window.findChild<QPushButton *>(button), Qt::LeftButton);
    }
    copySystemCalls() = m_realCalls;
    ::setrlimit(RLIMIT_FSIZE, &m_fileSizeLimit);
    restoreModes(); // so that the check can read every file

    if (reason.isEmpty()) {
        QVERIFY2(failures.isEmpty(), qPrintable(failures.value(0).message()));
        QCOMPARE(testfiles::read(m_right + "/data.bin"), source);
        QCOMPARE(testfiles::namesIn(m_right), QByteArrayList({"data.bin"}));
        if (fault == "short writes")
            QVERIFY(g_shortWrites > 1000);
        return;
    }
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().message().contains(reason), qPrintable(failures.first().message()));
    Snapshot leftExpected = leftBefore;
    for (const QByteArray &name : deleted)
        leftExpected.erase(name);
    if (fault == "vanished directory")
        leftExpected.erase("sub");
    QVERIFY(snapshot(m_left) == leftExpected);
    Snapshot rightExpected = rightBefore;
    if (fault == "vanished target directory") {
        rightExpected.erase("sub");
        rightExpected["sub.x"] = {};
        QCOMPARE(testfiles::namesIn(m_right + "/sub.x"), QByteArrayList());
    }
    QVERIFY(snapshot(m_right) == rightExpected); // byte for byte, and no temporary file
    if (operation == "refresh")
        QCOMPARE(window.leftPane()->state().directory(), m_left); // back where it can read
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
