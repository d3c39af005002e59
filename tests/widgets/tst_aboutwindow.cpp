/*
 * Checks the About window through the main window that owns it: its layout and texts, when it is
 * hidden, kept or destroyed, and that it does not outlast the main window on screen. Each test
 * opens a main window on a fresh file tree, triggers the HELPTEXT action and then looks at what
 * aboutWindow() returns. The two tests with data run once per row, with the tree made before and
 * removed after each run. Child widgets are found by object name, so those names are part of what
 * is tested.
 */
#include "fixture.h"

#include "shell/aboutwindow.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace ruv;

class TestAboutWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    // Runs after the test function has returned, so the window, a local there, is gone before its
    // tree is removed.
    void cleanup() { m_tree.remove(); }
    void laidOutAsDesigned();
    void lifecycle_data();
    void lifecycle();
    void closingMainWindowClosesAbout_data();
    void closingMainWindowClosesAbout();

private:
    std::unique_ptr<MainWindow> makeWindow();
    fixture::Tree m_tree;
    QList<Failure> m_failures;
};

void TestAboutWindow::init()
{
    m_tree.make();
}

// The caller owns the window. The tree's root serves both as the folder to open and as the only
// volume.
std::unique_ptr<MainWindow> TestAboutWindow::makeWindow()
{
    return fixture::openShownWindow(m_tree.root(), m_failures, {fixture::volumeAt(m_tree.root())});
}

void TestAboutWindow::laidOutAsDesigned()
{
    auto window = makeWindow();
    window->findChild<QAction *>("HELPTEXT")->trigger();
    AboutWindow *about = window->aboutWindow();
    QVERIFY(about);
    QCOMPARE(about->objectName(), QString("ABOUTC"));
    QCOMPARE(about->windowTitle(), QString("ruvについて"));
    QCOMPARE(about->size(), QSize(452, 395));
    QCOMPARE(about->palette().color(QPalette::Window), QColor(192, 255, 255));

    struct Expected
    {
        const char *name;
        QRect place;
        QString text;
    };
    // Label4 has its place but no text, so it is checked like the others.
    const Expected labels[] = {
        {"Label1", {136, 48, 169, 33}, "ruv"},
        {"Label2", {320, 56, 73, 25}, "Ver1.0"},
        {"Label3", {64, 112, 337, 33},
            QString::fromUtf8(
                "\u3000左右にあるリストボックス間でファイルのコピーを行う為のソフトです。")},
        {"Label4", {64, 256, 353, 41}, QString()},
    };
    for (const Expected &expected : labels) {
        auto *label = about->findChild<QLabel *>(expected.name);
        QVERIFY2(label, expected.name);
        QCOMPARE(label->geometry(), expected.place);
        QCOMPARE(label->text(), expected.text);
        QVERIFY(label->wordWrap());
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(about->findChild<QLabel *>("Label1")->font().pointSizeF(), 21.75);
    QCOMPARE(about->findChild<QLabel *>("Label2")->font().pointSizeF(), 12.0);
    // families() gives the font that was asked for, QFontInfo the one found for it. The check
    // below therefore needs IPAPGothic to be installed.
    QCOMPARE(about->findChild<QLabel *>("Label1")->font().families().first(),
        QString("ＭＳ Ｐゴシック"));
    // Without that font on Linux, the first fallback draws.
    QCOMPARE(
        QFontInfo(about->findChild<QLabel *>("Label1")->font()).family(), QString("IPAPGothic"));

    auto *close = about->findChild<QPushButton *>("Command1");
    QCOMPARE(close->text(), QString("閉じる"));
    QCOMPARE(close->geometry(), QRect(176, 312, 137, 33));
}

void TestAboutWindow::lifecycle_data()
{
    // Steps: "help" (the HELP menu), "button" (閉じる), "box" (the close box).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("visible");
    // Whether the window at the end is the one the first "help" made. This and "visible" are not
    // compared when no window is left.
    QTest::addColumn<bool>("sameAsFirst");
    QTest::newRow("help shows it") << QStringList {"help"} << true << true << true;
    QTest::newRow("help twice leaves one") << QStringList {"help", "help"} << true << true << true;
    QTest::newRow("button hides it") << QStringList {"help", "button"} << true << false << true;
    QTest::newRow("help after button shows the same one")
        << QStringList {"help", "button", "help"} << true << true << true;
    QTest::newRow("close box destroys it")
        << QStringList {"help", "box"} << false << false << false;
    QTest::newRow("help after close box makes a new one")
        << QStringList {"help", "box", "help"} << true << true << false;
}

void TestAboutWindow::lifecycle()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, exists);
    QFETCH(bool, visible);
    QFETCH(bool, sameAsFirst);
    auto window = makeWindow();
    QVERIFY(!window->aboutWindow());
    // A QPointer turns null when its window is destroyed, so a new window at the same address
    // cannot pass for the first.
    QPointer<AboutWindow> first;
    for (const QString &step : steps) {
        if (step == "help") {
            window->findChild<QAction *>("HELPTEXT")->trigger();
            // Compares addresses, not texts: in {"help", "help"} the second step must not replace
            // the first window, or sameAsFirst would prove nothing.
            if (&step == &steps.first())
                first = window->aboutWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window->aboutWindow()));
        } else if (step == "button") {
            QTest::mouseClick(
                window->aboutWindow()->findChild<QPushButton *>("Command1"), Qt::LeftButton);
            QVERIFY(window->isVisible());
            // Activation comes from the window system some time after the click, so this waits for
            // it.
            QTRY_COMPARE(QApplication::activeWindow(), window.get());
        } else {
            window->aboutWindow()->close();
            QTest::qWait(0); // deleteLater runs
            // Carries out any deletion still queued, so that the next step, or the check after the
            // loop, sees the window gone.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(window->isVisible()); // the main window is never blocked or hidden
    }
    AboutWindow *about = window->aboutWindow();
    QCOMPARE(about != nullptr, exists);
    if (about) {
        QCOMPARE(about->isVisible(), visible);
        QCOMPARE(about == first.data(), sameAsFirst);
        // Counts the main window's children too, since a second About window left behind would not
        // show through aboutWindow().
        QCOMPARE(window->findChildren<AboutWindow *>().size(), 1);
    }
}

void TestAboutWindow::closingMainWindowClosesAbout_data()
{
    QTest::addColumn<QString>("aboutState");
    QTest::newRow("visible") << "visible";
    QTest::newRow("hidden") << "hidden";
    QTest::newRow("destroyed") << "destroyed";
}

void TestAboutWindow::closingMainWindowClosesAbout()
{
    QFETCH(QString, aboutState);
    auto window = makeWindow();
    window->findChild<QAction *>("HELPTEXT")->trigger();
    // The "visible" row takes neither branch and leaves the About window open.
    if (aboutState == "hidden")
        QTest::mouseClick(
            window->aboutWindow()->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    else if (aboutState == "destroyed")
        window->aboutWindow()->close();
    // Compared right after close(), without waiting: the signal must come exactly once and during
    // the call.
    QSignalSpy closed(window.get(), &MainWindow::closed);
    window->close();
    QCOMPARE(closed.count(), 1);
    // Hidden or destroyed will both do, and either may take a turn of the event loop.
    QTRY_VERIFY(!window->aboutWindow() || !window->aboutWindow()->isVisible());
    const auto topLevels = QApplication::topLevelWidgets();
    // Covers every top-level widget, the main window included, so a window that aboutWindow() no
    // longer returns is caught as well.
    QVERIFY(std::none_of(
        topLevels.begin(), topLevels.end(), [](QWidget *w) { return w->isVisible(); }));
}

QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
