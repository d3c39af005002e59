#include "fixture.h"
#include "fusevolumes.h"
#include "mountedvolumes.h"

#include "fileops/filedeletion.h"

#include "listing/directorycontents.h"
#include "listing/naturalorder.h"
#include "listing/wildcardpattern.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ruv::DirectoryCache;
using ruv::DirectoryContents;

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
    const DirectoryContents &listing, const std::vector<DirectoryContents::Entry> &entries)
{
    QByteArrayList out;
    for (auto entry : entries) {
        const auto name = listing.name(entry);
        out << QByteArray(name.data(), qsizetype(name.size()));
    }
    return out;
}

} // namespace

class TestDirectoryContents : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }
    void sortsFilesAndDirectoriesApart();
    void reportsUnreadableDirectories_data();
    void reportsUnreadableDirectories();
    void cacheRereadsOnlyWhenChanged();
    void aLargeDirectoryListsEveryNameOnce();
    void namesLongerThan255BytesKeepEveryByte();
    void aVolumeWithASmallReadBufferIsListed();

private:
    fixture::Tree m_tree;
};

void TestDirectoryContents::init()
{
    m_tree.make();
}

void TestDirectoryContents::sortsFilesAndDirectoriesApart()
{
    for (const char *name : {"a10.txt", "a2.txt", "B.txt", ".hidden", "caf\xe9.txt", "写真.jpg"})
        makeFile(m_tree.root() + "/" + name);
    QCOMPARE(::mkdir(m_tree.root() + "/sub", 0755), 0);
    QCOMPARE(::mkfifo(m_tree.root() + "/pipe.jpg", 0644), 0);
    QCOMPARE(::symlink("a2.txt", m_tree.root() + "/link-to-file"), 0);
    QCOMPARE(::symlink("sub", m_tree.root() + "/link-to-dir"), 0);
    QCOMPARE(::symlink("missing", m_tree.root() + "/dangling"), 0);

    DirectoryContents listing;
    QCOMPARE(listing.read(m_tree.root()), 0);
    QCOMPARE(names(listing, listing.files()),
        QByteArrayList(
            {".hidden", "a2.txt", "a10.txt", "B.txt", "caf\xe9.txt", "link-to-file", "写真.jpg"}));
    QCOMPARE(names(listing, listing.directories()), QByteArrayList({"link-to-dir", "sub"}));
}

void TestDirectoryContents::reportsUnreadableDirectories_data()
{
    QTest::addColumn<QByteArray>("relative");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << QByteArray("/nothing-here") << ENOENT;
    QTest::newRow("a file, not a directory") << QByteArray("/file") << ENOTDIR;
}

void TestDirectoryContents::reportsUnreadableDirectories()
{
    QFETCH(QByteArray, relative);
    QFETCH(int, error);
    makeFile(m_tree.root() + "/file");
    DirectoryContents listing;
    QCOMPARE(listing.read(m_tree.root() + relative), error);
    DirectoryCache cache;
    int cacheError = 0;
    QVERIFY(!cache.listing(m_tree.root() + relative, cacheError));
    QCOMPARE(cacheError, error);
}

void TestDirectoryContents::cacheRereadsOnlyWhenChanged()
{
    makeFile(m_tree.root() + "/one");
    DirectoryCache cache;
    int error = 0;

    // A directory changed a moment ago may change again within the same clock tick unseen.
    const auto fresh = cache.listing(m_tree.root(), error);
    QVERIFY(fresh);
    QVERIFY(!fresh->stampIsTrusted());
    QVERIFY(cache.listing(m_tree.root(), error) != fresh);

    ageDirectory(m_tree.root());
    const auto aged = cache.listing(m_tree.root(), error);
    QVERIFY(aged->stampIsTrusted());
    QCOMPARE(cache.listing(m_tree.root(), error), aged);

    makeFile(m_tree.root() + "/two");
    const auto changed = cache.listing(m_tree.root(), error);
    QVERIFY(changed != aged);
    QCOMPARE(changed->files().size(), size_t(2));

    ageDirectory(m_tree.root());
    const auto again = cache.listing(m_tree.root(), error);
    cache.invalidate();
    QVERIFY(cache.listing(m_tree.root(), error) != again);
}

// A directory of many buffers is read ahead on a second thread and keyed a buffer at a time:
// every file must still come once, in the order of its names sorted at once, and a pattern's
// part in the same order.
void TestDirectoryContents::aLargeDirectoryListsEveryNameOnce()
{
    std::vector<std::string> expected;
    for (int i = 0; i < 30'000; ++i) {
        const std::string name = (i % 3 == 0          ? "写真_"
                                         : i % 3 == 1 ? "IMG_"
                                                      : "report ")
            + std::to_string(i) + (i % 2 ? ".jpg" : ".txt");
        testfiles::write(m_tree.root() + "/" + QByteArray::fromStdString(name));
        expected.push_back(name);
    }
    QCOMPARE(::mkdir(m_tree.root() + "/sub", 0755), 0);
    const std::vector<uint32_t> order = ruv::naturalOrder(
        expected.size(), [&](size_t i) { return std::string_view(expected[i]); });
    QByteArrayList all, jpegs;
    for (const uint32_t i : order) {
        all << QByteArray::fromStdString(expected[i]);
        if (all.back().endsWith(".jpg"))
            jpegs << all.back();
    }

    for (const bool patternFirst : {true, false}) {
        DirectoryContents listing;
        QCOMPARE(listing.read(m_tree.root()), 0);
        if (patternFirst) // the pattern's part is merged before the whole is sorted
            QCOMPARE(
                names(listing, listing.matching(ruv::WildcardPattern(QStringLiteral("*.jpg")))),
                jpegs);
        QCOMPARE(names(listing, listing.files()), all);
        QCOMPARE(
            names(listing, listing.matching(ruv::WildcardPattern(QStringLiteral("*.jpg")))), jpegs);
        QCOMPARE(names(listing, listing.directories()), QByteArrayList({"sub"}));
    }
}

// davfs2 refuses, with EINVAL, a directory read larger than its own buffer (64 KiB with the
// buf_size it needs on this kernel); `ls` reads 32 KiB at a time and lists it.
void TestDirectoryContents::aVolumeWithASmallReadBufferIsListed()
{
#ifdef __SANITIZE_THREAD__
    // Once this process has forked the volume's server, ThreadSanitizer reports the sort's
    // helper thread reading what the sorting thread handed it under a lock: the same hand-off
    // is clean in every test that starts no server.
    QSKIP("ThreadSanitizer does not follow this process's threads past the server's fork");
#endif
    const SmallBufferVolume volume(20'000, 64);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    DirectoryContents listing;
    QCOMPARE(listing.read(volume.path()), 0);
    const auto files = names(listing, listing.files());
    QCOMPARE(files.size(), 20'000);
    QCOMPARE(files.first(), QByteArray("file000000.txt"));
    QCOMPARE(files.last(), QByteArray("file019999.txt"));
}

// exFAT allows 255 UTF-16 units in a name: 86 kana or more are longer than 255 bytes in UTF-8.
// Such a name must come back whole, or a row shows (and acts on) another file.
void TestDirectoryContents::namesLongerThan255BytesKeepEveryByte()
{
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    auto kana = [](int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += "あ";
        return text;
    };
    const QByteArray stickRoot = m_tree.path("stick");
    const QByteArray longer = "a.txt" + kana(85) + "b"; // 261 bytes, begins as the short one
    const QByteArray longest = kana(255); // 765 bytes
    for (const QByteArray &name : {QByteArray("a.txt"), longer, longest})
        testfiles::write(stickRoot + "/" + name, name);
    testfiles::makeDirectory(stickRoot + "/" + kana(200));

    DirectoryContents listing;
    QCOMPARE(listing.read(stickRoot), 0);
    QByteArrayList files = names(listing, listing.files());
    std::sort(files.begin(), files.end());
    QCOMPARE(files, QByteArrayList({"a.txt", longer, longest}));
    QCOMPARE(names(listing, listing.directories()), QByteArrayList({kana(200)}));

    // The row of the long name deletes that file, never the short one it begins with.
    const auto deleted = ruv::deleteFiles(stickRoot + "/" + longer, ruv::PathOrigin::Selected);
    QVERIFY2(!deleted.failure, qPrintable(deleted.failure ? deleted.failure->message() : ""));
    QCOMPARE(testfiles::read(stickRoot + "/a.txt"), QByteArray("a.txt"));
    QVERIFY(!testfiles::exists(stickRoot + "/" + longer));
}

QTEST_GUILESS_MAIN(TestDirectoryContents)
#include "tst_directorycontents.moc"
