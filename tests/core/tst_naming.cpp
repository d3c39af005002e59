// New folders and renames in a folder, on the home volume and on a USB stick's exFAT.
#include "fixture.h"
#include "mountedvolumes.h"

#include "base/nativepath.h"
#include "fileops/copyset.h"
#include "fileops/filecopy.h"
#include "fileops/naming.h"
#include "fileops/temporaryfile.h"

#include <QTest>

#include <csignal>
#include <sys/wait.h>

using namespace ruv;

class TestNaming : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }

    void makesFoldersAndRenames_data();
    void makesFoldersAndRenames();
    void onAUsbStick();
    void neverReplacesWhateverTheVolumeLacks_data();
    void neverReplacesWhateverTheVolumeLacks();
    void aKillBetweenReservingAndNamingLeavesNoEmptyFile_data();
    void aKillBetweenReservingAndNamingLeavesNoEmptyFile();

private:
    fixture::Tree m_tree;
};

void TestNaming::init()
{
    m_tree.make();
    testfiles::write(m_tree.path("a.txt"), "a");
    testfiles::write(m_tree.path("b.txt"), "b");
    m_tree.directory("sub");
}

void TestNaming::makesFoldersAndRenames_data()
{
    QTest::addColumn<QByteArray>("from"); // empty: make a folder
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("refusal"); // in the message; empty when it is done
    QTest::addColumn<QByteArrayList>("names"); // the folder's names afterwards

    // A refused row must leave the folder as init() made it, with the names in the order namesIn()
    // gives them.
    const QByteArrayList untouched = {"a.txt", "b.txt", "sub"};
    QTest::newRow("new folder") << QByteArray() << QByteArray("写真 2026") << QString()
                                << QByteArrayList({"a.txt", "b.txt", "sub", "写真 2026"});
    QTest::newRow("new folder, name taken")
        << QByteArray() << QByteArray("a.txt") << "すでに存在します" << untouched;
    QTest::newRow("rename a file") << QByteArray("a.txt") << QByteArray("c.txt") << QString()
                                   << QByteArrayList({"b.txt", "c.txt", "sub"});
    QTest::newRow("rename a folder") << QByteArray("sub") << QByteArray("day 1") << QString()
                                     << QByteArrayList({"a.txt", "b.txt", "day 1"});
    // rename(2) by itself silently replaces an existing file, so the refusal has to be asked for.
    QTest::newRow("never over another file")
        << QByteArray("a.txt") << QByteArray("b.txt") << "すでに存在します" << untouched;
    QTest::newRow("never over a folder")
        << QByteArray("a.txt") << QByteArray("sub") << "すでに存在します" << untouched;
    // The folder sub exists, so as a plain path this would be a valid move into it. The name has
    // to be refused for its slash.
    QTest::newRow("a slash would make a path")
        << QByteArray("a.txt") << QByteArray("sub/a.txt") << "名前に「/」は使えません" << untouched;
    QTest::newRow("dot dot") << QByteArray() << QByteArray("..") << "「..」は名前に使えません"
                             << untouched;
    QTest::newRow("empty") << QByteArray("a.txt") << QByteArray() << "名前がありません"
                           << untouched;
}

void TestNaming::makesFoldersAndRenames()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, refusal);
    QFETCH(QByteArrayList, names);
    // An empty `from` chooses makeFolder(), any other renameEntry(), so one table covers both and
    // their refusals read alike.
    const auto failure = from.isEmpty() ? makeFolder(m_tree.root(), {}, to)
                                        : renameEntry(m_tree.root(), {}, from, to);
    if (refusal.isEmpty())
        QCOMPARE(failure, std::nullopt);
    else
        QVERIFY2(failure && failure->message().contains(refusal),
            qPrintable(failure ? failure->message() : "done"));
    QCOMPARE(testfiles::namesIn(m_tree.root()), names);
    // The list of names would not show a b.txt whose contents had changed, so its bytes are
    // checked too.
    if (!refusal.isEmpty())
        QCOMPARE(testfiles::read(m_tree.path("b.txt")), QByteArray("b"));
}

void TestNaming::onAUsbStick()
{
    // This must come before the files are written, or they would land in the tree's own volume
    // instead of the stick. As a local it is destroyed before cleanup() removes the tree around
    // it.
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    const QByteArray root = m_tree.path("stick");
    testfiles::write(root + "/a.txt", "a");
    testfiles::write(root + "/b.txt", "b");

    QCOMPARE(renameEntry(root, {}, "a.txt", "旅行.txt"), std::nullopt);
    QCOMPARE(makeFolder(root, {}, "1 日目"), std::nullopt);
    // The first rename has already happened, so the source is now 旅行.txt. The taken name must be
    // reported on exFAT as it is at home.
    const auto taken = renameEntry(root, {}, "旅行.txt", "b.txt");
    QVERIFY2(taken && taken->message().contains("すでに存在します"),
        qPrintable(taken ? taken->message() : "done"));
    // The message names the name refused, and the character.
    struct Refusal
    {
        std::optional<Failure> failure;
        QByteArray name;
        const char *character;
    };
    // The two calls run while the array is filled, so both refusals have happened before the loop
    // looks at them.
    const Refusal refusals[] = {
        {renameEntry(root, {}, "b.txt", "a:b.txt"), "a:b.txt", "「:」"},
        {makeFolder(root, {}, "what?"), "what?", "「?」"},
    };
    for (const Refusal &refusal : refusals) {
        QVERIFY(refusal.failure);
        // The path in the failure is that of the new name, such as "a:b.txt" in the root, not that
        // of the b.txt being renamed.
        QCOMPARE(refusal.failure->path, root + "/" + refusal.name);
        QVERIFY2(
            refusal.failure->message().contains(
                QString("このボリュームでは名前に使えない文字があります: ") + refusal.character),
            qPrintable(refusal.failure->message()));
    }
    // exFAT is blind to case: the file's own name in another case is no other file.
    const auto recased = renameEntry(root, {}, "b.txt", "B.txt");
    QVERIFY2(!recased, qPrintable(recased ? recased->message() : ""));
    // Also shows that the refused names left nothing behind: neither "a:b.txt" nor "what?" is
    // listed.
    QCOMPARE(testfiles::namesIn(root), QByteArrayList({"1 日目", "B.txt", "旅行.txt"}));
    QCOMPARE(testfiles::read(root + "/B.txt"), QByteArray("b"));
}

namespace {
// What FUSE volumes answer: no RENAME_NOREPLACE (exfat-fuse, sshfs), and no hard links either
// (exfat-fuse, rclone).
int g_asked = 0; // how often a volume was asked for what it lacks

int noReplaceFlag(int, const char *, int, const char *, unsigned)
{
    ++g_asked;
    errno = EINVAL;
    return -1;
}
int noLinks(int, const char *, int, const char *, int)
{
    ++g_asked;
    errno = EPERM;
    return -1;
}
} // namespace

void TestNaming::neverReplacesWhateverTheVolumeLacks_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("links");
    QTest::addColumn<bool>("keepRefusals"); // as a set's names do
    QTest::newRow("the flag") << true << true << false;
    QTest::newRow("a second name, no flag") << false << true << false;
    QTest::newRow("a reservation, neither flag nor link") << false << false << false;
    QTest::newRow("a second name, the flag's refusal kept") << false << true << true;
    QTest::newRow("a reservation, both refusals kept") << false << false << true;
}

void TestNaming::neverReplacesWhateverTheVolumeLacks()
{
    QFETCH(bool, flag);
    QFETCH(bool, links);
    QFETCH(bool, keepRefusals);
    NamingCalls calls;
    if (!flag)
        calls.renameat2 = noReplaceFlag;
    if (!links)
        calls.linkat = noLinks;
    if (keepRefusals)
        calls.refusals = std::make_shared<NamingRefusals>();
    g_asked = 0;
    const FileDescriptor directory(openDirectory(m_tree.root()));
    const FileDescriptor into(openDirectory(m_tree.path("sub")));
    const int at = directory.get();

    QCOMPARE(moveWithoutReplacing(at, "a.txt", at, "b.txt", calls), EEXIST);
    QCOMPARE(moveWithoutReplacing(at, "a.txt", at, "sub", calls), EEXIST);
    QCOMPARE(moveWithoutReplacing(at, "sub", at, "b.txt", calls), EEXIST);
    QCOMPARE(testfiles::read(m_tree.path("a.txt")), QByteArray("a"));
    QCOMPARE(testfiles::read(m_tree.path("b.txt")), QByteArray("b"));

    // A free name is taken, in this folder or another, by a file or a folder, and nothing is
    // left where it was.
    QCOMPARE(moveWithoutReplacing(at, "a.txt", at, "c.txt", calls), 0);
    QCOMPARE(moveWithoutReplacing(at, "b.txt", into.get(), "b.txt", calls), 0);
    m_tree.directory("day");
    testfiles::write(m_tree.path("day/photo.jpg"), "photo");
    QCOMPARE(moveWithoutReplacing(at, "day", into.get(), "day 1", calls), 0);
    QCOMPARE(testfiles::namesIn(m_tree.root()), QByteArrayList({"c.txt", "sub"}));
    QCOMPARE(testfiles::namesIn(m_tree.path("sub")), QByteArrayList({"b.txt", "day 1"}));
    QCOMPARE(testfiles::read(m_tree.path("c.txt")), QByteArray("a"));
    QCOMPARE(testfiles::read(m_tree.path("sub/day 1/photo.jpg")), QByteArray("photo"));

    // A link is named as a link, never over a name that is taken.
    QCOMPARE(::symlink("c.txt", m_tree.path("latest")), 0);
    QCOMPARE(moveWithoutReplacing(at, "latest", at, "c.txt", calls), EEXIST);
    QCOMPARE(moveWithoutReplacing(at, "latest", at, "newest", calls), 0);
    char target[16] = {};
    QCOMPARE(::readlink(m_tree.path("newest"), target, sizeof target - 1), ssize_t(5));
    QCOMPARE(QByteArray(target), QByteArray("c.txt"));
    QCOMPARE(testfiles::namesIn(m_tree.root()), QByteArrayList({"c.txt", "newest", "sub"}));
    // Each lack, once found, is not asked of the volume again.
    if (keepRefusals)
        QCOMPARE(g_asked, int(!flag) + int(!links));
}

namespace {

// The process ends where a copy that reserved its name would rename onto it, as kill -9 ends it.
int killedAtTheRename(int, const char *, int, const char *)
{
    ::raise(SIGKILL);
    return -1;
}

std::vector<QByteArray> namesOf(const QByteArray &directory)
{
    const QByteArrayList names = testfiles::namesIn(directory);
    return {names.begin(), names.end()};
}

} // namespace

void TestNaming::aKillBetweenReservingAndNamingLeavesNoEmptyFile_data()
{
    QTest::addColumn<bool>("inFlight");
    QTest::newRow("one file, its hidden file beside") << false;
    QTest::newRow("a set in flight, its hidden files in a folder of its own") << true;
}

void TestNaming::aKillBetweenReservingAndNamingLeavesNoEmptyFile()
{
    QFETCH(bool, inFlight);
    // exfat-fuse keeps a name neither by a flag nor by a second name: it is reserved by an empty
    // file, and the copy renamed onto it.
    const testfiles::ExfatStick stick(m_tree.path("stick.img"), m_tree.path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    const QByteArray root = m_tree.path("stick");
    testfiles::write(m_tree.path("photo.jpg"), QByteArray(100'000, 'p'));
    testfiles::write(m_tree.path("other.jpg"), QByteArray(100'000, 'o'));
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer starts no thread in the child of a process whose threads run.
    if (inFlight)
        QSKIP("a set in flight needs threads in the forked copy");
#endif
    const pid_t child = ::fork();
    if (child == 0) {
        const FileDescriptor target(openDirectory(root));
        if (inFlight) {
            CopySetOptions options;
            options.each.calls.renameat = killedAtTheRename;
            options.filesInFlight = 2;
            std::ignore = copyFileSet(AT_FDCWD,
                {{m_tree.path("photo.jpg"), "photo.jpg"}, {m_tree.path("other.jpg"), "other.jpg"}},
                target.get(), root, options);
        } else {
            CopyOptions options;
            options.calls.renameat = killedAtTheRename;
            std::ignore = copyFile(
                CopySource(m_tree.path("photo.jpg")), {target.get(), root, "photo.jpg"}, options);
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the copy was not killed");
    // Killed: the reservation stands under the real name, empty, beside the hidden copy.
    QVERIFY(testfiles::namesIn(root).contains("photo.jpg"));
    QCOMPARE(testfiles::statOf(root + "/photo.jpg").st_size, 0);

    // The folder's next listing clears both away: no name stands for an empty file.
    const FileDescriptor directory(openDirectory(root));
    QVERIFY(removeLeftTemporaries(directory.get(), root, namesOf(root)) > 0);
    QCOMPARE(testfiles::namesIn(root), QByteArrayList());

    // An empty file a user had under the name is never taken for a reservation.
    testfiles::write(root + "/mine.txt");
    QCOMPARE(removeLeftTemporaries(directory.get(), root, namesOf(root)), 0);
    QCOMPARE(testfiles::namesIn(root), QByteArrayList({"mine.txt"}));
}

QTEST_GUILESS_MAIN(TestNaming)
#include "tst_naming.moc"
