// Deletion in the core: what a path names, and that the directory it lists is the one it
// deletes from.
#include "fixture.h"

#include "fileops/actionjournal.h"
#include "fileops/filedeletion.h"
#include "fileops/takeback.h"

#include <QTest>

using namespace ruv;

// Runs the deletion calls against real files in a scratch tree and judges them by what is left on
// disk, in the folder, in the trash and in a bystander directory. The table-driven tests take
// their rows from the function of the same name ending in _data. Some tests act from inside the
// deletion through the progress callback, either to change the tree under it or to stop it. The
// last test also passes a journal through two deletions and then undoes them.
class TestFileDeletion : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each data row, not just each test function.
    // The tests compare whole directory listings, so a file left by an earlier row would break
    // them.
    void init();
    void cleanup() { m_tree.remove(); }
    void aDirectorySwappedMidwayIsNotFollowed_data();
    void aDirectorySwappedMidwayIsNotFollowed();
    void selectedOrTypedWildcardName_data();
    void selectedOrTypedWildcardName();
    void typedMaskDeletesWhatItMatches_data();
    void typedMaskDeletesWhatItMatches();
    void eachOfSeveralPathsAndAStopThatSaysWhatWasDone();
    void aMaskOfManyLeavesARecordForEachFileAndNoOther();

private:
    fixture::Tree m_tree;
};

void TestFileDeletion::init()
{
    m_tree.make();
}

void TestFileDeletion::aDirectorySwappedMidwayIsNotFollowed_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("swapBefore"); // the file number before which the swap happens
    // The number is the count already done when the callback fires: 0 swaps before the first file
    // goes, 1 after a.conf or b.conf has gone and while the other is still due.
    QTest::newRow("mask, swapped after listing") << QByteArray("*.conf") << 0;
    QTest::newRow("mask, swapped between files") << QByteArray("*.conf") << 1;
    QTest::newRow("one file") << QByteArray("a.conf") << 0;
}

void TestFileDeletion::aDirectorySwappedMidwayIsNotFollowed()
{
    QFETCH(QByteArray, name);
    QFETCH(int, swapBefore);
    const QByteArray d = m_tree.root() + "/d";
    const QByteArray victim = m_tree.root() + "/victim";
    testfiles::makeDirectory(d);
    testfiles::makeDirectory(victim);
    for (const char *file : {"a.conf", "b.conf"}) {
        testfiles::write(d + "/" + file, "mine");
        testfiles::write(victim + "/" + file, "important");
    }

    DeletionOptions options;
    bool swapped = false;
    // Runs in the middle of the deletion. The real directory moves aside and a link of its old
    // name takes its place; the target "victim" is relative, so it resolves beside the link. The
    // callback must see this count only once: a second call would try to rename the link over the
    // ".old" directory, fail, and set swapped back to false.
    options.progress = [&](int done, int) {
        if (done == swapBefore)
            swapped = ::rename(d, d + ".old") == 0 && ::symlink("victim", d) == 0;
        return true;
    };
    const PathOrigin origin = name.contains('*') ? PathOrigin::Typed : PathOrigin::Selected;
    const DeletionResult result = deleteFiles(d + "/" + name, origin, options);
    // Without the swap, an untouched victim would prove nothing.
    QVERIFY(swapped);
    // The macro may evaluate its message even on success, so the conditional keeps message() from
    // being reached through an empty failure.
    QVERIFY2(!result.failure, qPrintable(result.failure ? result.failure->message() : ""));
    QCOMPARE(testfiles::namesIn(victim), QByteArrayList({"a.conf", "b.conf"}));
    // The deletion stays with the directory it opened, now named ".old": the mask empties it, and
    // the single name takes a.conf and leaves b.conf.
    QCOMPARE(testfiles::namesIn(d + ".old"),
        name.contains('*') ? QByteArrayList() : QByteArrayList({"b.conf"}));
}

void TestFileDeletion::selectedOrTypedWildcardName_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("namedFileExists");
    QTest::addColumn<QByteArrayList>("remaining");
    QTest::addColumn<int>("error");
    const QByteArrayList all = {"*.txt", "a.txt", "b.txt"};
    QTest::newRow("selected, there") << true << true << QByteArrayList({"a.txt", "b.txt"}) << 0;
    // A selected path is only ever a name. With "*.txt" gone it fails with ENOENT and does not
    // fall back to matching a.txt and b.txt.
    QTest::newRow("selected, gone")
        << true << false << QByteArrayList({"a.txt", "b.txt"}) << ENOENT;
    // An existing file of exactly that name wins over the mask, even for a typed path.
    QTest::newRow("typed, there") << false << true << QByteArrayList({"a.txt", "b.txt"}) << 0;
    QTest::newRow("typed, gone: a mask") << false << false << QByteArrayList() << 0;
}

void TestFileDeletion::selectedOrTypedWildcardName()
{
    QFETCH(bool, selected);
    QFETCH(bool, namedFileExists);
    QFETCH(QByteArrayList, remaining);
    QFETCH(int, error);
    for (const char *file : {"a.txt", "b.txt"})
        testfiles::write(m_tree.root() + "/" + file, file);
    if (namedFileExists)
        testfiles::write(m_tree.root() + "/*.txt", "named");
    const DeletionResult result = deleteFiles(
        m_tree.root() + "/*.txt", selected ? PathOrigin::Selected : PathOrigin::Typed);
    QCOMPARE(result.failure ? result.failure->error : 0, error);
    QCOMPARE(testfiles::namesIn(m_tree.root()), remaining);
}

void TestFileDeletion::typedMaskDeletesWhatItMatches_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArrayList>("remaining");
    QTest::newRow("one extension")
        << QByteArray("*.txt") << QByteArrayList({"notes", "report.doc"});
    // ";" separates a pattern box's patterns, but in a path it is part of the name.
    QTest::newRow("a semicolon is part of the name")
        << QByteArray("notes;v2*") << QByteArrayList({"notes", "report.doc"});
    // The first "*" takes "notes" and the second "v2". Split at the semicolon, the patterns would
    // be "*" and "*.txt", and all three files would go.
    QTest::newRow("a semicolon matches only itself")
        << QByteArray("*;*.txt") << QByteArrayList({"notes", "report.doc"});
}

void TestFileDeletion::typedMaskDeletesWhatItMatches()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArrayList, remaining);
    for (const char *file : {"notes", "notes;v2.txt", "report.doc"})
        testfiles::write(m_tree.root() + "/" + file, file);
    const DeletionResult result = deleteFiles(m_tree.root() + "/" + mask, PathOrigin::Typed);
    QVERIFY2(!result.failure, qPrintable(result.failure ? result.failure->message() : ""));
    QCOMPARE(testfiles::namesIn(m_tree.root()), remaining);
}

void TestFileDeletion::eachOfSeveralPathsAndAStopThatSaysWhatWasDone()
{
    for (const char *file : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        testfiles::write(m_tree.path(file), file);
    m_tree.directory("sub");
    const DeletionResult done
        = deleteEach({m_tree.path("a.jpg"), m_tree.path("b.jpg")}, PathOrigin::Selected);
    QCOMPARE(done.failure, std::nullopt);
    QCOMPARE(done.deleted, 2);
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList({"a.jpg", "b.jpg"}));

    // A folder is never deleted: the paths after it stay, and the message says how far it got.
    const DeletionResult stopped = deleteEach(
        {m_tree.path("c.jpg"), m_tree.path("sub"), m_tree.path("d.jpg")}, PathOrigin::Selected);
    // Only c.jpg, ahead of the folder, counts. The total of 3 in the message below is the number
    // of paths given, including the one never reached.
    QCOMPARE(stopped.deleted, 1);
    QVERIFY(stopped.failure);
    QCOMPARE(stopped.failure->error, EISDIR);
    QVERIFY2(stopped.failure->message().contains("3 個中 1 個を削除しました。"),
        qPrintable(stopped.failure->message()));
    QCOMPARE(testfiles::namesIn(m_tree.root()), QByteArrayList({"d.jpg", "sub"}));
}

// Many files of a mask: their records are written ahead of their moves. Every file in the trash
// has its record and every record its file, whether the trash held some of their names already
// or the delete stopped half way; the undo gives all back.
void TestFileDeletion::aMaskOfManyLeavesARecordForEachFileAndNoOther()
{
    const QByteArray folder = m_tree.directory("DCIM");
    for (int i = 0; i < 100; ++i)
        testfiles::write(folder + "/IMG_" + QByteArray::number(1000 + i) + ".JPG", "photo");
    // A file of a name without its record, and a record without its file.
    const QByteArray trash = m_tree.trashFiles().chopped(int(qstrlen("/files")));
    testfiles::makeDirectory(trash);
    testfiles::makeDirectory(trash + "/files");
    testfiles::makeDirectory(trash + "/info");
    // Both names clash with photos about to be deleted, one through the file and one through the
    // record, so either half alone must make a name count as taken.
    testfiles::write(trash + "/files/IMG_1010.JPG", "another's");
    testfiles::write(trash + "/info/IMG_1020.JPG.trashinfo", "[Trash Info]\n");
    // Compares the two listings as ordered lists, once the record suffix is cut off and the two
    // planted entries are taken out. A record without a file, or a file without a record, makes
    // them differ.
    auto recordsMatchFiles = [&] {
        QByteArrayList records;
        for (const QByteArray &record : testfiles::namesIn(trash + "/info"))
            records << record.chopped(int(qstrlen(".trashinfo")));
        QByteArrayList files = testfiles::namesIn(trash + "/files");
        // What was there before keeps its own.
        files.removeOne("IMG_1010.JPG");
        records.removeOne("IMG_1020.JPG");
        return records == files;
    };

    ActionJournal journal;
    DeletionOptions options;
    options.journal = &journal;
    // Returns true for counts 0 to 59 and false at 60, so exactly 60 photos go and 40 stay.
    options.progress = [](int done, int) { return done < 60; };
    const DeletionResult stopped = deleteFiles(folder + "/*.JPG", PathOrigin::Typed, options);
    QVERIFY(stopped.failure);
    QCOMPARE(stopped.failure->error, ECANCELED);
    QCOMPARE(stopped.deleted, 60);
    QCOMPARE(testfiles::namesIn(folder).size(), 40);
    QVERIFY(recordsMatchFiles());
    // IMG_1010 and IMG_1020 are the 11th and 21st names, within the first 60, so both clashes have
    // already been met and resolved with ".2".
    QVERIFY(testfiles::exists(trash + "/files/IMG_1010.JPG.2"));
    QVERIFY(testfiles::exists(trash + "/files/IMG_1020.JPG.2"));

    options.progress = nullptr;
    // The same journal goes on collecting, so one undo covers both deletions.
    const DeletionResult rest = deleteFiles(folder + "/*.JPG", PathOrigin::Typed, options);
    QCOMPARE(rest.failure, std::nullopt);
    QCOMPARE(rest.deleted, 40);
    QVERIFY(recordsMatchFiles());
    // The 100 photos and the planted IMG_1010.JPG.
    QCOMPARE(testfiles::namesIn(trash + "/files").size(), 101);

    journal.release();
    QCOMPARE(takeBack(journal).failure, std::nullopt);
    QCOMPARE(testfiles::namesIn(folder).size(), 100);
    // The undo takes out only what the deletions put in: the planted file and the planted record
    // are still there, each without its other half.
    QCOMPARE(testfiles::namesIn(trash + "/files"), QByteArrayList({"IMG_1010.JPG"}));
    QCOMPARE(testfiles::namesIn(trash + "/info"), QByteArrayList({"IMG_1020.JPG.trashinfo"}));
}

// Starts without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestFileDeletion)
#include "tst_filedeletion.moc"
