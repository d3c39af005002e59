#include "testfiles.h"

#include "panes/directorylisting.h"

#include <QTemporaryDir>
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
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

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
    void cleanup() { testfiles::removeTree(m_root); }
    void sortsFilesAndDirectoriesApart();
    void reportsUnreadableDirectories_data();
    void reportsUnreadableDirectories();
    void cacheRereadsOnlyWhenChanged();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;
};

void TestDirectoryListing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_root = QFile::encodeName(m_dir->path());
}

void TestDirectoryListing::sortsFilesAndDirectoriesApart()
{
    for (const char *name : {"a10.txt", "a2.txt", "B.txt", ".hidden", "caf\xe9.txt", "写真.jpg"})
        makeFile(m_root + "/" + name);
    QCOMPARE(::mkdir(m_root + "/sub", 0755), 0);
    QCOMPARE(::mkfifo(m_root + "/pipe.jpg", 0644), 0);
    QCOMPARE(::symlink("a2.txt", m_root + "/link-to-file"), 0);
    QCOMPARE(::symlink("sub", m_root + "/link-to-dir"), 0);
    QCOMPARE(::symlink("missing", m_root + "/dangling"), 0);

    DirectoryListing listing;
    QCOMPARE(listing.read(m_root), 0);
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
    makeFile(m_root + "/file");
    DirectoryListing listing;
    QCOMPARE(listing.read(m_root + relative), error);
    DirectoryCache cache;
    int cacheError = 0;
    QVERIFY(!cache.listing(m_root + relative, cacheError));
    QCOMPARE(cacheError, error);
}

void TestDirectoryListing::cacheRereadsOnlyWhenChanged()
{
    makeFile(m_root + "/one");
    DirectoryCache cache;
    int error = 0;

    // A directory changed a moment ago may change again within the same clock tick unseen.
    const auto fresh = cache.listing(m_root, error);
    QVERIFY(fresh);
    QVERIFY(!fresh->stampIsTrusted());
    QVERIFY(cache.listing(m_root, error) != fresh);

    ageDirectory(m_root);
    const auto aged = cache.listing(m_root, error);
    QVERIFY(aged->stampIsTrusted());
    QCOMPARE(cache.listing(m_root, error), aged);

    makeFile(m_root + "/two");
    const auto changed = cache.listing(m_root, error);
    QVERIFY(changed != aged);
    QCOMPARE(changed->files().size(), size_t(2));

    ageDirectory(m_root);
    const auto again = cache.listing(m_root, error);
    cache.invalidate();
    QVERIFY(cache.listing(m_root, error) != again);
}

QTEST_GUILESS_MAIN(TestDirectoryListing)
#include "tst_directorylisting.moc"
