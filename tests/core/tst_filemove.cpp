// Moving files and folders: a rename within one volume, a durable copy and then the source's
// removal across volumes; every file either at the target whole or still at its source, and
// each move taken back by its journal.
#include "fixture.h"
#include "mountedvolumes.h"

#include "fileops/actionjournal.h"
#include "fileops/filemove.h"
#include "fileops/takeback.h"

#include <QProcess>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruv;

namespace {

// When the photos were taken.
constexpr time_t kTaken = 1'600'000'000;

// Pairs every name with its full path under `from` and keeps the order given, which the tests with
// a `next` callback rely on to know which file comes when.
std::vector<CopySetItem> itemsOf(const QByteArray &from, const QByteArrayList &names)
{
    std::vector<CopySetItem> items;
    for (const QByteArray &name : names)
        items.push_back({from + '/' + name, name});
    return items;
}

// Opens both folders for the length of one move. `options` is taken by value, so setting the
// journal here leaves the caller's own options alone and overrides any journal they held. The
// journal belongs to the caller, who hands it to takeBack() afterwards.
MoveResult moveThem(const QByteArray &from, const QByteArrayList &names, const QByteArray &into,
    ActionJournal &journal, CopySetOptions options = {})
{
    const FileDescriptor source(openDirectory(from));
    const FileDescriptor target(openDirectory(into));
    options.each.journal = &journal;
    return moveFiles(source.get(), itemsOf(from, names), target.get(), into, options);
}

// Moves the folder `name` of `parent` into `into`, written down in `journal`.
MoveResult moveFolderOf(const QByteArray &parent, const QByteArray &name, const QByteArray &into,
    ActionJournal &journal)
{
    // The target goes in twice, as an open descriptor and as a path, while the folder to move is
    // named by its parent's path and its own name.
    const FileDescriptor target(openDirectory(into));
    CopySetOptions options;
    options.each.journal = &journal;
    return moveFolder(parent, {}, name, target.get(), into, options);
}

} // namespace

// QtTest runs init() before and cleanup() after every test and every row of a `_data` table, so no
// test sees files of another. A slot ending in `_data` fills the table for the slot named before
// that ending.
class TestFileMove : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }
    void withinOneVolumeIsARename();
    void acrossVolumesIsACopyThenTheSourcesRemoval();
    void aSourceChangedMeanwhileStays();
    void aCancelHalfWayLeavesEachFileWholeOnOneSide();
    void aFolderAcrossVolumes();
    void aFolderWithinOneVolume();
    void aMoveOffAReadOnlyCardIsRefusedUpFront_data();
    void aMoveOffAReadOnlyCardIsRefusedUpFront();
    void aLargeMoveOverOlderFilesFitsTheDescriptorLimit();
    void aMoveOntoTheSameBytesEndsWithThemThereOnce_data();
    void aMoveOntoTheSameBytesEndsWithThemThereOnce();

private:
    // A second volume for the tree, or a skip.
    bool otherVolume(std::unique_ptr<testfiles::Tmpfs> &volume)
    {
        // The tmpfs is mounted inside the tree but is a file system of its own, so a plain rename
        // from the tree into it fails and the copying path is taken. The caller holds the volume
        // in a local variable, which goes at the end of the test, before cleanup() removes the
        // tree underneath. The object is assigned even when mounting failed; the result tells
        // which it was.
        volume = std::make_unique<testfiles::Tmpfs>(m_tree.path("stick"), QStringLiteral("8m"));
        return volume->isMounted();
    }
    fixture::Tree m_tree;
};

// Three kinds of entry go in one move: a plain file, a file whose name is taken by an older one,
// and a symbolic link. The same journal then has to undo all three.
void TestFileMove::withinOneVolumeIsARename()
{
    const QByteArray from = m_tree.directory("DCIM");
    const QByteArray into = m_tree.directory("backup");
    testfiles::writeDated(from + "/a.jpg", "a", kTaken);
    testfiles::writeDated(from + "/b.jpg", "new b", kTaken);
    // Other bytes and another date than the source's b.jpg, so this one has to be replaced and
    // cannot pass for the same file.
    testfiles::writeDated(into + "/b.jpg", "old b", 1'500'000'000);
    QCOMPARE(::symlink("a.jpg", (from + "/latest").constData()), 0);
    // Read before the move, while a.jpg is still here. A copy made beside the original would get
    // another inode number, so this number tells a rename from a copy.
    const ino_t inode = testfiles::statOf(from + "/a.jpg").st_ino;

    ActionJournal journal;
    const MoveResult moved = moveThem(from, {"a.jpg", "b.jpg", "latest"}, into, journal);
    QCOMPARE(moved.failure, std::nullopt);
    QCOMPARE(moved.moved, 3);
    // A replaced file counts in both numbers: b.jpg is one of the three moved and the one
    // replaced.
    QCOMPARE(moved.replaced, 1);
    QCOMPARE(testfiles::namesIn(from), QByteArrayList());
    // The same file, by a new name: its inode, bytes and time.
    QCOMPARE(testfiles::statOf(into + "/a.jpg").st_ino, inode);
    QCOMPARE(testfiles::statOf(into + "/a.jpg").st_mtim.tv_sec, kTaken);
    QCOMPARE(testfiles::read(into + "/b.jpg"), "new b");
    // The link itself was moved, not the photo it points to.
    QVERIFY(S_ISLNK(testfiles::statOf(into + "/latest").st_mode));
    // The replaced file went to the trash under its own name, and taking the move back depends on
    // finding it there.
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/b.jpg"), "old b");

    // Moving a file onto itself changes nothing.
    ActionJournal itself;
    // After the first move a.jpg lies in `into`, so here source and target are the same folder. A
    // separate journal keeps this attempt out of the one taken back below.
    const MoveResult refused = moveThem(into, {"a.jpg"}, into, itself);
    QVERIFY(refused.failure);
    QVERIFY(refused.failure->message().contains("同じファイル"));

    const TakeBackResult back = takeBack(journal);
    QCOMPARE(back.failure, std::nullopt);
    // All three sources return, b.jpg included, and its return also frees the name for the old
    // b.jpg.
    QCOMPARE(back.movedBack, 3);
    QCOMPARE(testfiles::namesIn(from), QByteArrayList({"a.jpg", "b.jpg", "latest"}));
    QCOMPARE(testfiles::read(into + "/b.jpg"), "old b");
    QCOMPARE(testfiles::statOf(from + "/a.jpg").st_ino, inode);
    // The old b.jpg was taken out of the trash, not copied from it, so nothing stays behind.
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList());
}

// Of the five photos, number 2 meets an older file at the target and number 3 meets its own equal;
// the other three and the link find their names free.
void TestFileMove::acrossVolumesIsACopyThenTheSourcesRemoval()
{
    std::unique_ptr<testfiles::Tmpfs> volume;
    if (!otherVolume(volume))
        QSKIP("needs root to mount a tmpfs");
    const QByteArray from = m_tree.directory("DCIM");
    const QByteArray into = m_tree.path("stick");
    QByteArrayList names;
    for (int i = 1; i <= 5; ++i) {
        names << "IMG_000" + QByteArray::number(i) + ".JPG";
        // Length and fill byte both depend on `i`: number 4 is 16384 bytes of '4'. Contents that
        // ended up under another name, or were cut short, would show.
        testfiles::writeDated(
            from + '/' + names.back(), QByteArray(4096 * i, char('0' + i)), kTaken);
    }
    // 12 bytes with an older date against the source's 8192, so this counts as replaced.
    testfiles::writeDated(into + "/IMG_0002.JPG", "an older one", 1'500'000'000);
    // Same length, bytes and date as the source's number 3; that is what makes it count as already
    // there.
    testfiles::writeDated(
        into + "/IMG_0003.JPG", QByteArray(4096 * 3, '3'), kTaken); // the same already
    QCOMPARE(::symlink("IMG_0001.JPG", (from + "/latest").constData()), 0);

    ActionJournal journal;
    const MoveResult moved = moveThem(from, names + QByteArrayList {"latest"}, into, journal);
    QCOMPARE(moved.failure, std::nullopt);
    // Six entries were given. Photos 1, 2, 4 and 5 and the link make five moved; photo 3 is
    // counted under alreadyThere instead. Photo 2 is in `replaced` as well.
    QCOMPARE(moved.moved, 5);
    QCOMPARE(moved.alreadyThere, 1);
    QCOMPARE(moved.replaced, 1);
    // What was there already is not copied, and goes from the source all the same.
    QCOMPARE(testfiles::namesIn(from), QByteArrayList());
    for (int i = 1; i <= 5; ++i) {
        const QByteArray path = into + '/' + names[i - 1];
        QCOMPARE(testfiles::read(path), QByteArray(4096 * i, char('0' + i)));
        QCOMPARE(testfiles::statOf(path).st_mtim.tv_sec, kTaken);
    }
    // The link's own text is just IMG_0001.JPG. symLinkTarget() gives an absolute path, worked out
    // from where the link now lies, hence the expected path on the stick.
    QCOMPARE(QByteArray(QFile::symLinkTarget(QString::fromUtf8(into + "/latest")).toUtf8()),
        into + "/IMG_0001.JPG");

    // Back the same way: copied back, then removed from the stick; the older one comes back.
    const TakeBackResult back = takeBack(journal);
    QCOMPARE(back.failure, std::nullopt);
    // Five that were moved and the one that was there already: its source was removed too, so it
    // has to be given back like the others.
    QCOMPARE(back.movedBack, 6);
    QCOMPARE(testfiles::namesIn(from), (names + QByteArrayList {"latest"}));
    QCOMPARE(testfiles::read(from + "/IMG_0004.JPG"), QByteArray(4096 * 4, '4'));
    QCOMPARE(testfiles::statOf(from + "/IMG_0004.JPG").st_mtim.tv_sec, kTaken);
    QVERIFY(S_ISLNK(testfiles::statOf(from + "/latest").st_mode));
    QByteArrayList left = testfiles::namesIn(into);
    // The trash folder at the top of the volume, named for the user's id, may remain after the
    // older photo left it. It is no part of what the move put there, so it is taken off the list.
    left.removeAll(".Trash-" + QByteArray::number(::geteuid()));
    left.removeAll("lost+found");
    // Number 2 is the older photo put back, number 3 the one that lay here before the move and was
    // never the journal's to remove.
    QCOMPARE(left, QByteArrayList({"IMG_0002.JPG", "IMG_0003.JPG"}));
    QCOMPARE(testfiles::read(into + "/IMG_0002.JPG"), "an older one");
}

// Between the copy and the source's removal the source can change. Removing it then would lose the
// edit, since the copy holds the earlier bytes.
void TestFileMove::aSourceChangedMeanwhileStays()
{
    std::unique_ptr<testfiles::Tmpfs> volume;
    if (!otherVolume(volume))
        QSKIP("needs root to mount a tmpfs");
    const QByteArray from = m_tree.directory("DCIM");
    const QByteArray into = m_tree.path("stick");
    testfiles::writeDated(from + "/a.jpg", "a", kTaken);
    testfiles::writeDated(from + "/b.jpg", "b", kTaken);
    // Once a.jpg is written, before its name is given, another program writes into it.
    CopySetOptions options;
    int files = 0;
    // Asked once before each file: the first call comes ahead of a.jpg, the second ahead of b.jpg,
    // and by then a.jpg has been read. The edit therefore reaches the source and not the copy.
    options.next = [&] {
        if (++files == 2)
            testfiles::write(from + "/a.jpg", "a, edited");
        return true;
    };
    ActionJournal journal;
    const MoveResult moved = moveThem(from, {"a.jpg", "b.jpg"}, into, journal, options);
    QCOMPARE(moved.failure, std::nullopt);
    // b.jpg alone counts as moved. a.jpg now exists on both sides, which is reported by its full
    // path in keptSources and is not a failure of the move.
    QCOMPARE(moved.moved, 1);
    QCOMPARE(moved.keptSources, QByteArrayList {from + "/a.jpg"});
    QCOMPARE(testfiles::read(from + "/a.jpg"), "a, edited");
    QCOMPARE(testfiles::read(into + "/a.jpg"), "a");
    QVERIFY(!testfiles::exists(from + "/b.jpg"));
}

void TestFileMove::aCancelHalfWayLeavesEachFileWholeOnOneSide()
{
    std::unique_ptr<testfiles::Tmpfs> volume;
    if (!otherVolume(volume))
        QSKIP("needs root to mount a tmpfs");
    const QByteArray from = m_tree.directory("DCIM");
    const QByteArray into = m_tree.path("stick");
    QByteArrayList names;
    for (int i = 1; i <= 6; ++i) {
        names << QByteArray::number(i) + ".jpg";
        // Every file gets a letter of its own, 'b' for 1.jpg up to 'g' for 6.jpg, so that the
        // check below can tell them apart.
        testfiles::write(from + '/' + names.back(), QByteArray(100'000, char('a' + i)));
    }
    CopySetOptions options;
    int files = 0;
    // Calls one to three return true and the fourth false, so the move stops ahead of 4.jpg with
    // three files moved.
    options.next = [&] { return ++files <= 3; };
    ActionJournal journal;
    const MoveResult moved = moveThem(from, names, into, journal, options);
    QVERIFY(moved.failure);
    // A cancel comes back as a failure with its own error number, and the result still carries the
    // count of what was done.
    QCOMPARE(moved.failure->error, ECANCELED);
    QCOMPARE(moved.moved, 3);
    for (int i = 1; i <= 6; ++i) {
        const QByteArray &name = names[i - 1];
        const bool atSource = testfiles::exists(from + '/' + name);
        const bool atTarget = testfiles::exists(into + '/' + name);
        // Exactly one of the two must hold. Present on both sides would mean a source not yet
        // removed; on neither, a lost file.
        QVERIFY2(atSource != atTarget, name.constData());
        const QByteArray &where = atSource ? from : into;
        QCOMPARE(testfiles::read(where + '/' + name), QByteArray(100'000, char('a' + i)));
    }
    // A cancelled move leaves a usable journal: the three files that had gone over come back and
    // join the three that never left.
    QCOMPARE(takeBack(journal).movedBack, 3);
    QCOMPARE(testfiles::namesIn(from), names);
}

// The tree has a file at its top, a file in a subfolder, an empty folder, and a folder with
// something that cannot be moved as a file.
void TestFileMove::aFolderAcrossVolumes()
{
    std::unique_ptr<testfiles::Tmpfs> volume;
    if (!otherVolume(volume))
        QSKIP("needs root to mount a tmpfs");
    const QByteArray home = m_tree.directory("home");
    m_tree.directory("home/trip");
    m_tree.directory("home/trip/day 1");
    m_tree.directory("home/trip/empty");
    m_tree.directory("home/trip/pipes");
    testfiles::writeDated(home + "/trip/a.jpg", "a", kTaken);
    testfiles::writeDated(home + "/trip/day 1/b.jpg", "b", kTaken);
    // A pipe has no contents to copy, so it is skipped, and by staying it also keeps its folder
    // from being removed.
    QCOMPARE(::mkfifo((home + "/trip/pipes/fifo").constData(), 0644), 0);
    ::chmod((home + "/trip/day 1").constData(), 0750);
    const QByteArray into = m_tree.path("stick");

    ActionJournal journal;
    const FileDescriptor target(openDirectory(into));
    CopySetOptions options;
    options.each.journal = &journal;
    const MoveResult moved = moveFolder(home, {}, "trip", target.get(), into, options);
    QCOMPARE(moved.failure, std::nullopt);
    // Files are counted, folders are not: a.jpg and b.jpg make two, and the pipe is the one
    // skipped.
    QCOMPARE(moved.moved, 2);
    QCOMPARE(moved.skipped, 1);
    QCOMPARE(testfiles::read(into + "/trip/day 1/b.jpg"), "b");
    // No file leads to this folder, so it has to be created for its own sake.
    QVERIFY(QFileInfo(QString::fromUtf8(into + "/trip/empty")).isDir());
    // The folder that holds what was not moved stays, with it.
    QCOMPARE(testfiles::namesIn(home + "/trip"), QByteArrayList({"pipes"}));
    QCOMPARE(testfiles::namesIn(home + "/trip/pipes"), QByteArrayList({"fifo"}));

    const TakeBackResult back = takeBack(journal);
    QCOMPARE(back.failure, std::nullopt);
    // `pipes` never left; the other three were removed from here and are made again. The take-back
    // therefore works into a `trip` that still exists.
    QCOMPARE(
        testfiles::namesIn(home + "/trip"), QByteArrayList({"a.jpg", "day 1", "empty", "pipes"}));
    QCOMPARE(testfiles::read(home + "/trip/day 1/b.jpg"), "b");
    // The folder was deleted at the source, so its 0750 had to survive both the way out and the
    // way back. The mask drops the file type bits from st_mode.
    QCOMPARE(testfiles::statOf(home + "/trip/day 1").st_mode & 07777, mode_t(0750));
    QByteArrayList left = testfiles::namesIn(into);
    left.removeAll(".Trash-" + QByteArray::number(::geteuid()));
    // The `trip` folder made on the stick goes as well, not just the files in it.
    QCOMPARE(left, QByteArrayList());
}

// Two cases side by side: `day` finds its name free at the target, while `trip` finds a folder
// there and has its contents merged into that.
void TestFileMove::aFolderWithinOneVolume()
{
    const QByteArray home = m_tree.directory("home");
    m_tree.directory("home/trip");
    testfiles::writeDated(home + "/trip/a.jpg", "a", kTaken);
    const QByteArray into = m_tree.directory("backup");
    // A folder of that name at the target takes what is moved into it.
    m_tree.directory("backup/trip");
    testfiles::writeDated(into + "/trip/mine.txt", "mine", kTaken);
    m_tree.directory("home/day");
    testfiles::writeDated(home + "/day/b.jpg", "b", kTaken);

    // One journal for each move, so that each can be taken back by itself further down.
    ActionJournal renamed, merged;
    const FileDescriptor target(openDirectory(into));
    CopySetOptions options;
    options.each.journal = &renamed;
    QCOMPARE(moveFolder(home, {}, "day", target.get(), into, options).failure, std::nullopt);
    options.each.journal = &merged;
    QCOMPARE(moveFolder(home, {}, "trip", target.get(), into, options).failure, std::nullopt);
    // After a merge the emptied source folder is gone too, just as after a rename.
    QCOMPARE(testfiles::namesIn(home), QByteArrayList());
    QCOMPARE(testfiles::namesIn(into + "/trip"), QByteArrayList({"a.jpg", "mine.txt"}));
    QCOMPARE(testfiles::read(into + "/day/b.jpg"), "b");

    // Into itself: refused, nothing moved.
    m_tree.directory("home/x");
    // The target is the very folder to be moved, by descriptor and by path alike.
    const FileDescriptor inside(openDirectory(home + "/x"));
    ActionJournal none;
    options.each.journal = &none;
    const MoveResult itself = moveFolder(home, {}, "x", inside.get(), home + "/x", options);
    QVERIFY(itself.failure);
    QVERIFY2(itself.failure->message().contains("それ自身の中へ"),
        qPrintable(itself.failure->message()));

    // Taken back in the reverse order of the moves, the merge first.
    QCOMPARE(takeBack(merged).failure, std::nullopt);
    QCOMPARE(takeBack(renamed).failure, std::nullopt);
    QCOMPARE(testfiles::namesIn(home), QByteArrayList({"day", "trip", "x"}));
    // The backup's own `trip` stays with its own file; what the merge brought in has left it.
    QCOMPARE(testfiles::namesIn(into + "/trip"), QByteArrayList({"mine.txt"}));
}

void TestFileMove::aMoveOffAReadOnlyCardIsRefusedUpFront_data()
{
    // The same refusal has to come from both entry points, moveFiles() for a list and moveFolder()
    // for a tree.
    QTest::addColumn<bool>("folder");
    QTest::newRow("files") << false;
    QTest::newRow("a folder") << true;
}

void TestFileMove::aMoveOffAReadOnlyCardIsRefusedUpFront()
{
    // A card with its lock switch on: it reads, but nothing on it can be removed. Nothing is
    // copied, rather than all copied and all kept.
    QFETCH(bool, folder);
    std::unique_ptr<testfiles::Tmpfs> card;
    if (!otherVolume(card))
        QSKIP("needs root to mount a tmpfs");
    const QByteArray root = m_tree.path("stick"), into = m_tree.directory("backup");
    testfiles::makeDirectory(root + "/DCIM");
    for (const char *name : {"a.jpg", "b.jpg"})
        testfiles::write(root + "/DCIM/" + name, name);
    // The files must be written before this; from here on the volume takes no change. The remount
    // needs the same rights as the mount that otherVolume() has already managed.
    QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", QFile::decodeName(root)}), 0);
    ActionJournal journal;
    MoveResult result;
    if (folder) {
        result = moveFolderOf(root, "DCIM", into, journal);
    } else {
        result = moveThem(root + "/DCIM", {"a.jpg", "b.jpg"}, into, journal);
    }
    QVERIFY(result.failure);
    QVERIFY2(
        result.failure->message().contains("読み取り専用"), qPrintable(result.failure->message()));
    // For the folder row this also means that no empty DCIM was made at the target before the
    // refusal.
    QCOMPARE(testfiles::namesIn(into), QByteArrayList());
    QCOMPARE(testfiles::namesIn(root + "/DCIM"), QByteArrayList({"a.jpg", "b.jpg"}));
    // Nothing was done, so there is nothing to take back and no entry may be left.
    QVERIFY(journal.isEmpty());
}

void TestFileMove::aLargeMoveOverOlderFilesFitsTheDescriptorLimit()
{
    // Each file moved across volumes replaces an older one, so that each waiting copy holds the
    // most it can: its folder, its file, the trash, its source's folder.
    std::unique_ptr<testfiles::Tmpfs> volume;
    if (!otherVolume(volume))
        QSKIP("needs root to mount a tmpfs");
    const QByteArray from = m_tree.directory("DCIM"), into = m_tree.path("stick");
    QByteArrayList names;
    for (int i = 0; i < 300; ++i) {
        // Numbers from 1000 to 1299, so all names have the same length and the last is
        // IMG_1299.JPG.
        names << "IMG_" + QByteArray::number(1000 + i) + ".JPG";
        testfiles::writeDated(from + "/" + names.last(), "new", kTaken);
        testfiles::writeDated(into + "/" + names.last(), "old", 1'500'000'000);
    }
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    // Four descriptors for each of 300 waiting files would be 1200, well over 512, so the move has
    // to finish copies and let go of them along the way. The soft limit alone is lowered; the hard
    // one stays, which lets it be raised again.
    tight.rlim_cur = 512;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    ActionJournal journal;
    const MoveResult moved = moveThem(from, names, into, journal);
    // Put back before the results are checked: a failing QCOMPARE returns from the test at once,
    // and the low limit would then stay for the tests that follow.
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QCOMPARE(moved.failure, std::nullopt);
    QCOMPARE(moved.moved, 300);
    QCOMPARE(moved.replaced, 300);
    QCOMPARE(testfiles::namesIn(from), QByteArrayList());
    QCOMPARE(testfiles::read(into + "/IMG_1299.JPG"), "new");
}

void TestFileMove::aMoveOntoTheSameBytesEndsWithThemThereOnce_data()
{
    // Both ways of moving are tried on both kinds of target, since a rename and a copy reach the
    // "already there" case by different routes.
    QTest::addColumn<bool>("across");
    QTest::addColumn<bool>("folder");
    QTest::newRow("files, within one volume") << false << false;
    QTest::newRow("files, across volumes") << true << false;
    QTest::newRow("a folder, onto its own name in one volume") << false << true;
    QTest::newRow("a folder, across volumes") << true << true;
}

void TestFileMove::aMoveOntoTheSameBytesEndsWithThemThereOnce()
{
    // The backup holds the photo already: the move ends with it there, the source gone and
    // nothing in any trash; Ctrl+Z gives the source back, and the backup keeps its own.
    QFETCH(bool, across);
    QFETCH(bool, folder);
    std::unique_ptr<testfiles::Tmpfs> volume;
    // The volume is mounted just for the rows that need it, so the rows within one volume run
    // without root.
    if (across && !otherVolume(volume))
        QSKIP("needs root to mount a tmpfs");
    const QByteArray home = m_tree.directory("home");
    const QByteArray from = m_tree.directory("home/DCIM");
    const QByteArray backup = across ? m_tree.path("stick") : m_tree.directory("backup");
    // A folder moved goes into the backup's folder of its name, which holds the photo.
    const QByteArray into = folder ? backup + "/DCIM" : backup;
    if (folder)
        testfiles::makeDirectory(into);
    testfiles::writeDated(from + "/a.jpg", "the photo", kTaken);
    // Set on the source alone. Changing the mode leaves the modification time as it was, so the
    // two photos still agree in bytes and date.
    QCOMPARE(::chmod(from + "/a.jpg", 0640), 0);
    testfiles::writeDated(into + "/a.jpg", "the photo", kTaken);
    testfiles::writeDated(from + "/b.jpg", "another", kTaken);
    // If the backup's photo were replaced by an equal one, bytes and date would look the same; the
    // inode number would not.
    const ino_t kept = testfiles::statOf(into + "/a.jpg").st_ino;

    ActionJournal journal;
    MoveResult moved;
    if (folder) {
        moved = moveFolderOf(home, "DCIM", backup, journal);
    } else {
        moved = moveThem(from, {"a.jpg", "b.jpg"}, into, journal);
    }
    QCOMPARE(moved.failure, std::nullopt);
    // a.jpg is the one already there and b.jpg the one moved. No source was left behind, so
    // leftAsThere stays zero.
    QCOMPARE(moved.alreadyThere, 1);
    QCOMPARE(moved.leftAsThere, 0);
    QCOMPARE(moved.moved, 1);
    // Moving the folder takes DCIM itself away, while moving its files leaves it standing empty.
    if (folder)
        QVERIFY(!testfiles::exists(from));
    else
        QCOMPARE(testfiles::namesIn(from), QByteArrayList());
    QCOMPARE(testfiles::read(into + "/a.jpg"), "the photo");
    QCOMPARE(testfiles::read(into + "/b.jpg"), "another");
    QCOMPARE(testfiles::statOf(into + "/a.jpg").st_ino, kept);
    QVERIFY(testfiles::namesIn(m_tree.trashFiles()).isEmpty());

    const TakeBackResult back = takeBack(journal);
    QCOMPARE(back.failure, std::nullopt);
    // For the folder rows DCIM has to be made again before its files can return.
    QCOMPARE(testfiles::namesIn(from), QByteArrayList({"a.jpg", "b.jpg"}));
    QCOMPARE(testfiles::read(from + "/a.jpg"), "the photo");
    // Mode and date must be the source's own, even though the bytes were never copied to the
    // target.
    QCOMPARE(testfiles::statOf(from + "/a.jpg").st_mode & 07777, mode_t(0640));
    QCOMPARE(testfiles::statOf(from + "/a.jpg").st_mtim.tv_sec, kTaken);
    QCOMPARE(testfiles::read(into + "/a.jpg"), "the photo");
    QVERIFY(!testfiles::exists(into + "/b.jpg"));
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFileMove)
#include "tst_filemove.moc"
