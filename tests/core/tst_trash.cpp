// The trash, laid out as the desktop lays it out and as a peer reads it: trash-cli lists
// and restores what ruv trashed, on the home volume and on volumes of their own.
#include "fixture.h"
#include "fusevolumes.h"
#include "mountedvolumes.h"

#include "fileops/filedeletion.h"
#include "fileops/trash.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace ruv;

namespace {

// A trash-cli command that sees only the FUSE volumes of this test's own: those under its tree
// and the sshfs mount around it.
void startTrashCli(QProcess &process, const QString &command, const QByteArray &tree)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("RUV_TEST_VOLUMES",
        QFile::decodeName(tree) + u':' + environment.value("RUV_SSHFS", "/nowhere"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RUV_TESTS_SOURCE "/trash_cli.sh"), {command});
}

// What a peer implementation of the trash says: trash-cli's list, one "date time path" a line.
QStringList trashList(const QByteArray &tree)
{
    QProcess list;
    startTrashCli(list, "trash-list", tree);
    list.waitForFinished(20000);
    return QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

bool listsPath(const QStringList &lines, const QByteArray &path)
{
    return std::any_of(lines.begin(), lines.end(),
        [&](const QString &line) { return line.endsWith(u' ' + QString::fromUtf8(path)); });
}

QByteArray record(const QByteArray &trash, const QByteArray &name)
{
    return testfiles::read(trash + "/info/" + name + ".trashinfo");
}

} // namespace

class TestTrash : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }
    void homeTrashRecordsWhereEachFileWas();
    void trashCliRestoresIt();
    void aNameTheTrashHoldsManyTimesOver();
    void eachVolumeHasItsOwn_data();
    void eachVolumeHasItsOwn();
    void noTrashMeansNothingDeleted();
    void aTrashThatCannotBeOpenedNowSaysWhy();

private:
    QByteArray trashed(const QByteArray &path, bool permanently = false);
    fixture::Tree m_tree;
    QByteArray m_homeTrash;
};

void TestTrash::init()
{
    m_tree.make();
    m_homeTrash = qgetenv("XDG_DATA_HOME") + "/Trash";
}

// Deletes `path` as a pick in the list does; returns the failure's message, if any.
QByteArray TestTrash::trashed(const QByteArray &path, bool permanently)
{
    DeletionOptions options;
    options.permanently = permanently;
    const DeletionResult result = deleteFiles(path, PathOrigin::Selected, options);
    return result.failure ? result.failure->message().toUtf8() : QByteArray();
}

void TestTrash::homeTrashRecordsWhereEachFileWas()
{
    const QByteArray one = m_tree.directory("one"), two = m_tree.directory("two");
    for (const QByteArray &name : {QByteArray("写真 1.jpg"), QByteArray("caf\xe9.txt")})
        testfiles::write(one + "/" + name, name);
    testfiles::write(two + "/写真 1.jpg", "the second");
    // The record keeps whole seconds of the local time; a virtual machine's clock may also be
    // stepped by a second or two while the test runs.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3);
    for (const QByteArray &path : {one + "/写真 1.jpg", one + "/caf\xe9.txt", two + "/写真 1.jpg"})
        QCOMPARE(trashed(path), QByteArray());
    QCOMPARE(testfiles::namesIn(one), QByteArrayList());
    QCOMPARE(testfiles::namesIn(two), QByteArrayList());

    // Names that clash get one of their own; the record says where each was, by its bytes.
    QCOMPARE(testfiles::namesIn(m_homeTrash + "/files"),
        QByteArrayList({"caf\xe9.txt", "写真 1.jpg", "写真 1.jpg.2"}));
    QCOMPARE(testfiles::read(m_homeTrash + "/files/写真 1.jpg.2"), QByteArray("the second"));
    const QByteArray info = record(m_homeTrash, "caf\xe9.txt");
    QVERIFY2(info.startsWith("[Trash Info]\nPath=" + one.toPercentEncoding("/") + "/caf%E9.txt\n"),
        info.constData());
    const QRegularExpression date(QStringLiteral("DeletionDate=(\\S+)\n"));
    const QDateTime deleted
        = QDateTime::fromString(date.match(QString::fromUtf8(info)).captured(1), Qt::ISODate);
    QVERIFY2(
        deleted >= before && deleted <= QDateTime::currentDateTime().addSecs(3), info.constData());

    if (QStandardPaths::findExecutable("trash-list").isEmpty())
        QSKIP("needs trash-cli");
    const QStringList lines = trashList(m_tree.root());
    QVERIFY2(listsPath(lines, one + "/写真 1.jpg") && listsPath(lines, two + "/写真 1.jpg"),
        qPrintable(lines.join(u'\n')));
}

void TestTrash::aNameTheTrashHoldsManyTimesOver()
{
    // Camera folders all hold IMG_0001.JPG: the trash may hold it under every numbered name, as
    // records or as files whose records are gone. A new one still finds a name of its own.
    const QByteArray one = m_tree.directory("one");
    testfiles::write(one + "/first");
    QCOMPARE(trashed(one + "/first"), QByteArray()); // the trash is made
    for (int n = 1; n < 10000; ++n) {
        const QByteArray name = n == 1 ? "IMG_0001.JPG" : "IMG_0001.JPG." + QByteArray::number(n);
        testfiles::write(
            n % 2 ? m_homeTrash + "/info/" + name + ".trashinfo" : m_homeTrash + "/files/" + name,
            "held");
    }
    testfiles::write(one + "/IMG_0001.JPG", "the new one");
    QCOMPARE(trashed(one + "/IMG_0001.JPG"), QByteArray());
    QVERIFY(!testfiles::exists(one + "/IMG_0001.JPG"));
    QByteArrayList taken;
    for (const QByteArray &name : testfiles::namesIn(m_homeTrash + "/files")) {
        if (testfiles::read(m_homeTrash + "/files/" + name) == "the new one")
            taken << name;
    }
    QCOMPARE(taken.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^IMG_0001\\.JPG\\.[0-9a-f]+$"))
                 .match(QString::fromUtf8(taken[0]))
                 .hasMatch(),
        taken[0].constData());
    QVERIFY2(record(m_homeTrash, taken[0]).contains("Path=" + one + "/IMG_0001.JPG\n"),
        record(m_homeTrash, taken[0]).constData());
}

void TestTrash::trashCliRestoresIt()
{
    if (QStandardPaths::findExecutable("trash-restore").isEmpty())
        QSKIP("needs trash-cli");
    const QByteArray dir = m_tree.directory("d");
    testfiles::write(dir + "/photo.jpg", "the photo");
    QCOMPARE(trashed(dir + "/photo.jpg"), QByteArray());
    QVERIFY(!testfiles::exists(dir + "/photo.jpg"));

    QProcess restore;
    restore.setWorkingDirectory(QFile::decodeName(dir));
    startTrashCli(restore, "trash-restore", m_tree.root());
    restore.write("0\n");
    restore.closeWriteChannel();
    QVERIFY(restore.waitForFinished(20000));
    QCOMPARE(testfiles::read(dir + "/photo.jpg"), QByteArray("the photo"));
    QCOMPARE(testfiles::namesIn(m_homeTrash + "/files"), QByteArrayList());
}

void TestTrash::eachVolumeHasItsOwn_data()
{
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QString>("shared"); // what the volume's top holds as .Trash
    QTest::addColumn<QByteArray>("trash"); // where the file goes, from the volume's top
    const QByteArray uid = QByteArray::number(::geteuid());
    QTest::newRow("tmpfs") << "tmpfs" << QString() << ".Trash-" + uid;
    QTest::newRow("tmpfs, shared trash with the sticky bit") << "tmpfs"
                                                             << "sticky"
                                                             << ".Trash/" + uid;
    QTest::newRow("tmpfs, shared trash without it") << "tmpfs"
                                                    << "plain"
                                                    << ".Trash-" + uid;
    QTest::newRow("tmpfs, shared trash a link") << "tmpfs"
                                                << "link"
                                                << ".Trash-" + uid;
    QTest::newRow("exFAT stick") << "exfat" << QString() << ".Trash-" + uid;
    QTest::newRow("sshfs") << "sshfs" << QString() << ".Trash-" + uid;
    // Each share its own volume, at …/HOST/SHARE of the mount.
    QTest::newRow("smbnetfs") << "smbnetfs" << QString() << ".Trash-" + uid;
}

void TestTrash::eachVolumeHasItsOwn()
{
    QFETCH(QString, volume);
    QFETCH(QString, shared);
    QFETCH(QByteArray, trash);
    QByteArray top = m_tree.path("volume");
    std::unique_ptr<testfiles::Tmpfs> tmpfs;
    std::unique_ptr<testfiles::ExfatStick> stick;
    std::unique_ptr<SmbnetfsVolume> share;
    if (volume == "smbnetfs") {
        share = std::make_unique<SmbnetfsVolume>();
        if (!share->isMounted())
            QSKIP("needs root, smbd and smbnetfs");
        top = share->sharePath();
    } else if (volume == "sshfs") {
        // Mounted by with_sshfs.sh around this test, in a pass of its own.
        if (qEnvironmentVariableIsSet("RUV_SSHFS_UNAVAILABLE"))
            QSKIP(qgetenv("RUV_SSHFS_UNAVAILABLE").constData());
        if (!qEnvironmentVariableIsSet("RUV_SSHFS"))
            QSKIP("runs under with_sshfs.sh");
        top = qgetenv("RUV_SSHFS");
    } else if (volume == "tmpfs") {
        tmpfs = std::make_unique<testfiles::Tmpfs>(top);
        if (!tmpfs->isMounted())
            QSKIP("needs root to mount a tmpfs");
    } else {
        stick = std::make_unique<testfiles::ExfatStick>(m_tree.path("stick.img"), top);
        if (stick->skipReason())
            QSKIP(stick->skipReason());
    }
    if (shared == "sticky" || shared == "plain") {
        testfiles::makeDirectory(top + "/.Trash");
        QCOMPARE(::chmod(top + "/.Trash", shared == "sticky" ? 01777 : 0777), 0);
    } else if (shared == "link") {
        testfiles::makeDirectory(top + "/elsewhere");
        QCOMPARE(::chmod(top + "/elsewhere", 01777), 0);
        QCOMPARE(::symlink("elsewhere", top + "/.Trash"), 0);
    }
    testfiles::makeDirectory(top + "/photos");
    testfiles::write(top + "/photos/IMG_0002.JPG", "from the trip");

    QCOMPARE(trashed(top + "/photos/IMG_0002.JPG"), QByteArray());
    QVERIFY(!testfiles::exists(top + "/photos/IMG_0002.JPG"));
    QCOMPARE(testfiles::read(top + "/" + trash + "/files/IMG_0002.JPG"), "from the trip");
    // Relative to the volume's top, so that the stick restores wherever it is mounted next.
    QVERIFY(record(top + "/" + trash, "IMG_0002.JPG")
                .startsWith("[Trash Info]\nPath=photos/IMG_0002.JPG\n"));
    QCOMPARE(testfiles::namesIn(m_homeTrash + "/files"), QByteArrayList());

    if (volume == "smbnetfs")
        return; // trash-cli looks for a volume's trash at its mount point alone
    if (QStandardPaths::findExecutable("trash-list").isEmpty())
        QSKIP("needs trash-cli");
    const QStringList lines = trashList(m_tree.root());
    QVERIFY2(listsPath(lines, top + "/photos/IMG_0002.JPG"), qPrintable(lines.join(u'\n')));
}

void TestTrash::noTrashMeansNothingDeleted()
{
    // Where the trash should be stands a file: no trash can be made, and a plain delete must
    // not fall back to deleting for good on its own.
    testfiles::write(m_homeTrash, "not a directory");
    const QByteArray dir = m_tree.directory("d");
    testfiles::write(dir + "/a.txt", "kept");
    const QByteArray message = trashed(dir + "/a.txt");
    QVERIFY2(
        message.contains("ゴミ箱を作れない") && message.contains("Shift"), message.constData());
    QCOMPARE(testfiles::read(dir + "/a.txt"), QByteArray("kept"));

    QCOMPARE(trashed(dir + "/a.txt", true), QByteArray());
    QVERIFY(!testfiles::exists(dir + "/a.txt"));
}

void TestTrash::aTrashThatCannotBeOpenedNowSaysWhy()
{
    // Too many files open: the trash is there, only not now. The message says so and names the
    // cause, rather than calling the volume one that cannot have a trash.
    const QByteArray dir = m_tree.directory("d");
    const FileDescriptor directory(openDirectory(dir));
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = 0; // no more, for as long as the trash is looked for
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto found = Trash::forDirectory(directory.get(), dir);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(std::holds_alternative<Failure>(found));
    const QString message = std::get<Failure>(found).message();
    QVERIFY2(message.contains("ゴミ箱を開けなかった") && message.contains(systemReason(EMFILE))
            && !message.contains("作れない"),
        qPrintable(message));
}

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
