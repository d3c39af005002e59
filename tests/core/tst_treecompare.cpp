// Comparing two folders with everything below them, as a backup is compared with its source.
#include "fixture.h"
#include "mountedvolumes.h"
#include "treepairs.h"

#include "base/filename.h"
#include "listing/treecomparison.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ruv;

namespace {

using Side = TreeComparison::Side;

// A side of one name in a case: "" nothing, "dir" a folder, "->x" a link to x, else a file of
// those bytes dated by the number after "@" (seconds past a fixed time).
void make(const QByteArray &path, const QByteArray &holding)
{
    // An empty holding leaves this side without the name, which is how the rows for a file on one
    // side alone are made.
    if (holding.isEmpty())
        return;
    if (holding == "dir") {
        testfiles::makeDirectory(path);
    } else if (holding.startsWith("->")) {
        // The target is what follows the arrow, "x" for "->x", and it need not exist. A failing
        // QVERIFY marks the test as failed but returns from this helper alone, not from the slot
        // that called it.
        QVERIFY(::symlink(holding.mid(2).constData(), path.constData()) == 0);
    } else {
        // "abcd@5" is split at the "@" into the bytes "abcd" and 5, which dates the file
        // 1700000005. A file's holding therefore needs the "@" and a number.
        const qsizetype at = holding.indexOf('@');
        testfiles::writeDated(path, holding.left(at), 1700000000 + holding.mid(at + 1).toInt());
    }
}

QByteArray below(const QByteArray &path, std::string_view name)
{
    // The compared folder itself has an empty path, so its entries get no leading slash: "a.jpg"
    // at the top, "trip/a.jpg" below. The name is copied by its length, since a string_view need
    // not end in a zero byte.
    return (path.isEmpty() ? QByteArray() : path + '/') + QByteArray(name.data(), name.size());
}

// Every file and link of `side` that a copy from it would write, and every entry of it that no
// entry of the other side claims ("dir/" for a folder), as paths below the compared folder.
QSet<QByteArray> toSend(const TreeComparison &comparison, Side side)
{
    QSet<QByteArray> paths;
    for (const auto &folder : comparison.folders) {
        for (const auto &entry : folder.entries[side]) {
            // Anything but Same counts as to be sent. That fits a comparison by size and time; one
            // made by content marks equal files SameBytes, which would count as to be sent here.
            if (!entry.isFolder && entry.state != FileState::Same)
                paths << below(folder.path[side], folder.name(side, entry));
        }
    }
    return paths;
}
QSet<QByteArray> unclaimed(const TreeComparison &comparison, Side side)
{
    QSet<QByteArray> paths;
    for (const auto &folder : comparison.folders) {
        for (const auto &entry : folder.entries[side]) {
            // This asks about claimed and not about state: an older file with a counterpart
            // differs and yet is claimed, so a mirror would overwrite it rather than delete it.
            if (!entry.claimed)
                paths << below(folder.path[side], folder.name(side, entry))
                        + (entry.isFolder ? "/" : "");
        }
    }
    return paths;
}

// What only one of two sets of paths holds, to say where they part.
QByteArray partings(const QSet<QByteArray> &ours, const QSet<QByteArray> &rsyncs)
{
    // A QSet has no fixed order, so the names in this message may come in another order on another
    // run.
    QByteArrayList ourOwn = (ours - rsyncs).values(), theirOwn = (rsyncs - ours).values();
    return "ours alone: " + ourOwn.join(' ') + "; rsync's alone: " + theirOwn.join(' ');
}

} // namespace

// Lets FileState travel through QVariant in the data columns. The macro specialises a Qt template
// and so has to stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(FileState)

class TestTreeCompare : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row as well as each plain slot, so rows can
    // use the names "l" and "r" again without meeting files of the row before.
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }

    void eachSideSeesWhatACopyFromItWouldFind_data();
    void eachSideSeesWhatACopyFromItWouldFind();
    void foldersAreMarkedWhereAnythingBelowDiffers();
    void caseFollowsTheFolderThatReceives();
    void aStickAgreesWithinTwoSeconds();
    void findsWhatRsyncWouldDo_data();
    void findsWhatRsyncWouldDo();
    void stopsWhenAskedOrWhereAFolderIsGone();
    void byContentReadsWhatSizeAndTimeCannotTell();

private:
    // Compares with the default options, by size and time without reading contents. A failure is
    // printed as a warning and the pointer may then be null, so callers check it before looking
    // inside.
    std::shared_ptr<const TreeComparison> compare(const QByteArray &left, const QByteArray &right)
    {
        const CompareResult result = compareTrees(left, {}, right, {});
        if (result.failure)
            qWarning() << result.failure->message();
        return result.comparison;
    }

    fixture::Tree m_tree;
};

// The holdings are in the notation that make() reads. Both state columns are filled even where a
// side has no entry, because the test also derives from them what the other side's claimed must
// be.
void TestTreeCompare::eachSideSeesWhatACopyFromItWouldFind_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<FileState>("leftState");
    QTest::addColumn<FileState>("rightState");
    using S = FileState;
    QTest::newRow("the same") << QByteArray("abc@0") << QByteArray("abc@0") << S::Same << S::Same;
    // Nothing is read here, so other bytes of the same length and date pass as the same.
    QTest::newRow("same size and time, other bytes")
        << QByteArray("abc@0") << QByteArray("xyz@0") << S::Same << S::Same;
    // The time speaks before the size: 4 bytes against 3 is reported as newer and older, not as a
    // difference in size.
    QTest::newRow("newer at the left")
        << QByteArray("abcd@5") << QByteArray("abc@0") << S::NewerHere << S::OlderHere;
    QTest::newRow("newer at the right, same size")
        << QByteArray("abc@0") << QByteArray("xyz@1") << S::OlderHere << S::NewerHere;
    // Only with equal times does the size give the state, and then neither side is called newer.
    QTest::newRow("another size at the same time")
        << QByteArray("abcd@0") << QByteArray("abc@0") << S::SizeDiffers << S::SizeDiffers;
    QTest::newRow("only at the left")
        << QByteArray("abc@0") << QByteArray() << S::OnlyHere << S::OnlyHere;
    // make() sets no date on a link, so the two may carry different times, yet the same target is
    // enough for Same.
    QTest::newRow("a link to the same")
        << QByteArray("->x") << QByteArray("->x") << S::Same << S::Same;
    // A folder is no counterpart for a file of its name: both entries are OnlyHere and neither is
    // claimed.
    QTest::newRow("a file against a folder")
        << QByteArray("abc@0") << QByteArray("dir") << S::OnlyHere << S::OnlyHere;
}

void TestTreeCompare::eachSideSeesWhatACopyFromItWouldFind()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(FileState, leftState);
    QFETCH(FileState, rightState);
    testfiles::makeDirectory(m_tree.path("l"));
    testfiles::makeDirectory(m_tree.path("r"));
    // Named as no text is: the bytes are the name.
    const QByteArray name = "photo\xff.jpg";
    make(m_tree.path("l/") + name, left);
    make(m_tree.path("r/") + name, right);
    const auto comparison = compare(m_tree.path("l"), m_tree.path("r"));
    QVERIFY(comparison);
    const auto &top = comparison->top();
    const TreeComparison::Entry *entries[2]
        = {top.find(Side::Left, view(name)), top.find(Side::Right, view(name))};
    const FileState expected[2] = {leftState, rightState};
    for (int side = 0; side < 2; ++side) {
        // find gives null where the side holds nothing of that name, as at the right of "only at
        // the left".
        if (!entries[side])
            continue;
        QCOMPARE(entries[side]->state, expected[side]);
        // An entry is claimed when a copy from the other side would land on it, so the other
        // side's state decides. In "newer at the left" both are claimed although they differ; in
        // "a file against a folder" neither is.
        QCOMPARE(entries[side]->claimed, expected[1 - side] != FileState::OnlyHere);
    }
    // The mark belongs to the pair of folders, not to a side. The left state is enough to predict
    // it, since in these rows one side is Same exactly when the other is.
    QCOMPARE(top.differs, leftState != FileState::Same);
}

void TestTreeCompare::foldersAreMarkedWhereAnythingBelowDiffers()
{
    // Both sides start out equal, so the files added after this loop are the only differences.
    // Parents come before children in the list because "/deep/er" is made inside "/deep".
    for (const char *side : {"l", "r"}) {
        const QByteArray root = m_tree.path(side);
        testfiles::makeDirectory(root);
        for (const char *folder : {"/same", "/deep", "/deep/er"})
            testfiles::makeDirectory(root + folder);
        testfiles::writeDated(root + "/same/a.jpg", "a", 1700000000);
        testfiles::writeDated(root + "/deep/b.jpg", "b", 1700000000);
    }
    testfiles::writeDated(m_tree.path("l/deep/er/new.jpg"), "new", 1700000000);
    testfiles::makeDirectory(m_tree.path("r/own"));
    testfiles::writeDated(m_tree.path("r/own/x.jpg"), "x", 1700000000);
    const auto comparison = compare(m_tree.path("l"), m_tree.path("r"));
    QVERIFY(comparison);
    QVERIFY(comparison->top().differs);
    // The new file in "deep/er" must mark that folder, "deep" and the top, but not its neighbour
    // "same".
    QVERIFY(!comparison->folderAt(Side::Left, "same")->differs);
    QVERIFY(comparison->folderAt(Side::Left, "deep")->differs);
    // Looked up from the right, where "deep/er" is empty, the folder is still marked, for what the
    // left holds in it.
    QVERIFY(comparison->folderAt(Side::Right, "deep/er")->differs);
    const auto *own = comparison->folderAt(Side::Right, "own");
    QVERIFY(own && own->differs && !own->present[Side::Left]);
    QCOMPARE(own->entries[Side::Right].front().state, FileState::OnlyHere);
    // The left's counts cover files in every folder below: new.jpg is the one file found there
    // alone, a.jpg and b.jpg are the two that agree, and the 3 bytes to copy are those of "new".
    QCOMPARE(comparison->counts[Side::Left].onlyHere, 1);
    QCOMPARE(comparison->counts[Side::Left].same, 2);
    QCOMPARE(comparison->counts[Side::Right].onlyHere, 1);
    QCOMPARE(comparison->counts[Side::Left].bytesToCopy, 3);
    // What a mirror of the other side would take away: a file, or a folder whole.
    QCOMPARE(comparison->counts[Side::Left].filesToRemove, 1);
    // new.jpg lies in a folder that both sides have, so the left would lose a file and no folder.
    // The right would lose "own", and x.jpg inside it counts as a file as well.
    QCOMPARE(comparison->counts[Side::Left].foldersToRemove, 0);
    QCOMPARE(comparison->counts[Side::Right].filesToRemove, 1);
    QCOMPARE(comparison->counts[Side::Right].foldersToRemove, 1);
}

void TestTreeCompare::caseFollowsTheFolderThatReceives()
{
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    // The folders on the stick are made after it is mounted; made earlier, they would be hidden
    // beneath the mount.
    for (const char *folder : {"local", "stick/a", "stick/b"})
        testfiles::makeDirectory(m_tree.path(folder));
    testfiles::writeDated(m_tree.path("local/IMG_0001.JPG"), "photo", 1700000000);
    testfiles::writeDated(m_tree.path("stick/a/img_0001.jpg"), "photo", 1700000000);
    testfiles::writeDated(m_tree.path("stick/b/IMG_0001.JPG"), "photo", 1700000000);

    // A copy onto the stick lands on the name in the other case; one from it onto the local
    // disk makes a name of its own.
    auto comparison = compare(m_tree.path("local"), m_tree.path("stick/a"));
    QVERIFY(comparison);
    QCOMPARE(comparison->top().find(Side::Left, "IMG_0001.JPG")->state, FileState::Same);
    QCOMPARE(comparison->top().find(Side::Right, "img_0001.jpg")->state, FileState::OnlyHere);
    // State and claimed look in opposite directions. A copy from the stick finds nothing on the
    // local disk, so the state is OnlyHere, while a copy from the local disk lands on this very
    // name, so it is claimed.
    QVERIFY(comparison->top().find(Side::Right, "img_0001.jpg")->claimed);
    QVERIFY(!comparison->top().find(Side::Left, "IMG_0001.JPG")->claimed);

    // Between two folders of the stick, one name.
    comparison = compare(m_tree.path("stick/a"), m_tree.path("stick/b"));
    QVERIFY(comparison);
    QCOMPARE(comparison->top().find(Side::Left, "img_0001.jpg")->state, FileState::Same);
    QCOMPARE(comparison->top().find(Side::Right, "IMG_0001.JPG")->state, FileState::Same);
    // Names that differ in case alone do not mark the folder when both sides ignore case.
    QVERIFY(!comparison->top().differs);
}

void TestTreeCompare::aStickAgreesWithinTwoSeconds()
{
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    testfiles::makeDirectory(m_tree.path("local"));
    // The pair a.jpg is 1 second apart and passes as the same; the pair b.jpg is 3 seconds apart,
    // beyond the tolerance, and must be seen as newer.
    testfiles::writeDated(m_tree.path("local/a.jpg"), "photo", 1700000001);
    testfiles::writeDated(m_tree.path("stick/a.jpg"), "photo", 1700000000);
    testfiles::writeDated(m_tree.path("local/b.jpg"), "photo", 1700000003);
    testfiles::writeDated(m_tree.path("stick/b.jpg"), "photo", 1700000000);
    const auto comparison = compare(m_tree.path("local"), m_tree.path("stick"));
    QVERIFY(comparison);
    QCOMPARE(comparison->top().find(Side::Left, "a.jpg")->state, FileState::Same);
    QCOMPARE(comparison->top().find(Side::Left, "b.jpg")->state, FileState::NewerHere);

    // Between two local folders, a second is a second.
    testfiles::makeDirectory(m_tree.path("other"));
    testfiles::writeDated(m_tree.path("other/a.jpg"), "photo", 1700000000);
    const auto local = compare(m_tree.path("local"), m_tree.path("other"));
    // This is the same 1 second that passed against the stick, so the tolerance has to come from
    // the volume and not from a fixed setting.
    QCOMPARE(local->top().find(Side::Left, "a.jpg")->state, FileState::NewerHere);
}

void TestTreeCompare::findsWhatRsyncWouldDo_data()
{
    QTest::addColumn<QString>("volume");
    QTest::newRow("local disk") << "local";
    QTest::newRow("exFAT stick at the right") << "exfat";
}

void TestTreeCompare::findsWhatRsyncWouldDo()
{
    QFETCH(QString, volume);
    if (QStandardPaths::findExecutable("rsync").isEmpty())
        QSKIP("needs rsync");
    // Stays empty in the row for the local disk, which needs no mount. Whether it holds a value
    // also tells rsyncPlan below what kind of folder receives.
    std::optional<testfiles::ExfatStick> stick;
    testfiles::TreePairOptions options;
    int window = 0;
    if (volume == "exfat") {
        stick.emplace(m_tree.path("stick.img"), m_tree.path("stick"), 64);
        if (stick->skipReason())
            QSKIP(stick->skipReason());
        options = {false, true, true, false};
        // The two seconds by which times may part on the stick, given to rsync so that both sides
        // judge by the same tolerance. On the local disk it stays 0.
        window = 2;
    }
    // Twelve pairs of trees are tried, and the seed goes into the failure message to tell which of
    // them parted from rsync.
    for (quint32 seed = 1; seed <= 12; ++seed) {
        const QByteArray left = m_tree.path("left"),
                         right
            = volume == "exfat" ? m_tree.path("stick/right") : m_tree.path("right");
        testfiles::makeDirectory(left);
        testfiles::makeDirectory(right);
        testfiles::makeTreePair(left, right, seed, options);
        const auto comparison = compare(left, right);
        QVERIFY(comparison);
        bool ran = false;
        // Asked in both directions, because the answers differ where the two volumes do. The stick
        // receives in this call; in the one to the left the local disk does, hence the plain false
        // there.
        const auto toRight = testfiles::rsyncPlan(left, right, window, stick.has_value(), &ran);
        QVERIFY(ran);
        const auto toLeft = testfiles::rsyncPlan(right, left, window, false);
        const QByteArray at = "seed " + QByteArray::number(seed);
        // For a mirror from left to right, what the left sends is set against rsync's transfers,
        // and what nothing claims at the right against its deletions. The last two pairs are the
        // same from right to left.
        const std::pair<QSet<QByteArray>, QSet<QByteArray>> agreeing[] = {
            {toSend(*comparison, Side::Left), toRight.sends},
            {unclaimed(*comparison, Side::Right), toRight.deletes},
            {toSend(*comparison, Side::Right), toLeft.sends},
            {unclaimed(*comparison, Side::Left), toLeft.deletes},
        };
        for (const auto &[ours, rsyncs] : agreeing)
            QVERIFY2(ours == rsyncs, at + ": " + partings(ours, rsyncs));
        // The next seed builds at the same paths, so files left from this round would mix with its
        // trees.
        testfiles::removeTree(left);
        testfiles::removeTree(right);
    }
}

void TestTreeCompare::stopsWhenAskedOrWhereAFolderIsGone()
{
    for (const char *folder : {"l", "l/a", "l/b", "r"})
        testfiles::makeDirectory(m_tree.path(folder));
    CompareOptions options;
    // A progress callback that returns false asks for a stop. Refused from its first call, the
    // comparison yields no result at all, only ECANCELED.
    options.progress = [](int) { return false; };
    CompareResult result = compareTrees(m_tree.path("l"), {}, m_tree.path("r"), {}, options);
    QVERIFY(!result.comparison);
    QVERIFY(result.failure);
    QCOMPARE(result.failure->error, ECANCELED);

    // The failure must name the folder that is missing, not the left one, which is there.
    result = compareTrees(m_tree.path("l"), {}, m_tree.path("gone"), {});
    QVERIFY(result.failure);
    QCOMPARE(result.failure->path, m_tree.path("gone"));
    QCOMPARE(result.failure->error, ENOENT);
}

void TestTreeCompare::byContentReadsWhatSizeAndTimeCannotTell()
{
    for (const char *folder : {"l", "r", "l/day", "r/day"})
        testfiles::makeDirectory(m_tree.path(folder));
    // Two pairs that agree in size and time, one of them with other bytes, and one newer.
    for (const char *side : {"l", "r"}) {
        testfiles::writeDated(m_tree.path(side) + "/same.jpg", "same bytes", 1700000000);
        testfiles::writeDated(m_tree.path(side) + "/day/a.jpg", "aaaa", 1700000000);
    }
    // Equal in length and time and different in the last byte alone, so only reading can part
    // them.
    testfiles::writeDated(m_tree.path("l/day/flipped.jpg"), "abcd", 1700000000);
    testfiles::writeDated(m_tree.path("r/day/flipped.jpg"), "abce", 1700000000);
    testfiles::writeDated(m_tree.path("l/new.jpg"), "new", 1700000100);
    testfiles::writeDated(m_tree.path("r/new.jpg"), "old", 1700000000);
    CompareOptions reading;
    reading.byContent = true;
    CompareResult result = compareTrees(m_tree.path("l"), {}, m_tree.path("r"), {}, reading);
    QVERIFY(result.comparison);
    const TreeComparison &read = *result.comparison;
    QVERIFY(read.readWhole);
    // same.jpg, day/a.jpg and day/flipped.jpg are read. new.jpg is 100 seconds newer at the left,
    // so its time has settled it and it is not among the pairs read.
    QCOMPARE(read.readPairs, 3);
    QCOMPARE(read.top().find(Side::Left, "same.jpg")->state, FileState::SameBytes);
    QCOMPARE(read.top().find(Side::Left, "new.jpg")->state, FileState::NewerHere);
    const auto *day = read.folderAt(Side::Right, "day");
    QCOMPARE(day->find(Side::Right, "flipped.jpg")->state, FileState::BytesDiffer);
    QCOMPARE(day->find(Side::Left, "flipped.jpg")->state, FileState::BytesDiffer);
    QVERIFY(day->differs);
    QCOMPARE(read.counts[Side::Left].bytesDiffer, 1);
    // SameBytes is counted under same: these two are same.jpg and day/a.jpg.
    QCOMPARE(read.counts[Side::Left].same, 2);

    // Stopped while reading: what was read stays, the rest as size and time said.
    int asked = 0;
    // Calls 1 to 3 return true and the fourth returns false, which falls in the reading, after the
    // folders have been walked. That is why a comparison is still returned here, unlike a stop
    // during the walk.
    reading.progress = [&](int) { return ++asked < 4; }; // two folders, then one pair read
    result = compareTrees(m_tree.path("l"), {}, m_tree.path("r"), {}, reading);
    QVERIFY(result.comparison);
    QVERIFY(!result.comparison->readWhole);
    // A bound and not an exact number: what matters is that fewer than the 3 pairs of the full run
    // were read.
    QVERIFY(result.comparison->readPairs < 3);
}

QTEST_GUILESS_MAIN(TestTreeCompare)
#include "tst_treecompare.moc"
