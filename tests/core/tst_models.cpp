// The two models behind a pane's lists, checked by Qt's own model tester against every rule a
// view relies on, and against the rows a person expects from a tree on disk.
#include "fixture.h"

#include "listing/wildcardpattern.h"
#include "panes/filelistmodel.h"
#include "panes/folderlistmodel.h"
#include "panes/itemroles.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruv;

// Builds a small directory tree on disk before each test run, reads parts of it through a
// directory cache, and hands the listings to the folder and file list models. The table-driven
// tests flatten a model's rows into strings and compare them with the expected list, then change
// the model once more while the tester is still attached. The last test follows size and time
// columns, which are empty when first asked for and arrive later through the event loop. One cache
// serves the whole run, so setup has to invalidate it after writing a new tree.
class TestModels : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }
    void directoryRows_data();
    void directoryRows();
    void fileRows_data();
    void fileRows();
    void columnsAreReadAsTheyAreAskedFor();

private:
    std::shared_ptr<const DirectoryContents> listing(const QByteArray &relative)
    {
        int error = 0;
        auto read = m_cache.listing(m_tree.path(relative), error);
        // QCOMPARE returns without a value when it fails, which this function cannot do, so it
        // sits in a lambda. A failure is recorded, but only the lambda is left.
        [&] { QCOMPARE(error, 0); }();
        return read;
    }

    fixture::Tree m_tree;
    DirectoryCache m_cache;
};

void TestModels::init()
{
    // vol/ a/ b/ b1/ ; vol/a holds files, vol/b one subdirectory.
    m_tree.make();
    for (const char *directory : {"vol", "vol/a", "vol/b", "vol/b/b1", "vol/a/z"})
        m_tree.directory(directory);
    // Names chosen to tell rules apart: x10 and x2 for natural order, JPG for case, a leading dot
    // for hidden files, and 写真 for names outside ASCII.
    for (const char *file : {"vol/a/x10.txt", "vol/a/x2.txt", "vol/a/photo.JPG", "vol/a/.hidden",
             "vol/a/写真.jpg", "vol/top.txt"})
        testfiles::write(m_tree.path(file));
    m_cache.invalidate();
}

void TestModels::directoryRows_data()
{
    // Each row: its name (the root's whole path stands as "ROOT") and its depth.
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QStringList>("rows");
    // Index in rows of the directory being shown, not its depth.
    QTest::addColumn<int>("current");
    QTest::newRow("the root") << QByteArray("vol") << QStringList {"ROOT:0", "a:1", "b:1"} << 0;
    // The sibling a has no row here: below the root come only the shown directory and then its
    // subfolders, one level deeper.
    QTest::newRow("a folder with a subfolder")
        << QByteArray("vol/b") << QStringList {"ROOT:0", "b:1", "b1:2"} << 1;
    QTest::newRow("a folder without subfolders")
        << QByteArray("vol/b/b1") << QStringList {"ROOT:0", "b:1", "b1:2"} << 2;
    QTest::newRow("files are no rows")
        << QByteArray("vol/a") << QStringList {"ROOT:0", "a:1", "z:2"} << 1;
}

void TestModels::directoryRows()
{
    QFETCH(QByteArray, directory);
    QFETCH(QStringList, rows);
    QFETCH(int, current);
    FolderListModel model;
    // Attached before the first setDirectory, so that change is checked too, and declared after
    // the model, so it is destroyed first.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QByteArray root = m_tree.path("vol");
    model.setDirectory(root, m_tree.path(directory), listing(directory));

    QStringList actual;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        QString name = index.data().toString();
        // The table cannot know where the tree was made, so the root is recognised by its path.
        if (index.data(FolderListModel::PathRole).toByteArray() == root)
            name = QStringLiteral("ROOT");
        actual << name + u':' + index.data(FolderListModel::DepthRole).toString();
    }
    QCOMPARE(actual, rows);
    QCOMPARE(model.currentRow(), current);
    QCOMPARE(model.pathAt(current), m_tree.path(directory));

    // Moving on resets the model as a view expects; the tester checks each step.
    model.setDirectory(root, root, listing("vol"));
    // The root, a and b; top.txt adds no row.
    QCOMPARE(model.rowCount(), 3);
}

void TestModels::fileRows_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("rows");
    // Digits compare as numbers, so x2 precedes x10; plain character order would reverse them.
    QTest::newRow("every visible file, in natural order") << QByteArray(
        "vol/a") << "*.*" << QStringList {"photo.JPG", "x2.txt", "x10.txt", "写真.jpg"};
    QTest::newRow("pictures, case ignored")
        << QByteArray("vol/a") << "*.jpg" << QStringList {"photo.JPG", "写真.jpg"};
    QTest::newRow("hidden files by their own pattern")
        << QByteArray("vol/a") << ".*" << QStringList {".hidden"};
    QTest::newRow("no match") << QByteArray("vol/a") << "*.doc" << QStringList {};
    QTest::newRow("directories are no rows") << QByteArray("vol") << "*" << QStringList {"top.txt"};
}

void TestModels::fileRows()
{
    QFETCH(QByteArray, directory);
    QFETCH(QString, pattern);
    QFETCH(QStringList, rows);
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto read = listing(directory);
    model.setContents(m_tree.path(directory), read, read->matching(WildcardPattern(pattern)));

    QStringList actual;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        actual << index.data().toString();
        // The name's bytes must equal the shown text as UTF-8, which holds because the tree's
        // names are all valid UTF-8.
        QCOMPARE(index.data(FileListModel::NativeNameRole).toByteArray(),
            index.data().toString().toUtf8());
        QVERIFY(index.data(Qt::ToolTipRole).toString().startsWith(actual.last()));
    }
    QCOMPARE(actual, rows);

    // The reading sign and an unreadable directory, as the pane shows them.
    model.showReading(m_tree.path(directory));
    QCOMPARE(model.rowCount(), 1);
    // Without flags the sign can be neither selected nor activated like a file.
    QCOMPARE(model.flags(model.index(0)), Qt::NoItemFlags);
    model.clear(m_tree.path(directory));
    QCOMPARE(model.rowCount(), 0);
}

void TestModels::columnsAreReadAsTheyAreAskedFor()
{
    testfiles::write(m_tree.path("vol/a/x2.txt"), QByteArray(1500, 'x'));
    const struct timespec when[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    // Set after the write, which would otherwise move the modification time on.
    QCOMPARE(::utimensat(AT_FDCWD, m_tree.path("vol/a/x2.txt"), when, 0), 0);
    FileListModel model;
    const auto read = listing("vol/a");
    model.setContents(
        m_tree.path("vol/a"), read, read->matching(WildcardPattern(QStringLiteral("x*"))));
    QCOMPARE(model.index(0).data().toString(), QString("x2.txt"));
    // Watching starts before the first request, so no batch can be missed.
    QSignalSpy landed(&model, &QAbstractItemModel::dataChanged);
    // Nothing known at first: the view draws the name, and the facts come on a worker.
    QCOMPARE(model.index(0).data(kColumnFactsRole).toStringList(), QStringList());
    QCOMPARE(model.index(1).data(kColumnFactsRole).toStringList(), QStringList());
    // Runs the event loop while it waits, letting the worker's answer be delivered.
    QTRY_VERIFY(!model.index(1).data(kColumnFactsRole).toStringList().isEmpty());
    QCOMPARE(landed.size(), 1); // both rows in one batch
    const FileFacts facts {1500, QDateTime::fromSecsSinceEpoch(1'700'000'000)};
    QCOMPARE(model.index(0).data(kColumnFactsRole).toStringList(),
        QStringList({columnSize(facts), columnTime(facts)}));
    QCOMPARE(columnTime(facts),
        QDateTime::fromSecsSinceEpoch(1'700'000'000).toLocalTime().toString("yyyy-MM-dd HH:mm"));

    // A file gone since the listing has empty columns, and the list keeps its rows and order.
    QCOMPARE(::unlink(m_tree.path("vol/a/x10.txt")), 0);
    // The same listing is used again, so it still holds x10.txt although the file is gone.
    model.setContents(
        m_tree.path("vol/a"), read, read->matching(WildcardPattern(QStringLiteral("x*"))));
    QCOMPARE(model.index(1).data(kColumnFactsRole).toStringList(), QStringList());
    // Two empty strings mean the file was looked up without result; an empty list means nothing is
    // known yet.
    QTRY_COMPARE(
        model.index(1).data(kColumnFactsRole).toStringList(), QStringList({QString(), QString()}));
    QCOMPARE(model.index(1).data().toString(), QString("x10.txt"));
}

// No display is needed: a QCoreApplication supplies the event loop that the column test waits on.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
