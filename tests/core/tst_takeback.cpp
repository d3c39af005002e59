// Taking back what a delete, a copy, a folder copy, a rename or a new folder did, as their
// journals wrote it down: all of it, or, where any step cannot be, none of it.
#include "fixture.h"
#include "mountedvolumes.h"

#include "fileops/actionjournal.h"
#include "fileops/contenthash.h"
#include "fileops/copyset.h"
#include "fileops/filedeletion.h"
#include "fileops/filemove.h"
#include "fileops/foldercopy.h"
#include "fileops/naming.h"
#include "fileops/takeback.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruv;

namespace {

// When the photos were taken.
constexpr time_t kTaken = 1'600'000'000;

// Returns only the failure, as the files' whereabouts in the trash are in `journal`. The path
// counts as typed, so its last part may be a mask: `*.JPG` in a folder of three such photos writes
// three files to one journal.
std::optional<Failure> trashThem(const QByteArray &path, ActionJournal &journal)
{
    DeletionOptions options;
    options.journal = &journal;
    return deleteFiles(path, PathOrigin::Typed, options).failure;
}

// Copies `names` out of the folder `from` under the same names. The target's descriptor lives only
// for this call, so a later takeBack has just what the journal holds to find the folder again.
CopySetResult copyThem(const QByteArray &from, const QByteArrayList &names, const QByteArray &into,
    ActionJournal &journal)
{
    std::vector<CopySetItem> items;
    for (const QByteArray &name : names)
        items.push_back({from + '/' + name, name});
    const FileDescriptor target(openDirectory(into));
    CopySetOptions options;
    options.each.journal = &journal;
    return copyFileSet(AT_FDCWD, items, target.get(), into, options);
}

} // namespace

// Each test does something with a journal, changes the disk as a user or another program might,
// then calls takeBack on that journal and checks both the counts it returns and what lies on the
// disk. The counts alone would not show a file put back with the wrong bytes.
class TestTakeBack : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each data row, not just each function, so no row sees
    // files that an earlier one left in the tree.
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }
    void deletedFilesComeBack_data();
    void deletedFilesComeBack();
    void copiesGoAndWhatTheyReplacedComesBack();
    void folderCopyGoesLeavingWhatIsNotItsOwn();
    void namesAndFoldersAreGivenBack();
    void whatCannotBeWholeIsNotBegun_data();
    void whatCannotBeWholeIsNotBegun();
    void cancelLeavesTheRestToTakeBackLater();
    void onAUsbStick();
    // Qt Test finds a `_data` slot by its name and never runs it as a test, so it need not stand
    // beside the test it feeds.
    void anotherStickInTheSamePortIsNeverActedOn_data();
    void aMoveBackNeverReplacesWhatCameMeanwhile_data();
    void aMoveBackFromAStickKeepsItsRightsAndTime();
    void anUndoneCopyLeavesNothingOnTheStick();
    void aCopyIsKnownByTheHashOfWhatItWrote_data();
    void aCopyIsKnownByTheHashOfWhatItWrote();
    void aMoveBackNeverReplacesWhatCameMeanwhile();
    void anotherStickInTheSamePortIsNeverActedOn();

private:
    fixture::Tree m_tree;
};

// `deleted` is what is typed after the folder, `names` the files that must go and come back for
// it.
void TestTakeBack::deletedFilesComeBack_data()
{
    QTest::addColumn<QByteArray>("deleted");
    QTest::addColumn<QByteArrayList>("names");
    QTest::newRow("one file") << QByteArray("IMG_0007.JPG") << QByteArrayList {"IMG_0007.JPG"};
    // The mask must take all three, the Japanese name among them, and leave notes.txt, so that
    // givenBack is 3 and not 4.
    QTest::newRow("a mask") << QByteArray("*.JPG")
                            << QByteArrayList {"IMG_0007.JPG", "IMG_0008.JPG", "旅行.JPG"};
    // A lone 0xE9 byte is not valid UTF-8. The name survives only if it is carried as bytes all
    // the way through the trash record and back; a trip through QString would change it. The dot
    // ends the hex escape.
    QTest::newRow("a name no text") << QByteArray("caf\xe9.JPG") << QByteArrayList {"caf\xe9.JPG"};
}

// Deletes into a trash that already holds a file of one of the names, then checks that names,
// bytes and times all return and that the trash is left as it was before.
void TestTakeBack::deletedFilesComeBack()
{
    QFETCH(QByteArray, deleted);
    QFETCH(QByteArrayList, names);
    const QByteArray folder = m_tree.directory("photos");
    for (const QByteArray &name : names)
        testfiles::writeDated(folder + '/' + name, "bytes of " + name, kTaken);
    testfiles::write(folder + "/notes.txt", "stays");
    // The trash holds another IMG_0007.JPG already, which must stay there.
    testfiles::writeDated(m_tree.path("IMG_0007.JPG"), "an older one", kTaken);
    // A journal of its own keeps the older delete out of the undo below. As the trash then has an
    // IMG_0007.JPG, the one deleted next must lie there under another name, and takeBack has to go
    // by the recorded place and not by the file's name.
    ActionJournal earlier;
    QCOMPARE(trashThem(m_tree.path("IMG_0007.JPG"), earlier), std::nullopt);

    ActionJournal journal;
    QCOMPARE(trashThem(folder + '/' + deleted, journal), std::nullopt);
    const TakeBackResult result = takeBack(journal);
    QCOMPARE(result.failure, std::nullopt);
    QCOMPARE(result.givenBack, names.size());
    // Steps taken back leave the journal, so a journal that was undone in full has nothing to undo
    // twice.
    QVERIFY(journal.isEmpty());
    for (const QByteArray &name : names) {
        QCOMPARE(testfiles::read(folder + '/' + name), "bytes of " + name);
        // The time must be the file's own, not that of the undo.
        QCOMPARE(testfiles::statOf(folder + '/' + name).st_mtim.tv_sec, kTaken);
    }
    // Only what this delete trashed came out, with its record.
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList {"IMG_0007.JPG"});
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/IMG_0007.JPG"), "an older one");
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles() + "/../info"),
        QByteArrayList {"IMG_0007.JPG.trashinfo"});
}

// Three files for three cases: a.jpg takes a free name, b.jpg replaces a file, and same.jpg meets
// one with equal bytes, size and time.
void TestTakeBack::copiesGoAndWhatTheyReplacedComesBack()
{
    const QByteArray from = m_tree.directory("camera");
    const QByteArray into = m_tree.directory("stick");
    testfiles::writeDated(from + "/a.jpg", "new a", kTaken);
    testfiles::writeDated(from + "/b.jpg", "new b", kTaken);
    testfiles::writeDated(from + "/same.jpg", "same", kTaken);
    // "old b" and "new b" are both 5 bytes long; of size and time, only the time, 100,000,000
    // seconds earlier, tells the two apart.
    testfiles::writeDated(into + "/b.jpg", "old b", 1'500'000'000);
    testfiles::writeDated(into + "/same.jpg", "same", kTaken);

    ActionJournal journal;
    const CopySetResult copied = copyThem(from, {"a.jpg", "b.jpg", "same.jpg"}, into, journal);
    QCOMPARE(copied.failure, std::nullopt);
    // same.jpg is the one counted here. As nothing was written for it, the undo below must not
    // count or remove it.
    QCOMPARE(copied.alreadyThere, 1);
    // The source of one copy changes since: only that copy's bytes are nowhere else.
    testfiles::writeDated(from + "/b.jpg", "newer", kTaken);
    // "newer" is 5 bytes at kTaken, just as "new b" was, so the source's size and time look
    // unchanged. Only its bytes show that the copy on the stick is now the last to hold "new b".
    const TakeBackResult result = takeBack(journal);
    QCOMPARE(result.failure, std::nullopt);
    // a.jpg is the one removed, b.jpg the one trashed, and the old b.jpg the one put back in its
    // place.
    QCOMPARE(result.copiesRemoved, 1);
    QCOMPARE(result.copiesTrashed, 1);
    QCOMPARE(result.replacedBack, 1);
    QVERIFY(!testfiles::exists(into + "/a.jpg"));
    QCOMPARE(testfiles::read(into + "/b.jpg"), "old b");
    QCOMPARE(testfiles::statOf(into + "/b.jpg").st_mtim.tv_sec, 1'500'000'000);
    // What was there already was never touched, and stays.
    QCOMPARE(testfiles::read(into + "/same.jpg"), "same");
    // The copy whose source holds its bytes is gone for good; the other is in the trash (it went
    // in while the old b.jpg was still there), the replaced file no longer.
    const QByteArrayList inTrash = testfiles::namesIn(m_tree.trashFiles());
    QCOMPARE(inTrash, (QByteArrayList {"b.jpg.2"}));
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/b.jpg.2"), "new b");
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles() + "/../info"),
        (QByteArrayList {"b.jpg.2.trashinfo"}));
}

// Copies a tree into a folder that already exists, so what the copy made is mixed with what was
// there, and the undo may take only the former.
void TestTakeBack::folderCopyGoesLeavingWhatIsNotItsOwn()
{
    const QByteArray from = m_tree.directory("home");
    m_tree.directory("home/trip");
    m_tree.directory("home/trip/day 1");
    testfiles::writeDated(from + "/trip/a.jpg", "a", kTaken);
    testfiles::writeDated(from + "/trip/day 1/b.jpg", "b", kTaken);
    // The link's target is relative, so it names the a.jpg beside it in the copy too.
    QCOMPARE(::symlink("a.jpg", (from + "/trip/latest").constData()), 0);
    const QByteArray into = m_tree.directory("stick");
    // Already on the stick: the folder and a file of the user's in it.
    m_tree.directory("stick/trip");
    testfiles::write(into + "/trip/mine.txt", "mine");

    ActionJournal journal;
    const FileDescriptor target(openDirectory(into));
    CopySetOptions options;
    options.each.journal = &journal;
    const FolderCopyResult copied = copyFolderTree(from, {}, "trip", target.get(), into, options);
    QCOMPARE(copied.failure, std::nullopt);
    // a.jpg, b.jpg and the link make 3; folders are not counted here.
    QCOMPARE(copied.copied, 3);
    // Meanwhile the user puts a file into a folder the copy made.
    testfiles::write(into + "/trip/day 1/later.txt", "later");

    const TakeBackResult result = takeBack(journal);
    QCOMPARE(result.failure, std::nullopt);
    // The files, whose sources hold their bytes, and the link, which holds none: for good.
    QCOMPARE(result.copiesRemoved, 3);
    QCOMPARE(result.copiesTrashed, 0);
    // "day 1" was made by the copy but now holds later.txt, so it stays and is reported without
    // making the undo fail. "trip" stays too but is not listed, since it was there before the
    // copy.
    QCOMPARE(result.foldersLeft, QByteArrayList {into + "/trip/day 1"});
    QCOMPARE(testfiles::namesIn(into + "/trip/day 1"), QByteArrayList {"later.txt"});
    const QByteArrayList left = testfiles::namesIn(into + "/trip");
    QCOMPARE(left, (QByteArrayList {"day 1", "mine.txt"}));

    // A folder copy into a folder of its own making goes whole.
    ActionJournal again;
    // Here the copy has to make "trip" itself, unlike on the stick, so the undo may remove it.
    const QByteArray other = m_tree.directory("other");
    const FileDescriptor otherFd(openDirectory(other));
    // The options are used again with another journal; otherwise the second copy would write its
    // steps to the one already taken back.
    options.each.journal = &again;
    QCOMPARE(copyFolderTree(from, {}, "trip", otherFd.get(), other, options).failure, std::nullopt);
    const TakeBackResult whole = takeBack(again);
    QCOMPARE(whole.failure, std::nullopt);
    // "trip" and "trip/day 1". The inner one has to go first, as a folder that still holds another
    // cannot be removed. "other" was there before the copy and stays, empty.
    QCOMPARE(whole.foldersRemoved, 2);
    QCOMPARE(testfiles::namesIn(other), QByteArrayList {});
}

// Two short round trips, a rename and a new folder, each with its own journal. The second also
// shows that a refused undo can be tried again with the same journal.
void TestTakeBack::namesAndFoldersAreGivenBack()
{
    const QByteArray folder = m_tree.directory("f");
    testfiles::writeDated(folder + "/draft.txt", "text", kTaken);
    ActionJournal renamed;
    QCOMPARE(renameEntry(folder, {}, "draft.txt", "final.txt", &renamed), std::nullopt);
    QCOMPARE(takeBack(renamed).renamedBack, 1);
    QCOMPARE(testfiles::namesIn(folder), QByteArrayList {"draft.txt"});

    ActionJournal made;
    QCOMPARE(makeFolder(folder, {}, "新しいフォルダー", &made), std::nullopt);
    testfiles::write(folder + "/新しいフォルダー/x", "x");
    // Not empty: it stays, whole, and the step stays to take back once it is.
    const TakeBackResult refused = takeBack(made);
    QVERIFY(refused.failure);
    QVERIFY2(
        refused.failure->message().contains("空ではない"), qPrintable(refused.failure->message()));
    // `impossible` is for what can never be undone. A folder that is not empty can be emptied, so
    // here it must stay false, and the step must stay in the journal.
    QVERIFY(!refused.impossible);
    QVERIFY(testfiles::exists(folder + "/新しいフォルダー/x"));
    QVERIFY(::unlink((folder + "/新しいフォルダー/x").constData()) == 0);
    // The same journal as in the refused call: had that call dropped its step, this count would be
    // 0.
    QCOMPARE(takeBack(made).foldersRemoved, 1);
    QCOMPARE(testfiles::namesIn(folder), QByteArrayList {"draft.txt"});
}

// `meanwhile` is what happens between the delete and its undo, `said` a part of the message that
// must come, and `impossible` whether the undo is lost for good. Only the emptied trash is: a
// taken name or a moved folder can still be put right by the user.
void TestTakeBack::whatCannotBeWholeIsNotBegun_data()
{
    QTest::addColumn<QByteArray>("meanwhile");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("impossible");
    QTest::newRow("a name taken") << QByteArray("take b.txt") << "ほかのファイルが使っている"
                                  << false;
    QTest::newRow("the trash emptied")
        << QByteArray("empty the trash") << "ゴミ箱にもうありません" << true;
    QTest::newRow("the folder renamed")
        << QByteArray("rename the folder") << "ファイルまたはディレクトリが存在しません" << false;
    // The path exists again here, but leads to a new folder. A check by path alone would put the
    // files into a folder they were never in.
    QTest::newRow("the folder replaced")
        << QByteArray("replace the folder") << "操作したときのフォルダーではなくなって" << false;
}

// Deletes two files, spoils the way back for one or both, and checks that takeBack finds this out
// before it moves anything.
void TestTakeBack::whatCannotBeWholeIsNotBegun()
{
    QFETCH(QByteArray, meanwhile);
    QFETCH(QString, said);
    QFETCH(bool, impossible);
    const QByteArray folder = m_tree.directory("f");
    testfiles::writeDated(folder + "/a.txt", "a", kTaken);
    testfiles::writeDated(folder + "/b.txt", "b", kTaken);
    ActionJournal journal;
    QCOMPARE(trashThem(folder + "/*.txt", journal), std::nullopt);
    // These strings must match the data rows letter for letter: one that matches neither of the
    // first two falls to the last branch, which renames the folder.
    if (meanwhile == "take b.txt") {
        testfiles::write(folder + "/b.txt", "another program's");
    } else if (meanwhile == "empty the trash") {
        // Only b.txt goes from the trash. a.txt could still come back, which is what makes the
        // check for a half-done undo below mean something.
        QCOMPARE(::unlink((m_tree.trashFiles() + "/b.txt").constData()), 0);
    } else {
        // Both folder rows move "f" away to "g"; the second then makes a new, empty "f" in its
        // place.
        QCOMPARE(::rename(folder.constData(), m_tree.path("g").constData()), 0);
        if (meanwhile == "replace the folder")
            m_tree.directory("f");
    }

    const TakeBackResult result = takeBack(journal);
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains(said), qPrintable(result.failure->message()));
    QCOMPARE(result.impossible, impossible);
    QCOMPARE(result.steps(), 0);
    // Not even a.txt, which could have come back: the delete stays whole, to take back later.
    QVERIFY(testfiles::exists(m_tree.trashFiles() + "/a.txt"));
    // One step for each deleted file, a.txt and b.txt, both still there after the refusal.
    QCOMPARE(journal.written().steps.size(), size_t(2));
    if (meanwhile == "take b.txt")
        QCOMPARE(testfiles::read(folder + "/b.txt"), "another program's");
}

// A cancelled undo keeps what it has done so far, and its journal keeps the rest.
void TestTakeBack::cancelLeavesTheRestToTakeBackLater()
{
    const QByteArray folder = m_tree.directory("f");
    for (const char *name : {"a", "b", "c"})
        testfiles::write(folder + '/' + name, name);
    ActionJournal journal;
    QCOMPARE(trashThem(folder + "/*", journal), std::nullopt);
    // The callback gets the number of steps done and goes on while it returns true. With 0 done it
    // lets the first file back; with 1 done it returns false, and the undo ends with ECANCELED.
    const TakeBackResult stopped = takeBack(journal, [](int done, int) { return done < 1; });
    QVERIFY(stopped.failure);
    QCOMPARE(stopped.failure->error, ECANCELED);
    QCOMPARE(stopped.givenBack, 1);
    // Only the number is checked, not which of the three came back first.
    QCOMPARE(testfiles::namesIn(folder).size(), 1);
    // The journal held 3 steps and gave up 1, so this call has 2 left. It gets no callback and
    // runs to the end.
    QCOMPARE(takeBack(journal).givenBack, 2);
    QCOMPARE(testfiles::namesIn(folder).size(), 3);
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList {});
}

// Runs a copy over an old file, a rename and a delete on a real exFAT volume, then undoes all
// three. Such a volume has its own trash folder and takes names that differ only in case for the
// same name.
void TestTakeBack::onAUsbStick()
{
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    const QByteArray root = m_tree.path("stick");
    const QByteArray from = m_tree.directory("camera");
    testfiles::writeDated(from + "/IMG_0001.JPG", "new", kTaken);
    testfiles::writeDated(root + "/IMG_0001.JPG", "old", 1'500'000'000);
    testfiles::writeDated(root + "/a.txt", "a", kTaken);

    ActionJournal copied;
    QCOMPARE(copyThem(from, {"IMG_0001.JPG"}, root, copied).failure, std::nullopt);
    ActionJournal renamed;
    // On exFAT a look for "A.txt" finds "a.txt" itself, so both the rename and its undo meet a
    // name that seems taken, by the very file being renamed.
    QCOMPARE(renameEntry(root, {}, "a.txt", "A.txt", &renamed), std::nullopt);
    ActionJournal deleted;
    QCOMPARE(trashThem(root + "/A.txt", deleted), std::nullopt);

    // The last first, as Ctrl+Z takes them.
    for (ActionJournal *journal : {&deleted, &renamed, &copied})
        QCOMPARE(takeBack(*journal).failure, std::nullopt);
    QByteArrayList names = testfiles::namesIn(root);
    // The volume's own trash folder, named by user id, may stay behind after the undo and is not
    // what is compared here.
    names.removeAll(".Trash-" + QByteArray::number(::geteuid()));
    QCOMPARE(names, (QByteArrayList {"IMG_0001.JPG", "a.txt"}));
    QCOMPARE(testfiles::read(root + "/IMG_0001.JPG"), "old");
}

void TestTakeBack::anotherStickInTheSamePortIsNeverActedOn_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("a copy") << false;
    QTest::newRow("a move") << true;
}

// Runs once with a copy and once with a move, as taking back a move would also carry the file off
// the stick.
void TestTakeBack::anotherStickInTheSamePortIsNeverActedOn()
{
    // Stick A takes a file; A is unplugged and B, plugged into the same port, gets the same loop
    // device and mount point, and holds a file of that name, size and time of its own.
    QFETCH(bool, move);
    testfiles::ExfatStick stick(m_tree.path("a.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    const QByteArray root = m_tree.path("stick"), other = m_tree.path("b.img");
    QVERIFY(stick.makeAnother(other));
    // B gets its file before the copy is made; then A goes back in, so that the journal is written
    // on A.
    QVERIFY(stick.swapTo(other));
    // "B's own." and "A's copy" are both 8 bytes and both dated kTaken, so name, size and time
    // match and only the volume differs.
    testfiles::writeDated(root + "/a.txt", "B's own.", kTaken);
    QVERIFY(stick.swapTo(m_tree.path("a.img")));
    const QByteArray from = m_tree.directory("camera");
    testfiles::writeDated(from + "/a.txt", "A's copy", kTaken);

    ActionJournal journal;
    {
        // The block ends the descriptor's life before the sticks are swapped: an open folder keeps
        // a volume busy and stands in the way of unmounting it.
        const FileDescriptor target(openDirectory(root));
        CopySetOptions options;
        options.each.journal = &journal;
        const std::vector<CopySetItem> items {{from + "/a.txt", "a.txt"}};
        QCOMPARE(move ? moveFiles(AT_FDCWD, items, target.get(), root, options).failure
                      : copyFileSet(AT_FDCWD, items, target.get(), root, options).failure,
            std::nullopt);
    }
    QCOMPARE(testfiles::read(root + "/a.txt"), "A's copy");

    // On B, the undo refuses and changes nothing.
    QVERIFY(stick.swapTo(other));
    const TakeBackResult refused = takeBack(journal);
    QVERIFY(refused.failure);
    QVERIFY2(refused.failure->message().contains("この操作をしたボリュームとは別のボリューム"),
        qPrintable(refused.failure->message()));
    QVERIFY(!refused.impossible); // A may come back
    QCOMPARE(testfiles::namesIn(root), QByteArrayList({"a.txt"}));
    QCOMPARE(testfiles::read(root + "/a.txt"), "B's own.");
    // A move left "camera" empty and a copy left its source there; the refused undo must change
    // neither.
    QCOMPARE(testfiles::namesIn(from), move ? QByteArrayList() : QByteArrayList({"a.txt"}));

    // With A back in the port, it takes back what was done on A.
    QVERIFY(stick.swapTo(m_tree.path("a.img")));
    // The refusal must have left the journal whole, or there would be nothing to take back here.
    const TakeBackResult taken = takeBack(journal);
    QCOMPARE(taken.failure, std::nullopt);
    QVERIFY(!testfiles::exists(root + "/a.txt"));
    QCOMPARE(testfiles::read(from + "/a.txt"), "A's copy");
}

// `comes` is the file another program writes, `back` the moved files already home when the undo
// stops, and `told` a part of its message, which differs by whether anything had gone back yet.
void TestTakeBack::aMoveBackNeverReplacesWhatCameMeanwhile_data()
{
    QTest::addColumn<QByteArray>("comes");
    QTest::addColumn<QByteArrayList>("back");
    QTest::addColumn<QString>("told");
    // The last moved goes back first.
    QTest::newRow("before the first goes back")
        << QByteArray("b.txt") << QByteArrayList() << "ほかの変更はすべて元の状態に戻しました";
    QTest::newRow("once the first is back")
        << QByteArray("a.txt") << QByteArrayList {"b.txt"} << "元に戻したところで止まりました";
}

void TestTakeBack::aMoveBackNeverReplacesWhatCameMeanwhile()
{
    // Another program writes a file under a moved file's old name after the undo checked it.
    QFETCH(QByteArray, comes);
    QFETCH(QByteArrayList, back);
    QFETCH(QString, told);
    // A tmpfs is a file system of its own, so the move and its undo cannot be a plain rename
    // between the two folders and have to copy.
    const testfiles::Tmpfs volume(m_tree.path("stick"), QStringLiteral("8m"));
    if (!volume.isMounted())
        QSKIP("needs root to mount a tmpfs");
    const QByteArray from = m_tree.directory("camera"), stick = m_tree.path("stick");
    for (const QByteArray &name : {QByteArray("a.txt"), QByteArray("b.txt")})
        testfiles::writeDated(from + "/" + name, "moved " + name, kTaken);
    ActionJournal journal;
    {
        const FileDescriptor target(openDirectory(stick));
        CopySetOptions options;
        options.each.journal = &journal;
        QCOMPARE(moveFiles(AT_FDCWD, {{from + "/a.txt", "a.txt"}, {from + "/b.txt", "b.txt"}},
                     target.get(), stick, options)
                     .failure,
            std::nullopt);
    }
    QCOMPARE(testfiles::namesIn(from), QByteArrayList());

    // Counts the calls to the callback, to write the other program's file just before the step it
    // must hinder. For a.txt, call 1 does nothing and b.txt goes back; call 2 writes a.txt, and
    // the step after it finds the name taken.
    int steps = 0;
    const TakeBackResult result = takeBack(journal, [&](int, int) {
        if (++steps == (comes == "b.txt" ? 1 : 2))
            testfiles::write(from + "/" + comes, "theirs");
        // Always true, so a failure can come only from the taken name and not from a cancel.
        return true;
    });
    QVERIFY(result.failure);
    const QString message = result.failure->message();
    QVERIFY2(message.contains(told), qPrintable(message));
    // Their file stays, nothing of theirs is in a trash, and each moved file is whole in one
    // place.
    QCOMPARE(testfiles::read(from + "/" + comes), "theirs");
    QVERIFY(!testfiles::exists(m_tree.trashFiles()));
    // What must still be on the stick: both files, less those in `back`. A file missing from both
    // places, or whole in both, fails the checks below.
    QByteArrayList there = {"a.txt", "b.txt"};
    for (const QByteArray &name : back) {
        QCOMPARE(testfiles::read(from + "/" + name), "moved " + name);
        there.removeAll(name);
    }
    QByteArrayList onStick = testfiles::namesIn(stick);
    onStick.removeAll(".Trash-" + QByteArray::number(::geteuid()));
    QCOMPARE(onStick, there);
    for (const QByteArray &name : there)
        QCOMPARE(testfiles::read(stick + "/" + name), "moved " + name);
}

void TestTakeBack::aMoveBackFromAStickKeepsItsRightsAndTime()
{
    // exFAT keeps no rights and times in steps of 10 ms: the file comes back as it left.
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    const QByteArray from = m_tree.directory("documents"), root = m_tree.path("stick");
    testfiles::write(from + "/letter.txt", "dear");
    QCOMPARE(::chmod(from + "/letter.txt", 0640), 0);
    // 123,456,789 ns lies between two steps of 10 ms, 120,000,000 and 130,000,000, so the stick
    // cannot hold it. The exact time can come back only if it was kept elsewhere when the file
    // left.
    const struct timespec when[2] = {{kTaken, 123'456'789}, {kTaken, 123'456'789}};
    QCOMPARE(::utimensat(AT_FDCWD, from + "/letter.txt", when, 0), 0);
    ActionJournal journal;
    {
        const FileDescriptor target(openDirectory(root));
        CopySetOptions options;
        options.each.journal = &journal;
        QCOMPARE(
            moveFiles(AT_FDCWD, {{from + "/letter.txt", "letter.txt"}}, target.get(), root, options)
                .failure,
            std::nullopt);
    }
    QVERIFY((testfiles::statOf(root + "/letter.txt").st_mode & 0777) != 0640); // the stick's own
    const TakeBackResult taken = takeBack(journal);
    QCOMPARE(taken.failure, std::nullopt);
    const struct stat back = testfiles::statOf(from + "/letter.txt");
    // The mask 07777 also takes in the set-id and sticky bits, so none may be gained on the way.
    // The cast gives both sides one type, which QCOMPARE needs.
    QCOMPARE(back.st_mode & 07777, mode_t(0640));
    QCOMPARE(back.st_mtim.tv_sec, kTaken);
    QCOMPARE(back.st_mtim.tv_nsec, 123'456'789L);
    QCOMPARE(testfiles::read(from + "/letter.txt"), "dear");
}

void TestTakeBack::anUndoneCopyLeavesNothingOnTheStick()
{
    // A copy taken back whose source still holds its bytes is removed for good: the stick's
    // hidden trash would keep it where no camera sees it, and the room with it.
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    const QByteArray from = m_tree.directory("camera"), root = m_tree.path("stick");
    const QByteArray trash = root + "/.Trash-" + QByteArray::number(::geteuid());
    // name[7] is the last digit of the number, so the files are 100,000 bytes of '1' and of '2',
    // and the check at the end can tell which one it reads.
    for (const char *name : {"IMG_0001.JPG", "IMG_0002.JPG"})
        testfiles::writeDated(from + "/" + name, QByteArray(100'000, name[7]), kTaken);
    ActionJournal journal;
    QCOMPARE(copyThem(from, {"IMG_0001.JPG", "IMG_0002.JPG"}, root, journal).failure, std::nullopt);
    const TakeBackResult result = takeBack(journal);
    QCOMPARE(result.failure, std::nullopt);
    QCOMPARE(result.copiesRemoved, 2);
    // Nothing at all, so no trash folder was made on the stick either.
    QCOMPARE(testfiles::namesIn(root), QByteArrayList());

    // One whose source is gone since goes to the stick's trash: its bytes are nowhere else.
    ActionJournal again;
    // The first undo freed both names, so this copy starts from an empty stick and replaces
    // nothing.
    QCOMPARE(copyThem(from, {"IMG_0001.JPG", "IMG_0002.JPG"}, root, again).failure, std::nullopt);
    QCOMPARE(::unlink(from + "/IMG_0002.JPG"), 0);
    const TakeBackResult kept = takeBack(again);
    QCOMPARE(kept.failure, std::nullopt);
    QCOMPARE(kept.copiesRemoved, 1);
    QCOMPARE(kept.copiesTrashed, 1);
    QCOMPARE(testfiles::namesIn(trash + "/files"), QByteArrayList({"IMG_0002.JPG"}));
    QCOMPARE(testfiles::read(trash + "/files/IMG_0002.JPG"), QByteArray(100'000, '2'));
}

// All four pairings of the two ways to copy with a source with and without holes, as each has to
// arrive at the same kind of hash.
void TestTakeBack::aCopyIsKnownByTheHashOfWhatItWrote_data()
{
    QTest::addColumn<bool>("kernelCopies");
    QTest::addColumn<bool>("holes");
    QTest::newRow("copied by the kernel") << true << false;
    QTest::newRow("read and written") << false << false;
    QTest::newRow("by the kernel, with holes") << true << true;
    QTest::newRow("read and written, with holes") << false << true;
}

// Checks that the hash noted during the copy is that of the finished file, then that this hash
// alone is enough to catch a later edit.
void TestTakeBack::aCopyIsKnownByTheHashOfWhatItWrote()
{
    QFETCH(bool, kernelCopies);
    QFETCH(bool, holes);
    const QByteArray from = m_tree.directory("camera"), into = m_tree.directory("backup");
    const QByteArray source = from + "/movie.mp4";
    testfiles::write(source, QByteArray(6 << 20, 'm'));
    if (holes) { // data, a hole, data, and a hole at the end
        const FileDescriptor file(::open(source.constData(), O_WRONLY | O_CLOEXEC));
        // The file had 6 MiB, so writing at 8 MiB leaves a hole between the two.
        QCOMPARE(::pwrite(file.get(), "tail", 4, 8 << 20), ssize_t(4));
        // Grows the file to 12 MiB with nothing written after "tail", which makes the hole at the
        // end.
        QCOMPARE(::ftruncate(file.get(), 12 << 20), 0);
        // Takes out the second MiB, from 1 to 2 MiB. Linux accepts PUNCH_HOLE only together with
        // KEEP_SIZE.
        QCOMPARE(
            ::fallocate(file.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 1 << 20, 1 << 20),
            0);
    }
    const struct timespec when[2] = {{kTaken, 0}, {kTaken, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, source.constData(), when, 0), 0);
    ActionJournal journal;
    CopyOptions options;
    options.journal = &journal;
    // One switch for both kernel ways; with both off, the copy has to read and write the bytes
    // itself.
    options.allowClone = options.allowCopyRange = kernelCopies;
    const FileDescriptor target(openDirectory(into));
    QCOMPARE(
        copyFile(CopySource(source), {target.get(), into, "movie.mp4"}, options), std::nullopt);
    const ActionJournal::Step step = journal.written().steps.at(0);
    QVERIFY(step.look.hashed);
    const FileDescriptor copy(::open(into + "/movie.mp4", O_RDONLY | O_CLOEXEC));
    // The copy is read from start to end here, where holes read as zeros. The hash made while
    // copying has to count those zeros too, even where the copy skipped over them.
    QCOMPARE(hashOfFile(copy.get()), std::optional<uint64_t>(step.look.contentHash));

    // Edited since, to the same size within the same second: no copy to take away.
    {
        // One byte is written over another, 'm' becoming 'M', so the size stays the same.
        const FileDescriptor edit(::open(into + "/movie.mp4", O_WRONLY | O_CLOEXEC));
        QCOMPARE(::pwrite(edit.get(), "M", 1, 0), ssize_t(1));
    }
    // The write changed the file's time. Putting the old one back leaves the bytes as the only
    // trace of the edit, so a check of size and time would let the undo remove the user's work.
    QCOMPARE(::utimensat(AT_FDCWD, into + "/movie.mp4", when, 0), 0);
    const TakeBackResult refused = takeBack(journal);
    QVERIFY(refused.failure);
    QVERIFY2(refused.failure->message().contains("コピーした後で変更されたため"),
        qPrintable(refused.failure->message()));
    // The copy as it was written no longer exists, so waiting cannot help, unlike with a taken
    // name or another stick.
    QVERIFY(refused.impossible);
    QVERIFY(testfiles::exists(into + "/movie.mp4"));
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTakeBack)
#include "tst_takeback.moc"
