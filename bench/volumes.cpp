/*
 * Measures how long the window's event loop is held up while a user works, how well a copy
 * foretells its end, and how copies and listings over remote mounts compare with the plain tools.
 * The stall figures come from a timer that beats on the event loop: a real main window is driven
 * by clicks, and the longest gap between beats is the result. For slow volumes a slowfs server is
 * started as a child process, with its files in a local backing folder, and unmounted afterwards.
 * The register functions instead prepare their files at once and leave rows for the benchmark
 * library to run later, so the paths those rows read are static.
 */
#include "volumes.h"

#include "copybypath.h"
#include "fixtures.h"

#include "base/filedescriptor.h"
#include "fileops/copyprogress.h"
#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/foldercopy.h"
#include "panes/filelistmodel.h"
#include "panes/pane.h"
#include "panes/pathbox.h"
#include "panes/volumewatcher.h"
#include "shell/comparing.h"
#include "shell/fileactions.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace {

// The longest time, in ms, between two beats of a 5 ms timer on the event loop, while `action`
// runs and for `settleMs` after it.
double longestStall(const std::function<void()> &action, int settleMs)
{
    // Must run on the thread of the event loop it measures. Even an idle loop gives about 5 and
    // not 0, since the beats themselves lie 5 ms apart.
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    auto beat = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QTimer heartbeat;
    // A coarse timer may shift its beats to save wake-ups, which would show as a stall that is
    // none.
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, beat);
    heartbeat.start();
    action(); // what the action holds up, the beat cannot tick through
    // Counts a blocking action at once: one that holds the thread for 80 ms gives a gap of at
    // least 80 ms, with no need to wait for the timer's next tick.
    beat();
    // Work that the action merely queued or started elsewhere comes back to the event loop here,
    // with the timer still beating.
    QEventLoop settle;
    QTimer::singleShot(settleMs, &settle, &QEventLoop::quit);
    settle.exec();
    return double(longest) / 1e6;
}

// The same until `done` holds (looked at every 20 ms), at most `limitMs`, and `settleMs` more.
double longestStallUntil(const std::function<void()> &action, const std::function<bool()> &done,
    int limitMs, int settleMs = 200)
{
    // The wait runs as part of the action, so the beat covers it; its nested event loops let the
    // timer tick.
    return longestStall(
        [&] {
            action();
            QElapsedTimer clock;
            clock.start();
            // `done` is asked before the first wait, so a condition that holds already costs
            // nothing. Running into the limit is not reported: the figure comes back all the same,
            // and a caller who needs the outcome has to check it.
            while (!done() && clock.elapsed() < limitMs) {
                QEventLoop wait;
                // A nested loop, not a sleep: a sleep would itself stop the beat and be measured
                // as a stall.
                QTimer::singleShot(20, &wait, &QEventLoop::quit);
                wait.exec();
            }
        },
        settleMs);
}

// Follows symbolic links, and takes any error of stat as absence.
bool exists(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// For an even number of figures this is the upper of the middle two: {1, 2, 3, 4} gives 3. With
// none it is -1.
double median(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures.empty() ? -1 : figures[figures.size() / 2];
}

// Tells when a server has taken over the folder: until then statfs reports the file system that
// the bare mount point lies on. A failing statfs counts as not mounted.
bool isFuseMount(const QByteArray &path)
{
    struct statfs st;
    return ::statfs(path.constData(), &st) == 0 && st.f_type == 0x65735546;
}

// Finds the button by its object name, which must exist in the window. A disabled button ignores
// the click, so a command that cannot run shows up as a wait that reaches its limit.
void click(ruv::MainWindow &window, const char *button)
{
    window.findChild<QPushButton *>(button)->click();
}

} // namespace

// Uses a fixed size, not the window manager's idea of maximised, so that the amount to draw does
// not depend on the screen. Pending events are handled before returning, which keeps the first
// show out of what is timed next.
void showMaximised(ruv::MainWindow &window)
{
    window.show();
    window.resize(1920, 1050);
    QCoreApplication::processEvents();
}

// How long the window stalls while another thread creates 10,000 files in the folder its left pane
// shows.
double measureFollowingStall(const QByteArray &root)
{
    const QByteArray folder = root + "/burst";
    ::mkdir(folder.constData(), 0755);
    ruv::MainWindow window({ruv::Volume {root, "ext4", {}, {}}}, folder);
    window.setFailureReporter([](const ruv::Failure &) {});
    showMaximised(window);
    QCoreApplication::processEvents();
    // Declared outside the action, which just starts the thread and returns; the creating then
    // runs during the 3 seconds of settling, where the beat measures the window's response.
    std::thread writer;
    const double stall = longestStall(
        [&] {
            writer = std::thread([folder] {
                for (int i = 0; i < 10'000; ++i) {
                    const QByteArray name = folder + "/new " + QByteArray::number(i) + ".txt";
                    // A file that cannot be made is passed over here and shows up in the count
                    // below.
                    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd >= 0)
                        ::close(fd);
                }
            });
        },
        3000);
    // Needed before the function ends: destroying a thread that is still joinable ends the
    // program.
    writer.join();
    const int shown = window.leftPane()->state().files()->rowCount();
    // A list that fell behind does not void the figure; the line on standard error tells that the
    // stall was measured for less than the full work.
    if (shown != 10'000)
        std::fprintf(stderr, "the list followed to %d files of 10000\n", shown);
    return stall;
}

namespace {

// Closes each message box a moment after it shows, as a person who has read it would, and
// counts them.
class MessageReader : public QObject
{
public:
    MessageReader()
    {
        // A message box that runs its own event loop still lets this timer tick, so the box can be
        // closed while the code that opened it waits.
        m_look.setInterval(100);
        QObject::connect(&m_look, &QTimer::timeout, this, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                // The test for visibility keeps a box that is closed but not yet destroyed from
                // being counted twice.
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                    box->done(QMessageBox::Ok);
                    ++read;
                }
            }
        });
        m_look.start();
    }
    // Runs on over all rounds, so a caller notes it before a step and compares afterwards.
    int read = 0;

private:
    QTimer m_look;
};

// The stalls of the handlings a user meets every day, in a window whose left pane shows the
// local `from` (one small file) and whose right pane shows `into` (local, or on a slow mount
// whose files lie in `intoBacking`): a copy that completes, a delete of its result, a copy
// that fails with its message, and a volume mounted meanwhile. Each the median of three rounds.
HandlingStalls measureHandlings(const QByteArray &root, const QByteArray &from,
    const QByteArray &into, const QByteArray &intoBacking)
{
    HandlingStalls stalls;
    ruv::MainWindow window({ruv::Volume {root, "ext4", {}, {}}}, from, into);
    ruv::VolumeWatcher volumes;
    // Without this the window would hear nothing of the mount that each round makes.
    QObject::connect(&volumes, &ruv::VolumeWatcher::changed, &window, &ruv::MainWindow::setVolumes);
    const MessageReader reader;
    showMaximised(window);
    ruv::Pane &left = *window.leftPane();
    ruv::Pane &right = *window.rightPane();
    // True when no job runs and neither pane is reading. Each step waits for it as well as for its
    // own result, so that one step's leftovers do not fall into the next one's figure.
    auto settled = [&] {
        return window.jobs().isIdle() && !left.state().isReading() && !right.state().isReading();
    };
    // Looked for in the backing folder, not through the mount: the check runs on the event loop's
    // thread, where a slow stat would be measured as a stall of the window.
    const QByteArray copied = intoBacking + "/small.txt", mountPoint = root + "/stall-mount";
    ::mkdir(mountPoint.constData(), 0755);
    std::vector<double> copying, deleting, failing, mounting;
    for (int round = 0; round < 3; ++round) {
        longestStallUntil([] {}, settled, 30'000); // whatever the last round left, landed
        // Row 0 is the one small file. The click below acts on the window's state, so the row has
        // to be current first.
        left.fileList()->setCurrentIndex(left.state().files()->index(0));
        copying.push_back(longestStallUntil([&] { click(window, "Command1"); },
            [&] { return exists(copied) && settled(); }, 60'000));
        if (!exists(copied))
            std::fprintf(stderr, "round %d: the copy did not land\n", round);
        // The right folder must start out empty for this: the copy that just landed is then its
        // row 0.
        right.fileList()->setCurrentIndex(right.state().files()->index(0));
        deleting.push_back(longestStallUntil([&] { click(window, "Command6"); },
            [&] { return !exists(copied) && settled(); }, 60'000));
        if (exists(copied))
            std::fprintf(stderr, "round %d: the delete left the copy\n", round);
        // The wait below needs a message newer than this count; one from an earlier round must not
        // satisfy it.
        const int readBefore = reader.read;
        // Nothing creates gone.txt, so the command meets a missing file and has to report it.
        right.pathBox()->setPlainText(QString::fromUtf8(into + "/gone.txt"));
        failing.push_back(longestStallUntil([&] { click(window, "Command5"); },
            [&] { return reader.read > readBefore && settled(); }, 60'000));
        const int readAfterFailure = reader.read;
        // No condition marks the end of the window's response to a mount, so `done` stays false
        // and the wait lasts its full second, followed by the usual 200 ms.
        mounting.push_back(longestStallUntil(
            [&] {
                QProcess::execute(
                    "mount", {"-t", "tmpfs", "-o", "size=1m", "ruv-bench", mountPoint});
            },
            [] { return false; }, 1000));
        // Taken away again so that the next round's mount is a new one.
        QProcess::execute("umount", {mountPoint});
        if (reader.read != readAfterFailure)
            std::fprintf(stderr, "round %d: a message that nothing asked for\n", round);
        if (reader.read == readBefore)
            std::fprintf(stderr, "round %d: the failure showed no message\n", round);
    }
    stalls.copy = median(copying);
    stalls.deletion = median(deleting);
    stalls.failure = median(failing);
    stalls.mount = median(mounting);
    return stalls;
}

} // namespace

// Both folders are local, so `into` serves as its own backing folder. They should be new: row 0 on
// each side has to be the file that the handlings work on.
HandlingStalls measureLocalHandlings(const QByteArray &root)
{
    const QByteArray from = root + "/stall-from", into = root + "/stall-into";
    for (const QByteArray &dir : {from, into})
        ::mkdir(dir.constData(), 0755);
    makeBigFile(from + "/small.txt", 10 << 10);
    return measureHandlings(root, from, into, into);
}

double measureCompareStall(const QByteArray &root)
{
    // The worst a compare brings the window: 100,000 files at the left that the right lacks,
    // each marked and chosen, the path box naming them all.
    const QByteArray left = makeDirectoryOfRealFiles(root + "/stall-compare-left", 100'000);
    const QByteArray right = root + "/stall-compare-right";
    ::mkdir(right.constData(), 0755);
    ruv::MainWindow window({ruv::Volume {root, "ext4", {}, {}}}, left, right);
    window.setFailureReporter([](const ruv::Failure &) {});
    showMaximised(window);
    // Both listings must be in before the compare starts, or reading 100,000 names would count
    // towards its stall.
    while (window.leftPane()->state().isReading() || window.rightPane()->state().isReading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    auto *compare = window.findChild<QAction *>("compare");
    // Ends when the comparison is shown and no job is left, at most after a minute, and then
    // watches for half a second more for late work.
    return longestStallUntil([&] { compare->trigger(); },
        [&] { return window.comparing().shown() && window.jobs().isIdle(); }, 60'000, 500);
}

// Works in two phases on the same backing folder: single actions with the caller's delay, then the
// everyday handlings with kNetworkDelayMs. A server that does not mount leaves its phase's figures
// at their defaults.
Stalls measureStalls(const QByteArray &slowfs, const QByteArray &root, int delayMs)
{
    Stalls stalls;
    const QByteArray backing = root + "/slow-backing", mount = root + "/slow";
    const QByteArray local = root + "/slow-source";
    // The order matters, since mkdir makes no parents: `backing` has to come before its "dir".
    for (const QByteArray &dir : {backing, backing + "/dir", mount, local})
        ::mkdir(dir.constData(), 0755);
    QImage(640, 480, QImage::Format_RGB32).save(QString::fromUtf8(backing + "/dir/0.jpg"), "jpg");
    for (int i = 1; i < 10; ++i)
        QFile(QString::fromUtf8(backing + "/dir/" + QByteArray::number(i) + ".txt"))
            .open(QIODevice::WriteOnly);
    makeBigFile(local + "/big.bin", 1LL << 30);
    const QByteArray tenK = makeDirectoryOfFiles(root + "/slow-browse", 10'000);

    QProcess server;
    server.start(QString::fromUtf8(slowfs),
        {"-d", QString::number(delayMs), QString::fromUtf8(backing), QString::fromUtf8(mount)});
    // The server mounts in its own time, so the type of the folder is polled, for up to 100 x 50
    // ms = 5 seconds. Sleeping is fine here, as no window is open.
    for (int i = 0; i < 100 && !isFuseMount(mount); ++i)
        QThread::msleep(50);
    if (!isFuseMount(mount)) {
        std::fprintf(stderr, "slowfs did not mount: stall rows left out\n");
        return stalls;
    }
    // Leaves room for slow answers to arrive while the beat still runs: a delay of 2000 ms gives
    // 5000 ms.
    const int settle = 2 * delayMs + 1000;
    {
        // Lives in a block of its own, so that the window is gone before the server under its
        // right pane is stopped.
        ruv::MainWindow window({ruv::Volume {root, "ext4", {}, {}}}, local);
        window.setFailureReporter([](const ruv::Failure &) {});
        showMaximised(window);
        QCoreApplication::processEvents();
        ruv::Pane &right = *window.rightPane();

        stalls.listing = longestStall([&] { right.openDirectory(mount + "/dir"); }, settle);
        stalls.previewing = longestStall([&] { click(window, "Command7"); }, settle);
        // The copy runs beside the window, while the user browses a local folder of 10k files
        // and types a pattern; then it is cancelled.
        stalls.copying = longestStall([&] { click(window, "Command1"); }, settle);
        ruv::Pane &left = *window.leftPane();
        // One figure for both actions: the worse of the two stalls.
        stalls.browsingDuringCopy = std::max(longestStall([&] { left.openDirectory(tenK); }, 1000),
            longestStall([&] { left.patternBox()->setEditText(QStringLiteral("*.txt")); }, 1000));
        window.jobs().cancelAll();
    }
    // Every day's handlings where an operation takes as long as over a slow network.
    ::kill(pid_t(server.processId()), SIGUSR1);
    // A lazy unmount detaches the folder even if something still holds it open, so the same mount
    // point is free for the second server.
    QProcess::execute("umount", {"-l", QString::fromUtf8(mount)});
    server.terminate();
    // The process object is used again below, and it can start a new program only once the old one
    // has ended.
    server.waitForFinished(5000);
    server.start(QString::fromUtf8(slowfs),
        {"-d", QString::number(kNetworkDelayMs), QString::fromUtf8(backing),
            QString::fromUtf8(mount)});
    for (int i = 0; i < 100 && !isFuseMount(mount); ++i)
        QThread::msleep(50);
    if (isFuseMount(mount)) {
        const QByteArray from = root + "/daily-from";
        ::mkdir(from.constData(), 0755);
        makeBigFile(from + "/small.txt", 10 << 10);
        ::mkdir((mount + "/daily").constData(), 0755);
        // The window works through the slow mount, while the checks for the copy look at the same
        // folder in `backing`, without the delay.
        stalls.handlings = measureHandlings(root, from, mount + "/daily", backing + "/daily");
    }
    ::kill(pid_t(server.processId()), SIGUSR1);
    QProcess::execute("umount", {"-l", QString::fromUtf8(mount)});
    server.terminate();
    server.waitForFinished(5000);
    return stalls;
}

// Gives, for a quarter, a half and three quarters of the bytes, how far the foretold time left was
// from the real one, in per cent. A figure stays -1 if the mount or the copy failed or the point
// was not seen.
std::array<double, 3> measureTimeLeft(const QByteArray &slowfs, const QByteArray &root)
{
    std::array<double, 3> errors {-1, -1, -1};
    const QByteArray backing = root + "/left-backing", mount = root + "/left-mount";
    for (const QByteArray &dir : {backing, mount})
        ::mkdir(dir.constData(), 0755);
    const QByteArray source = root + "/left-source.bin";
    makeBigFile(source, 1LL << 30);
    // Each operation takes a millisecond and the flush two seconds, as a slow stick's do.
    QProcess server;
    server.start(QString::fromUtf8(slowfs),
        {"-d", "1", "-f", "2000", QString::fromUtf8(backing), QString::fromUtf8(mount)});
    for (int i = 0; i < 100 && !isFuseMount(mount); ++i)
        QThread::msleep(50);
    if (isFuseMount(mount)) {
        // The time left as the job's row tells it (copyTimeLeft, with the last flush the copy
        // foresaw), at each quarter of the bytes, against the time the copy then really took.
        QElapsedTimer clock;
        // -1 marks a quarter not yet reached; the progress callback fills each one once.
        std::array<int64_t, 3> at {-1, -1, -1}, told {-1, -1, -1};
        int64_t measuringMs = 0, lastFlushMs = 0;
        ruv::CopyOptions options;
        // The waits add up over the calls, while of the flush forecasts just the latest counts.
        options.flushForecast = [&](auto waited, auto lastFlush) {
            measuringMs += waited.count();
            lastFlushMs = lastFlush.count();
        };
        options.progress = [&](int64_t done, int64_t total) {
            for (size_t quarter = 0; quarter < 3; ++quarter) {
                // Compares whole numbers without dividing: of 1 GiB, the marks are passed at 256,
                // 512 and 768 MiB. One call may pass several marks if the copy advances in large
                // steps.
                if (at[quarter] < 0 && total > 0 && done * 4 >= total * int64_t(quarter + 1)) {
                    at[quarter] = clock.elapsed();
                    // Time spent waiting for the forecast is taken off the elapsed time, so that
                    // it does not make the copying look slower than it is.
                    told[quarter]
                        = ruv::copyTimeLeft(done, total, at[quarter] - measuringMs, lastFlushMs);
                }
            }
            return true;
        };
        clock.start();
        // copyFile's result tests true on failure, so the errors are worked out just for a copy
        // that succeeded.
        if (!ruv::copyFile(source, mount + "/copy.bin", options)) {
            const double took = double(clock.elapsed());
            for (size_t quarter = 0; quarter < 3; ++quarter) {
                // What was really left at that mark: with 12,000 ms in all and the mark at 2000,
                // it is 10,000. If 9000 had been told, the error is 10 per cent. The test for a
                // positive rest guards the division.
                const double real = took - double(at[quarter]);
                if (at[quarter] >= 0 && real > 0)
                    errors[quarter] = 100.0 * std::abs(double(told[quarter]) - real) / real;
            }
        }
    }
    QProcess::execute("umount", {"-l", QString::fromUtf8(mount)});
    server.terminate();
    server.waitForFinished(5000);
    ::unlink(source.constData());
    return errors;
}

void registerRemote(const QByteArray &remote, const QByteArray &backing, const QByteArray &local)
{
    // Static because the rows run after this function has returned. A second call would change the
    // paths under rows registered before.
    static QByteArray tenK, source, target;
    // Made straight in the backing folder, which spares a round trip for each of the 10,000 files;
    // the rows then see them through the mount.
    makeDirectoryOfFiles(backing + "/10k", 10'000);
    tenK = remote + "/10k";
    source = local + "/remote-source.bin";
    target = remote + "/copy.bin";
    makeBigFile(source, 256LL << 20);

    auto add = [](const char *name, auto function) { addTimedOnce(name, function, 5); };
    add("ls -f 10k over sshfs", [](benchmark::State &state) {
        for (auto _ : state)
            runProcess(state, {"ls", "-f", tenK.constData()});
    });
    add("refresh 10k over sshfs", [](benchmark::State &state) {
        // One window for every run, gone with the application: a window left to the end of
        // the process would stop its timers after the event loop's thread is gone.
        static ruv::MainWindow *shown = nullptr;
        if (!shown) {
            // Made inside the first run but before its timed loop, so opening the window is not
            // part of the figure.
            shown = new ruv::MainWindow({ruv::Volume {"/", "ext4", {}, {}}}, tenK);
            qAddPostRoutine([] { delete std::exchange(shown, nullptr); });
        }
        ruv::MainWindow &window = *shown;
        window.setFailureReporter([](const ruv::Failure &) {});
        ruv::Pane &pane = *window.leftPane();
        pane.state().setReadingSignDelay(std::chrono::minutes(1));
        pane.patternBox()->setEditText(QStringLiteral("*.*"));
        for (auto _ : state) {
            pane.forgetListing();
            pane.refresh();
            // The listing is taken in through the event loop, so events are handled until the pane
            // has stopped reading. What the window does with the names in that time is part of the
            // row.
            while (pane.state().isReading())
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    });
    // `cp`, and with `flush` also coreutils' `sync FILE`, which flushes that one file: the floor
    // for a durable copy.
    auto cp = [](benchmark::State &state, bool flush) {
        for (auto _ : state) {
            // Removing the last copy is left out of the time, and each run then writes a new file
            // instead of overwriting one.
            state.PauseTiming();
            ::unlink(target.constData());
            state.ResumeTiming();
            runProcess(state, {"cp", source.constData(), target.constData()});
            if (flush)
                runProcess(state, {"sync", target.constData()});
        }
    };
    // The helper is captured by value, since it is a local that is gone when the row runs.
    add("cp 256 MiB into sshfs", [cp](benchmark::State &state) { cp(state, false); });
    add("cp + sync 256 MiB into sshfs", [cp](benchmark::State &state) { cp(state, true); });
    auto copy = [](benchmark::State &state, bool durable) {
        ruv::CopyOptions options;
        // The one difference between the two copy rows: with it they stand beside cp + sync,
        // without it beside plain cp.
        options.durable = durable;
        for (auto _ : state) {
            state.PauseTiming();
            ::unlink(target.constData());
            state.ResumeTiming();
            if (ruv::copyFile(source, target, options))
                state.SkipWithError("copy failed");
        }
    };
    add("copy 256 MiB into sshfs", [copy](benchmark::State &state) { copy(state, true); });
    add("copy 256 MiB into sshfs, no flush",
        [copy](benchmark::State &state) { copy(state, false); });
}

// Prepares the sources on the local disk, and one large file on the distant mount to read back.
// All of that happens at registration, before any row is timed.
void registerDistant(const QByteArray &distant, const QByteArray &local)
{
    // The rows read these after the function has returned, so they cannot be locals.
    static QByteArray parent, fifty, thousand, large, into, far, back;
    parent = local;
    fifty = local + "/distant-50";
    thousand = local + "/distant-1000";
    large = local + "/distant-200MB.bin";
    into = distant + "/into";
    for (const QByteArray &dir : {fifty, thousand, into})
        ::mkdir(dir.constData(), 0755);
    for (int i = 0; i < 1000; ++i) {
        const QByteArray name = "/photo" + QByteArray::number(i) + ".jpg";
        // The first fifty photos go into both folders, under the same names.
        if (i < 50)
            makeBigFile(fifty + name, 4096);
        makeBigFile(thousand + name, 4096);
    }
    makeBigFile(large, 200'000'000);
    far = distant + "/large.bin";
    back = local + "/distant-back.bin";
    makeBigFile(far, 200'000'000);

    // Naming the function type lets one `add` take every lambda below, whatever it captures. The
    // last argument is the number of repetitions.
    auto add = addTimedOnce<std::function<void(benchmark::State &)>>;
    // Each run starts with an empty folder on the server.
    auto fresh = [](benchmark::State &state) {
        // Emptying the folder takes round trips of its own, which must not count in the row.
        state.PauseTiming();
        runProcess(state, {"rm", "-rf", into.constData()});
        ::mkdir(into.constData(), 0755);
        state.ResumeTiming();
    };
    // The plain tools, durable: cp, then coreutils' sync of each file written.
    auto cpThenSync = [](benchmark::State &state, std::vector<const char *> cp,
                          const QByteArray &copied) {
        runProcess(state, std::move(cp));
        std::vector<const char *> sync {"sync"};
        // Holds the bytes that the argument list points into, so it has to live until sync has
        // run.
        std::vector<QByteArray> names;
        // Walks the copied folder through the mount, subfolders included, so it needs no list of
        // what cp wrote. The walk falls inside the timed part.
        QDirIterator files(QString::fromUtf8(copied), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            names.push_back(QFile::encodeName(files.next()));
        for (const QByteArray &name : names)
            sync.push_back(name.constData());
        runProcess(state, sync);
    };
    add(
        "copy 50 x 4 KiB onto distant sshfs",
        [fresh](benchmark::State &state) {
            for (auto _ : state) {
                fresh(state);
                std::vector<ruv::CopySetItem> items;
                for (int i = 0; i < 50; ++i) {
                    const QByteArray name = "photo" + QByteArray::number(i) + ".jpg";
                    items.push_back({fifty + "/" + name, name});
                }
                const ruv::FileDescriptor from(::open(fifty.constData(), O_RDONLY | O_DIRECTORY));
                // Opened anew in each run: the folder was removed and made again just before, and
                // an older descriptor would still mean the removed one.
                const ruv::FileDescriptor target(::open(into.constData(), O_RDONLY | O_DIRECTORY));
                if (ruv::copyFileSet(from.get(), items, target.get(), into).failure)
                    state.SkipWithError("copy failed");
            }
        },
        3);
    add(
        "cp + sync 50 x 4 KiB onto distant sshfs",
        [fresh, cpThenSync](benchmark::State &state) {
            for (auto _ : state) {
                fresh(state);
                std::vector<const char *> cp {"cp"};
                // Filled completely before pointers into it are taken, and kept until the programs
                // have ended.
                std::vector<QByteArray> names;
                for (int i = 0; i < 50; ++i)
                    names.push_back(fifty + "/photo" + QByteArray::number(i) + ".jpg");
                for (const QByteArray &name : names)
                    cp.push_back(name.constData());
                cp.push_back(into.constData());
                cpThenSync(state, cp, into);
            }
        },
        3);
    add(
        "copy folder of 1000 x 4 KiB onto distant sshfs",
        [fresh](benchmark::State &state) {
            for (auto _ : state) {
                fresh(state);
                const ruv::FileDescriptor target(::open(into.constData(), O_RDONLY | O_DIRECTORY));
                // Takes the parent and the folder's name apart, which is why `parent` is kept
                // beside the full path that cp uses.
                if (ruv::copyFolderTree(parent, {}, "distant-1000", target.get(), into).failure)
                    state.SkipWithError("copy failed");
            }
        },
        1);
    add(
        "cp -r + sync 1000 x 4 KiB onto distant sshfs",
        [fresh, cpThenSync](benchmark::State &state) {
            for (auto _ : state) {
                fresh(state);
                cpThenSync(state, {"cp", "-r", thousand.constData(), into.constData()}, into);
            }
        },
        1);
    add(
        "copy 200 MB onto distant sshfs",
        [fresh](benchmark::State &state) {
            for (auto _ : state) {
                fresh(state);
                if (ruv::copyFile(large, into + "/large.bin"))
                    state.SkipWithError("copy failed");
            }
        },
        3);
    add(
        "cp + sync 200 MB onto distant sshfs",
        [fresh, cpThenSync](benchmark::State &state) {
            for (auto _ : state) {
                fresh(state);
                // The file keeps its own name here, unlike in the row above; the sync finds it by
                // walking the folder.
                cpThenSync(state, {"cp", large.constData(), into.constData()}, into);
            }
        },
        3);
    // Read back, as the server sends it: the kernel's cache of it is dropped first, where it may.
    auto uncached = [](benchmark::State &state) {
        state.PauseTiming();
        ::unlink(back.constData());
        // Opening this needs root. Without it the run goes on, and part of the file may then come
        // from memory instead of the server.
        if (FILE *drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
            std::fputs("3", drop);
            // Closing pushes the buffered text out to the kernel, so the cache is dropped before
            // the timing resumes.
            std::fclose(drop);
        }
        state.ResumeTiming();
    };
    add(
        "copy 200 MB off distant sshfs",
        [uncached](benchmark::State &state) {
            for (auto _ : state) {
                uncached(state);
                if (ruv::copyFile(far, back))
                    state.SkipWithError("copy failed");
            }
        },
        3);
    // Without a sync, unlike the rows that write to the server: here the local copy's flush is not
    // part of cp's time.
    add(
        "cp 200 MB off distant sshfs",
        [uncached](benchmark::State &state) {
            for (auto _ : state) {
                uncached(state);
                runProcess(state, {"cp", far.constData(), back.constData()});
            }
        },
        3);
}
