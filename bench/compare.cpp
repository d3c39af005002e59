/*
 * Times tree comparison and mirroring against rsync and cmp on file trees built for the purpose,
 * and measures two figures no timer gives: heap bytes held per compared file and bytes written by
 * a sync with nothing to do. Each register function builds its trees at once, outside any timing,
 * then adds benchmarks that run later and find their paths in file-scope or static variables, as
 * their lambdas capture nothing. Most check their result, so that a run which did the wrong work
 * is not reported as a time. The figures reuse the pair left by registerCompare, so they come
 * after it.
 */
#include "compare.h"

#include "fixtures.h"

#include "fileops/actionjournal.h"
#include "fileops/treesync.h"
#include "listing/treecomparison.h"

#include <QByteArray>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Side = ruv::TreeComparison::Side;

// Empty until registerCompare sets them; measureCompareFigures takes an empty left path to mean
// that no trees were built.
QByteArray g_left, g_right; // two trees that start the same

// A small file of `bytes` bytes, made or made anew.
void writeSmallFile(const QByteArray &path, int bytes)
{
    const std::string data(size_t(bytes), 'x');
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure too. It is only reported, and the tree goes on being
    // built, so the benchmarks' own checks have to catch a bad tree.
    if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size()))
        std::fprintf(stderr, "could not write %s\n", path.constData());
    if (fd >= 0)
        ::close(fd);
}

// `folders` folders of `each` small files under `root`, the same in `copy`.
void makeTreePair(const QByteArray &root, const QByteArray &copy, int folders, int each)
{
    ::mkdir(root.constData(), 0755);
    for (int f = 0; f < folders; ++f) {
        const QByteArray folder = root + "/day" + QByteArray::number(f);
        ::mkdir(folder.constData(), 0755);
        for (int i = 0; i < each; ++i)
            writeSmallFile(folder + "/IMG_" + QByteArray::number(i) + ".JPG", 16);
    }
    // -a keeps the modification times, without which the copy would look changed to anything that
    // goes by size and time. The copy must not exist yet: cp would otherwise put the tree inside
    // it, one level too deep.
    const std::string command = "cp -a '" + root.toStdString() + "' '" + copy.toStdString() + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not copy the compare's tree\n");
}

// Changes one file in a hundred at the left: other bytes, a later time.
void changeOnePercent(int round)
{
    // Folders 0, 10 … 990 are 100, and files 0, 10 … 90 in each are 10: 1000 of the 100,000 files.
    for (int f = 0; f < 1000; f += 10) {
        for (int i = 0; i < 100; i += 10) {
            const QByteArray path = g_left + "/day" + QByteArray::number(f) + "/IMG_"
                + QByteArray::number(i) + ".JPG";
            // The size runs from 17 to 23, never the 16 of the first build, and differs from the
            // round before: round 6 gives 23, round 7 gives 17, round 8 gives 18. Size alone thus
            // tells the file from its mirrored copy.
            writeSmallFile(path, 16 + round % 7 + 1);
            // Set after the write, which would itself stamp the present time. The two entries are
            // access and modification time, and each round is one second later than the last.
            const struct timespec later[2] = {{1800000000 + round, 0}, {1800000000 + round, 0}};
            ::utimensat(AT_FDCWD, path.constData(), later, 0);
        }
    }
}

std::shared_ptr<const ruv::TreeComparison> compare(const QByteArray &left, const QByteArray &right)
{
    return ruv::compareTrees(left, {}, right, {}).comparison;
}

// A mirror of the left onto the right, as 同期 does it: compared again, one journal.
ruv::TreeSyncResult mirror(const QByteArray &left, const QByteArray &right)
{
    const auto comparison = compare(left, right);
    // A failed compare is handed on as a failure with zero counts, so callers need to test only
    // result.failure.
    if (!comparison)
        return {0, 0, 0, 0, 0, 0, ruv::Failure {ruv::Operation::Compare, left, EIO, {}}};
    ruv::ActionJournal journal;
    ruv::CopySetOptions options;
    // The options hold only a pointer, so the journal has to outlive the copy.
    options.each.journal = &journal;
    ruv::TreeSyncResult result = ruv::copyDifferences(*comparison, Side::Left, true, options);
    journal.release();
    return result;
}

int64_t writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    // Each line is a name and a number, and >> splits at the blank, so the colon stays part of the
    // key.
    while (io >> key >> value) {
        // wchar counts the bytes this process has passed to write calls since it started, whether
        // or not they reached a disk.
        if (key == "wchar:")
            return value;
    }
    // Reached when the file can't be opened or has no such line.
    return -1;
}

} // namespace

void registerCompare(const QByteArray &root)
{
    g_left = root + "/compare-left";
    g_right = root + "/compare-right";
    makeTreePair(g_left, g_right, 1000, 100);
    auto add = [](const char *name, auto function) { addTimedOnce(name, function, 5); };
    add("compare 100k identical", [](benchmark::State &state) {
        for (auto _ : state) {
            const auto comparison = compare(g_left, g_right);
            if (!comparison || comparison->top().differs)
                state.SkipWithError("the trees differ");
        }
    });
    // With -n rsync only lists what it would do, which makes it the counterpart of the compare
    // alone. The slash after each path makes it match the contents of the two folders; without it,
    // the left folder itself would be looked for inside the right one.
    add("rsync -an --delete 100k identical", [](benchmark::State &state) {
        for (auto _ : state)
            runProcess(state,
                {"rsync", "-an", "--delete", (g_left + "/").constData(),
                    (g_right + "/").constData()});
    });
    add("sync 100k identical", [](benchmark::State &state) {
        for (auto _ : state) {
            const ruv::TreeSyncResult result = mirror(g_left, g_right);
            // One copied or removed file would mean that the run timed more than finding nothing
            // to do.
            if (result.failure || result.copied + result.removed > 0)
                state.SkipWithError("the mirror changed what was the same");
        }
    });
    add("rsync -a --delete 100k identical", [](benchmark::State &state) {
        for (auto _ : state)
            runProcess(state,
                {"rsync", "-a", "--delete", (g_left + "/").constData(),
                    (g_right + "/").constData()});
    });
    // Shared by the two benchmarks below, so that neither repeats a round the other has already
    // mirrored, which would leave nothing to copy.
    static int round = 0;
    add("sync 100k, 1 % changed", [](benchmark::State &state) {
        for (auto _ : state) {
            state.PauseTiming();
            changeOnePercent(++round);
            state.ResumeTiming();
            const ruv::TreeSyncResult result = mirror(g_left, g_right);
            // Exact because each earlier round ended with the trees the same: only the 1000 files
            // just rewritten may differ.
            if (result.failure || result.copied != 1000)
                state.SkipWithError("the mirror did not copy the changed files");
        }
    });
    add("rsync -a --delete 100k, 1 % changed", [](benchmark::State &state) {
        for (auto _ : state) {
            state.PauseTiming();
            changeOnePercent(++round);
            state.ResumeTiming();
            runProcess(state,
                {"rsync", "-a", "--delete", (g_left + "/").constData(),
                    (g_right + "/").constData()});
        }
    });
}

void registerContentCompare(const QByteArray &root)
{
    // Two trees of 1 GiB, 16 files of 64 MiB in 4 folders, the same bytes on both sides.
    static QByteArray left, right;
    // Left and right path of each file, filled as the left tree is made; the right ones exist only
    // once cp has run.
    static std::vector<std::pair<QByteArray, QByteArray>> pairs;
    left = root + "/content-left";
    right = root + "/content-right";
    ::mkdir(left.constData(), 0755);
    for (int f = 0; f < 4; ++f) {
        const QByteArray folder = left + "/day" + QByteArray::number(f);
        ::mkdir(folder.constData(), 0755);
        for (int i = 0; i < 4; ++i) {
            const QByteArray name
                = "/day" + QByteArray::number(f) + "/MVI_" + QByteArray::number(i) + ".MP4";
            makeBigFile(left + name, 64LL << 20);
            pairs.emplace_back(left + name, right + name);
        }
    }
    const std::string command = "cp -a '" + left.toStdString() + "' '" + right.toStdString() + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not copy the content compare's tree\n");
    auto add = [](const char *name, auto function) { addTimedOnce(name, function, 3); };
    // Both sides dropped from the cache before each run, as the compare drops them itself.
    static auto dropBoth = [](benchmark::State &state) {
        state.PauseTiming();
        for (const auto &[a, b] : pairs) {
            for (const QByteArray &path : {a, b}) {
                // Offset 0 with length 0 means the whole file, to its end.
                const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        state.ResumeTiming();
    };
    add("compare by content 1 GiB identical", [](benchmark::State &state) {
        for (auto _ : state) {
            dropBoth(state);
            ruv::CompareOptions options;
            options.byContent = true;
            const auto result = ruv::compareTrees(left, {}, right, {}, options);
            // 4 folders of 4 files make 16 pairs. A smaller count would mean that some were judged
            // without reading their bytes, and the time would not stand for 1 GiB a side.
            if (!result.comparison || result.comparison->readPairs != 16)
                state.SkipWithError("the compare did not read every pair");
        }
    });
    add("cmp of each pair 1 GiB identical", [](benchmark::State &state) {
        for (auto _ : state) {
            dropBoth(state);
            // One process for each pair, so the time includes 16 starts of cmp.
            for (const auto &[a, b] : pairs)
                runProcess(state, {"cmp", "-s", a.constData(), b.constData()});
        }
    });
}

CompareFigures measureCompareFigures()
{
    CompareFigures figures;
    // Without registerCompare there is nothing to measure, and the figures keep their defaults.
    if (g_left.isEmpty())
        return figures;
    // A benchmark may have left changed files at the left, and these would add copying to the
    // written bytes below.
    mirror(g_left, g_right); // the trees the same again
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    {
        const auto comparison = compare(g_left, g_right);
        // Read while the comparison is still alive; the block then frees it before the sync is
        // measured.
        const size_t held = mallinfo2().uordblks;
        const int files
            = comparison->counts[Side::Left].same + comparison->counts[Side::Right].same;
        // A file that is the same is counted once at each side, so half the sum is the number of
        // pairs: 200,000 counted makes 100,000 files.
        figures.bytesPerFile = double(held - before) / (files / 2.0);
    }
    // The counter only grows, so the difference between two readings is what the sync between them
    // wrote.
    const int64_t written = writtenBytes();
    mirror(g_left, g_right);
    figures.writtenByIdenticalSync = double(writtenBytes() - written);
    return figures;
}

void registerDistantCompare(
    const QByteArray &distant, const QByteArray &backing, const QByteArray &local)
{
    // `seen` is the server's folder reached directly and `served` the same folder through the
    // mount. Copies are made through the first and compared through the second, so making one does
    // not warm the mount.
    static QByteArray here, served, seen, there;
    static int looks = 0;
    here = local + "/distant-compare";
    served = distant;
    seen = backing;
    makeTreePair(here, backing + "/compare-0", 100, 10);
    auto add = [](const char *name, auto function) { addTimedOnce(name, function, 3); };
    // Each run a first look at the server's tree: a copy of it that nothing has read through the
    // mount yet (sshfs keeps what it read for 20 s), with the kernel's names and attributes
    // dropped.
    static auto firstLook = [](benchmark::State &state) {
        state.PauseTiming();
        // Counted up before use, so the first copy is compare-1 and the model, compare-0, is never
        // overwritten. Both benchmarks share the counter and so never meet a name already read.
        const QByteArray next = "/compare-" + QByteArray::number(++looks);
        const std::string copy = "cp -a '" + (seen + "/compare-0").toStdString() + "' '"
            + (seen + next).toStdString() + "'";
        if (std::system(copy.c_str()) != 0)
            state.SkipWithError("could not copy the server's tree");
        there = served + next;
        // Writing here takes root. Where the open fails, the run goes on with the kernel's caches
        // as they are.
        if (std::FILE *drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
            std::fputs("2\n", drop);
            std::fclose(drop);
        }
        state.ResumeTiming();
    };
    add("compare 1000 in 100 folders, distant sshfs", [](benchmark::State &state) {
        for (auto _ : state) {
            firstLook(state);
            const auto comparison = compare(here, there);
            // 100 folders of 10 files: all 1000 must match, or the run timed something other than
            // a look at two equal trees.
            if (!comparison || comparison->counts[Side::Left].same != 1000)
                state.SkipWithError("the compare failed, or found a difference");
        }
    });
    add("rsync -an --delete 1000, distant sshfs", [](benchmark::State &state) {
        for (auto _ : state) {
            firstLook(state);
            runProcess(state,
                {"rsync", "-an", "--delete", (here + "/").constData(), (there + "/").constData()});
        }
    });
}
