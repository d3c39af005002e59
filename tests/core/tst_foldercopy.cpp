// Copying a folder with everything under it: a trip's folder with its day folders.
#include "fixture.h"
#include "fusevolumes.h"
#include "mountedvolumes.h"

#include "base/filedescriptor.h"
#include "fileops/foldercopy.h"

#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruv;

// init() builds the same `trip` folder for every test and records it in m_trip; copy() then copies
// that folder into whichever target the test names.
class TestFolderCopy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }

    void copiesTheWholeTree();
    void refusesToCopyIntoItself_data();
    void refusesToCopyIntoItself();
    void mergesIntoAFolderThatIsThere();
    void aCancelKeepsWhatIsDoneAndNothingHalfWritten_data();
    void aCancelKeepsWhatIsDoneAndNothingHalfWritten();
    void severalAtOnceOntoAServersVolume();
    void aTargetFolderReplacedMidwayStopsTheCopy();
    void keepsAReadOnlyFolderReadOnly_data();
    void keepsAReadOnlyFolderReadOnly();
    void aLargeReadOnlyTreeCopiesWhole();
    void copiedAgainOnlyWhatIsMissingOrDifferent();
    void neverPutsALinkInAFoldersPlace();
    void namesThatDifferOnlyInCaseOntoAStick();
    void aThousandFilesOntoAnSmbShare();
    void aTreeOffAServersVolumeCopiesWhole_data();
    void fewerCopiedThanCountedIsNeverDone();
    void aTreeOffAServersVolumeCopiesWhole();

private:
    FolderCopyResult copy(const QByteArray &into, const CopySetOptions &options = {})
    {
        // Opened without O_NOFOLLOW, so a link given as the target is followed to the folder
        // behind it. The descriptor stays on that folder for the whole copy, even if its name is
        // given to another one meanwhile.
        const FileDescriptor target(::open(into, O_RDONLY | O_DIRECTORY));
        return copyFolderTree(m_tree.root(), {}, "trip", target.get(), into, options);
    }

    fixture::Tree m_tree;
    QByteArrayList m_trip;
};

void TestFolderCopy::init()
{
    // Seven things to copy, four files of 2, 3, 1 and 5 bytes and three links, besides a pipe that
    // cannot be. The counts of 7 and 11 in the tests below come from here, so a change to this
    // tree changes them.
    m_tree.make();
    m_tree.directory("trip");
    m_tree.directory("trip/day 1");
    m_tree.directory("trip/day 2");
    m_tree.directory("trip/empty");
    m_tree.directory("dst");
    testfiles::write(m_tree.path("trip/day 1/a.jpg"), "aa");
    testfiles::write(m_tree.path("trip/day 1/b.jpg"), "bbb");
    testfiles::write(m_tree.path("trip/day 2/c.jpg"), "c");
    testfiles::write(m_tree.path("trip/notes.txt"), "notes");
    QCOMPARE(::symlink("notes.txt", m_tree.path("trip/link")), 0);
    // Following this link would fail, so it can be copied only as a link.
    QCOMPARE(::symlink("/nowhere", m_tree.path("trip/dangling")), 0);
    QCOMPARE(::symlink("..", m_tree.path("trip/day 2/up")), 0); // a loop, were it followed
    QCOMPARE(::mkfifo(m_tree.path("trip/pipe"), 0644), 0);
    // Taken last, when everything is in place. Tests that add or remove entries take it again
    // before comparing.
    m_trip = testfiles::treeOf(m_tree.path("trip"));
}

void TestFolderCopy::copiesTheWholeTree()
{
    CopySetProgress last;
    CopySetOptions options;
    // Keeps the latest report, so after the copy `last` holds the final totals. Returning false
    // would cancel.
    options.progress = [&](const CopySetProgress &progress) {
        last = progress;
        return true;
    };
    const FolderCopyResult result = copy(m_tree.path("dst"), options);
    QCOMPARE(result.failure, std::nullopt);
    QCOMPARE(result.copied, 7); // four files, three links
    QCOMPARE(result.skipped, 1); // the pipe
    QByteArrayList expected = m_trip;
    // The target should list the same entries as the source, less the one that was skipped.
    expected.removeAll("pipe (special)");
    QCOMPARE(testfiles::treeOf(m_tree.path("dst/trip")), expected);
    QCOMPARE(last.files, 7);
    QCOMPARE(last.filesDone, 7);
    // 2 + 3 + 1 + 5; the links count as files here but add no bytes.
    QCOMPARE(last.bytes, 11);
    QCOMPARE(last.bytesDone, 11);
}

void TestFolderCopy::refusesToCopyIntoItself_data()
{
    QTest::addColumn<QByteArray>("into");
    QTest::newRow("itself") << QByteArray("trip");
    QTest::newRow("below itself") << QByteArray("trip/day 1");
    // The link is made in the test itself and leads to `trip/day 2`, so the target is inside the
    // source by where it leads.
    QTest::newRow("below itself, by a link") << QByteArray("trip/link-to-day");
}

void TestFolderCopy::refusesToCopyIntoItself()
{
    QFETCH(QByteArray, into);
    QCOMPARE(::symlink("day 2", m_tree.path("trip/link-to-day")), 0);
    // Taken again with the new link in it, so the check at the end shows that the refused copy
    // changed nothing.
    m_trip = testfiles::treeOf(m_tree.path("trip"));
    const FolderCopyResult result = copy(m_tree.path(into));
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("フォルダーをそれ自身の中へはコピーできません"),
        qPrintable(result.failure->message()));
    QCOMPARE(testfiles::treeOf(m_tree.path("trip")), m_trip);
}

// Same names are replaced, with the old file going to the trash, and files that the source does
// not have are left alone.
void TestFolderCopy::mergesIntoAFolderThatIsThere()
{
    m_tree.directory("dst/trip");
    m_tree.directory("dst/trip/day 1");
    testfiles::write(m_tree.path("dst/trip/day 1/a.jpg"), "old");
    testfiles::write(m_tree.path("dst/trip/kept.txt"), "kept");
    QCOMPARE(copy(m_tree.path("dst")).failure, std::nullopt);
    QCOMPARE(testfiles::read(m_tree.path("dst/trip/day 1/a.jpg")), QByteArray("aa"));
    QCOMPARE(testfiles::read(m_tree.path("dst/trip/kept.txt")), QByteArray("kept"));
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/a.jpg"), QByteArray("old"));

    // A file where the folder would go is no place to copy into.
    m_tree.directory("other");
    testfiles::write(m_tree.path("other/trip"), "a file");
    const FolderCopyResult refused = copy(m_tree.path("other"));
    QVERIFY(refused.failure);
    // The folder cannot take the place of a file, and the file is not moved to the trash to make
    // room either.
    QCOMPARE(refused.failure->error, ENOTDIR);
    QCOMPARE(testfiles::read(m_tree.path("other/trip")), QByteArray("a file"));
}

void TestFolderCopy::aCancelKeepsWhatIsDoneAndNothingHalfWritten_data()
{
    QTest::addColumn<int>("inFlight");
    // The same cancel is tried with one file under way and with four, where others may be half
    // written when it comes.
    QTest::newRow("one file at a time") << 1;
    QTest::newRow("several at once, as onto a server") << 4;
}

void TestFolderCopy::aCancelKeepsWhatIsDoneAndNothingHalfWritten()
{
    QFETCH(int, inFlight);
    // Cancelled once some data is copied, wherever the walk is then.
    CopySetOptions options;
    options.filesInFlight = inFlight;
    // Goes on while fewer than 3 of the 11 bytes are done, so it cancels with files still to come.
    // Which files those are depends on the order in which the folders are read.
    options.progress = [](const CopySetProgress &progress) { return progress.bytesDone < 3; };
    const FolderCopyResult result = copy(m_tree.path("dst"), options);
    QVERIFY(result.failure);
    QCOMPARE(result.failure->error, ECANCELED);
    QVERIFY(result.copied < 7);
    // The message carries the same count as the result, out of the seven found beforehand.
    QVERIFY2(result.failure->message().contains(
                 QString("7 個中 %1 個をコピーしました。").arg(result.copied)),
        qPrintable(result.failure->message()));
    // Whatever was copied is whole and counted; no temporary file is left anywhere.
    int copied = 0;
    for (const QByteArray &entry : testfiles::treeOf(m_tree.path("dst/trip"))) {
        QVERIFY2(!entry.contains(".ruv-tmp-"), entry.constData());
        // Folders may be there without all their files, so they pass; anything else must be an
        // entry of the source as well.
        QVERIFY2(entry.endsWith("/") || m_trip.contains(entry), entry.constData());
        // Adds one for each entry that is not a folder, links included, which is how result.copied
        // counts.
        copied += !entry.endsWith("/");
    }
    QCOMPARE(copied, result.copied);
}

void TestFolderCopy::aTargetFolderReplacedMidwayStopsTheCopy()
{
    // Another program renames the folder after the first file and puts a new one in its place;
    // the copy looks once a second.
    CopySetOptions options;
    bool replaced = false;
    options.progress = [&](const CopySetProgress &progress) {
        if (progress.filesDone == 1 && !replaced) {
            // Set only if both the rename and the new folder succeeded, and then not done again.
            // QVERIFY(replaced) below makes sure the swap really took place.
            replaced = ::rename(m_tree.path("dst"), m_tree.path("moved")) == 0
                && ::mkdir(m_tree.path("dst"), 0755) == 0;
            // Longer than the second between two looks, so the next one is due when the copy goes
            // on.
            QThread::msleep(1100);
        }
        // The callback never cancels, so the failure has to come from the copy's own look at the
        // target.
        return true;
    };
    const FolderCopyResult result = copy(m_tree.path("dst"), options);
    QVERIFY(replaced);
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("別のプログラムがこのフォルダーを削除したか"),
        qPrintable(result.failure->message()));
    QVERIFY(result.copied < 7);
    // Nothing lands in the new folder; what was copied is in the one it was written in.
    QCOMPARE(testfiles::namesIn(m_tree.path("dst")), QByteArrayList());
    // The descriptor still leads to the renamed folder, which is why the files are found under
    // `moved`.
    QVERIFY(!testfiles::treeOf(m_tree.path("moved/trip")).isEmpty());
}

void TestFolderCopy::severalAtOnceOntoAServersVolume()
{
    // A folder of many files onto a volume served by a program (FUSE without a block device):
    // written several at once, every one whole, the tree the same. (The tests' volume has no
    // links nor pipes.)
    for (const char *special : {"trip/link", "trip/dangling", "trip/day 2/up", "trip/pipe"})
        QCOMPARE(::unlink(m_tree.path(special)), 0);
    // Lengths run from 2000 to 2039 and letters from 'a' to 'z' and on: files 0 and 26 both hold
    // 'a' but differ in length, so no two are the same.
    for (int i = 0; i < 40; ++i)
        testfiles::write(m_tree.path("trip/day 2/" + QByteArray::number(i) + ".jpg"),
            QByteArray(2000 + i, char('a' + i % 26)));
    m_trip = testfiles::treeOf(m_tree.path("trip"));
    SlowVolume volume(5);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    const FolderCopyResult result = copy(volume.path());
    QCOMPARE(result.failure, std::nullopt);
    // The four files of `trip` and the forty added; the links and the pipe were taken out above.
    QCOMPARE(result.copied, 44);
    // Compared in the folder behind the volume, which shows what really arrived there and not what
    // the mount reports.
    QCOMPARE(testfiles::treeOf(volume.backing() + "/trip"), m_trip);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(
            testfiles::read(volume.backing() + "/trip/day 2/" + QByteArray::number(i) + ".jpg"),
            QByteArray(2000 + i, char('a' + i % 26)));
}

void TestFolderCopy::keepsAReadOnlyFolderReadOnly_data()
{
    QTest::addColumn<int>("inFlight");
    QTest::newRow("one file at a time") << 1;
    // Their hidden files in hidden folders, which must be gone before the folder is read-only.
    QTest::newRow("several at once, as onto a server") << 4;
}

void TestFolderCopy::keepsAReadOnlyFolderReadOnly()
{
    QFETCH(int, inFlight);
    // More files than are under way at once, so the folder's final mode has to wait for several
    // rounds of them.
    for (int i = 0; i < 8; ++i)
        testfiles::write(m_tree.path("trip/day 1/" + QByteArray::number(i) + ".jpg"), "photo");
    QCOMPARE(::chmod(m_tree.path("trip/day 1"), 0555), 0);
    CopySetOptions options;
    options.filesInFlight = inFlight;
    // Without unnamed files the copy has to use temporary names, which are entries in a folder and
    // need write permission to be renamed or removed.
    options.each.allowUnnamedFile = false;
    {
        // The folder's bits bind as they bind a user: root's override of them is dropped.
        const fixture::WithoutFileOverrides asAUser;
        const FileDescriptor target(::open(m_tree.path("dst"), O_RDONLY | O_DIRECTORY));
        // Called directly, since copy() takes the whole of `trip` and here the read-only folder
        // itself is the top of the tree.
        QCOMPARE(copyFolderTree(
                     m_tree.path("trip"), {}, "day 1", target.get(), m_tree.path("dst"), options)
                     .failure,
            std::nullopt);
    }
    struct stat st;
    QCOMPARE(::stat(m_tree.path("dst/day 1"), &st), 0);
    // The mode is the source's in the end, though the folder had to be writable while it was being
    // filled.
    QCOMPARE(st.st_mode & 0777, mode_t(0555));
    QCOMPARE(testfiles::read(m_tree.path("dst/day 1/b.jpg")), QByteArray("bbb"));
    QByteArrayList expected = testfiles::namesIn(m_tree.path("trip/day 1"));
    // Equal lists of names also show that no temporary entry stayed behind.
    QCOMPARE(testfiles::namesIn(m_tree.path("dst/day 1")), expected);
}

void TestFolderCopy::copiedAgainOnlyWhatIsMissingOrDifferent()
{
    // A copy cancelled half way, then made again: what is there already stays as it is.
    CopySetOptions options;
    // Cancels once three files are done, leaving part of the seven for the second copy.
    options.progress = [](const CopySetProgress &progress) { return progress.filesDone < 3; };
    const FolderCopyResult cancelled = copy(m_tree.path("dst"), options);
    QVERIFY(cancelled.failure);
    QVERIFY(cancelled.copied >= 3);
    // Changed between the two copies. If the first one had already taken the notes, the second
    // must replace them; otherwise it copies them for the first time.
    testfiles::write(m_tree.path("trip/notes.txt"), "newer notes");
    const FolderCopyResult again = copy(m_tree.path("dst"));
    QCOMPARE(again.failure, std::nullopt);
    QCOMPARE(again.copied + again.alreadyThere, 7);
    // Of what the first copy made, the notes alone can differ now. With three copied, at least two
    // must be found already there.
    QVERIFY2(again.alreadyThere >= cancelled.copied - 1,
        qPrintable(
            QString("%1 already there of %2").arg(again.alreadyThere).arg(cancelled.copied)));
    QByteArrayList expected = testfiles::treeOf(m_tree.path("trip"));
    expected.removeIf([](const QByteArray &entry) { return entry.endsWith("(special)"); });
    QCOMPARE(testfiles::treeOf(m_tree.path("dst/trip")), expected);
    // The trash holds at most the old notes, never a file or link that was the same.
    const QByteArrayList trashed = testfiles::namesIn(m_tree.trashFiles());
    // Empty if the first copy had not reached the notes, otherwise their old version and nothing
    // more.
    QVERIFY2(trashed.isEmpty() || trashed == QByteArrayList({"notes.txt"}), trashed.join(' '));
}

void TestFolderCopy::aLargeReadOnlyTreeCopiesWhole()
{
    // More read-only folders than the program may hold descriptors for at once.
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    // 128 descriptors against 300 read-only folders: the copy cannot keep each folder open until
    // the end to set its mode then.
    lowered.rlim_cur = 128;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Restores the limit on every way out, also when a failing check returns early, so that later
    // tests have the usual one.
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    m_tree.directory("trip/many");
    for (int i = 0; i < 300; ++i) {
        const QByteArray folder = m_tree.path("trip/many/" + QByteArray::number(i));
        testfiles::makeDirectory(folder);
        testfiles::write(folder + "/photo.jpg", QByteArray::number(i));
        // Done after the photo is written, as an ordinary user could add nothing to the folder
        // from here on.
        QCOMPARE(::chmod(folder, 0555), 0);
    }
    const FolderCopyResult result = copy(m_tree.path("dst"));
    QCOMPARE(result.failure, std::nullopt);
    // The 300 photos and the seven entries that init() made.
    QCOMPARE(result.copied, 307);
    // The first, a middle one and the last, so that folders finished early and late are both
    // looked at.
    for (int i : {0, 150, 299}) {
        const QByteArray folder = m_tree.path("dst/trip/many/" + QByteArray::number(i));
        struct stat st;
        QCOMPARE(::stat(folder, &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0555));
        QCOMPARE(testfiles::read(folder + "/photo.jpg"), QByteArray::number(i));
    }
}

void TestFolderCopy::neverPutsALinkInAFoldersPlace()
{
    // The source's "latest" is a link; the target's is a real folder with the user's files.
    QCOMPARE(::symlink("day 1", m_tree.path("trip/latest")), 0);
    m_tree.directory("dst/trip");
    m_tree.directory("dst/trip/latest");
    testfiles::write(m_tree.path("dst/trip/latest/mine.txt"), "mine");
    const FolderCopyResult result = copy(m_tree.path("dst"));
    QVERIFY(result.failure);
    // A file of the same name would be replaced by way of the trash; a folder is refused, and the
    // failure names the one at the target.
    QCOMPARE(result.failure->error, EISDIR);
    QCOMPARE(result.failure->path, m_tree.path("dst/trip/latest"));
    QCOMPARE(testfiles::read(m_tree.path("dst/trip/latest/mine.txt")), QByteArray("mine"));
    // Moving the folder to the trash and putting the link in its place would keep the file too,
    // but take it from where the user left it.
    QVERIFY(!testfiles::exists(m_tree.trashFiles() + "/latest"));
}

void TestFolderCopy::namesThatDifferOnlyInCaseOntoAStick()
{
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    // In the source this is a second file beside a.jpg, with other bytes. On the stick the two
    // names mean one entry.
    testfiles::write(m_tree.path("trip/day 1/A.JPG"), "the other photo");
    for (const char *link : {"link", "dangling", "day 2/up"}) // exFAT has no links
        QCOMPARE(::unlink(m_tree.path(QByteArray("trip/") + link)), 0);
    const FolderCopyResult result = copy(m_tree.path("stick"));
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("大文字と小文字を区別しないため"),
        qPrintable(result.failure->message()));
    // Whichever of the two came first is whole on the stick; the other is refused, not lost.
    const QByteArrayList day = testfiles::namesIn(m_tree.path("stick/trip/day 1"));
    // Which one is copied first depends on the order the folder is read in, so either name will
    // do, but there must be exactly one.
    QVERIFY2(day.count("a.jpg") + day.count("A.JPG") == 1, day.join(' ').constData());
    const QByteArray kept = day.contains("a.jpg") ? "a.jpg" : "A.JPG";
    // Compared with the source file of that same spelling: one name holding the other photo's
    // bytes would fail here.
    QCOMPARE(testfiles::read(m_tree.path("stick/trip/day 1/" + kept)),
        testfiles::read(m_tree.path("trip/day 1/" + kept)));
}

void TestFolderCopy::aThousandFilesOntoAnSmbShare()
{
    const SmbnetfsVolume volume;
    if (!volume.isMounted())
        QSKIP("needs root, smbd and smbnetfs");
    m_tree.directory("many");
    for (int i = 0; i < 1000; ++i)
        testfiles::write(
            m_tree.path("many/" + QByteArray::number(i) + ".txt"), QByteArray::number(i));
    // The copy goes through the mounted share, while the checks below read the shared folder
    // directly.
    const FileDescriptor target(::open(volume.sharePath(), O_RDONLY | O_DIRECTORY));
    QVERIFY(target.isOpen());
    const FolderCopyResult result
        = copyFolderTree(m_tree.root(), {}, "many", target.get(), volume.sharePath());
    QCOMPARE(result.failure, std::nullopt);
    QCOMPARE(result.copied, 1000);
    // A full list shows that no file was dropped and that no temporary name was left among them.
    QCOMPARE(testfiles::namesIn(volume.share() + "/many").size(), 1000);
    QCOMPARE(testfiles::read(volume.share() + "/many/999.txt"), QByteArray("999"));
}

void TestFolderCopy::aTreeOffAServersVolumeCopiesWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("smbnetfs") << "smbnetfs";
    QTest::newRow("sshfs") << "sshfs"; // without its cache, under with_sshfs.sh
}

void TestFolderCopy::aTreeOffAServersVolumeCopiesWhole()
{
    // These volumes give nothing when a folder is read a second time after a rewind: a tree
    // read once to be measured and again to be copied came out as an empty folder.
    QFETCH(QString, kind);
    // Declared outside the branch so that the mount lasts until the end of the test, through the
    // copy and the comparison.
    std::unique_ptr<SmbnetfsVolume> share;
    QByteArray shown, backing;
    if (kind == "smbnetfs") {
        share = std::make_unique<SmbnetfsVolume>();
        if (!share->isMounted())
            QSKIP("needs root, smbd and smbnetfs");
        // `shown` is the tree as the volume gives it and `backing` the folder behind it. The test
        // writes through the second and copies from the first.
        shown = share->sharePath();
        backing = share->share();
    } else {
        // Asked first, as it gives the actual reason; without either variable the test was simply
        // not started by its script.
        if (qEnvironmentVariableIsSet("RUV_SSHFS_UNAVAILABLE"))
            QSKIP(qgetenv("RUV_SSHFS_UNAVAILABLE").constData());
        if (!qEnvironmentVariableIsSet("RUV_SSHFS"))
            QSKIP("runs under with_sshfs.sh");
        shown = qgetenv("RUV_SSHFS");
        backing = qgetenv("RUV_SSHFS_BACKING");
    }
    const QByteArray tree = backing + "/tree";
    testfiles::makeDirectory(tree);
    for (int folder = 0; folder < 10; ++folder) {
        const QByteArray sub = tree + "/d" + QByteArray::number(folder);
        testfiles::makeDirectory(sub);
        for (int file = 0; file < 10; ++file)
            testfiles::write(sub + "/f" + QByteArray::number(file), QByteArray::number(file));
    }
    // Declared after `share`, so it runs first and the tree is removed while the volume still
    // exists, also when a check fails.
    const auto removeTree = qScopeGuard([&] { testfiles::removeTree(tree); });
    const FileDescriptor target(::open(m_tree.path("dst"), O_RDONLY | O_DIRECTORY));
    const FolderCopyResult result
        = copyFolderTree(shown, {}, "tree", target.get(), m_tree.path("dst"));
    QCOMPARE(result.failure, std::nullopt);
    // Ten folders of ten files. An empty folder as the outcome would show here even if no failure
    // was reported.
    QCOMPARE(result.copied, 100);
    QCOMPARE(testfiles::treeOf(m_tree.path("dst/tree")), testfiles::treeOf(tree));
}

void TestFolderCopy::fewerCopiedThanCountedIsNeverDone()
{
    // Another program takes a file away between the count and the copy.
    bool taken = false;
    CopySetOptions options;
    options.progress = [&](const CopySetProgress &) {
        // Taken at the first report, after the count and before c.jpg is copied. `taken` becomes
        // true only when the removal worked, so a failed one is tried again at the next report.
        if (!taken)
            taken = ::unlink(m_tree.path("trip/day 2/c.jpg")) == 0;
        return true;
    };
    const FolderCopyResult result = copy(m_tree.path("dst"), options);
    QVERIFY(taken);
    QVERIFY(result.failure);
    // The failure names the folder copied from, as the missing file was simply not met again and
    // has no path to give.
    QCOMPARE(result.failure->path, m_tree.path("trip"));
    const QString message = result.failure->message();
    QVERIFY2(message.contains("7 個のファイルがありましたが、コピーできたのは 6 個"),
        qPrintable(message));
    QVERIFY2(message.contains("7 個中 6 個をコピーしました。"), qPrintable(message));
    // One file short is a failure, yet what could be copied is kept.
    QCOMPARE(testfiles::read(m_tree.path("dst/trip/day 1/b.jpg")), QByteArray("bbb"));
}

// Needs no display, and the moc output follows because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestFolderCopy)
#include "tst_foldercopy.moc"
