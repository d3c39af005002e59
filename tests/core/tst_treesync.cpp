// Making one folder tree match another, and copying what it lacks: a camera card's backup.
#include "fixture.h"
#include "mountedvolumes.h"
#include "treepairs.h"

#include "fileops/actionjournal.h"
#include "fileops/takeback.h"
#include "fileops/treesync.h"
#include "listing/treecomparison.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ruv;

namespace {

using Side = TreeComparison::Side;

// What a tree holds, path by path ("path = bytes", "path -> target", "path/").
QMap<QByteArray, QByteArray> contentsOf(const QByteArray &root)
{
    // The value keeps its separator, so it tells the sort of entry too: "a.jpg = xy" becomes key
    // "a.jpg" and value " = xy", a link's value starts with " -> " and a folder's with '/'. Even
    // an empty file has a value that isn't empty, so value() returning an empty array means the
    // path isn't there.
    QMap<QByteArray, QByteArray> contents;
    for (const QByteArray &line : testfiles::treeOf(root)) {
        const qsizetype at
            = line.indexOf(line.endsWith('/') ? "/" : (line.contains(" = ") ? " = " : " -> "));
        contents.insert(line.left(at), line.mid(at));
    }
    return contents;
}

// Where each file the trash `files` holds came from, as its record says.
QSet<QByteArray> trashedFrom(const QByteArray &trash)
{
    QSet<QByteArray> origins;
    for (const QByteArray &name : testfiles::namesIn(trash + "/info")) {
        for (const QByteArray &line : testfiles::read(trash + "/info/" + name).split('\n')) {
            // The record writes the path percent-encoded, which lets a name with a newline survive
            // the split into lines. mid(5) drops "Path=" and the rest is decoded to the raw bytes
            // of the name.
            if (line.startsWith("Path="))
                origins << QByteArray::fromPercentEncoding(line.mid(5));
        }
    }
    return origins;
}

QByteArray below(const QByteArray &path, std::string_view name)
{
    // An empty path is the top of the tree and gets no slash: "" and "a.jpg" give "a.jpg", "day"
    // and "a.jpg" give "day/a.jpg". The size is passed along since a string_view need not end in a
    // zero byte.
    return (path.isEmpty() ? QByteArray() : path + '/')
        + QByteArray(name.data(), qsizetype(name.size()));
}

// What a mirror of the left sends to the trash at the right, by the compare: what nothing of the
// left claims, and what a copy from it replaces.
QSet<QByteArray> replacedOrRemoved(const TreeComparison &comparison)
{
    QSet<QByteArray> paths;
    for (const auto &folder : comparison.folders) {
        // A folder that goes to the trash whole has one record, under its own entry in the parent
        // folder. Listing what is inside an unpaired folder as well would expect records that are
        // never made.
        if (!folder.present[Side::Right] || !folder.paired[Side::Left])
            continue;
        for (const auto &entry : folder.entries[Side::Right]) {
            if (!entry.claimed)
                paths << below(folder.path[Side::Right], folder.name(Side::Right, entry));
        }
        // What a copy replaces, under the source's name where it was another case of it.
        for (const auto &entry : folder.entries[Side::Left]) {
            // A folder with a partner is merged and not replaced, and a file in the same state
            // isn't copied, so neither sends anything to the trash. A negative partner means the
            // right has nothing to replace.
            if (!entry.isFolder && entry.partner >= 0 && entry.state != FileState::Same)
                paths << below(folder.path[Side::Right], folder.name(Side::Left, entry));
        }
    }
    return paths;
}

bool treesAreEqual(const QByteArray &a, const QByteArray &b)
{
    QProcess diff;
    // With -r diff goes by names and bytes, not by times or rights, and --no-dereference compares
    // links by their targets instead of following them. It exits with 0 for equal trees, 1 for a
    // difference and 2 for trouble, so only 0 passes.
    diff.start("diff", {"-r", "--no-dereference", QFile::decodeName(a), QFile::decodeName(b)});
    diff.waitForFinished();
    if (diff.exitCode() != 0)
        qWarning().noquote() << diff.readAllStandardOutput();
    return diff.exitStatus() == QProcess::NormalExit && diff.exitCode() == 0;
}

std::shared_ptr<const TreeComparison> compare(const QByteArray &left, const QByteArray &right)
{
    // A failure is only printed here and the comparison handed on as it stands. The result is
    // const: copyDifferences reads it as a plan and never updates it, so after a change to the
    // trees a new compare is needed to see them as they are.
    const CompareResult result = compareTrees(left, {}, right, {});
    if (result.failure)
        qWarning() << result.failure->message();
    return result.comparison;
}

} // namespace

// Each test fills a left and a right tree, compares them, and hands the comparison to
// copyDifferences with the left as the source. The flag after the side chooses the work: true also
// removes what only the right has, false just copies what is missing or older there.
class TestTreeSync : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs init and cleanup around each test and around each row of its data, so no trash or
    // leftover of one run is seen by the next.
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }

    void aMirrorLeavesTheTreesEqualAndOneUndoTakesItBack_data();
    void aMirrorLeavesTheTreesEqualAndOneUndoTakesItBack();
    void whatIsMissingIsCopiedAndNothingNewerIsTouched();
    void oneFolderAlone();
    void aStoppedMirrorLeavesEachFileAsItWasOrAsTheSourceHasIt();
    void whatChangedSinceTheCompareIsLeftAlone();
    void twinsInCaseOntoAStickLoseNothing();

private:
    // Both paths must be set before the call. A test that calls it in a loop removes both trees at
    // the end of each round, so that the next pair starts from nothing.
    void makePair(quint32 seed, const testfiles::TreePairOptions &options = {})
    {
        for (const QByteArray &side : {m_left, m_right})
            testfiles::makeDirectory(side);
        testfiles::makeTreePair(m_left, m_right, seed, options);
    }

    fixture::Tree m_tree;
    // The left is the source in each test here and the right the target, the one side that
    // copyDifferences may change.
    QByteArray m_left, m_right;
};

void TestTreeSync::aMirrorLeavesTheTreesEqualAndOneUndoTakesItBack_data()
{
    QTest::addColumn<QString>("volume");
    QTest::newRow("local disk") << "local";
    QTest::newRow("exFAT stick at the right") << "exfat";
}

void TestTreeSync::aMirrorLeavesTheTreesEqualAndOneUndoTakesItBack()
{
    QFETCH(QString, volume);
    // Declared inside the test, the stick is gone when the function returns, before cleanup()
    // removes the tree its image and mount point lie in.
    std::optional<testfiles::ExfatStick> stick;
    testfiles::TreePairOptions options;
    // The trash has two folders side by side, "files" and "info". Stepping up from "files" gives
    // their parent, to which trashedFrom() adds "/info" and the check after the undo adds
    // "/files".
    QByteArray trash = m_tree.trashFiles() + "/..";
    m_left = m_tree.path("left");
    m_right = m_tree.path("right");
    if (volume == "exfat") {
        stick.emplace(m_tree.path("stick.img"), m_tree.path("stick"), 64);
        if (stick->skipReason())
            QSKIP(stick->skipReason());
        options = {false, true, true, false};
        m_right = m_tree.path("stick/right");
        // What is removed on a mounted volume goes to that volume's own trash, a folder at its top
        // named after the user id. 0 is root's.
        trash = m_tree.path("stick/.Trash-0");
    }
    for (quint32 seed = 1; seed <= 8; ++seed) {
        makePair(seed, options);
        // Taken before the mirror touches anything: this is the state that the undo must bring
        // back.
        const QMap<QByteArray, QByteArray> before = contentsOf(m_right);
        const auto comparison = compare(m_left, m_right);
        QVERIFY(comparison);
        ActionJournal journal;
        CopySetOptions copying;
        copying.each.journal = &journal;
        const TreeSyncResult result = copyDifferences(*comparison, Side::Left, true, copying);
        // A new journal is held by the action that writes it. Releasing it says the action is
        // over, and only then can hold() take it for the undo further down.
        journal.release();
        const QByteArray at = "seed " + QByteArray::number(seed);
        QCOMPARE(result.failure, std::nullopt);
        QVERIFY2(treesAreEqual(m_left, m_right), at);
        // The trash holds exactly what was replaced or removed, each once.
        const QByteArray top = volume == "exfat" ? m_tree.path("stick") + "/" : QByteArray();
        QSet<QByteArray> expected;
        // Records in the home trash give absolute paths, those in a volume's trash give paths from
        // the top of the volume. So a replaced day/a.jpg is expected as "right/day/a.jpg" on the
        // stick and with all of m_right before it on the local disk.
        for (const QByteArray &path : replacedOrRemoved(*comparison))
            expected << (volume == "exfat" ? QByteArray("right/") : m_right + "/") + path;
        QCOMPARE(trashedFrom(trash), expected);
        // The set above would hide a path trashed twice. The counts of the run must add up to the
        // size of the set, which shows that each went once.
        QCOMPARE(result.removed + result.replaced, expected.size());

        // Nothing is left to do: compared again, the same; again, nothing written.
        const auto after = compare(m_left, m_right);
        QVERIFY2(!after->top().differs, at);
        const TreeSyncResult again = copyDifferences(*after, Side::Left, true, {});
        QCOMPARE(again.copied + again.removed, 0);

        // One undo takes it all back, and empties the trash of it.
        QVERIFY(journal.hold());
        // The journal is the only input: nothing of the comparison or the source tree is passed
        // in, so what it recorded has to be enough to restore the right.
        const TakeBackResult undone = takeBack(journal);
        QCOMPARE(undone.failure, std::nullopt);
        QCOMPARE(contentsOf(m_right), before);
        QVERIFY(testfiles::namesIn(trash + "/files").isEmpty());
        // The next seed uses the same two paths, and its check wants the trash to hold its own
        // files alone. Both trees go here, while the trash was emptied by the undo.
        testfiles::removeTree(m_left);
        testfiles::removeTree(m_right);
    }
}

void TestTreeSync::whatIsMissingIsCopiedAndNothingNewerIsTouched()
{
    m_left = m_tree.path("card");
    m_right = m_tree.path("backup");
    for (const QByteArray &side : {m_left, m_right, m_left + "/day", m_right + "/day"})
        testfiles::makeDirectory(side);
    // Times lie 100 seconds apart where the sides differ, so which one is newer is never in doubt:
    // edited.jpg is newer at the left, kept.jpg at the right.
    testfiles::writeDated(m_left + "/new.jpg", "new", 1700000000);
    testfiles::writeDated(m_left + "/day/edited.jpg", "edited later", 1700000100);
    testfiles::writeDated(m_right + "/day/edited.jpg", "first", 1700000000);
    testfiles::writeDated(m_left + "/kept.jpg", "old", 1700000000);
    testfiles::writeDated(m_right + "/kept.jpg", "newer at the backup", 1700000100);
    testfiles::writeDated(m_right + "/own.jpg", "the backup's own", 1700000000);
    const auto comparison = compare(m_left, m_right);
    const TreeSyncResult result = copyDifferences(*comparison, Side::Left, false, {});
    QVERIFY(!result.failure);
    // The two copied are new.jpg and day/edited.jpg. The second took the place of an older file,
    // so it counts as replaced too: replaced is a part of copied, not added to it.
    QCOMPARE(result.copied, 2);
    QCOMPARE(result.replaced, 1);
    QCOMPARE(result.removed, 0);
    QCOMPARE(testfiles::read(m_right + "/new.jpg"), "new");
    QCOMPARE(testfiles::read(m_right + "/day/edited.jpg"), "edited later");
    QCOMPARE(testfiles::read(m_right + "/kept.jpg"), "newer at the backup");
    QVERIFY(testfiles::exists(m_right + "/own.jpg"));
}

void TestTreeSync::oneFolderAlone()
{
    m_left = m_tree.path("l");
    m_right = m_tree.path("r");
    for (const char *folder : {"l", "r", "l/a", "l/b", "r/b"})
        testfiles::makeDirectory(m_tree.path(folder));
    testfiles::write(m_tree.path("l/a/1.jpg"), "1");
    testfiles::write(m_tree.path("l/b/2.jpg"), "2");
    testfiles::write(m_tree.path("l/3.jpg"), "3");
    const auto comparison = compare(m_left, m_right);
    // A folder only at the left comes whole; one at both sides, just what it lacks.
    for (const char *only : {"a", "b"}) {
        // The last argument limits the work to one folder, named from the top of the trees. The
        // second round still uses the comparison made before the first, which holds because
        // copying "a" changes nothing in "b".
        const TreeSyncResult result = copyDifferences(*comparison, Side::Left, false, {}, only);
        QVERIFY(!result.failure);
        QCOMPARE(result.copied, 1);
    }
    QCOMPARE(testfiles::read(m_tree.path("r/a/1.jpg")), "1");
    QCOMPARE(testfiles::read(m_tree.path("r/b/2.jpg")), "2");
    // 3.jpg is missing at the right as well, but lies at the top, outside both folders asked for.
    QVERIFY(!testfiles::exists(m_tree.path("r/3.jpg")));
}

void TestTreeSync::aStoppedMirrorLeavesEachFileAsItWasOrAsTheSourceHasIt()
{
    m_left = m_tree.path("left");
    m_right = m_tree.path("right");
    for (int stopAt : {1, 5, 12, 30}) {
        // The same seed each round, so that only the point of the stop differs.
        makePair(7);
        const auto source = contentsOf(m_left), before = contentsOf(m_right);
        const auto comparison = compare(m_left, m_right);
        CopySetOptions stopping;
        int asked = 0;
        // An answer of false stops the work. With stopAt 1 the first question is already refused;
        // with 5 four are granted and the fifth refused.
        stopping.next = [&] { return ++asked < stopAt; };
        const TreeSyncResult stopped = copyDifferences(*comparison, Side::Left, true, stopping);
        QVERIFY(stopped.failure);
        QCOMPARE(stopped.failure->error, ECANCELED);
        const auto now = contentsOf(m_right);
        for (auto each = now.begin(); each != now.end(); ++each) {
            // A half-written file would match neither side. A path unknown to one side gives an
            // empty value there, which can't equal that of an entry that exists.
            QVERIFY2(before.value(each.key()) == each.value()
                    || source.value(each.key()) == each.value(),
                each.key());
        }
        // Gone from the target: as the source has it, or where the source has a file of its
        // name for a folder (or a folder for a file), which takes its place.
        for (auto each = before.begin(); each != before.end(); ++each) {
            const QByteArray there = source.value(each.key());
            // An empty value means the source lacks the path, so the mirror was right to remove
            // it. Where just one of the two values starts with '/', a folder stands against a
            // file, and the old one may be gone before the new one is in place.
            QVERIFY2(now.contains(each.key()) || there.isEmpty()
                    || there.startsWith('/') != each.value().startsWith('/'),
                each.key());
        }
        // Run again, it finishes the work.
        const TreeSyncResult finished
            = copyDifferences(*compare(m_left, m_right), Side::Left, true, {});
        QVERIFY(!finished.failure);
        QVERIFY(treesAreEqual(m_left, m_right));
        testfiles::removeTree(m_left);
        testfiles::removeTree(m_right);
    }
}

void TestTreeSync::whatChangedSinceTheCompareIsLeftAlone()
{
    m_left = m_tree.path("l");
    m_right = m_tree.path("r");
    for (const char *folder : {"l", "r"})
        testfiles::makeDirectory(m_tree.path(folder));
    testfiles::write(m_tree.path("l/a.jpg"), "a");
    testfiles::write(m_tree.path("r/gone.jpg"), "the backup's");
    const auto comparison = compare(m_left, m_right);
    // Made after the compare: in no plan, neither copied nor removed.
    testfiles::write(m_tree.path("l/later.jpg"), "later");
    testfiles::write(m_tree.path("r/later-too.jpg"), "later too");
    const TreeSyncResult result = copyDifferences(*comparison, Side::Left, true, {});
    QVERIFY(!result.failure);
    // The counts cover a.jpg copied and gone.jpg removed, both known to the comparison. Reading
    // the folders again during the run would make each count 2.
    QCOMPARE(result.copied, 1);
    QCOMPARE(result.removed, 1);
    QVERIFY(!testfiles::exists(m_tree.path("r/later.jpg")));
    QVERIFY(testfiles::exists(m_tree.path("r/later-too.jpg")));
    QVERIFY(!testfiles::exists(m_tree.path("r/gone.jpg")));
}

void TestTreeSync::twinsInCaseOntoAStickLoseNothing()
{
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    m_left = m_tree.directory("local");
    m_right = m_tree.path("stick");
    // exFAT keeps the case of a name but ignores it in lookups, so these two files can't both
    // exist on the stick. Both are newer than its a.jpg, so each alone would be reason to replace
    // it.
    testfiles::writeDated(m_left + "/a.jpg", "the small one", 1700000100);
    testfiles::writeDated(m_left + "/A.JPG", "the large one", 1700000100);
    testfiles::writeDated(m_right + "/a.jpg", "the stick's", 1700000000);
    const auto comparison = compare(m_left, m_right);
    const TreeSyncResult result = copyDifferences(*comparison, Side::Left, true, {});
    // The stick can hold one of them, under its own name: A.JPG is refused and said, a.jpg
    // keeps its name (with its bytes, the stick's own in the trash, where it came first), and
    // nothing the stick held is lost.
    QVERIFY(result.failure);
    QVERIFY2(result.failure->message().contains("A.JPG"), qPrintable(result.failure->message()));
    QByteArrayList photos = testfiles::namesIn(m_right);
    // The stick is mounted at m_right itself, so its top also holds the trash folder. Only the
    // photos are of interest.
    photos.removeIf(
        [](const QByteArray &name) { return !name.endsWith(".jpg") && !name.endsWith(".JPG"); });
    QCOMPARE(photos, QByteArrayList {"a.jpg"});
    const QByteArray now = testfiles::read(m_right + "/a.jpg");
    QVERIFY(now == "the small one" || now == "the stick's");
    if (now == "the small one")
        QCOMPARE(testfiles::read(m_right + "/.Trash-0/files/a.jpg"), QByteArray("the stick's"));
}

QTEST_GUILESS_MAIN(TestTreeSync)
#include "tst_treesync.moc"
