/*
 * Checks that reading a directory sorts its entries into files and directories and hands back the
 * system's error number, and that the cache reads a directory again only when it may have changed.
 * Each test works in a temporary tree of its own, made by init() and removed by cleanup(). Trust
 * in a listing depends on how long ago the directory changed, so the cache test moves the
 * modification time with ageDirectory() instead of waiting.
 */
#include "fixture.h"

#include "panes/directorylisting.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ruv::DirectoryCache;
using ruv::DirectoryListing;

namespace {

void makeFile(const QByteArray &path)
{
    testfiles::write(path);
}

// Puts a directory's modification time well in the past, so a listing of it can be trusted.
void ageDirectory(const QByteArray &path)
{
    // Access time comes first and modification time second; the second is the one that matters
    // here.
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

// Copies the names out as raw bytes, so that one that is not UTF-8 can be compared exactly. An
// entry yields its name only through its listing, hence both parameters.
QByteArrayList names(
    const DirectoryListing &listing, const std::vector<DirectoryListing::Entry> &entries)
{
    QByteArrayList out;
    for (auto entry : entries) {
        const auto name = listing.name(entry);
        out << QByteArray(name.data(), qsizetype(name.size()));
    }
    return out;
}

} // namespace

class TestDirectoryListing : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }
    void sortsFilesAndDirectoriesApart();
    void reportsUnreadableDirectories_data();
    void reportsUnreadableDirectories();
    void cacheRereadsOnlyWhenChanged();

private:
    fixture::Tree m_tree;
};

void TestDirectoryListing::init()
{
    m_tree.make();
}

void TestDirectoryListing::sortsFilesAndDirectoriesApart()
{
    // The names try the order: 2 comes before 10 by value, capital B falls between a and c, a
    // hidden file is kept and a byte that is not UTF-8 survives.
    for (const char *name : {"a10.txt", "a2.txt", "B.txt", ".hidden", "caf\xe9.txt", "写真.jpg"})
        makeFile(m_tree.root() + "/" + name);
    QCOMPARE(::mkdir(m_tree.root() + "/sub", 0755), 0);
    // A FIFO belongs in neither list, whatever its ending says.
    QCOMPARE(::mkfifo(m_tree.root() + "/pipe.jpg", 0644), 0);
    // A link is sorted by what it leads to, and one that leads nowhere is left out of both lists.
    QCOMPARE(::symlink("a2.txt", m_tree.root() + "/link-to-file"), 0);
    QCOMPARE(::symlink("sub", m_tree.root() + "/link-to-dir"), 0);
    QCOMPARE(::symlink("missing", m_tree.root() + "/dangling"), 0);

    DirectoryListing listing;
    QCOMPARE(listing.read(m_tree.root()), 0);
    QCOMPARE(names(listing, listing.files()),
        QByteArrayList(
            {".hidden", "a2.txt", "a10.txt", "B.txt", "caf\xe9.txt", "link-to-file", "写真.jpg"}));
    QCOMPARE(names(listing, listing.directories()), QByteArrayList({"link-to-dir", "sub"}));
}

void TestDirectoryListing::reportsUnreadableDirectories_data()
{
    QTest::addColumn<QByteArray>("relative");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << QByteArray("/nothing-here") << ENOENT;
    QTest::newRow("a file, not a directory") << QByteArray("/file") << ENOTDIR;
}

void TestDirectoryListing::reportsUnreadableDirectories()
{
    QFETCH(QByteArray, relative);
    QFETCH(int, error);
    makeFile(m_tree.root() + "/file");
    DirectoryListing listing;
    QCOMPARE(listing.read(m_tree.root() + relative), error);
    DirectoryCache cache;
    int cacheError = 0;
    // The cache gives no listing on an error and passes the same number out through its second
    // argument.
    QVERIFY(!cache.listing(m_tree.root() + relative, cacheError));
    QCOMPARE(cacheError, error);
}

void TestDirectoryListing::cacheRereadsOnlyWhenChanged()
{
    makeFile(m_tree.root() + "/one");
    DirectoryCache cache;
    int error = 0;

    // A directory changed a moment ago may change again within the same clock tick unseen.
    const auto fresh = cache.listing(m_tree.root(), error);
    QVERIFY(fresh);
    QVERIFY(!fresh->stampIsTrusted());
    // A different pointer is the sign that the directory was read again, an equal one that the
    // cache answered.
    QVERIFY(cache.listing(m_tree.root(), error) != fresh);

    ageDirectory(m_tree.root());
    const auto aged = cache.listing(m_tree.root(), error);
    QVERIFY(aged->stampIsTrusted());
    QCOMPARE(cache.listing(m_tree.root(), error), aged);

    // A new file renews the directory's modification time, which ends the trust gained by ageing
    // it.
    makeFile(m_tree.root() + "/two");
    const auto changed = cache.listing(m_tree.root(), error);
    QVERIFY(changed != aged);
    QCOMPARE(changed->files().size(), size_t(2));

    // Aged once more, so that the cache would otherwise return the same listing: only then does a
    // new one prove that invalidate() dropped it.
    ageDirectory(m_tree.root());
    const auto again = cache.listing(m_tree.root(), error);
    cache.invalidate();
    QVERIFY(cache.listing(m_tree.root(), error) != again);
}

QTEST_GUILESS_MAIN(TestDirectoryListing)
#include "tst_directorylisting.moc"
