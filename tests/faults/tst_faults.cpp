// Faults x operations: each row makes one operation fail the way a real system fails, and checks
// the message, every byte on disk, and that no temporary file is left behind. The rows run in
// three passes (see run_in.sh): plain, on a tiny tmpfs, and without capabilities; each row says
// which one it belongs to. The operations run on the core, as the window's buttons call it; one
// row goes through the real window to prove the way a failure takes to the message box.
#include "copybypath.h"
#include "fixture.h"

#include "base/filedescriptor.h"
#include "fileops/filecopy.h"
#include "fileops/filedeletion.h"
#include "panes/panestate.h"
#include "shell/mainwindow.h"

#include <QProcess>
#include <QPushButton>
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

enum class Pass
{
    Plain,
    Tmpfs, // the right directory lies on a 64 KiB tmpfs: a disk that fills up
    NoCapabilities, // permission bits stop even root
};

Pass currentPass()
{
    if (qEnvironmentVariableIsSet("RUV_FAULT_TMPFS"))
        return Pass::Tmpfs;
    if (qEnvironmentVariableIsSet("RUV_FAULT_NOCAPS"))
        return Pass::NoCapabilities;
    return Pass::Plain;
}

enum class Action
{
    CopyNew, // left/data.bin into right, where no data.bin is
    CopyOver, // the same over an existing right/data.bin
    DeleteOne, // left/a.txt, picked in the list
    DeleteMask, // left/*.txt, typed
    Refresh, // a pane on left/sub reads it again
    CopyThroughTheWindow, // 左から右へコピー, with the right pane on right/sub
};

// Where a row acts, and what its fault changed, to be undone afterwards.
struct Scene
{
    QByteArray left, right;
    CopyOptions options;
    QList<QByteArray> immutable;
    QList<std::pair<QByteArray, mode_t>> modes; // path and the mode to give back
    rlimit fileSizeLimit {};
};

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
int linkFails(int, const char *, int, const char *, int)
{
    errno = EBUSY;
    return -1;
}
ssize_t writeFillsTheDisk(int, const void *, size_t)
{
    errno = ENOSPC;
    return -1;
}
ssize_t rangeSaysNothing(int, loff_t *, int, loff_t *, size_t, unsigned)
{
    return 0;
}
ssize_t rangeNoSuchFile(int, loff_t *, int, loff_t *, size_t, unsigned)
{
    errno = ENOENT;
    return -1;
}
int truncateFails(int, off_t)
{
    errno = EIO;
    return -1;
}
int exchangeFails(int, const char *, const char *)
{
    errno = EBUSY;
    return -1;
}

// Each fault returns why it cannot be made here, or nothing.
using Fault = QString (*)(Scene &);

QString noFault(Scene &)
{
    return {};
}
QString fileSizeLimit(Scene &scene)
{
    rlimit limit = scene.fileSizeLimit;
    limit.rlim_cur = 64 << 10;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return {};
}
QString writeError(Scene &scene)
{
    scene.options.calls.copyFileRange = rangeUnavailable;
    scene.options.calls.write = failWrite;
    return {};
}
QString copyRangeError(Scene &scene)
{
    scene.options.calls.copyFileRange = rangeFails;
    return {};
}
QString writeOfNothing(Scene &scene)
{
    scene.options.calls.copyFileRange = rangeUnavailable;
    scene.options.calls.write = writeNothing;
    return {};
}
QString shortWrites(Scene &scene)
{
    scene.options.calls.copyFileRange = rangeUnavailable;
    scene.options.calls.write = writeSevenBytes;
    g_shortWrites = 0;
    return {};
}
QString flushError(Scene &scene)
{
    scene.options.calls.fsync = fsyncFails;
    return {};
}
// Another program fills the volume while the copy runs, after the room was judged.
QString diskFillsUp(Scene &scene)
{
    scene.options.calls.copyFileRange = rangeUnavailable;
    scene.options.calls.write = writeFillsTheDisk;
    return {};
}
// /proc and some FUSE volumes: copy_file_range copies nothing, meaning "use read and write".
QString rangeCopiesNothing(Scene &scene)
{
    scene.options.calls.copyFileRange = rangeSaysNothing;
    return {};
}
// CIFS: copy_file_range says ENOENT on its first call.
QString rangeSaysNoSuchFile(Scene &scene)
{
    scene.options.calls.copyFileRange = rangeNoSuchFile;
    return {};
}
// smbnetfs: truncating a file to the size it has fails.
QString truncateError(Scene &scene)
{
    scene.options.calls.ftruncate = truncateFails;
    return {};
}
// The copy's naming: a link for a new file, a rename or a swap of names for one it replaces.
QString namingError(Scene &scene)
{
    scene.options.calls.renameat = renameFails;
    scene.options.calls.exchange = exchangeFails;
    scene.options.calls.linkat = linkFails;
    return {};
}
QString makeImmutable(Scene &scene, const QByteArray &path)
{
    if (QProcess::execute("chattr", {"+i", QFile::decodeName(path)}) != 0)
        return QStringLiteral("this file system has no immutable flag (chattr +i)");
    scene.immutable << path;
    return {};
}
QString immutableTarget(Scene &scene)
{
    return makeImmutable(scene, scene.right + "/data.bin");
}
QString immutableFile(Scene &scene)
{
    return makeImmutable(scene, scene.left + "/a.txt");
}
QString setMode(Scene &scene, const QByteArray &path, mode_t mode, mode_t restore)
{
    if (::chmod(path.constData(), mode) != 0)
        return QStringLiteral("chmod failed");
    scene.modes.push_back({path, restore});
    return {};
}
QString readOnlyTargetDirectory(Scene &scene)
{
    return setMode(scene, scene.right, 0555, 0755);
}
QString readOnlyDirectory(Scene &scene)
{
    return setMode(scene, scene.left, 0555, 0755);
}
QString readOnlyTarget(Scene &scene)
{
    return setMode(scene, scene.right + "/data.bin", 0444, 0644);
}
QString readOnlyFile(Scene &scene)
{
    return setMode(scene, scene.left + "/a.txt", 0444, 0644);
}
QString unreadableSource(Scene &scene)
{
    return setMode(scene, scene.left + "/data.bin", 0, 0644);
}
QString unreadableDirectory(Scene &scene)
{
    return setMode(scene, scene.left + "/sub", 0, 0755);
}
QString vanishedDirectory(Scene &scene)
{
    ::rmdir((scene.left + "/sub").constData());
    return {};
}
// The right pane shows right/sub, which is renamed before the copy: the copy must not land in
// the directory above, which the pane falls back to.
QString vanishedTargetDirectory(Scene &scene)
{
    ::rename((scene.right + "/sub").constData(), (scene.right + "/sub.x").constData());
    return {};
}

struct FaultRow
{
    const char *name;
    Pass pass;
    Fault fault;
    Action action;
    const char *reason; // in the message; empty when the operation succeeds
    QByteArrayList gone = {}; // names in left that are gone all the same
};

const FaultRow kRows[] = {
    // 128 KiB onto 64 KiB: refused at once, with the figures, before anything is written.
    {"disk full", Pass::Tmpfs, noFault, Action::CopyNew,
        "コピー先の空き領域が足りません（必要 131.1 kB、空き"},
    {"disk full", Pass::Tmpfs, noFault, Action::CopyOver,
        "コピー先の空き領域が足りません（必要 131.1 kB、空き"},
    {"disk fills up meanwhile", Pass::Plain, diskFillsUp, Action::CopyOver, "空き領域がありません"},
    {"file size limit", Pass::Plain, fileSizeLimit, Action::CopyNew, "ファイルが大きすぎます"},
    {"file size limit", Pass::Plain, fileSizeLimit, Action::CopyOver, "ファイルが大きすぎます"},
    {"write error", Pass::Plain, writeError, Action::CopyNew, "入出力エラー"},
    {"write error", Pass::Plain, writeError, Action::CopyOver, "入出力エラー"},
    {"copy_file_range error", Pass::Plain, copyRangeError, Action::CopyOver, "入出力エラー"},
    {"write of nothing", Pass::Plain, writeOfNothing, Action::CopyOver, "入出力エラー"},
    {"short writes", Pass::Plain, shortWrites, Action::CopyNew, ""},
    {"short writes", Pass::Plain, shortWrites, Action::CopyOver, ""},
    {"copy_file_range copies nothing", Pass::Plain, rangeCopiesNothing, Action::CopyNew, ""},
    {"copy_file_range says ENOENT", Pass::Plain, rangeSaysNoSuchFile, Action::CopyNew, ""},
    {"truncate refused", Pass::Plain, truncateError, Action::CopyOver, ""},
    {"flush error", Pass::Plain, flushError, Action::CopyNew, "入出力エラー"},
    {"flush error", Pass::Plain, flushError, Action::CopyOver, "入出力エラー"},
    {"naming error", Pass::Plain, namingError, Action::CopyNew, "使用中です"},
    {"naming error", Pass::Plain, namingError, Action::CopyOver, "使用中です"},
    {"immutable", Pass::Plain, immutableTarget, Action::CopyOver, "許可されていません"},
    {"immutable", Pass::Plain, immutableFile, Action::DeleteOne, "許可されていません"},
    // A file that may not be written is read-only: a mask that matches one deletes none.
    {"immutable", Pass::Plain, immutableFile, Action::DeleteMask,
        "a.txt: この操作は許可されていません"},
    {"read-only directory", Pass::NoCapabilities, readOnlyTargetDirectory, Action::CopyNew,
        "アクセスが拒否されました"},
    {"read-only directory", Pass::NoCapabilities, readOnlyTargetDirectory, Action::CopyOver,
        "アクセスが拒否されました"},
    {"read-only directory", Pass::NoCapabilities, readOnlyDirectory, Action::DeleteOne,
        "アクセスが拒否されました"},
    {"read-only directory", Pass::NoCapabilities, readOnlyDirectory, Action::DeleteMask,
        "2 個のファイルを削除できませんでした"},
    {"read-only target", Pass::NoCapabilities, readOnlyTarget, Action::CopyOver,
        "アクセスが拒否されました"},
    {"read-only file", Pass::NoCapabilities, readOnlyFile, Action::DeleteOne,
        "読み取り専用のファイルです"},
    {"read-only file", Pass::NoCapabilities, readOnlyFile, Action::DeleteMask,
        "読み取り専用のファイルが 1 個あるため、どのファイルも削除しませんでした:\na.txt: "
        "アクセスが拒否されました"},
    {"unreadable source", Pass::NoCapabilities, unreadableSource, Action::CopyNew,
        "アクセスが拒否されました"},
    {"unreadable directory", Pass::NoCapabilities, unreadableDirectory, Action::Refresh,
        "アクセスが拒否されました"},
    {"vanished directory", Pass::Plain, vanishedDirectory, Action::Refresh, "存在しません",
        {"sub"}},
    {"vanished target directory", Pass::Plain, vanishedTargetDirectory,
        Action::CopyThroughTheWindow, "存在しません"},
};

const char *actionName(Action action)
{
    switch (action) {
    case Action::CopyNew:
        return "copy new";
    case Action::CopyOver:
        return "copy over";
    case Action::DeleteOne:
        return "delete one";
    case Action::DeleteMask:
        return "delete mask";
    case Action::Refresh:
        return "refresh";
    case Action::CopyThroughTheWindow:
        return "copy through the window";
    }
    return "";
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
    void undoFaults();
    std::optional<Failure> run(Action action);

    fixture::Tree m_tree;
    Scene m_scene;
};

void TestFaults::init()
{
    std::signal(SIGXFSZ, SIG_IGN);
    m_tree.make();
    m_scene = {};
    ::getrlimit(RLIMIT_FSIZE, &m_scene.fileSizeLimit);
}

void TestFaults::undoFaults()
{
    ::setrlimit(RLIMIT_FSIZE, &m_scene.fileSizeLimit);
    m_scene.options.calls = {};
    for (const QByteArray &path : std::as_const(m_scene.immutable))
        QProcess::execute("chattr", {"-i", QFile::decodeName(path)});
    m_scene.immutable.clear();
    for (const auto &[path, mode] : std::as_const(m_scene.modes))
        ::chmod(path.constData(), mode);
    m_scene.modes.clear();
}

void TestFaults::cleanup()
{
    undoFaults();
    if (!m_scene.right.isEmpty() && !m_scene.right.startsWith(m_tree.root()))
        testfiles::removeTree(m_scene.right); // on the tmpfs
    m_tree.remove();
}

void TestFaults::faultsByOperation_data()
{
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < std::size(kRows); ++i)
        QTest::addRow("%s / %s", kRows[i].name, actionName(kRows[i].action)) << int(i);
}

std::optional<Failure> TestFaults::run(Action action)
{
    const QByteArray &left = m_scene.left, &right = m_scene.right;
    switch (action) {
    case Action::CopyNew:
    case Action::CopyOver: {
        const FileDescriptor directory(openDirectory(right));
        return copyFile(left + "/data.bin", {directory.get(), right, "data.bin"}, m_scene.options);
    }
    case Action::DeleteOne:
        return deleteFiles(left + "/a.txt", PathOrigin::Selected).failure;
    case Action::DeleteMask:
        return deleteFiles(left + "/*.txt", PathOrigin::Typed).failure;
    case Action::Refresh:
    case Action::CopyThroughTheWindow:
        break; // on the pane or the window opened before the fault: see faultsByOperation
    }
    return std::nullopt;
}

void TestFaults::faultsByOperation()
{
    QFETCH(int, row);
    const FaultRow &fault = kRows[row];
    if (fault.pass != currentPass()) {
        QSKIP(qEnvironmentVariableIsSet("RUV_FAULT_UNAVAILABLE") && fault.pass != Pass::Plain
                ? qgetenv("RUV_FAULT_UNAVAILABLE").constData()
                : "runs in another pass");
    }

    // left: data.bin or a.txt and b.txt, and a directory sub; right: perhaps an old data.bin.
    const QByteArray source(128 << 10, 's');
    m_scene.left = m_tree.directory("left");
    m_scene.right
        = fault.pass == Pass::Tmpfs ? qgetenv("RUV_FAULT_TMPFS") + "/right" : m_tree.path("right");
    testfiles::makeDirectory(m_scene.right);
    const bool copying = fault.action == Action::CopyNew || fault.action == Action::CopyOver
        || fault.action == Action::CopyThroughTheWindow;
    if (copying)
        testfiles::write(m_scene.left + "/data.bin", source);
    else
        for (const char *name : {"a.txt", "b.txt"})
            testfiles::write(m_scene.left + "/" + name, name);
    if (fault.action != Action::CopyNew && copying)
        testfiles::write(m_scene.right + "/data.bin", "the old target");
    testfiles::makeDirectory(m_scene.left + "/sub");

    // A pane or a window that shows a directory before the fault strikes it.
    std::unique_ptr<PaneState> pane;
    std::unique_ptr<MainWindow> window;
    QList<Failure> shownFailures;
    if (fault.action == Action::Refresh) {
        pane = std::make_unique<PaneState>(
            std::vector {fixture::volumeAt("/")}, m_scene.left + "/sub");
        connect(pane.get(), &PaneState::failed, this,
            [&](const Failure &failure) { shownFailures << failure; });
        QTRY_VERIFY(!pane->isReading());
    } else if (fault.action == Action::CopyThroughTheWindow) {
        testfiles::makeDirectory(m_scene.right + "/sub");
        window = fixture::openWindow(m_scene.left, shownFailures);
        window->rightPane()->openDirectory(m_scene.right + "/sub");
        QTRY_VERIFY(fixture::panesListed(*window));
    }

    const Snapshot leftBefore = snapshot(m_scene.left);
    Snapshot rightBefore = snapshot(m_scene.right);
    const QString unavailable = fault.fault(m_scene);
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));

    std::optional<Failure> failure;
    if (pane) {
        pane->forgetListing();
        pane->refresh();
        QTRY_VERIFY(!pane->isReading());
        QCOMPARE(pane->requestedDirectory(), m_scene.left); // back where it can read
    } else if (window) {
        QTest::mouseClick(window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QTRY_VERIFY(fixture::panesListed(*window));
    } else {
        failure = run(fault.action);
    }
    QVERIFY(shownFailures.size() <= 1);
    if (!shownFailures.isEmpty())
        failure = shownFailures.first();
    undoFaults(); // so that the check can read every file

    if (QLatin1String(fault.reason).isEmpty()) {
        QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
        QCOMPARE(testfiles::read(m_scene.right + "/data.bin"), source);
        QCOMPARE(testfiles::namesIn(m_scene.right), QByteArrayList({"data.bin"}));
        if (fault.fault == shortWrites)
            QVERIFY(g_shortWrites > 1000);
        return;
    }
    QVERIFY(failure);
    QVERIFY2(failure->message().contains(QString::fromUtf8(fault.reason)),
        qPrintable(failure->message()));
    Snapshot leftExpected = leftBefore;
    for (const QByteArray &name : fault.gone)
        leftExpected.erase(name);
    QVERIFY(snapshot(m_scene.left) == leftExpected);
    if (fault.fault == vanishedTargetDirectory) {
        rightBefore.erase("sub");
        rightBefore["sub.x"] = {};
        QCOMPARE(testfiles::namesIn(m_scene.right + "/sub.x"), QByteArrayList());
    }
    QVERIFY(snapshot(m_scene.right) == rightBefore); // byte for byte, and no temporary file
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
