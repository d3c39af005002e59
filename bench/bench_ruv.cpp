// Measures the hot paths against what the machine can do at best, in the same run, and prints
// each figure beside its baseline.
// Usage: ruv_bench [--million] [--listings-only | --stalls-only] [--dir PARENT] [--slowfs SLOWFS]
//                  [--remote MOUNT BACKING] [--distant MOUNT] [--figure "what|ms|target"]...
//                  [Google Benchmark options]
#include "compare.h"
#include "copybypath.h"
#include "fixtures.h"
#include "volumes.h"

#include "base/async.h"
#include "base/nativepath.h"
#include "fileops/actionjournal.h"
#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/filedeletion.h"
#include "fileops/filemove.h"
#include "fileops/foldercopy.h"
#include "fileops/takeback.h"
#include "listing/wildcardpattern.h"
#include "panes/filelistmodel.h"
#include "panes/folderlistview.h"
#include "pictures/pictureloader.h"
#include "shell/jobs.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

// runCommand hands this to posix_spawnp, so the spawned cp, rm and sync get the environment of
// this process.
extern char **environ;

namespace {

// Filled once in main, before a benchmark is registered. The registered closures refer to its
// members instead of copying them, so it must stay in place until the benchmarks have run.
Fixtures g_fixtures;
// Made in main after the QApplication and reset there before the stalls are measured. The refresh
// and keystroke benchmarks share its left pane, so they take the pane as the previous one left it
// and set it up through paneOn.
std::unique_ptr<ruv::MainWindow> g_window;

// The kernel's floor for listing a directory: getdents64 into a 1 MiB buffer, counting names.
void rawGetdents(benchmark::State &state, const QByteArray &path)
{
    // Allocated once, outside the timed loop, so that the baseline holds just the open, the reads,
    // the walk over the records and the close.
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        // Opened anew in each iteration, because a directory descriptor keeps its read position: a
        // second pass over the same one would find the end at once.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        long names = 0;
        // The call returns the bytes it filled in, 0 at the end of the directory and -1 on an
        // error; the last two both end the loop.
        for (long got; (got = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size())) > 0;) {
            // Records differ in length, so each one's d_reclen leads to the next: with records of
            // 24 and 32 bytes, pos goes 0, 24, 56. The entries "." and ".." are counted where the
            // file system reports them.
            for (long pos = 0; pos < got; ++names)
                pos += reinterpret_cast<const struct dirent64 *>(buffer.data() + pos)->d_reclen;
        }
        ::close(fd);
        // Keeps the compiler from dropping the counting loop, whose result nothing else reads.
        benchmark::DoNotOptimize(names);
    }
}

// Brings the window's left pane to the wanted directory and pattern and returns it without waiting
// for the listing; callers follow with untilPainted before they start timing.
ruv::Pane &paneOn(const QByteArray &directory, const QString &pattern)
{
    ruv::Pane &pane = *g_window->leftPane();
    // The whole refresh is measured, however long it takes: never the reading sign.
    pane.state().setReadingSignDelay(std::chrono::minutes(1));
    // Directory and pattern are set only where they differ, so a repetition on the same directory
    // starts no further listing here.
    if (pane.state().requestedDirectory() != directory)
        pane.openDirectory(directory);
    if (pane.patternBox()->currentText() != pattern)
        pane.patternBox()->setEditText(pattern);
    return pane;
}

// A process spinning on each core for as long as it lives: the machine as busy as when a build
// runs beside ruv.
class BusyCores
{
public:
    // Forks one child per online core. The children run until the destructor kills them, so an
    // instance must live as long as the load is wanted.
    BusyCores()
    {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            // The child of a fork has just the calling thread, and locks held by other threads
            // stay locked in it. The loop below takes no lock and makes no call, so that does not
            // matter here.
            const pid_t pid = ::fork();
            if (pid == 0) {
                for (;;)
                    __asm__ volatile(""); // spins without being optimised away
            }
            // A failed fork returns -1 and must not be stored: kill with the pid -1 would signal
            // every process this user may signal. The load is then one core lighter.
            if (pid > 0)
                m_spinners.push_back(pid);
        }
    }
    // The spinners do not end by themselves, so they are killed; waitpid then reaps them, which
    // keeps zombies from piling up over the repetitions.
    ~BusyCores()
    {
        for (const pid_t pid : m_spinners) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // A copy would kill the same pids a second time, when they may already belong to other
    // processes.
    BusyCores(const BusyCores &) = delete;
    BusyCores &operator=(const BusyCores &) = delete;

private:
    std::vector<pid_t> m_spinners;
};

// Runs `benchmark` with every core busy.
template<typename Benchmark> auto busy(Benchmark benchmark)
{
    // The function is captured by value, as the returned closure is stored by the benchmark
    // library and outlives this call.
    return [benchmark](benchmark::State &state) {
        // Made before the wrapped function reaches its timed loop and destroyed after it, so
        // forking and killing are not in the figure. Each call of the closure starts its own set.
        const BusyCores spinners;
        benchmark(state);
    };
}

// Lets the event loop run until the view has painted what its pane listed: a refresh is done for
// the user once its listing has landed, and the list is laid out and on the screen. False when no
// such paint came within ten seconds.
bool untilPainted(const ruv::Pane &pane)
{
    // An event loop that sleeps between events, as the program's does: a loop that spins would
    // take a core from the worker that reads the directory.
    QEventLoop loop;
    // An event filter that ends the loop at the first paint after the reading is over. It only
    // overrides a virtual method and has no signals or slots of its own, so it does without
    // Q_OBJECT, which moc does not support in a local class.
    class PaintSeen : public QObject
    {
    public:
        PaintSeen(const ruv::Pane &pane, QEventLoop &loop)
            : m_pane(pane)
            , m_loop(loop)
        {
        }
        // Doubles as the result of untilPainted and as the guard that lets one paint ask the loop
        // to quit.
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // A paint that comes while the pane still reads shows the old or an unfinished list
            // and does not count.
            if (event->type() == QEvent::Paint && !m_pane.state().isReading() && !painted) {
                painted = true;
                // A filter sees the event before the viewport handles it. Quitting through a zero
                // timer lets control return to the event loop first, so the painting itself is
                // part of the measured time.
                QTimer::singleShot(0, &m_loop, &QEventLoop::quit); // once this paint is done
            }
            // False passes the event on; true would swallow it and the list would not be painted.
            return false;
        }

    private:
        const ruv::Pane &m_pane;
        QEventLoop &m_loop;
    } seen(pane, loop);
    QWidget *viewport = pane.fileList()->viewport();
    viewport->installEventFilter(&seen);
    // The loop is the timer's context object: when the paint comes first and the function returns,
    // destroying the loop also cancels the timeout.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    // The viewport outlives this function, so the filter is taken off before it goes out of scope.
    viewport->removeEventFilter(&seen);
    return seen.painted;
}

// What a refresh after navigation costs: the directory is read again, and the list is shown.
void paneRefresh(benchmark::State &state, const QByteArray &directory, const QString &pattern)
{
    ruv::Pane &pane = paneOn(directory, pattern);
    untilPainted(pane);
    for (auto _ : state) {
        pane.forgetListing();
        pane.refresh();
        if (!untilPainted(pane))
            state.SkipWithError("the list was not painted");
    }
}

// The same, the list sorted by `key`: by time or size, each file's facts are asked for too.
void paneRefreshSorted(
    benchmark::State &state, const QByteArray &directory, ruv::FileOrder::Key key)
{
    ruv::Pane &pane = paneOn(directory, QStringLiteral("*.*"));
    pane.state().setOrder(ruv::FileOrder::firstOf(key));
    untilPainted(pane);
    paneRefresh(state, directory, QStringLiteral("*.*"));
    pane.state().setOrder({});
    untilPainted(pane);
}

// The same directory with one name that a plain byte order cannot place, added for the run.
void paneRefreshWithOneBracketName(benchmark::State &state, const QByteArray &directory)
{
    // The file is made before paneRefresh sets up the pane and removed after it. The directory is
    // shared with the plain refresh, and repetitions are interleaved, so a name left behind would
    // turn up in the other figure.
    const QByteArray name = directory + "/【重要】議事録.txt";
    ::close(::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    paneRefresh(state, directory, QStringLiteral("*.*"));
    ::unlink(name.constData());
}

// The refresh as it was before listings moved to worker threads: the same reading and the same
// models and views, all on the event loop.
void paneRefreshInPlace(
    benchmark::State &state, const QByteArray &directory, const QString &pattern)
{
    ruv::Pane &pane = paneOn(directory, pattern);
    untilPainted(pane);
    // A cache of its own, apart from the pane's. It is invalidated in each iteration, so that the
    // directory is read from the file system again and not answered from the last round.
    ruv::DirectoryCache cache;
    for (auto _ : state) {
        cache.invalidate();
        int error = 0;
        const auto listing = cache.listing(directory, error);
        // The folder and file models are filled directly with the listing, on this thread; the
        // paint that follows is awaited as in paneRefresh, so the two figures end at the same
        // point.
        pane.state().folders()->setDirectory(g_fixtures.root, directory, listing);
        pane.state().files()->setContents(
            directory, listing, listing->matching(ruv::WildcardPattern(pattern)));
        pane.fileList()->setCurrentIndex(pane.state().files()->index(0));
        if (!untilPainted(pane))
            state.SkipWithError("the list was not painted");
    }
}

// What a keystroke in the pattern box costs on a directory that did not change, shown.
void patternKeystroke(benchmark::State &state, const QByteArray &directory)
{
    // Starts on "*.tx" so that the first timed keystroke, which sets "*.txt", is already a change.
    ruv::Pane &pane = paneOn(directory, QStringLiteral("*.tx"));
    untilPainted(pane);
    bool flip = false;
    for (auto _ : state) {
        // The pattern alternates, "*.txt", "*.tx", "*.txt" and so on, because setting the text
        // that is already there would be no change and would bring no new list to wait for.
        pane.patternBox()->setEditText(
            (flip = !flip) ? QStringLiteral("*.txt") : QStringLiteral("*.tx"));
        if (!untilPainted(pane))
            state.SkipWithError("the list was not painted");
    }
}

void matcher(benchmark::State &state, const QString &pattern)
{
    // Static, so the names are built once and shared by both patterns and their repetitions; the
    // ratio between them then compares the same input.
    static const std::vector<std::string> names = matcherWorstCaseNames(100'000);
    // Compiled before the loop: the figure is the matching alone, over 100,000 names per
    // iteration.
    const ruv::WildcardPattern compiled(pattern);
    for (auto _ : state) {
        int matched = 0;
        for (const std::string &name : names)
            matched += compiled.matches(name);
        benchmark::DoNotOptimize(matched);
    }
}

// Runs while the clock is paused. The sync pushes out what earlier copies and deletions left to be
// written, which would otherwise be paid for by the next timed copy. A target that does not exist
// is no problem, as the unlink results are ignored.
void removeCopies()
{
    ::unlink(g_fixtures.copyTarget.constData());
    ::unlink(g_fixtures.sparseCopyTarget.constData());
    ::sync();
}

// Runs a program found through PATH, waits for it, and returns true only if it exited with status
// 0. A program that could not be started or was killed by a signal counts as a failure. The
// strings must stay alive for the length of the call.
bool runCommand(const std::vector<const char *> &arguments)
{
    std::vector<char *> argv;
    // The spawn call wants pointers to non-const char but does not write through them.
    for (const char *argument : arguments)
        argv.push_back(const_cast<char *>(argument));
    // The argument array must end in a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp returns the error number itself, not -1, so success is a comparison with 0.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What is deleted or replaced goes to a trash of the fixtures' own, on their volume.
void emptyTrash()
{
    // main points XDG_DATA_HOME at this data-home directory, which makes Trash inside it the home
    // trash. The path here and the one in main must change together, or the trash would grow from
    // one iteration to the next.
    const QByteArray trash = g_fixtures.root + "/data-home/Trash";
    runCommand({"rm", "-rf", trash.constData()});
}

void makeFileOf(const QByteArray &path, const QByteArray &contents)
{
    // Truncates, so a file that already has this name ends up with just the new contents.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written
            = ::write(fd, contents.constData(), size_t(contents.size()));
        ::close(fd);
    }
}

// `cp`, and with `flush` also coreutils' `sync FILE`, which flushes that one file: the floor for
// a copy that is on the disk when it is done.
// Drops what the kernel holds of the file at `path`, or of each file of the folder at `path`,
// so that the next read of it comes from its medium.
void dropCached(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return;
    QByteArrayList files {path};
    if (S_ISDIR(st.st_mode)) {
        files.clear();
        for (const QString &name : QDir(QFile::decodeName(path)).entryList(QDir::Files))
            files << path + "/" + QFile::encodeName(name);
    }
    for (const QByteArray &file : files) {
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// With `compare`, the copy is then read back from its medium and compared, as cmp does it.
void cpProcess(benchmark::State &state, const QByteArray &source, const QByteArray &target,
    bool flush, bool compare = false)
{
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(target.constData());
        removeCopies();
        state.ResumeTiming();
        if (!runCommand({"cp", source.constData(), target.constData()})
            || (flush && !runCommand({"sync", target.constData()})))
            state.SkipWithError("cp or sync failed");
        if (compare) {
            dropCached(target);
            if (!runCommand({"cmp", "-s", source.constData(), target.constData()}))
                state.SkipWithError("cmp found a difference");
        }
    }
}

void ruvCopy(benchmark::State &state, const QByteArray &source, const QByteArray &target,
    bool durable, bool readBack = false)
{
    ruv::CopyOptions options;
    options.durable = durable;
    options.readBack = readBack;
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(target.constData());
        removeCopies();
        state.ResumeTiming();
        if (ruv::copyFile(source, target, options))
            state.SkipWithError("copy failed");
    }
}

// Everything the kernel holds of files dropped, a loop device's backing file too: what is read
// next comes from the disk.
void dropAllCaches()
{
    ::sync();
    if (std::FILE *drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        std::fputs("3\n", drop);
        std::fclose(drop);
    }
}

// A copy onto its own earlier copy, same size and time: both are read whole to find them the
// same, from their media. The baseline is cmp of the two.
void cmpFromTheMedia(benchmark::State &state, const QByteArray &source, const QByteArray &copy)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!QFile::exists(QFile::decodeName(copy)) && ruv::copyFile(source, copy, {}))
            state.SkipWithError("could not make the copy");
        dropAllCaches();
        state.ResumeTiming();
        if (!runCommand({"cmp", "-s", source.constData(), copy.constData()}))
            state.SkipWithError("cmp found a difference");
    }
}

void ruvCopyOntoItsCopy(benchmark::State &state, const QByteArray &source, const QByteArray &copy)
{
    bool leftAsItWas = false;
    ruv::CopyOptions options;
    options.alreadyThere = [&] { leftAsItWas = true; };
    for (auto _ : state) {
        state.PauseTiming();
        if (!QFile::exists(QFile::decodeName(copy)) && ruv::copyFile(source, copy, {}))
            state.SkipWithError("could not make the copy");
        dropAllCaches();
        leftAsItWas = false;
        state.ResumeTiming();
        if (auto failure = ruv::copyFile(source, copy, options))
            state.SkipWithError(qPrintable(failure->message()));
        else if (!leftAsItWas)
            state.SkipWithError("the copy wrote what was there");
    }
}

// The same onto a small file that has the target's name: ruv sends that one to the trash, cp
// writes over it.
void cpOverExisting(benchmark::State &state, const QByteArray &source, const QByteArray &target)
{
    for (auto _ : state) {
        state.PauseTiming();
        removeCopies();
        // Written again in each iteration, since cp has overwritten it by then, and after
        // removeCopies, which would take it away.
        makeFileOf(target, "the old photo");
        state.ResumeTiming();
        if (!runCommand({"cp", source.constData(), target.constData()})
            || !runCommand({"sync", target.constData()}))
            state.SkipWithError("cp or sync failed");
    }
}

void ruvCopyOverExisting(
    benchmark::State &state, const QByteArray &source, const QByteArray &target)
{
    for (auto _ : state) {
        state.PauseTiming();
        removeCopies();
        // Each iteration moves the replaced file to the trash, so it is emptied to give the next
        // one the same start.
        emptyTrash();
        makeFileOf(target, "the old photo");
        state.ResumeTiming();
        if (ruv::copyFile(source, target, {}))
            state.SkipWithError("copy failed");
    }
}

// Many files at once: a camera's 1000 photos chosen together, and a trip's 1000 day folders.
// The baselines are cp and then sync, as ruv flushes each copy before it takes its name.
void emptyManyCopies(const QByteArray &folder)
{
    runCommand({"rm", "-rf", folder.constData()});
    ::mkdir(folder.constData(), 0755);
    emptyTrash();
    ::sync();
}

void emptyManyCopies()
{
    emptyManyCopies(g_fixtures.manyCopies);
}

// Into `into`, which is emptied before each run.
void cpPhotos(benchmark::State &state, const QByteArray &into, bool compare = false)
{
    std::vector<QByteArray> paths;
    for (int i = 0; i < 1000; ++i)
        paths.push_back(g_fixtures.photos + "/IMG_" + QByteArray::number(i).rightJustified(4, '0'));
    std::vector<const char *> argv = {"cp"};
    for (const QByteArray &path : paths)
        argv.push_back(path.constData());
    argv.push_back(into.constData());
    for (auto _ : state) {
        state.PauseTiming();
        emptyManyCopies(into);
        state.ResumeTiming();
        if (!runCommand(argv) || !runCommand({"sync"}))
            state.SkipWithError("cp or sync failed");
        if (compare) {
            dropCached(into);
            if (!runCommand({"diff", "-rq", g_fixtures.photos.constData(), into.constData()}))
                state.SkipWithError("diff found a difference");
        }
    }
}

// With `again`, the photos are there already (copied before the clock starts), as when the same
// card is copied onto the stick a second time: each is left in place.
void ruvCopyPhotos(
    benchmark::State &state, bool again, const QByteArray &target, bool readBack = false)
{
    ruv::CopySetOptions options;
    options.each.readBack = readBack;
    std::vector<ruv::CopySetItem> items;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray name = "IMG_" + QByteArray::number(i).rightJustified(4, '0');
        items.push_back({g_fixtures.photos + "/" + name, name});
    }
    for (auto _ : state) {
        state.PauseTiming();
        emptyManyCopies(target);
        const int from = ::open(g_fixtures.photos.constData(), O_RDONLY | O_DIRECTORY);
        const int into = ::open(target.constData(), O_RDONLY | O_DIRECTORY);
        if (again && ruv::copyFileSet(from, items, into, target).failure)
            state.SkipWithError("copy failed");
        ::sync();
        state.ResumeTiming();
        const ruv::CopySetResult result = ruv::copyFileSet(from, items, into, target, options);
        if (result.failure || (again && result.alreadyThere != 1000))
            state.SkipWithError("copy failed, or copied what was there");
        state.PauseTiming();
        ::close(from);
        ::close(into);
        state.ResumeTiming();
    }
}

void cpTrip(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyManyCopies();
        state.ResumeTiming();
        // The target directory exists, so cp -r puts the tree inside it under its own name, as
        // trip.
        if (!runCommand(
                {"cp", "-r", g_fixtures.trip.constData(), g_fixtures.manyCopies.constData()})
            || !runCommand({"sync"}))
            state.SkipWithError("cp or sync failed");
    }
}

void ruvCopyTrip(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        emptyManyCopies();
        const int into = ::open(g_fixtures.manyCopies.constData(), O_RDONLY | O_DIRECTORY);
        state.ResumeTiming();
        if (ruv::copyFolderTree(g_fixtures.root, {}, "trip", into, g_fixtures.manyCopies).failure)
            state.SkipWithError("copy failed");
        state.PauseTiming();
        ::close(into);
        state.ResumeTiming();
    }
}

// 10,000 files deleted by the mask "*": rm; the desktop's own `gio trash`, into the same trash
// as ruv; and ruv into the trash.
void deleteMaskBy(benchmark::State &state, const char *command)
{
    const QByteArray directory = g_fixtures.root + "/delete";
    const QByteArray script = QByteArray(command) + " -- \"$1\"/*";
    for (auto _ : state) {
        state.PauseTiming();
        emptyTrash();
        makeDirectoryOfFiles(directory, 10'000);
        state.ResumeTiming();
        if (!runCommand({"sh", "-c", script.constData(), "sh", directory.constData()}))
            state.SkipWithError((std::string(command) + " failed").c_str());
        state.PauseTiming();
        ::rmdir(directory.constData());
        state.ResumeTiming();
    }
}

// Written down for Ctrl+Z, as the window deletes; with `undo`, what is timed is taking it back.
void ruvDeleteMaskToTrash(benchmark::State &state, bool undo)
{
    const QByteArray directory = g_fixtures.root + "/delete";
    for (auto _ : state) {
        state.PauseTiming();
        emptyTrash();
        makeDirectoryOfFiles(directory, 10'000);
        if (!undo)
            state.ResumeTiming();
        ruv::ActionJournal journal;
        ruv::DeletionOptions options;
        options.journal = &journal;
        const ruv::DeletionResult result
            = ruv::deleteFiles(directory + "/*", ruv::PathOrigin::Typed, options);
        if (result.failure || result.deleted != 10'000)
            state.SkipWithError("delete failed");
        if (undo) {
            state.ResumeTiming();
            if (ruv::takeBack(journal).givenBack != 10'000)
                state.SkipWithError("undo failed");
        }
        state.PauseTiming();
        runCommand({"rm", "-rf", directory.constData()});
        state.ResumeTiming();
    }
}

// A volume of its own beside the fixtures', on a loop device made of a file on the same disk,
// mounted for the run and removed after; needs root. An ext4, for moves across volumes; or a
// USB stick's exFAT through the FUSE driver, as a camera's card or a stick is mounted.
class LoopVolume
{
public:
    enum class Kind
    {
        Ext4,
        ExfatStick,
    };
    LoopVolume(const QByteArray &root, Kind kind)
        : m_image(root + (kind == Kind::Ext4 ? "/other-volume.img" : "/stick.img"))
        , m_mountPoint(root + (kind == Kind::Ext4 ? "/other-volume" : "/stick"))
    {
        ::mkdir(m_mountPoint.constData(), 0755);
        if (::geteuid() != 0 || !runCommand({"truncate", "-s", "3G", m_image.constData()}))
            return;
        if (kind == Kind::Ext4) {
            m_mounted = runCommand({"mkfs.ext4", "-q", "-F", m_image.constData()})
                && runCommand(
                    {"mount", "-o", "loop", m_image.constData(), m_mountPoint.constData()});
            return;
        }
        if (!runCommand({"sh", "-c", "mkfs.exfat \"$1\" >/dev/null", "sh", m_image.constData()}))
            return;
        QProcess attach;
        attach.start(QStringLiteral("losetup"),
            {QStringLiteral("-f"), QStringLiteral("--show"), QFile::decodeName(m_image)});
        if (!attach.waitForFinished() || attach.exitCode() != 0)
            return;
        const QByteArray device = attach.readAllStandardOutput().trimmed();
        m_mounted = runCommand({"mount.exfat-fuse", device.constData(), m_mountPoint.constData()});
        // Detached at once: the kernel frees the device when the mount ends, however the run
        // ends.
        runCommand({"losetup", "-d", device.constData()});
    }
    ~LoopVolume()
    {
        if (m_mounted)
            runCommand({"umount", m_mountPoint.constData()});
        ::unlink(m_image.constData());
        ::rmdir(m_mountPoint.constData());
    }
    LoopVolume(const LoopVolume &) = delete;
    LoopVolume &operator=(const LoopVolume &) = delete;
    // Where it is mounted; empty when it is not.
    QByteArray path() const { return m_mounted ? m_mountPoint : QByteArray(); }

private:
    QByteArray m_image, m_mountPoint;
    bool m_mounted = false;
};

QByteArray g_otherVolume;
QByteArray g_stick; // an exFAT stick
QByteArray g_ramVolume; // a tmpfs, for copies onto two volumes at once

// The 1 GiB file copied to each of `targets` (on volumes of their own) as jobs of the window's
// kind, started together: they run at once, each volume its own stream.
void copiesAsJobs(benchmark::State &state, const std::vector<QByteArray> &targets)
{
    for (auto _ : state) {
        state.PauseTiming();
        for (const QByteArray &target : targets)
            ::unlink(target.constData());
        ::sync();
        state.ResumeTiming();
        ruv::Jobs jobs;
        QEventLoop loop;
        size_t ended = 0;
        for (const QByteArray &target : targets) {
            ruv::Jobs::Job job;
            job.volume = ruv::parentDirectory(target);
            job.progress = std::make_shared<ruv::JobProgress>();
            job.start = [&, target](std::function<void()> end) {
                ruv::deliverEnd(ruv::runOnItsOwnThread([target] {
                    return !ruv::copyFile(g_fixtures.bigFile, target);
                }),
                    &jobs, [&, end](std::optional<bool> copied) {
                        end();
                        if (!copied.value_or(false))
                            state.SkipWithError("copy failed");
                        if (++ended == targets.size())
                            loop.quit();
                    });
            };
            jobs.add(std::move(job));
        }
        loop.exec();
    }
    for (const QByteArray &target : targets)
        ::unlink(target.constData());
}

ruv::MoveResult ruvMove(
    const QByteArray &source, const QByteArray &intoDirectory, const QByteArray &name)
{
    const int into = ::open(intoDirectory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ruv::MoveResult result = ruv::moveFiles(AT_FDCWD, {{source, name}}, into, intoDirectory);
    ::close(into);
    return result;
}

// The 1 GiB file moved to another name of its folder, and back untimed: `mv`, and ruv.
void moveWithin(benchmark::State &state, bool withRuv)
{
    const QByteArray folder = ruv::parentDirectory(g_fixtures.bigFile);
    const QByteArray moved = folder + "/moved-big";
    for (auto _ : state) {
        const bool done = withRuv
            ? !ruvMove(g_fixtures.bigFile, folder, "moved-big").failure
            : runCommand({"mv", g_fixtures.bigFile.constData(), moved.constData()});
        if (!done)
            state.SkipWithError("move failed");
        state.PauseTiming();
        ::rename(moved.constData(), g_fixtures.bigFile.constData());
        state.ResumeTiming();
    }
}

// A fresh copy of the 1 GiB file moved onto the other volume: `cp` + `sync FILE` + `rm`, and ruv.
void moveOneAcross(benchmark::State &state, bool withRuv)
{
    const QByteArray source = g_fixtures.root + "/move-source";
    const QByteArray target = g_otherVolume + "/big";
    for (auto _ : state) {
        state.PauseTiming();
        runCommand({"cp", g_fixtures.bigFile.constData(), source.constData()});
        ::sync();
        state.ResumeTiming();
        const bool done = withRuv ? !ruvMove(source, g_otherVolume, "big").failure
                                  : runCommand({"cp", source.constData(), target.constData()})
                && runCommand({"sync", target.constData()})
                && runCommand({"rm", source.constData()});
        if (!done)
            state.SkipWithError("move failed");
        state.PauseTiming();
        ::unlink(target.constData());
        ::unlink(source.constData());
        ::sync();
        state.ResumeTiming();
    }
}

// A fresh copy of the 1000 photos moved onto the other volume: `cp` + `sync` + `rm`, and ruv.
void movePhotosAcross(benchmark::State &state, bool withRuv)
{
    const QByteArray source = g_fixtures.root + "/move-photos";
    const QByteArray target = g_otherVolume + "/photos";
    std::vector<ruv::CopySetItem> items;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray name = "IMG_" + QByteArray::number(i).rightJustified(4, '0');
        items.push_back({source + "/" + name, name});
    }
    for (auto _ : state) {
        state.PauseTiming();
        runCommand({"rm", "-rf", source.constData(), target.constData()});
        runCommand({"cp", "-r", g_fixtures.photos.constData(), source.constData()});
        ::mkdir(target.constData(), 0755);
        ::sync();
        state.ResumeTiming();
        bool done = false;
        if (withRuv) {
            const int from = ::open(source.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int into = ::open(target.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const ruv::MoveResult result = ruv::moveFiles(from, items, into, target);
            done = !result.failure && result.moved == 1000;
            ::close(from);
            ::close(into);
        } else {
            done = runCommand({"sh", "-c", "cp -- \"$1\"/* \"$2\"/ && sync && rm -- \"$1\"/*", "sh",
                source.constData(), target.constData()});
        }
        if (!done)
            state.SkipWithError("move failed");
    }
    runCommand({"rm", "-rf", source.constData(), target.constData()});
}

// The blocks a sparse file's copy takes, against the source's: 1 when every hole is kept.
double sparseBlocksRatio()
{
    // Without an old target in the way, the copy has nothing to replace.
    removeCopies();
    // A negative result tells printTable to leave the row out.
    if (ruv::copyFile(g_fixtures.sparseFile, g_fixtures.sparseCopyTarget, {}))
        return -1;
    struct stat source, copy;
    ::stat(g_fixtures.sparseFile.constData(), &source);
    ::stat(g_fixtures.sparseCopyTarget.constData(), &copy);
    removeCopies();
    // Blocks, not lengths, show whether holes were kept: both files have the same length either
    // way. With 16 blocks in the source, a copy of 16 gives 1 and one of 24 gives 1.5. The lower
    // bound of 1 avoids dividing by zero for a source without blocks.
    return double(copy.st_blocks) / double(std::max<blkcnt_t>(source.st_blocks, 1));
}

// libjpeg-turbo decoding the JPEG at 1/8 scale: the least work that shows it in the box.
void jpegEighth(benchmark::State &state)
{
    for (auto _ : state) {
        FILE *file = std::fopen(g_fixtures.jpeg.constData(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        // The error handler must be in place before the decompressor is created, since creating it
        // can already report an error. The standard handler ends the process on a fatal one.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        // The scale goes between reading the header, which sets the defaults, and the start, which
        // works out the output size from it. A picture of 6000x4000 comes out as 750x500.
        info.scale_num = 1;
        info.scale_denom = 8;
        jpeg_start_decompress(&info);
        // Sized after the start, when the output width is known: 750 pixels of three components
        // take 2250 bytes.
        std::vector<JSAMPLE> row(size_t(info.output_width) * size_t(info.output_components));
        JSAMPROW rows[1] = {row.data()};
        // Each line overwrites the one before; the picture is not kept, as the baseline is the
        // decoding alone. All lines have to be read before jpeg_finish_decompress.
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, rows, 1);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        benchmark::DoNotOptimize(row.data());
    }
}

void ruvPreview(benchmark::State &state)
{
    for (auto _ : state) {
        std::optional<ruv::Failure> failure;
        // Asks for a picture for a box of 303x231, from the same file that the baseline decodes to
        // 1/8.
        QImage image = ruv::loadPicture(g_fixtures.jpeg, {303, 231}, failure);
        benchmark::DoNotOptimize(image.constBits());
    }
}

long residentBytes()
{
    // The first two numbers in statm are the total and the resident size, both in pages. 25,000
    // resident pages of 4096 bytes give 102,400,000. If the file cannot be read, the result is 0.
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

struct Memory
{
    // Bytes per name and pane. The zero defaults stand for "not measured", and printTable then
    // leaves the memory rows out.
    double asItIs = 0; // what the running program holds
    double trimmed = 0; // after malloc_trim: what it could give back
};

// Resident memory per name and pane with the 1M directory in both panes, listed and painted,
// over the same window on an empty directory.
Memory bytesPerNamePerPane(const QByteArray &directory, long names)
{
    ruv::MainWindow window({ruv::Volume {g_fixtures.root, "ext4", {}, {}}}, g_fixtures.empty);
    window.setFailureReporter([](const ruv::Failure &) {});
    for (ruv::Pane *pane : {window.leftPane(), window.rightPane()})
        pane->state().setReadingSignDelay(std::chrono::minutes(1)); // measured once listed
    showMaximised(window);
    untilPainted(*window.leftPane());
    const long before = residentBytes();
    window.leftPane()->openDirectory(directory);
    window.rightPane()->openDirectory(directory);
    untilPainted(*window.rightPane());
    while (window.leftPane()->state().isReading())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents); // its paint
    Memory memory;
    memory.asItIs = double(residentBytes() - before) / double(2 * names);
    ::malloc_trim(0);
    memory.trimmed = double(residentBytes() - before) / double(2 * names);
    return memory;
}

// No measured time is negative, so this value cannot be mistaken for one.
constexpr double kFailed = -1;

class MedianCollector : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> medianMs;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // A run that failed stands for no figure: its row says so.
            const std::string &name = run.run_name.function_name;
            if (run.error_occurred)
                medianMs[name] = kFailed;
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"
                && !(medianMs.count(name) && medianMs[name] == kFailed))
                medianMs[name] = run.GetAdjustedRealTime();
            // A row of minutes runs once, and has no aggregates: the run is its figure.
            else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1
                && !medianMs.count(name))
                medianMs[name] = run.GetAdjustedRealTime();
        }
    }
};

void registerAll(bool withMillion, bool listingsOnly)
{
    auto add = [](const char *name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    const Fixtures &f = g_fixtures;
    add("getdents 10k", [&](benchmark::State &s) { rawGetdents(s, f.tenK); });
    add("refresh 10k *.*", [&](benchmark::State &s) { paneRefresh(s, f.tenK, "*.*"); });
    add("getdents 100k", [&](benchmark::State &s) { rawGetdents(s, f.hundredK); });
    add("refresh 100k *.*", [&](benchmark::State &s) { paneRefresh(s, f.hundredK, "*.*"); });
    add("refresh 100k *.*, by time",
        [&](benchmark::State &s) { paneRefreshSorted(s, f.hundredK, ruv::FileOrder::Key::Time); });
    add("refresh 100k *.*, in place",
        [&](benchmark::State &s) { paneRefreshInPlace(s, f.hundredK, "*.*"); });
    add("refresh 100k *.txt;*.jpg",
        [&](benchmark::State &s) { paneRefresh(s, f.hundredK, "*.txt;*.jpg"); });
    add("getdents 100k plain", [&](benchmark::State &s) { rawGetdents(s, f.hundredKPlain); });
    add("refresh 100k plain *.*",
        [&](benchmark::State &s) { paneRefresh(s, f.hundredKPlain, "*.*"); });
    add("refresh 100k plain and one 【 *.*",
        [&](benchmark::State &s) { paneRefreshWithOneBracketName(s, f.hundredKPlain); });
    add("getdents 100k Japanese", [&](benchmark::State &s) { rawGetdents(s, f.hundredKJapanese); });
    add("refresh 100k Japanese *.*",
        [&](benchmark::State &s) { paneRefresh(s, f.hundredKJapanese, "*.*"); });
    add("keystroke 100k", [&](benchmark::State &s) { patternKeystroke(s, f.hundredK); });
    if (withMillion) {
        add("getdents 1M", [&](benchmark::State &s) { rawGetdents(s, f.oneM); });
        add("refresh 1M *.*", [&](benchmark::State &s) { paneRefresh(s, f.oneM, "*.*"); });
    }
    // The same with every core busy.
    add("getdents 100k, busy", busy([&](benchmark::State &s) { rawGetdents(s, f.hundredK); }));
    add("refresh 100k *.*, busy",
        busy([&](benchmark::State &s) { paneRefresh(s, f.hundredK, "*.*"); }));
    add("refresh 100k *.txt;*.jpg, busy",
        busy([&](benchmark::State &s) { paneRefresh(s, f.hundredK, "*.txt;*.jpg"); }));
    if (withMillion) {
        add("getdents 1M, busy", busy([&](benchmark::State &s) { rawGetdents(s, f.oneM); }));
        add("refresh 1M *.*, busy",
            busy([&](benchmark::State &s) { paneRefresh(s, f.oneM, "*.*"); }));
    }
    add("matcher *.*", [](benchmark::State &s) { matcher(s, "*.*"); });
    add("matcher a*a*a*a*a*a*b", [](benchmark::State &s) { matcher(s, "a*a*a*a*a*a*b"); });
    if (listingsOnly)
        return;
    auto addOnce = [](const char *name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    const QByteArray &big = f.bigFile, &sparse = f.sparseFile;
    const QByteArray &copy = f.copyTarget, &sparseCopy = f.sparseCopyTarget;
    addOnce("cp 1 GiB", [&](benchmark::State &s) { cpProcess(s, big, copy, false); });
    addOnce("cp + sync 1 GiB", [&](benchmark::State &s) { cpProcess(s, big, copy, true); });
    addOnce("copy 1 GiB", [&](benchmark::State &s) { ruvCopy(s, big, copy, true); });
    addOnce("copy 1 GiB, no flush", [&](benchmark::State &s) { ruvCopy(s, big, copy, false); });
    addOnce(
        "cp + sync 1 GiB over a file", [&](benchmark::State &s) { cpOverExisting(s, big, copy); });
    addOnce(
        "copy 1 GiB over a file", [&](benchmark::State &s) { ruvCopyOverExisting(s, big, copy); });
    addOnce("rm 10k by mask", [](benchmark::State &s) { deleteMaskBy(s, "rm -f"); });
    if (QFile::exists(QStringLiteral("/usr/bin/gio")))
        addOnce("gio trash 10k by mask", [](benchmark::State &s) { deleteMaskBy(s, "gio trash"); });
    addOnce("delete 10k by mask to the trash",
        [](benchmark::State &s) { ruvDeleteMaskToTrash(s, false); });
    addOnce("undo of that delete", [](benchmark::State &s) { ruvDeleteMaskToTrash(s, true); });
    addOnce(
        "cp sparse 4 GiB", [&](benchmark::State &s) { cpProcess(s, sparse, sparseCopy, false); });
    addOnce(
        "copy sparse 4 GiB", [&](benchmark::State &s) { ruvCopy(s, sparse, sparseCopy, true); });
    const QByteArray &many = f.manyCopies;
    addOnce("cp + sync 1000 photos", [&](benchmark::State &s) { cpPhotos(s, many); });
    addOnce("copy 1000 photos", [&](benchmark::State &s) { ruvCopyPhotos(s, false, many); });
    addOnce("copy 1000 photos again", [&](benchmark::State &s) { ruvCopyPhotos(s, true, many); });
    if (!g_stick.isEmpty()) {
        static const QByteArray onStick = g_stick + "/copy.bin", photosOnStick = g_stick + "/DCIM";
        addOnce("cp + sync 1 GiB onto a stick",
            [&](benchmark::State &s) { cpProcess(s, big, onStick, true); });
        addOnce("copy 1 GiB onto a stick",
            [&](benchmark::State &s) { ruvCopy(s, big, onStick, true); });
        addOnce("cp + sync 1000 photos onto a stick",
            [](benchmark::State &s) { cpPhotos(s, photosOnStick); });
        addOnce("copy 1000 photos onto a stick",
            [](benchmark::State &s) { ruvCopyPhotos(s, false, photosOnStick); });
        addOnce("cp + sync + cmp 1 GiB onto a stick",
            [&](benchmark::State &s) { cpProcess(s, big, onStick, true, true); });
        addOnce("copy 1 GiB onto a stick, read back",
            [&](benchmark::State &s) { ruvCopy(s, big, onStick, true, true); });
        addOnce("cp + sync + diff 1000 photos onto a stick",
            [](benchmark::State &s) { cpPhotos(s, photosOnStick, true); });
        addOnce("copy 1000 photos onto a stick, read back",
            [](benchmark::State &s) { ruvCopyPhotos(s, false, photosOnStick, true); });
        static const QByteArray again = g_stick + "/again.bin";
        addOnce("cmp 1 GiB beside its copy on a stick",
            [&](benchmark::State &s) { cmpFromTheMedia(s, big, again); });
        addOnce("copy 1 GiB onto its copy on a stick",
            [&](benchmark::State &s) { ruvCopyOntoItsCopy(s, big, again); });
    }
    if (!g_otherVolume.isEmpty()) {
        addOnce("mv 1 GiB within a volume", [](benchmark::State &s) { moveWithin(s, false); });
        addOnce("move 1 GiB within a volume", [](benchmark::State &s) { moveWithin(s, true); });
        addOnce(
            "cp + sync + rm 1 GiB across", [](benchmark::State &s) { moveOneAcross(s, false); });
        addOnce("move 1 GiB across volumes", [](benchmark::State &s) { moveOneAcross(s, true); });
        addOnce("cp + sync + rm 1000 photos across",
            [](benchmark::State &s) { movePhotosAcross(s, false); });
        addOnce("move 1000 photos across volumes",
            [](benchmark::State &s) { movePhotosAcross(s, true); });
    }
    if (!g_ramVolume.isEmpty()) {
        const QByteArray disk = g_fixtures.root + "/job-copy", ram = g_ramVolume + "/job-copy";
        addOnce(
            "copy 1 GiB as a job, disk", [disk](benchmark::State &s) { copiesAsJobs(s, {disk}); });
        addOnce("copy 1 GiB as a job, RAM", [ram](benchmark::State &s) { copiesAsJobs(s, {ram}); });
        addOnce("two copies as jobs, disk and RAM", [disk, ram](benchmark::State &s) {
            copiesAsJobs(s, {disk, ram});
        });
    }
    addOnce("cp -r + sync 1000 folders", cpTrip);
    addOnce("copy 1000 folders", ruvCopyTrip);
    add("libjpeg 1/8 decode", jpegEighth);
    add("preview 6000x4000", ruvPreview);
}

// The check of a new action of 20k paths against a running job of 20k paths that none meets, so
// that every path is looked at: the median of five, in ms. The pairwise check it replaced is
// timed once beside it, and said on the error stream.
double measureInTheWayOf()
{
    ruv::Jobs jobs;
    ruv::Jobs::Job job;
    job.volume = "/media/STICK";
    job.progress = std::make_shared<ruv::JobProgress>();
    job.start = [](std::function<void()>) {}; // runs for as long as the measurement
    QByteArrayList reads, writes;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray name = "IMG_" + QByteArray::number(i) + ".JPG";
        job.reads << "/home/u/photos/" + name;
        job.writes << "/media/STICK/DCIM/" + name;
        reads << "/home/u/other/" + name;
        writes << "/media/OTHER/DCIM/" + name;
    }
    QElapsedTimer pairwise;
    pairwise.start();
    bool met = false;
    // What the action writes against all the job touches, what it reads against what it writes.
    const std::pair<const QByteArrayList *, const QByteArrayList *> pairs[]
        = {{&writes, &job.reads}, {&writes, &job.writes}, {&reads, &job.writes}};
    for (const auto &[ours, theirs] : pairs) {
        for (const QByteArray &a : *ours) {
            for (const QByteArray &b : *theirs)
                met = met || ruv::isAtOrBelow(a, b) || ruv::isAtOrBelow(b, a);
        }
    }
    std::fprintf(stderr, "inTheWayOf 20k x 20k, pairwise as before: %lld ms%s\n",
        qlonglong(pairwise.elapsed()), met ? " (met)" : "");
    jobs.add(std::move(job));
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (jobs.inTheWayOf(reads, writes))
            return -1;
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[2];
}

// The undo history's bytes for each step of a 100k-file move across volumes, as the move writes
// them: a copy and the removal of its source for each file, 1,000 files a folder, with the
// copy's hash. Counted by the heap it takes, whatever the journal's own idea of its size.
double measureJournalBytesPerStep(const QByteArray &root)
{
    const QByteArray from = root + "/ruv-journal-from", into = root + "/ruv-journal-into";
    ::mkdir(from.constData(), 0755);
    ::mkdir(into.constData(), 0755);
    const int fromFd = ::open(from.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int intoFd = ::open(into.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    constexpr int kFiles = 100'000;
    std::vector<QByteArray> folders;
    for (int folder = 0; folder < kFiles / 1000; ++folder)
        folders.push_back("/DCIM/" + QByteArray::number(100 + folder) + "CANON");
    // Large blocks are mapped of their own, beside the heap's arena.
    auto held = [] {
        const struct mallinfo2 info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    ::malloc_trim(0);
    const size_t before = held();
    auto journal = std::make_unique<ruv::ActionJournal>();
    struct stat st;
    ::fstat(fromFd, &st);
    st.st_mode = S_IFREG | 0644;
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray &folder = folders[size_t(i / 1000)];
        // Each name as the move has it: its own bytes for the copy and for the source.
        const QByteArray name = "IMG_" + QByteArray::number(10000 + i) + ".JPG";
        const QByteArray sourceName(name.constData(), name.size());
        st.st_size = 3'000'000 + i;
        st.st_mtim.tv_sec = 1'700'000'000 + i;
        ruv::ActionJournal::Look look = ruv::ActionJournal::Look::of(st);
        look.hashed = true;
        look.contentHash = 0x9e3779b97f4a7c15ULL * uint64_t(i + 1);
        journal->copied(intoFd, into + folder, name, {}, look, from + folder + "/" + name);
        journal->movedAcross(fromFd, from + folder, sourceName, intoFd, into + folder, name, st);
    }
    journal->release();
    const size_t after = held();
    journal.reset();
    ::close(fromFd);
    ::close(intoFd);
    ::rmdir(from.constData());
    ::rmdir(into.constData());
    return double(after - before) / (2.0 * kFiles);
}

// A figure measured without a baseline of its own, against its target in ms.
struct Figure
{
    std::string what;
    // A negative value means there is no figure, and printTable then skips the row.
    double ms;
    double target;
};

// A figure and its baseline, both measured outside this process, against a target ratio.
struct OutsideRatio
{
    std::string what;
    // Measured and baseline must be in the same unit; only their ratio is compared with the
    // target.
    double measured, baseline, target;
};

void printTable(const std::map<std::string, double> &ms, const Memory &memory,
    const std::vector<Figure> &figures, const std::vector<OutsideRatio> &outside)
{
    struct Row
    {
        const char *what, *measured, *baseline;
        double target;
    };
    const Row rows[] = {
        // Each refresh until the list is painted; "real" names include a few in a thousand that
        // start with a bracket, a full-width digit or an accented letter.
        {"pane refresh, 10k, *.*", "refresh 10k *.*", "getdents 10k", 2.5},
        {"pane refresh, 100k real, *.*", "refresh 100k *.*", "getdents 100k", 1.5},
        {"pane refresh, 100k real, *.txt;*.jpg", "refresh 100k *.txt;*.jpg", "getdents 100k", 1.3},
        {"pane refresh, 100k plain, *.*", "refresh 100k plain *.*", "getdents 100k plain", 1.6},
        {"  with one 【 name / without it", "refresh 100k plain and one 【 *.*",
            "refresh 100k plain *.*", 1.1},
        {"pane refresh, 100k Japanese, *.*", "refresh 100k Japanese *.*", "getdents 100k Japanese",
            2.0},
        {"keystroke, unchanged 100k real", "keystroke 100k", "getdents 100k", 0.5},
        {"pane refresh, 1M real, *.*", "refresh 1M *.*", "getdents 1M", 2.0},
        {"matcher worst case, 100k names", "matcher a*a*a*a*a*a*b", "matcher *.*", 3.0},
        {"copy 1 GiB / (cp + sync FILE)", "copy 1 GiB", "cp + sync 1 GiB", 1.0},
        {"copy 1 GiB without the flush / cp", "copy 1 GiB, no flush", "cp 1 GiB", 1.1},
        {"copy 1 GiB over a file / (cp + sync)", "copy 1 GiB over a file",
            "cp + sync 1 GiB over a file", 1.1},
        {"delete 10k by mask to trash / rm", "delete 10k by mask to the trash", "rm 10k by mask",
            2.0},
        {"  / gio trash of the same", "delete 10k by mask to the trash", "gio trash 10k by mask",
            0.3},
        {"  its undo / the delete", "undo of that delete", "delete 10k by mask to the trash", 1.5},
        {"copy 4 GiB sparse (8 KiB data)", "copy sparse 4 GiB", "cp sparse 4 GiB", 1.5},
        {"copy 1000 x 64 KiB chosen / (cp+sync)", "copy 1000 photos", "cp + sync 1000 photos", 1.3},
        {"  the same again / the first copy", "copy 1000 photos again", "copy 1000 photos", 0.3},
        {"move 1 GiB within a volume / mv", "move 1 GiB within a volume",
            "mv 1 GiB within a volume", 1.2},
        {"move 1 GiB across / (cp+sync+rm)", "move 1 GiB across volumes",
            "cp + sync + rm 1 GiB across", 1.0},
        {"1 GiB onto exFAT stick / (cp+sync)", "copy 1 GiB onto a stick",
            "cp + sync 1 GiB onto a stick", 1.0},
        {"1000 x 64 KiB onto it / (cp+sync)", "copy 1000 photos onto a stick",
            "cp + sync 1000 photos onto a stick", 1.1},
        {"  1 GiB, verified / (cp+sync+cmp)", "copy 1 GiB onto a stick, read back",
            "cp + sync + cmp 1 GiB onto a stick", 1.0},
        {"  1000 x 64 KiB, verified / (+diff -rq)", "copy 1000 photos onto a stick, read back",
            "cp + sync + diff 1000 photos onto a stick", 1.2},
        {"  1 GiB onto its copy there / cmp", "copy 1 GiB onto its copy on a stick",
            "cmp 1 GiB beside its copy on a stick", 1.1},
        {"move 1000 x 64 KiB across / (cp+sync+rm)", "move 1000 photos across volumes",
            "cp + sync + rm 1000 photos across", 1.3},
        {"two copies onto two volumes / slower", "two copies as jobs, disk and RAM",
            "copy 1 GiB as a job, disk", 1.1},
        {"copy 1000 folders x 10 / (cp -r+sync)", "copy 1000 folders", "cp -r + sync 1000 folders",
            1.3},
        {"preview 6000x4000 JPEG", "preview 6000x4000", "libjpeg 1/8 decode", 1.3},
        {"pane refresh, 100k, on a worker", "refresh 100k *.*", "refresh 100k *.*, in place", 1.05},
        {"  sorted by time / the listing alone", "refresh 100k *.*, by time", "refresh 100k *.*",
            1.3},
        {"pane refresh, 10k, over sshfs", "refresh 10k over sshfs", "ls -f 10k over sshfs", 1.5},
        {"copy 256 MiB into sshfs", "copy 256 MiB into sshfs", "cp 256 MiB into sshfs", 1.2},
        {"  / (cp + sync FILE)", "copy 256 MiB into sshfs", "cp + sync 256 MiB into sshfs", 1.0},
        {"  the same without the flush", "copy 256 MiB into sshfs, no flush",
            "cp 256 MiB into sshfs", 1.2},
        {"50 x 4 KiB onto sshfs 40 ms / (cp+sync)", "copy 50 x 4 KiB onto distant sshfs",
            "cp + sync 50 x 4 KiB onto distant sshfs", 0.5},
        {"1000 x 4 KiB folder onto it / (cp -r+sync)",
            "copy folder of 1000 x 4 KiB onto distant sshfs",
            "cp -r + sync 1000 x 4 KiB onto distant sshfs", 0.5},
        {"200 MB off it / cp", "copy 200 MB off distant sshfs", "cp 200 MB off distant sshfs", 1.1},
        {"200 MB onto it / (cp + sync)", "copy 200 MB onto distant sshfs",
            "cp + sync 200 MB onto distant sshfs", 1.0},
        {"compare 100k same / rsync -an --delete", "compare 100k identical",
            "rsync -an --delete 100k identical", 1.0},
        {"sync 100k same / rsync -a --delete", "sync 100k identical",
            "rsync -a --delete 100k identical", 1.0},
        {"sync 100k, 1 % changed / rsync", "sync 100k, 1 % changed",
            "rsync -a --delete 100k, 1 % changed", 1.2},
        {"compare 1000, sshfs 40 ms / rsync -an", "compare 1000 in 100 folders, distant sshfs",
            "rsync -an --delete 1000, distant sshfs", 0.5},
        {"compare by content 1 GiB / cmp each", "compare by content 1 GiB identical",
            "cmp of each pair 1 GiB identical", 1.1},
    };
    std::printf("\n%-34s %12s %12s %8s %8s\n", "what", "ruv (ms)", "base (ms)", "ratio", "target");
    for (const Row &row : rows) {
        if (!ms.count(row.measured) || !ms.count(row.baseline))
            continue;
        if (ms.at(row.measured) == kFailed || ms.at(row.baseline) == kFailed) {
            std::printf("%-34s %12s %12s %8s %6s%.2f %s\n", row.what, "-", "-", "-",
                "<=", row.target, "FAILED");
            continue;
        }
        const double ratio = ms.at(row.measured) / ms.at(row.baseline);
        std::printf("%-34s %12.3f %12.3f %8.2f %6s%.2f %s\n", row.what, ms.at(row.measured),
            ms.at(row.baseline), ratio, "<=", row.target, ratio <= row.target ? "ok" : "MISSED");
    }
    for (const OutsideRatio &row : outside) {
        const double ratio = row.measured / row.baseline;
        std::printf("%-34s %12.3f %12.3f %8.2f %6s%.2f %s\n", row.what.c_str(), row.measured,
            row.baseline, ratio, "<=", row.target, ratio <= row.target ? "ok" : "MISSED");
    }
    // Busy cores: the busy ratio against the quiet one, for the three listing rows.
    const char *const busyRows[][3] = {
        {"refresh 100k *.*", "getdents 100k", "  busy/quiet, refresh 100k *.*"},
        {"refresh 100k *.txt;*.jpg", "getdents 100k", "  busy/quiet, 100k *.txt;*.jpg"},
        {"refresh 1M *.*", "getdents 1M", "  busy/quiet, refresh 1M *.*"},
    };
    for (const auto &busyRow : busyRows) {
        const std::string measured = std::string(busyRow[0]) + ", busy";
        const std::string baseline = std::string(busyRow[1]) + ", busy";
        if (!ms.count(measured) || !ms.count(baseline) || !ms.count(busyRow[0]))
            continue;
        const double quiet = ms.at(busyRow[0]) / ms.at(busyRow[1]);
        const double loaded = ms.at(measured) / ms.at(baseline);
        std::printf("%-34s %12.3f %12.3f %8.2f %7s%.1f %s\n", busyRow[2], ms.at(measured),
            ms.at(baseline), loaded / quiet, "<=", 1.3, loaded / quiet <= 1.3 ? "ok" : "MISSED");
    }
    if (memory.asItIs > 0) {
        std::printf("%-34s %12.1f %12s %8s %7s%.0f %s\n", "memory, 1M names, bytes/name/pane",
            memory.asItIs, "-", "-", "<=", 64.0, memory.asItIs <= 64 ? "ok" : "MISSED");
        std::printf("%-34s %12.1f %12s %8s %8s %s\n", "  after malloc_trim (not done by ruv)",
            memory.trimmed, "-", "-", "-", "-");
    }
    for (const Figure &figure : figures) {
        if (figure.ms >= 0)
            std::printf("%-34s %12.1f %12s %8s %7s%.0f %s\n", figure.what.c_str(), figure.ms, "-",
                "-", "<=", figure.target, figure.ms <= figure.target ? "ok" : "MISSED");
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray parent = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    bool withMillion = false;
    bool listingsOnly = false, stallsOnly = false;
    QByteArray slowfs, remote, remoteBacking, distant, distantBacking;
    bool compareOnly = false;
    std::vector<Figure> figures;
    std::vector<OutsideRatio> outside;
    std::vector<char *> passOn = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--million")
            withMillion = true;
        else if (arg == "--listings-only")
            listingsOnly = true;
        else if (arg == "--stalls-only")
            stallsOnly = true;
        else if (arg == "--compare-only")
            compareOnly = stallsOnly = true; // the compare's rows, without the stalls' fixtures
        else if (arg == "--dir" && i + 1 < argc)
            parent = argv[++i];
        else if (arg == "--slowfs" && i + 1 < argc)
            slowfs = argv[++i];
        else if (arg == "--remote" && i + 2 < argc) {
            remote = argv[++i];
            remoteBacking = argv[++i];
        } else if (arg == "--distant" && i + 2 < argc) {
            distant = argv[++i];
            distantBacking = argv[++i];
        } else if (arg == "--figure" && i + 1 < argc) {
            // "what|ms|target", measured outside this process
            const QList<QByteArray> parts = QByteArray(argv[++i]).split('|');
            if (parts.size() == 3)
                figures.push_back(
                    {parts[0].toStdString(), parts[1].toDouble(), parts[2].toDouble()});
        } else if (arg == "--ratio" && i + 1 < argc) {
            // "what|measured|baseline|target", both measured outside this process
            const QList<QByteArray> parts = QByteArray(argv[++i]).split('|');
            if (parts.size() == 4)
                outside.push_back({parts[0].toStdString(), parts[1].toDouble(), parts[2].toDouble(),
                    parts[3].toDouble()});
        } else
            passOn.push_back(argv[i]);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Measured by the heap while nothing else in the process allocates.
    const double journalBytesPerStep = measureJournalBytesPerStep(parent);

    withMillion = withMillion && !stallsOnly;
    g_fixtures = Fixtures::make(parent, withMillion,
        stallsOnly         ? Fixtures::Part::None
            : listingsOnly ? Fixtures::Part::Listings
                           : Fixtures::Part::All);
    qputenv("XDG_DATA_HOME", g_fixtures.root + "/data-home");
    g_window = std::make_unique<ruv::MainWindow>(
        std::vector<ruv::Volume> {ruv::Volume {g_fixtures.root, "ext4", {}, {}}}, g_fixtures.empty);
    g_window->setFailureReporter([](const ruv::Failure &failure) {
        std::fprintf(stderr, "failure: %s\n", qPrintable(failure.message()));
    });
    showMaximised(*g_window);
    // First, while no listing has given back buffers to reuse: memory taken from those would
    // not show as grown.
    const Memory memory = withMillion ? bytesPerNamePerPane(g_fixtures.oneM, 1'000'000) : Memory {};

    std::optional<LoopVolume> otherVolume, stick;
    const QByteArray ram = g_fixtures.root + "/ram-volume";
    if (!stallsOnly && !listingsOnly) {
        otherVolume.emplace(g_fixtures.root, LoopVolume::Kind::Ext4);
        g_otherVolume = otherVolume->path();
        if (g_otherVolume.isEmpty())
            std::fprintf(
                stderr, "no second volume (needs root and mkfs.ext4): move rows left out\n");
        stick.emplace(g_fixtures.root, LoopVolume::Kind::ExfatStick);
        g_stick = stick->path();
        if (g_stick.isEmpty())
            std::fprintf(stderr,
                "no exFAT stick (needs root, exfatprogs and exfat-fuse): stick rows left out\n");
        ::mkdir(ram.constData(), 0755);
        if (::geteuid() == 0
            && runCommand(
                {"mount", "-t", "tmpfs", "-o", "size=1200m", "ruv-bench", ram.constData()}))
            g_ramVolume = ram;
    }
    if (!stallsOnly)
        registerAll(withMillion, listingsOnly);
    if (!remote.isEmpty())
        registerRemote(remote, remoteBacking, g_fixtures.root);
    if (!distant.isEmpty() && !compareOnly)
        registerDistant(distant, g_fixtures.root);
    if (!listingsOnly && (!stallsOnly || compareOnly)) {
        registerCompare(g_fixtures.root);
        registerContentCompare(g_fixtures.root);
        if (!distant.isEmpty())
            registerDistantCompare(distant, distantBacking, g_fixtures.root);
    }
    // Interleaved repetitions: a slow spell of the machine then hits a figure and its baseline
    // alike.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    passOn.insert(passOn.begin() + 1, interleave);
    int benchArgc = int(passOn.size());
    benchmark::Initialize(&benchArgc, passOn.data());
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    g_window.reset();
    const CompareFigures compared = measureCompareFigures();
    if (compareOnly || !listingsOnly)
        figures.push_back(
            {"stall, a compare of 100k lands", measureCompareStall(g_fixtures.root), 20});
    if (compared.bytesPerFile >= 0) {
        figures.push_back({"compare 100k, bytes held per file", compared.bytesPerFile, 200});
        figures.push_back(
            {"sync of the same trees, bytes written", compared.writtenByIdenticalSync, 0});
    }
    figures.push_back({"undo history, bytes a step of a 100k move (B)", journalBytesPerStep, 48});
    if (compareOnly) {
        printTable(collector.medianMs, memory, figures, outside);
        g_fixtures.remove();
        return 0;
    }

    if (!listingsOnly && !stallsOnly)
        figures.push_back({"sparse copy's blocks / source's (x)", sparseBlocksRatio(), 2});
    figures.push_back({"inTheWayOf, 20k paths against a 20k job", measureInTheWayOf(), 5});
    figures.push_back(
        {"stall, list follows 10k new files", measureFollowingStall(g_fixtures.root), 50});
    // A handling may hold up the event loop one frame at 60 Hz at most.
    constexpr double kFrameMs = 20;
    auto addHandlings = [&](const char *where, const HandlingStalls &stalls) {
        const std::string on = where;
        figures.push_back({"stall, completed copy, " + on, stalls.copy, kFrameMs});
        figures.push_back({"stall, delete to trash, " + on, stalls.deletion, kFrameMs});
        figures.push_back({"stall, failure and message, " + on, stalls.failure, kFrameMs});
        figures.push_back({"stall, a volume mounted, " + on, stalls.mount, kFrameMs});
    };
    addHandlings("local", measureLocalHandlings(g_fixtures.root));
    if (!slowfs.isEmpty()) {
        const Stalls stalls = measureStalls(slowfs, g_fixtures.root, 2000);
        figures.insert(figures.begin(),
            {{"stall, listing on a 2 s/op mount", stalls.listing, kFrameMs},
                {"stall, copying 1 GiB to it", stalls.copying, kFrameMs},
                {"stall, previewing from it", stalls.previewing, kFrameMs},
                {"stall, browsing 10k while it copies", stalls.browsingDuringCopy, kFrameMs}});
        addHandlings("0.3 s/op", stalls.handlings);
        const std::array<double, 3> timeLeft = measureTimeLeft(slowfs, g_fixtures.root);
        for (int quarter = 0; quarter < 3; ++quarter)
            figures.push_back(
                {"time left's error at " + std::to_string(25 * (quarter + 1)) + " % of 1 GiB, %",
                    timeLeft[size_t(quarter)], 20});
    }
    printTable(collector.medianMs, memory, figures, outside);
    otherVolume.reset(); // unmounted before their folders go
    stick.reset();
    if (!g_ramVolume.isEmpty())
        runCommand({"umount", g_ramVolume.constData()});
    g_fixtures.remove();
    return 0;
}
