// The pane without widgets: what it tells its views, in which order, for listings that land at
// once, late, never, or after something newer was asked for.
#include "fusevolumes.h"
#include "testfiles.h"

#include "panes/directorywatcher.h"
#include "panes/panestate.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ruv;
using namespace std::chrono_literals;

class TestPaneState : public QObject
{
    Q_OBJECT
private slots:
    void eventOrder_data();
    void eventOrder();
    void aFailureToldInAModalLoopFindsThePaneWhole();
    void aChangeBeforeTheWatchIsTold_data();
    void aChangeBeforeTheWatchIsTold();

private:
    QStringList m_events;
};

void TestPaneState::eventOrder_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("events"); // what the pane emitted, in order
    QTest::addColumn<QByteArray>("shown"); // the directory it shows at the end, from the volume
    QTest::addColumn<QByteArrayList>("files"); // the file list at the end

    QTest::newRow("lands at once") << "open fast" << QStringList {"listed"} << QByteArray("fast")
                                   << QByteArrayList {"a.txt", "b.txt"};
    QTest::newRow("lands late") << "open hang, release" << QStringList {"reading", "listed"}
                                << QByteArray("hang") << QByteArrayList {"late.txt"};
    QTest::newRow("superseded by another directory")
        << "open hang, open fast, release" << QStringList {"reading", "listed"}
        << QByteArray("fast") << QByteArrayList {"a.txt", "b.txt"};
    QTest::newRow("superseded by a pattern")
        << "open hang, pattern, release" << QStringList {"reading", "listed"} << QByteArray("hang")
        << QByteArrayList();
    // The failure is told once the pane has gone up: a message box's own event loop then finds
    // the pane whole.
    QTest::newRow("fails: reported, then the directory above")
        << "open missing" << QStringList {"failed", "listed"} << QByteArray("") << QByteArrayList();
}

void TestPaneState::eventOrder()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArrayList, files);
    SlowVolume volume;
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::makeDirectory(volume.backing() + "/fast");
    testfiles::makeDirectory(volume.backing() + "/hang");
    testfiles::write(volume.backing() + "/fast/a.txt");
    testfiles::write(volume.backing() + "/fast/b.txt");
    testfiles::write(volume.backing() + "/hang/late.txt");

    PaneState pane({Volume {"/", "ext4", {}, {}}}, volume.path());
    // Long enough that only a held operation shows the reading sign, however busy the machine.
    pane.setReadingSignDelay(30s);
    pane.setPattern(QStringLiteral("*.*"));
    QTRY_VERIFY(!pane.isReading());
    QStringList seen;
    connect(&pane, &PaneState::listed, this, [&] { seen << "listed"; });
    connect(&pane, &PaneState::readingStarted, this, [&] { seen << "reading"; });
    connect(&pane, &PaneState::failed, this, [&] { seen << "failed"; });

    const QByteArray hang = volume.path() + "/hang";
    for (const QString &step : scenario.split(QStringLiteral(", "))) {
        if (step == "open fast") {
            pane.openDirectory(volume.path() + "/fast");
            QTRY_VERIFY(!pane.isReading());
        } else if (step == "open hang") {
            pane.setReadingSignDelay(100ms);
            pane.openDirectory(hang);
            QTRY_VERIFY(pane.files()->isReading());
            pane.setReadingSignDelay(30s);
            QVERIFY(pane.isReading());
            QCOMPARE(pane.files()->rowCount(), 1);
            QCOMPARE(pane.files()->index(0).data().toString(), FileListModel::readingText());
            QVERIFY(pane.files()->nameAt(0).empty()); // the sign is no file
        } else if (step == "pattern") {
            pane.setReadingSignDelay(100ms); // the directory is still held
            pane.setPattern(QStringLiteral("*.none"));
            QTest::qWait(300); // the sign stays as it is, and is not told again
            pane.setReadingSignDelay(30s);
        } else if (step == "open missing") {
            pane.openDirectory(volume.path() + "/missing");
            QTRY_VERIFY(!pane.isReading());
        } else if (step == "release") {
            volume.release();
            QTest::qWait(500); // a result that arrives now must not be shown if superseded
            QTRY_VERIFY(!pane.isReading());
        }
    }
    QCOMPARE(seen, events);
    QCOMPARE(
        pane.requestedDirectory(), shown.isEmpty() ? volume.path() : volume.path() + "/" + shown);
    QCOMPARE(pane.files()->directory(), pane.requestedDirectory());
    QByteArrayList listed;
    for (int row = 0; row < pane.files()->rowCount(); ++row)
        listed << QByteArray(
            pane.files()->nameAt(row).data(), qsizetype(pane.files()->nameAt(row).size()));
    QCOMPARE(listed, files);
}

void TestPaneState::aFailureToldInAModalLoopFindsThePaneWhole()
{
    // The window tells a failure in a message box, whose own event loop runs while it is open:
    // a mount change that refreshes the pane then must list the directory the pane went up to,
    // not fail again on the one it left.
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    testfiles::write(base + "/a.txt");
    PaneState pane({Volume {"/", "ext4", {}, {}}}, base);
    pane.setPattern(QStringLiteral("*.*"));
    int failures = 0;
    connect(&pane, &PaneState::failed, this, [&] {
        if (++failures > 1)
            return;
        pane.refresh(); // as a mount change would, while the box is open
        QEventLoop box;
        QTimer::singleShot(100, &box, &QEventLoop::quit);
        box.exec();
    });
    pane.openDirectory(base + "/missing");
    QTRY_VERIFY(!pane.isReading());
    QCOMPARE(failures, 1);
    QCOMPARE(pane.requestedDirectory(), base);
    QCOMPARE(pane.files()->rowCount(), 1);
}

void TestPaneState::aChangeBeforeTheWatchIsTold_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("told");
    QTest::newRow("unchanged since it was listed") << "unchanged" << false;
    QTest::newRow("changed in a later clock tick") << "changed" << true;
    // Listed in the tick of a change: a change in that same tick would leave its time as it
    // was, so the listing's stamp proves nothing and the folder is read once more.
    QTest::newRow("listed in the tick of a change") << "just changed" << true;
}

void TestPaneState::aChangeBeforeTheWatchIsTold()
{
    // The watch on a folder is set once its listing has landed: what changed in between has no
    // event of its own, but the folder's time tells of it.
    QFETCH(QString, folder);
    QFETCH(bool, told);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path());
    testfiles::write(path + "/a.txt");
    if (folder != "just changed") {
        const timespec earlier[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), earlier, 0), 0);
    }
    DirectoryCache cache;
    int error = 0;
    const auto listing = cache.listing(path, error);
    QVERIFY(listing);
    QCOMPARE(listing->stampIsTrusted(), folder != "just changed");
    if (folder == "changed") {
        testfiles::write(path + "/b.txt");
        const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), later, 0), 0); // a later tick
    }
    DirectoryWatcher watcher;
    QSignalSpy changed(&watcher, &DirectoryWatcher::changed);
    QSignalSpy watching(&watcher, &DirectoryWatcher::watching);
    watcher.watch(path, listing->stamp(), listing->stampIsTrusted());
    QTRY_COMPARE(watching.count(), 1);
    QCOMPARE(watching.at(0).at(0).toByteArray(), path);
    // Whatever the watch found was set to be told within kGatherMs of it, on this thread's
    // timers: a longer wait on them sees it.
    QTest::qWait(2 * DirectoryWatcher::kGatherMs);
    QCOMPARE(changed.count(), told ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestPaneState)
#include "tst_panestate.moc"
