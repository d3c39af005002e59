// Copies read back from their medium before they take their names, onto a volume that lies as a
// counterfeit or failing stick does: it takes every write, and reads back other bytes.
#include "fixture.h"
#include "fusevolumes.h"

#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/filemove.h"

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

QTEST_GUILESS_MAIN(TestReadBack)
#include "tst_readback.moc"
