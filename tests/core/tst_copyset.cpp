// Copying several chosen files at once: each as a single copy, one progress for the set, and a
// stop that keeps what was done and says so.
#include "fixture.h"
#include "fusevolumes.h"
#include "mountedvolumes.h"

#include "base/filedescriptor.h"
#include "fileops/copyset.h"
#include "fileops/filemove.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruv;

class TestCopySet : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }

    void copiesEachUnderItsOwnName();
    void stopsAtAFailureAndSaysWhatWasDone_data();
    void stopsAtAFailureAndSaysWhatWasDone();
    void aSetThatCannotFitIsRefusedAtOnce();
    void copiesWaitingInOneFolderShareItAndItsTrash();
    void aRefusalForRoomSaysWhatTheTrashHolds();
    void namesThatDifferOnlyInCaseOntoAStick();
    void aFileInAnotherCaseOnAStickIsNeverReplaced_data();
    void aFileInAnotherCaseOnAStickIsNeverReplaced();
    void twoSourcesOfOneNameAreRefusedBeforeAnything_data();
    void twoSourcesOfOneNameAreRefusedBeforeAnything();
    void whatIsThereAlreadyIsLeftInPlace_data();
    void whatIsThereAlreadyIsLeftInPlace();
    void aTargetFolderTakenAwayStopsTheSet_data();
    void aTargetFolderTakenAwayStopsTheSet();
    void severalAtOnceOntoAServersVolume();
    void aStopInFlightKeepsWhatWasWrittenBeforeIt_data();
    void aStopInFlightKeepsWhatWasWrittenBeforeIt();

private:
    CopySetResult copy(const QByteArrayList &names, const CopySetOptions &options = {})
    {
        std::vector<CopySetItem> items;
        for (const QByteArray &name : names)
            items.push_back({m_tree.path("src/" + name), name});
        const FileDescriptor source(::open(m_tree.path("src"), O_RDONLY | O_DIRECTORY));
        const FileDescriptor target(::open(m_target, O_RDONLY | O_DIRECTORY));
        return copyFileSet(source.get(), items, target.get(), m_target, options);
    }

    fixture::Tree m_tree;
    QByteArray m_target;
};

// Each file holds 5000 bytes of the first letter of its name, so contents that were mixed up would
// show. Three files make the 15000 bytes that the progress figures are held against.
void TestCopySet::init()
{
    m_tree.make();
    m_tree.directory("src");
    m_target = m_tree.directory("dst");
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        testfiles::write(m_tree.path(QByteArray("src/") + name), QByteArray(5000, name[0]));
}

void TestCopySet::copiesEachUnderItsOwnName()
{
    // One of the three names is taken beforehand, so that the run covers plain copies and a
    // replacement together.
    testfiles::write(m_target + "/b.jpg", "old b");
    std::vector<CopySetProgress> seen;
    CopySetOptions options;
    options.progress = [&](const CopySetProgress &progress) {
        seen.push_back(progress);
        return true;
    };
    const CopySetResult result = copy({"a.jpg", "b.jpg", "c.jpg"}, options);
    QCOMPARE(result.failure, std::nullopt);
    QCOMPARE(result.copied, 3);
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QCOMPARE(testfiles::read(m_target + "/" + name), QByteArray(5000, name[0]));
    // The file it replaced waits in the trash, as with one copy.
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/b.jpg"), QByteArray("old b"));
    // One progress for the set: its figures only grow, up to all of it.
    QVERIFY(!seen.empty());
    // Equal neighbours are allowed, as a call may report a change in only one of the two figures.
    for (size_t i = 1; i < seen.size(); ++i) {
        QVERIFY(seen[i].bytesDone >= seen[i - 1].bytesDone);
        QVERIFY(seen[i].filesDone >= seen[i - 1].filesDone);
    }
    QCOMPARE(seen.back().files, 3);
    QCOMPARE(seen.back().filesDone, 3);
    QCOMPARE(seen.back().bytes, 15000);
    QCOMPARE(seen.back().bytesDone, 15000);
}

namespace {

int openDescriptors()
{
    return int(testfiles::namesIn("/proc/self/fd").size());
}

} // namespace

// Each copy of a set waits for its name holding its own file at most: the folder it goes into
// and the trash of the files it replaces are held once for all of them, so that a set of many
// files that each replace one is named at once, within the usual limit of 1,024 descriptors.
void TestCopySet::copiesWaitingInOneFolderShareItAndItsTrash()
{
    QByteArrayList names;
    for (int i = 0; i < 300; ++i) {
        names << "IMG_" + QByteArray::number(1000 + i) + ".JPG";
        testfiles::write(m_tree.path("src/" + names.last()), "new " + names.last());
        testfiles::write(m_target + "/" + names.last(), "old");
    }
    rlimit saved {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit usual = saved;
    usual.rlim_cur = 1024;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    const int before = openDescriptors();
    int batches = 0, most = 0;
    CopySetOptions options;
    options.filesInFlight = 1;
    options.each.flushing = [&] {
        ++batches;
        most = std::max(most, openDescriptors() - before);
    };
    const CopySetResult result = copy(names, options);
    QCOMPARE(result.failure, std::nullopt);
    QCOMPARE(result.copied, 300);
    QCOMPARE(result.replaced, 300);
    QCOMPARE(batches, 1);
    // A file each at most (none, where a file waits under a hidden name), and a few shared.
    QVERIFY2(most <= 300 + 16, qPrintable(QString::number(most)));
    QCOMPARE(testfiles::read(m_target + "/IMG_1299.JPG"), QByteArray("new IMG_1299.JPG"));
    // Named, they hold nothing.
    QCOMPARE(openDescriptors(), before);
}

void TestCopySet::stopsAtAFailureAndSaysWhatWasDone_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("completed");
    // b.jpg is removed before the set starts, yet a.jpg is still expected to be copied: a file
    // missing further on does not hold back the ones before it.
    QTest::newRow("the second file has gone")
        << "vanished" << ENOENT << "3 個中 1 個をコピーしました。";
    QTest::newRow("cancelled in the second file")
        << "cancel" << ECANCELED << "3 個中 1 個をコピーしました。";
    QTest::newRow("stopped between two files")
        << "between" << ECANCELED << "3 個中 1 個をコピーしました。";
}

void TestCopySet::stopsAtAFailureAndSaysWhatWasDone()
{
    QFETCH(QString, stop);
    QFETCH(int, error);
    QFETCH(QString, completed);
    CopySetOptions options;
    if (stop == "vanished")
        QCOMPARE(::unlink(m_tree.path("src/b.jpg")), 0);
    // bytesDone counts over the whole set. a.jpg ends at 5000, which still passes, so the first
    // figure to be refused falls in b.jpg.
    if (stop == "cancel")
        options.progress
            = [](const CopySetProgress &progress) { return progress.bytesDone <= 5000; };
    // The first answer is true (1 < 2) and the second false (2 < 2). One copied file is then right
    // only if the question comes before each file, the first included.
    int asked = 0;
    if (stop == "between")
        options.next = [&] { return ++asked < 2; };
    const CopySetResult result = copy({"a.jpg", "b.jpg", "c.jpg"}, options);
    QCOMPARE(result.copied, 1);
    QVERIFY(result.failure);
    // The error number keeps the cause, while the message adds how far the set came: 1 of 3 in
    // every row.
    QCOMPARE(result.failure->error, error);
    QVERIFY2(result.failure->message().contains(completed), qPrintable(result.failure->message()));
    // What was done stays; nothing after it, and nothing half-written, is there.
    QCOMPARE(testfiles::namesIn(m_target), QByteArrayList({"a.jpg"}));
}

void TestCopySet::aSetThatCannotFitIsRefusedAtOnce()
{
    // The volume holds 64 KiB, 65536 bytes. One file of 30000 bytes fits, but three need 90000,
    // the 90.0 kB in the expected message.
    const testfiles::Tmpfs volume(m_tree.path("small"), QStringLiteral("64k"));
    if (!volume.isMounted())
        QSKIP("needs root to mount a tmpfs");
    // Each would fit alone; together they do not.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        testfiles::write(m_tree.path(QByteArray("src/") + name), QByteArray(30000, name[0]));
    m_target = m_tree.path("small");
    const CopySetResult result = copy({"a.jpg", "b.jpg", "c.jpg"});
    // Nothing is copied, rather than as many files as would fit: the need of the whole set is
    // weighed before the first file is written.
    QCOMPARE(result.copied, 0);
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("コピー先の空き領域が足りません（必要 90.0 kB"),
        qPrintable(result.failure->message()));
    QCOMPARE(testfiles::namesIn(m_target), QByteArrayList());
}

void TestCopySet::aRefusalForRoomSaysWhatTheTrashHolds()
{
    const testfiles::Tmpfs volume(m_tree.path("small"), QStringLiteral("128k"));
    if (!volume.isMounted())
        QSKIP("needs root to mount a tmpfs");
    // What was deleted from the volume before waits in its trash, taking the room.
    const QByteArray trash = m_tree.path("small/.Trash-") + QByteArray::number(::geteuid());
    testfiles::makeDirectory(trash);
    testfiles::makeDirectory(trash + "/files");
    testfiles::write(trash + "/files/old.mov", QByteArray(80000, 'm'));
    for (const char *name : {"a.jpg", "b.jpg"})
        testfiles::write(m_tree.path(QByteArray("src/") + name), QByteArray(30000, name[0]));
    m_target = m_tree.path("small");
    const CopySetResult result = copy({"a.jpg", "b.jpg"});
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("このボリュームのゴミ箱には 81.9 kB あります"),
        qPrintable(result.failure->message()));
}

void TestCopySet::namesThatDifferOnlyInCaseOntoAStick()
{
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    testfiles::write(m_tree.path("src/A.JPG"), "the other photo");
    m_target = m_tree.path("stick");
    // Both are free when the set begins; the stick counts the second as taking the first's
    // name: it is refused, the first stays, and the message says why.
    // A stick through exfat-fuse is a FUSE volume on a block device: one stream.
    const FileDescriptor onStick(::open(m_target, O_RDONLY | O_DIRECTORY));
    QCOMPARE(writingRulesFor(onStick.get()).filesInFlight, 1);
    const CopySetResult result = copy({"a.jpg", "A.JPG", "b.jpg"});
    QCOMPARE(result.copied, 1);
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("大文字と小文字を区別しないため、「a.jpg」と同じ"),
        qPrintable(result.failure->message()));
    QVERIFY2(result.failure->message().contains("3 個中 1 個をコピーしました。"),
        qPrintable(result.failure->message()));
    QCOMPARE(testfiles::namesIn(m_target), QByteArrayList({"a.jpg"}));
    QCOMPARE(testfiles::read(m_target + "/a.jpg"), QByteArray(5000, 'a'));
}

void TestCopySet::aFileInAnotherCaseOnAStickIsNeverReplaced_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("one file") << "one";
    QTest::newRow("a set") << "set";
    QTest::newRow("a move onto it") << "move";
    QTest::newRow("a move on it") << "move on the stick";
}

void TestCopySet::aFileInAnotherCaseOnAStickIsNeverReplaced()
{
    // The stick holds A.JPG; a.jpg, copied or moved onto it, would take that file's name.
    QFETCH(QString, how);
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    m_target = m_tree.path("stick");
    testfiles::write(m_target + "/A.JPG", "the stick's own");
    QByteArray from = m_tree.path("src");
    if (how == "move on the stick") {
        from = m_target + "/camera";
        testfiles::makeDirectory(from);
        testfiles::write(from + "/a.jpg", QByteArray(5000, 'a'));
    }
    std::vector<CopySetItem> items {{from + "/a.jpg", "a.jpg"}};
    if (how == "set")
        items.push_back({from + "/b.jpg", "b.jpg"});
    const FileDescriptor target(::open(m_target, O_RDONLY | O_DIRECTORY));
    const std::optional<Failure> failure = how.startsWith("move")
        ? moveFiles(AT_FDCWD, items, target.get(), m_target).failure
        : copyFileSet(AT_FDCWD, items, target.get(), m_target).failure;
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("大文字と小文字を区別しないため、「A.JPG」と同じ"),
        qPrintable(failure->message()));
    QByteArrayList names = testfiles::namesIn(m_target);
    names.removeAll("camera");
    QCOMPARE(names, QByteArrayList({"A.JPG"}));
    QCOMPARE(testfiles::read(m_target + "/A.JPG"), QByteArray("the stick's own"));
    QCOMPARE(testfiles::read(from + "/a.jpg"), QByteArray(5000, 'a'));
}

void TestCopySet::twoSourcesOfOneNameAreRefusedBeforeAnything_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
}

void TestCopySet::twoSourcesOfOneNameAreRefusedBeforeAnything()
{
    // A path box with lines from two folders: /a/x.jpg and /b/x.jpg would both be dst/x.jpg.
    QFETCH(bool, move);
    m_tree.directory("other");
    testfiles::write(m_tree.path("other/b.jpg"), "the other b");
    std::vector<CopySetItem> items;
    for (const char *path : {"src/a.jpg", "src/b.jpg", "src/c.jpg", "other/b.jpg"})
        items.push_back(
            {m_tree.path(path), QByteArray(path).mid(QByteArray(path).indexOf('/') + 1)});
    const FileDescriptor target(::open(m_target, O_RDONLY | O_DIRECTORY));
    const std::optional<Failure> failure = move
        ? moveFiles(AT_FDCWD, items, target.get(), m_target).failure
        : copyFileSet(AT_FDCWD, items, target.get(), m_target).failure;
    QVERIFY(failure);
    QCOMPARE(failure->operation, move ? Operation::Move : Operation::Copy);
    const QString message = failure->message();
    for (const char *path : {"src/b.jpg", "other/b.jpg"})
        QVERIFY2(message.contains(QString::fromUtf8(m_tree.path(path))), qPrintable(message));
    // Nothing was written, nothing moved.
    QCOMPARE(testfiles::namesIn(m_target), QByteArrayList());
    QCOMPARE(testfiles::namesIn(m_tree.path("src")), QByteArrayList({"a.jpg", "b.jpg", "c.jpg"}));
    QCOMPARE(testfiles::read(m_tree.path("other/b.jpg")), QByteArray("the other b"));
}

void TestCopySet::whatIsThereAlreadyIsLeftInPlace_data()
{
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("b"); // what b.jpg's target is before the second copy
    QTest::addColumn<int>("alreadyThere");
    QTest::newRow("the same") << ""
                              << "same" << 3;
    QTest::newRow("the same, on an exFAT stick") << "exfat"
                                                 << "same" << 3;
    // Same size and time, other bytes: only reading both tells.
    QTest::newRow("other bytes") << ""
                                 << "other bytes" << 2;
    QTest::newRow("other bytes, on an exFAT stick") << "exfat"
                                                    << "other bytes" << 2;
    QTest::newRow("the same bytes, another time") << ""
                                                  << "another time" << 2;
    // On a disk, which keeps the times it is given, a later time is another version: made
    // again, so that a mirror ends with the source's time.
    QTest::newRow("the same bytes, a later time") << ""
                                                  << "later" << 2;
}

void TestCopySet::whatIsThereAlreadyIsLeftInPlace()
{
    QFETCH(QString, volume);
    QFETCH(QString, b);
    QFETCH(int, alreadyThere);
    std::optional<testfiles::ExfatStick> stick;
    if (volume == "exfat") {
        stick.emplace(m_tree.path("stick.img"), m_tree.path("stick"));
        if (stick->skipReason())
            QSKIP(stick->skipReason());
        m_target = m_tree.path("stick");
    }
    const QByteArrayList names = {"a.jpg", "b.jpg", "c.jpg"};
    QCOMPARE(copy(names).copied, 3);
    const QByteArray target = m_target + "/b.jpg";
    struct stat before;
    QCOMPARE(::stat(target, &before), 0);
    if (b == "other bytes") {
        testfiles::write(target, QByteArray(5000, 'x'));
        const timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, target, times, 0), 0);
    } else if (b == "another time" || b == "later") {
        const time_t moved = b == "later" ? 3600 : -3600;
        const timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + moved, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, target, times, 0), 0);
    }

    // Copied again: what holds the bytes already stays as it is, and nothing goes to the trash
    // for it.
    const CopySetResult again = copy(names);
    QCOMPARE(again.failure, std::nullopt);
    QCOMPARE(again.alreadyThere, alreadyThere);
    QCOMPARE(again.copied, 3 - alreadyThere);
    QCOMPARE(testfiles::read(target), QByteArray(5000, 'b'));
    const QByteArray trash = volume == "exfat"
        ? m_target + "/.Trash-" + QByteArray::number(::geteuid()) + "/files"
        : m_tree.trashFiles();
    QCOMPARE(testfiles::namesIn(trash),
        alreadyThere == 3 ? QByteArrayList() : QByteArrayList({"b.jpg"}));
}

void TestCopySet::aTargetFolderTakenAwayStopsTheSet_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("renamed") << "renamed";
    QTest::newRow("removed") << "removed";
    QTest::newRow("replaced by another folder") << "replaced";
}

void TestCopySet::aTargetFolderTakenAwayStopsTheSet()
{
    QFETCH(QString, how);
    const QByteArray away = m_tree.path("elsewhere");
    CopySetOptions options;
    int asked = 0;
    // Another program takes the folder away after the first file; the set looks once a second.
    bool tookAway = false;
    options.next = [&] {
        if (++asked == 2) {
            tookAway = (how == "removed" ? ::rmdir(m_target) : ::rename(m_target, away)) == 0
                && (how != "replaced" || ::mkdir(m_target, 0755) == 0);
            QThread::msleep(1100);
        }
        return true;
    };
    const CopySetResult result = copy({"a.jpg", "b.jpg", "c.jpg"}, options);
    QVERIFY(tookAway);
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("別のプログラムがこのフォルダーを削除したか"),
        qPrintable(result.failure->message()));
    // What was complete is in the folder it was written in, and nothing is written where the
    // user no longer looks.
    if (how != "removed")
        QCOMPARE(testfiles::namesIn(away), QByteArrayList({"a.jpg"}));
    if (how == "replaced")
        QCOMPARE(testfiles::namesIn(m_target), QByteArrayList());
    if (how == "removed")
        QVERIFY(!QFileInfo::exists(QFile::decodeName(m_target)));
}

void TestCopySet::severalAtOnceOntoAServersVolume()
{
    // A local disk takes one stream; a volume served by a program (FUSE without a block device,
    // as sshfs and rclone are), several files at once.
    const FileDescriptor local(::open(m_target, O_RDONLY | O_DIRECTORY));
    QCOMPARE(writingRulesFor(local.get()).filesInFlight, 1);
    SlowVolume volume(5);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    const FileDescriptor served(::open(volume.path(), O_RDONLY | O_DIRECTORY));
    QVERIFY(writingRulesFor(served.get()).filesInFlight > 1);
    // And there the flush of the whole volume stops at its program: each file flushes itself.
    QVERIFY(writingRulesFor(served.get()).flushEachFile);
    QVERIFY(!writingRulesFor(local.get()).flushEachFile);

    QByteArrayList names;
    for (int i = 0; i < 30; ++i) {
        names << "photo" + QByteArray::number(i) + ".jpg";
        testfiles::write(m_tree.path("src/" + names.last()), QByteArray(3000 + i, char('a' + i)));
    }
    m_target = volume.path();
    std::vector<CopySetProgress> seen;
    std::mutex seenLock;
    // The hidden files are made and removed in a hidden folder of the set's own, whose lock the
    // names given beside them do not wait for.
    int hiddenFolders = 0, hiddenFilesBeside = 0;
    CopySetOptions options;
    options.progress = [&](const CopySetProgress &progress) {
        const std::lock_guard held(seenLock);
        seen.push_back(progress);
        for (const QByteArray &name : testfiles::namesIn(volume.backing())) {
            if (name.startsWith(".ruv-tmp-"))
                ++(QFileInfo(QString::fromUtf8(volume.backing() + "/" + name)).isDir()
                        ? hiddenFolders
                        : hiddenFilesBeside);
        }
        return true;
    };
    const CopySetResult result = copy(names, options);
    QCOMPARE(result.failure, std::nullopt);
    QCOMPARE(result.copied, 30);
    QVERIFY(hiddenFolders > 0);
    QCOMPARE(hiddenFilesBeside, 0);
    // Every file whole under its own name, and no hidden file left.
    QByteArrayList expected = names;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(testfiles::namesIn(volume.backing()), expected);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(testfiles::read(volume.backing() + "/" + names[i]),
            QByteArray(3000 + i, char('a' + i)));
    // One progress for the set, as with one stream: it never goes back, and ends at all of it.
    for (size_t i = 1; i < seen.size(); ++i)
        QVERIFY(seen[i].bytesDone >= seen[i - 1].bytesDone);
    QCOMPARE(seen.back().filesDone, 30);
    QCOMPARE(seen.back().bytesDone, seen.back().bytes);
}

void TestCopySet::aStopInFlightKeepsWhatWasWrittenBeforeIt_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<int>("error");
    QTest::newRow("the second file has gone") << "vanished" << ENOENT;
    QTest::newRow("cancelled in the second file") << "cancel" << ECANCELED;
}

void TestCopySet::aStopInFlightKeepsWhatWasWrittenBeforeIt()
{
    QFETCH(QString, stop);
    QFETCH(int, error);
    for (const char *name : {"d.jpg", "e.jpg", "f.jpg"})
        testfiles::write(m_tree.path(QByteArray("src/") + name), QByteArray(5000, name[0]));
    CopySetOptions options;
    options.filesInFlight = 4;
    if (stop == "vanished")
        QCOMPARE(::unlink(m_tree.path("src/b.jpg")), 0);
    if (stop == "cancel")
        options.progress
            = [](const CopySetProgress &progress) { return progress.current != "b.jpg"; };
    const CopySetResult result
        = copy({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}, options);
    QVERIFY(result.failure);
    QCOMPARE(result.failure->error, error);
    // The first is named, the one it stopped at and those written beside it are not, and no
    // hidden file of theirs is left.
    QCOMPARE(result.copied, 1);
    QVERIFY2(result.failure->message().contains("6 個中 1 個をコピーしました。"),
        qPrintable(result.failure->message()));
    QCOMPARE(testfiles::namesIn(m_target), QByteArrayList({"a.jpg"}));
}

QTEST_GUILESS_MAIN(TestCopySet)
#include "tst_copyset.moc"
