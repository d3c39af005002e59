// Copies read back from their medium before they take their names, onto a volume that lies as a
// counterfeit or failing stick does: it takes every write, and reads back other bytes.
#include "fixture.h"
#include "fusevolumes.h"

#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/filemove.h"

#include "base/samebytes.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace ruv;

class TestReadBack : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }

    void aCopyThatDoesNotReadBackGetsNoName_data();
    void aCopyThatDoesNotReadBackGetsNoName();
    void aSetStopsAtTheFirstAndAMoveKeepsItsSources();
    void aTrueVolumeReadsBackAsWritten();
    void twoFilesDifferWhereTheirBytesFirstDo_data();
    void twoFilesDifferWhereTheirBytesFirstDo();
    void aComparisonStopsWhenAsked();

private:
    // `count` files of `bytes` each in the tree's "src", their names.
    std::vector<CopySetItem> photos(int count, int bytes)
    {
        const QByteArray from = m_tree.directory("src");
        std::vector<CopySetItem> items;
        for (int i = 0; i < count; ++i) {
            QByteArray data(bytes, '\0');
            for (int j = 0; j < bytes; ++j)
                data[j] = char((j * 7 + i) % 251 + 1);
            const QByteArray name = "IMG_00" + QByteArray::number(10 + i) + ".JPG";
            testfiles::write(from + "/" + name, data);
            items.push_back({from + "/" + name, name});
        }
        return items;
    }

    fixture::Tree m_tree;
};

void TestReadBack::aCopyThatDoesNotReadBackGetsNoName_data()
{
    QTest::addColumn<QStringList>("lie");
    QTest::addColumn<QString>("where");
    // A stick that holds 1 MiB of each file, and one that flips a bit at 12,345.
    QTest::newRow("holds less than it says")
        << QStringList {"-l", "1048576"} << QString("先頭から 1,048,577 バイト目から");
    QTest::newRow("flips a bit") << QStringList {"-x", "12345"}
                                 << QString("先頭から 12,346 バイト目から");
}

void TestReadBack::aCopyThatDoesNotReadBackGetsNoName()
{
    QFETCH(QStringList, lie);
    QFETCH(QString, where);
    const SlowVolume stick(0, lie);
    if (!stick.isMounted())
        QSKIP("needs FUSE");
    const std::vector<CopySetItem> items = photos(1, 3 << 20);
    const FileDescriptor into(::open(stick.path().constData(), O_RDONLY | O_DIRECTORY));
    CopyOptions options;
    options.readBack = true;
    const std::optional<Failure> failed
        = copyFile(CopySource(items[0].source), {into.get(), stick.path(), items[0].name}, options);
    QVERIFY(failed);
    QVERIFY2(
        failed->message().contains("IMG_0010.JPG」を読み返すと、" + where + "内容が違いました"),
        qPrintable(failed->message()));
    // No name, and no hidden file: the read went to the volume, not to what the kernel kept of
    // the writes, which holds the right bytes.
    QVERIFY(testfiles::namesIn(stick.backing()).isEmpty());

    // Without the check, the copy lands, and what the stick gives back is not what was copied.
    QCOMPARE(copyFile(CopySource(items[0].source), {into.get(), stick.path(), items[0].name}),
        std::nullopt);
    QVERIFY(testfiles::exists(stick.path() + "/IMG_0010.JPG"));
    QVERIFY(testfiles::read(stick.path() + "/IMG_0010.JPG") != testfiles::read(items[0].source));
}

void TestReadBack::aSetStopsAtTheFirstAndAMoveKeepsItsSources()
{
    const SlowVolume stick(0, {"-l", "65536"});
    if (!stick.isMounted())
        QSKIP("needs FUSE");
    // The first two fit in what the stick holds; the third does not.
    std::vector<CopySetItem> items = photos(2, 4096);
    const QByteArray big = m_tree.path("src/MVI_0099.MP4");
    testfiles::write(big, QByteArray(200000, 'v'));
    items.push_back({big, "MVI_0099.MP4"});
    const FileDescriptor into(::open(stick.path().constData(), O_RDONLY | O_DIRECTORY));
    CopySetOptions options;
    options.each.readBack = true;
    const CopySetResult copied = copyFileSet(AT_FDCWD, items, into.get(), stick.path(), options);
    QVERIFY(copied.failure);
    QVERIFY2(copied.failure->message().contains("「MVI_0099.MP4」を読み返すと"),
        qPrintable(copied.failure->message()));
    QVERIFY(!testfiles::exists(stick.backing() + "/MVI_0099.MP4"));

    // A move that reads back removes no source whose copy did not hold it.
    const MoveResult moved = moveFiles(AT_FDCWD, items, into.get(), stick.path(), options);
    QVERIFY(moved.failure);
    QVERIFY(testfiles::exists(big));
    QVERIFY(!testfiles::exists(stick.backing() + "/MVI_0099.MP4"));
}

void TestReadBack::aTrueVolumeReadsBackAsWritten()
{
    const std::vector<CopySetItem> items = photos(3, 300000);
    const QByteArray target = m_tree.directory("card");
    const FileDescriptor into(::open(target.constData(), O_RDONLY | O_DIRECTORY));
    CopySetOptions options;
    options.each.readBack = true;
    const CopySetResult copied = copyFileSet(AT_FDCWD, items, into.get(), target, options);
    QCOMPARE(copied.failure, std::nullopt);
    QCOMPARE(copied.copied, 3);
    for (const CopySetItem &item : items)
        QCOMPARE(testfiles::read(target + "/" + item.name), testfiles::read(item.source));
    // One file alone, as copyFile names it.
    CopyOptions one;
    one.readBack = true;
    QCOMPARE(copyFile(CopySource(items[0].source), {into.get(), target, "again.jpg"}, one),
        std::nullopt);
}

void TestReadBack::twoFilesDifferWhereTheirBytesFirstDo_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("otherSize");
    QTest::addColumn<int>("flipped"); // in the other file, or -1
    QTest::addColumn<bool>("same");
    QTest::addColumn<int>("at");
    constexpr int kMiB = 1 << 20;
    // Sizes about the comparer's reads of 4 MiB: one read, a few, and an exact number of them.
    QTest::newRow("both empty") << 0 << 0 << -1 << true << 0;
    QTest::newRow("small, the same") << 5000 << 5000 << -1 << true << 5000;
    QTest::newRow("reads, the same") << 9 * kMiB + 3 << 9 * kMiB + 3 << -1 << true << 9 * kMiB + 3;
    QTest::newRow("exact reads, the same") << 8 * kMiB << 8 * kMiB << -1 << true << 8 * kMiB;
    QTest::newRow("first byte") << 9 * kMiB << 9 * kMiB << 0 << false << 0;
    QTest::newRow("first of a read") << 9 * kMiB << 9 * kMiB << 4 * kMiB << false << 4 * kMiB;
    QTest::newRow("last byte") << 9 * kMiB << 9 * kMiB << 9 * kMiB - 1 << false << 9 * kMiB - 1;
    QTest::newRow("other ends early") << 9 * kMiB << 4 * kMiB << -1 << false << 4 * kMiB;
    QTest::newRow("other goes on") << 4 * kMiB << 6 * kMiB << -1 << false << 4 * kMiB;
    QTest::newRow("empty beside one") << 0 << 10 << -1 << false << 0;
}

void TestReadBack::twoFilesDifferWhereTheirBytesFirstDo()
{
    QFETCH(int, size);
    QFETCH(int, otherSize);
    QFETCH(int, flipped);
    QFETCH(bool, same);
    QFETCH(int, at);
    QByteArray bytes(std::max(size, otherSize), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13) % 253);
    QByteArray other = bytes.left(otherSize);
    if (flipped >= 0)
        other[flipped] = char(other[flipped] ^ 0x10);
    const QByteArray a = m_tree.path("a"), b = m_tree.path("b");
    testfiles::write(a, bytes.left(size));
    testfiles::write(b, other);
    const FileDescriptor one(::open(a.constData(), O_RDONLY)), two(::open(b.constData(), O_RDONLY));
    const ByteComparison compared = compareBytes(one.get(), two.get());
    QCOMPARE(
        compared.outcome, same ? ByteComparison::Outcome::Same : ByteComparison::Outcome::Differ);
    QCOMPARE(compared.at, at);
    // Read by position: the files' own offsets are where they were.
    QCOMPARE(::lseek(one.get(), 0, SEEK_CUR), 0);
}

void TestReadBack::aComparisonStopsWhenAsked()
{
    const QByteArray bytes(20 << 20, 'x');
    testfiles::write(m_tree.path("a"), bytes);
    testfiles::write(m_tree.path("b"), bytes);
    const FileDescriptor one(::open(m_tree.path("a").constData(), O_RDONLY));
    const FileDescriptor two(::open(m_tree.path("b").constData(), O_RDONLY));
    std::vector<int64_t> heard;
    const ByteComparison compared = compareBytes(one.get(), two.get(), [&](int64_t at) {
        heard.push_back(at);
        return heard.size() < 2;
    });
    QCOMPARE(compared.outcome, ByteComparison::Outcome::Stopped);
    QCOMPARE(heard, (std::vector<int64_t> {4 << 20, 8 << 20}));
}

QTEST_GUILESS_MAIN(TestReadBack)
#include "tst_readback.moc"
