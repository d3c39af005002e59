/*
 * Drives a real MainWindow with key presses, clicks and direct calls, then checks what its panes,
 * menus and previews show and what lies on disk. Before each test init() builds a new file tree
 * and a list of three volumes; the test writes the files it needs and opens a window on them. The
 * panes list folders asynchronously, so after an action that starts a listing a test calls
 * settle(), or polls with a QTRY macro, before it reads a model or path box. Failures the window
 * reports gather in m_failures, which tests of quiet behaviour expect to find empty.
 */
#include "fixture.h"

#include "panes/filefacts.h"
#include "panes/folderlistview.h"
#include "panes/itemroles.h"
#include "panes/markednames.h"
#include "panes/pathbox.h"
#include "shell/focusmarks.h"
#include "shell/mainwindow.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace ruv;

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each data row. A slot whose name ends in _data fills the table for the slot of the same name
// without that ending.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // One TestMainWindow object serves the whole run, so what a test leaves in the members has to
    // be reset here.
    void init();
    void cleanup();

    void controlsStandWhereTheyBelong();
    void growsAndShrinksWithTheRoomItHas_data();
    void growsAndShrinksWithTheRoomItHas();
    void tabWalksEveryControlBothWays();
    void startsOnTheCurrentDirectory();
    void startsEachPaneInItsOwnFolder();
    void startsEmptyInADirectoryWithoutFiles();
    void viewButtonFollowsPictureEndings_data();
    void viewButtonFollowsPictureEndings();
    void keyboardMovesTheCurrentFile();
    void patternBoxRefreshesOnEveryKeystroke();
    void presetListsPicturesTogether();
    void noMatchKeepsPathBoxAndViewButton();
    void openingASubdirectoryListsItsFiles();
    void vanishedDirectoryFallsBackToParent();
    void driveChangeRemembersDirectoriesAndIgnoresUnreadableDrives();
    void drivesFollowTheSystem();
    void rowsAndDrivesTellSizesAndTimes();
    void factsByKeyboardAndScreenReader();
    void invalidUtf8NameKeepsItsBytes();
    void endsByButtonMenuAndCloseBox_data();
    void endsByButtonMenuAndCloseBox();
    void keysActOnTheFocusedPane();
    void theFocusIsSeen();
    void wideListsShowSizeAndTimeApart();
    void sizeColumnHoldsEverySize_data();
    void sizeColumnHoldsEverySize();
    void hiddenFoldersShowOnCtrlH();
    void backspaceGoesUpAndEnterViews();
    void noChangeMeansNoRefresh();
    void enterPutsNoLineBreakIntoAPath();
    void focusAloneChangesNoPathBox();

private:
    // A window on the fixture's volumes, once both panes have listed `start`.
    std::unique_ptr<MainWindow> makeWindow(const QByteArray &start);
    // Lets the panes list what they were asked to.
    void settle(const MainWindow &window);
    // Bytes and not a QString, because a file name need not be valid UTF-8:
    // invalidUtf8NameKeepsItsBytes() passes a lone 0xE9 byte through here. Tests append names to
    // path("vol/"), so a trailing slash has to stay.
    QByteArray path(const char *relative) const { return m_tree.path(relative); }

    // The root of the files a test touches, made in init() and removed in cleanup().
    fixture::Tree m_tree;
    // The position in this vector is the index in a pane's drive list: 0 is vol, 1 is other, 2 is
    // no-medium. Tests use these numbers directly.
    std::vector<Volume> m_volumes;
    // Failures are added while a window lives, long after makeWindow() has returned, so the list
    // has to outlive the window. It does: the windows are locals of the tests.
    QList<Failure> m_failures;
};

void TestMainWindow::init()
{
    // The folders below are made inside the tree, so the tree has to come first.
    m_tree.make();
    m_failures.clear();
    // Two volumes inside the fixture, and one that cannot be read.
    testfiles::makeDirectory(path("vol"));
    testfiles::makeDirectory(path("other"));
    // The folder no-medium is not created, so reading that drive fails. Changing the order here
    // changes the drive numbers that the tests compare with.
    m_volumes = {fixture::volumeAt(path("vol")), fixture::volumeAt(path("other")),
        Volume {path("no-medium"), "vfat", {}, {}}};
}

void TestMainWindow::cleanup()
{
    // By now the test's window is gone, as it was a local of the test function, so no pane still
    // shows a folder of the tree.
    m_tree.remove();
}

std::unique_ptr<MainWindow> TestMainWindow::makeWindow(const QByteArray &start)
{
    // Both panes start in the same folder. A test that needs them apart opens another folder in
    // one pane, or builds its own window as startsEachPaneInItsOwnFolder() does.
    auto window = fixture::openWindow(start, m_failures, m_volumes);
    settle(*window);
    return window;
}

void TestMainWindow::settle(const MainWindow &window)
{
    // The macro runs the event loop while it polls, which lets the listings land. On a timeout it
    // marks the test as failed and returns from settle() alone, so the caller's next lines still
    // run.
    QTRY_VERIFY(fixture::panesListed(window));
}

// What stands where it should not in the window's client area, or nothing: a control reaching
// out of it, two visible ones covering each other (the stacked buttons share their one-pixel
// edge, as designed: each is 375 twips high at 360-twip steps), a caption wider than its button.
QString misplaced(const MainWindow &window)
{
    // The controls are direct children of this widget, so their geometry() is in its coordinates
    // and can be compared with a rectangle that starts at (0, 0).
    const auto *area = window.findChild<QWidget *>("client");
    const QRect client(QPoint(0, 0), area->size());
    auto placed = area->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // The ring that shows where the keys go stands around a control, by design.
    placed.removeIf([](const QWidget *w) { return w->objectName() == "focusRing"; });
    // The 20 are the 17 controls that tabWalksEveryControlBothWays() steps through, plus Image1,
    // Text3 and doneLine. Whoever adds a control to the client area, or takes one away, has to
    // change this number.
    if (placed.size() != 20)
        return QString("%1 controls").arg(placed.size());
    for (const QWidget *a : placed) {
        // Hidden controls are held to this as well. Text3 just fits: it starts at 496 and is 18
        // high, so it ends at 514, the designed height of the client area.
        if (!client.contains(a->geometry()))
            return a->objectName() + " reaches out of the client area";
        if (auto *button = qobject_cast<const QPushButton *>(a);
            button && button->sizeHint().width() > button->width())
            return a->objectName() + "'s caption is cut";
        // A control that is hidden now may lie over others, as it covers nothing on the screen.
        for (const QWidget *b : placed) {
            // isHidden() and not !isVisible(): controlsStandWhereTheyBelong() calls this before
            // the window is shown, when isVisible() is false for every control and no overlap
            // would be found.
            if (a == b || a->isHidden() || b->isHidden())
                continue;
            // Command1 covers the rows 104 to 128 and Command2 starts at 128, so they share a
            // rectangle one pixel high, which passes. A shared height of two or more is an
            // overlap.
            const QRect shared = a->geometry().intersected(b->geometry());
            if (!shared.isEmpty() && shared.height() != 1)
                return a->objectName() + " covers " + b->objectName();
        }
    }
    // A null string equals the QString() the callers compare with. Any other result is the text
    // that the failed comparison prints.
    return {};
}

void TestMainWindow::controlsStandWhereTheyBelong()
{
    // The first half of this test reads the window before it is shown, so the geometry compared is
    // the designed one, without a screen or window manager having a say.
    auto window = makeWindow(path("vol"));
    QCOMPARE(window->objectName(), QString("mainmenu"));
    QCOMPARE(window->windowTitle(), QString("メインメニュー"));
    QCOMPARE(window->findChild<QWidget *>("client")->size(), QSize(728, 514));
    QCOMPARE(window->findChild<QWidget *>("client")->palette().color(QPalette::Window),
        QColor(192, 255, 255));

    struct Expected
    {
        // The name is the control's objectName, which findChild() looks up.
        const char *name;
        QRect pixels;
        // Null for a control that is not a button. The cast to QPushButton below is made only
        // where a caption is given.
        const char *caption;
    };
    // The numbers are pixels of the client area, at 15 twips to the pixel: a button of 375 twips
    // is 25 high, and steps of 360 put Command1, Command2 and Command4 at 104, 128 and 152. Dir2,
    // File2, Combo2 and Text2 are not in the table; misplaced() still checks them for overlaps.
    const Expected controls[] = {
        {"Drive1", {8, 8, 193, 20}, nullptr},
        {"Dir1", {8, 32, 193, 128}, nullptr},
        {"File1", {8, 168, 193, 220}, nullptr},
        {"Combo1", {8, 392, 193, 20}, nullptr},
        {"Text1", {8, 416, 193, 81}, nullptr},
        {"Command1", {208, 104, 129, 25}, "左から右へコピー"},
        {"Command2", {208, 128, 129, 25}, "左のファイル削除"},
        {"Command3", {208, 472, 129, 25}, "終了"},
        {"Command4", {208, 152, 129, 25}, "左のファイル確認"},
        {"Drive2", {520, 8, 193, 20}, nullptr},
        {"Command5", {384, 104, 129, 25}, "右から左へコピー"},
        {"Command6", {384, 128, 129, 25}, "右のファイル削除"},
        {"Command7", {384, 152, 129, 25}, "右のファイル確認"},
        {"Text3", {520, 496, 81, 18}, nullptr},
        {"Image1", {208, 208, 305, 233}, nullptr},
        {"doneLine", {208, 8, 305, 92}, nullptr},
    };
    for (const Expected &expected : controls) {
        auto *control = window->findChild<QWidget *>(expected.name);
        // Stops the test with the missing name, before the lines below would use a null pointer.
        QVERIFY2(control, expected.name);
        QCOMPARE(control->geometry(), expected.pixels);
        if (expected.caption)
            QCOMPARE(qobject_cast<QPushButton *>(control)->text(), QString(expected.caption));
    }
    // Text3 is there from the start but hidden, which is why misplaced() counts it and leaves it
    // out of the overlap check.
    QVERIFY(window->findChild<QPlainTextEdit *>("Text3")->isHidden());

    // What the table alone does not say: every control lies inside the client area, and no two
    // visible ones cover each other.
    QCOMPARE(misplaced(*window), QString());

    // Tab visits the controls in the order they are listed, left pane first.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStringList order;
    // The walk starts at a known control, since the focus chain is a ring without a first widget.
    QWidget *w = window->findChild<QWidget *>("Drive1");
    for (int i = 0; i < 8; ++i, w = w->nextInFocusChain()) {
        // The chain holds each widget of the window, also those that take no focus and Qt's own
        // inner parts, whose names are empty or start with "qt_". They are stepped over, so that
        // eight turns give eight controls. The full round with real key presses is in
        // tabWalksEveryControlBothWays().
        while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty()
            || w->objectName().startsWith("qt_"))
            w = w->nextInFocusChain();
        order << w->objectName();
    }
    QCOMPARE(order,
        QStringList(
            {"Drive1", "Dir1", "File1", "Combo1", "Text1", "Command1", "Command2", "Command3"}));

    auto *fileMenu = window->findChild<QMenu *>("taskfile");
    QVERIFY(fileMenu);
    QCOMPARE(fileMenu->title(), QString("ファイル(&F)"));
    QCOMPARE(fileMenu->actions().size(), 1);
    QCOMPARE(fileMenu->actions().first()->objectName(), QString("endall"));
    QCOMPARE(fileMenu->actions().first()->text(), QString("終了(&Q)"));
    QCOMPARE(window->findChild<QAction *>("HELPTEXT")->text(), QString("HELP"));
    // ファイル, then 編集 with 元に戻す (Ctrl+Z), then HELP.
    QStringList menus;
    for (const QAction *menu : window->menuBar()->actions())
        menus << menu->text();
    QCOMPARE(menus, QStringList({"ファイル(&F)", "編集(&E)", "HELP"}));
    const auto *undo = window->findChild<QAction *>("undo");
    QCOMPARE(undo->text(), QString("元に戻す(&U)"));
    QCOMPARE(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QVERIFY(!undo->isEnabled()); // nothing done yet
    const auto *move = window->findChild<QAction *>("move");
    QCOMPARE(move->text(), QString("移動(&M)"));
    QCOMPARE(move->shortcut(), QKeySequence(Qt::Key_F6));
    // Then what the two folders side by side are for: compare them, make one match the other.
    QStringList edits;
    // Separators have no objectName, so they appear as empty strings. The comparison below thus
    // fixes the groups of the menu along with the order of its entries.
    for (const QAction *item : window->findChild<QMenu *>("taskedit")->actions())
        edits << item->objectName();
    QCOMPARE(edits,
        QStringList(
            {"undo", "", "move", "compare", "compareContents", "synchronise", "", "verify"}));
    QCOMPARE(window->findChild<QAction *>("compareContents")->shortcut(),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
    const auto *verify = window->findChild<QAction *>("verify");
    QCOMPARE(verify->text(), QString("照合してコピー(&V)"));
    QVERIFY(verify->isCheckable() && !verify->isChecked()); // off at start
    const auto *compare = window->findChild<QAction *>("compare");
    QCOMPARE(compare->text(), QString("フォルダーを比較(&C)"));
    QCOMPARE(compare->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F2));
    QCOMPARE(window->findChild<QAction *>("synchronise")->text(), QString("同期(&S)"));
}

void TestMainWindow::growsAndShrinksWithTheRoomItHas_data()
{
    // Each row gives the room there is and the way the window is fitted to it: by a plain resize,
    // or by placeWithin().
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("maximised");
    QTest::newRow("maximised on 1920 x 1080") << QSize(1920, 1080) << true;
    QTest::newRow("a screen of 800 x 500, as 1600 x 1000 at a scale of 2")
        << QSize(800, 500) << false;
}

void TestMainWindow::growsAndShrinksWithTheRoomItHas()
{
    QFETCH(QSize, screen);
    QFETCH(bool, maximised);
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Taken before the size changes, as the measure for what has grown or shrunk.
    const QRect designedList = window->findChild<QWidget *>("File1")->geometry();
    const QRect designedPreview = window->findChild<QWidget *>("Image1")->geometry();
    // A plain resize to the size of the screen stands in for maximising, which would depend on a
    // window manager.
    if (maximised)
        window->resize(screen);
    else
        window->placeWithin(QRect(QPoint(0, 0), screen));
    auto *client = window->findChild<QWidget *>("client");
    // 514 is the designed height. The new size reaches the client area through events, so the
    // geometry below may be read only once the height has moved away from it.
    QTRY_VERIFY(client->height() != 514);
    QCOMPARE(misplaced(*window), QString());
    const QRect list = window->findChild<QWidget *>("File1")->geometry();
    const QRect preview = window->findChild<QWidget *>("Image1")->geometry();
    const QRect exit = window->findChild<QWidget *>("Command3")->geometry();
    // Twice the designed height means more than 440 pixels for a list designed at 220, so a list
    // that grows by a few pixels does not pass.
    if (maximised) {
        // The lists and the preview take the room; the exit button stays below the preview.
        QVERIFY(list.width() > designedList.width() && list.height() > 2 * designedList.height());
        QVERIFY(preview.width() > designedPreview.width());
        // bottom() is the last row inside the rectangle. As designed, the button ends at 472 + 25
        // - 1 = 496, which leaves 514 - 496 = 18, and under 30 still counts as standing at the
        // lower edge.
        QVERIFY(client->height() - exit.bottom() < 30);
    } else {
        // The window lies on the screen, its lists and preview give up what the screen lacks,
        // and the buttons keep their size.
        QVERIFY(QRect(QPoint(0, 0), screen).contains(window->frameGeometry()));
        QVERIFY(
            list.height() < designedList.height() && preview.height() < designedPreview.height());
        QCOMPARE(exit.size(), QSize(129, 25));
        // The room is found by shrinking the lists and the preview, not by putting the client area
        // into a scroller.
        QVERIFY(!window->findChild<QWidget *>("clientScroller"));
    }
}

void TestMainWindow::tabWalksEveryControlBothWays()
{
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // QApplication::focusWidget() is null while no window of the application is active.
    window->activateWindow();
    // The control that has the focus: an editable pattern box's inner line edit stands for it.
    auto focused = [] {
        QWidget *widget = QApplication::focusWidget();
        // Climbs to the nearest parent with a name of its own. Without this, the line edit inside
        // Combo1 would be recorded as an unnamed or "qt_" widget.
        while (widget && (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_")))
            widget = widget->parentWidget();
        return widget ? widget->objectName() : QString();
    };
    // Notes the focused control first and presses Tab after, so 17 rounds record 17 controls and
    // leave the focus one step further, which is the starting control again.
    auto walk = [&](Qt::KeyboardModifiers modifiers) {
        QStringList seen;
        for (int i = 0; i < 17; ++i) {
            seen << focused();
            // The key goes to the widget that has the focus, as a real one would. The walk passes
            // Text1 and Text2, so a text box that kept Tab as a character would stop it there.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        }
        return seen;
    };
    // The left pane with its buttons comes first, then Command3 and Command4, then the right pane
    // with its own. Command4 follows Command3 although it stands above it on the screen.
    const QStringList forward = {"Drive1", "Dir1", "File1", "Combo1", "Text1", "Command1",
        "Command2", "Command3", "Command4", "Drive2", "Dir2", "File2", "Combo2", "Text2",
        "Command5", "Command6", "Command7"};
    window->findChild<QWidget *>("Drive1")->setFocus();
    QCOMPARE(walk(Qt::NoModifier), forward);
    QCOMPARE(focused(), QString("Drive1")); // round again
    // Going backwards from the last control gives the same list reversed, and the step after
    // Drive1 has to lead round to Command7.
    window->findChild<QWidget *>("Command7")->setFocus();
    QStringList backward = forward;
    std::reverse(backward.begin(), backward.end());
    QCOMPARE(walk(Qt::ShiftModifier), backward);
    QCOMPARE(focused(), QString("Command7"));
}

void TestMainWindow::startsOnTheCurrentDirectory()
{
    testfiles::write(path("vol/b.txt"));
    testfiles::write(path("vol/a.bmp"));
    auto window = makeWindow(path("vol"));
    for (Pane *pane : {window->leftPane(), window->rightPane()}) {
        QCOMPARE(pane->patternBox()->currentText(), QString("*.*"));
        QCOMPARE(pane->patternBox()->count(), 11);
        QCOMPARE(pane->patternBox()->itemText(1), QString("*.jpg;*.jpeg"));
        // Both files match "*.*", the pattern the box starts with.
        QCOMPARE(pane->fileList()->model()->rowCount(), 2);
        QCOMPARE(pane->fileList()->currentIndex().row(), 0);
        // a.bmp is the current file although b.txt was written first, so the order is that of the
        // names. Being current puts its path into the box, and its ending turns the view button
        // on.
        QCOMPARE(pane->pathBox()->toPlainText(), QString::fromUtf8(path("vol/a.bmp")));
        QVERIFY(pane->viewButton()->isEnabled());
        QCOMPARE(pane->driveList()->currentIndex(), 0);
    }
    QVERIFY(m_failures.isEmpty());
}

// Two folders named on the command line: one for each pane, each on its own drive.
void TestMainWindow::startsEachPaneInItsOwnFolder()
{
    testfiles::write(path("vol/left.txt"));
    testfiles::write(path("other/right.txt"));
    // Built directly, since makeWindow() passes one start folder for both panes. The volumes are
    // the same, so the drive numbers below are positions in m_volumes.
    MainWindow window(m_volumes, path("vol"), path("other"));
    settle(window);
    // The folder is a full path, the file is relative to the tree and goes through path() in the
    // loop.
    const struct
    {
        Pane *pane;
        QByteArray folder;
        const char *file;
        int drive;
    } expected[] = {{window.leftPane(), path("vol"), "vol/left.txt", 0},
        {window.rightPane(), path("other"), "other/right.txt", 1}};
    for (const auto &[pane, folder, file, drive] : expected) {
        QCOMPARE(pane->listedDirectory(), folder);
        QCOMPARE(pane->fileList()->model()->rowCount(), 1);
        QCOMPARE(pane->pathBox()->toPlainText(), QString::fromUtf8(path(file)));
        QCOMPARE(pane->driveList()->currentIndex(), drive);
    }
}

void TestMainWindow::startsEmptyInADirectoryWithoutFiles()
{
    auto window = makeWindow(path("vol"));
    for (Pane *pane : {window->leftPane(), window->rightPane()}) {
        // The folders other and no-medium lie beside vol and not in it, so vol is empty here.
        QCOMPARE(pane->fileList()->model()->rowCount(), 0);
        QVERIFY(pane->pathBox()->toPlainText().isEmpty());
        // Without a file there is no ending to judge, and the button stays on as it was at the
        // start. In noMatchKeepsPathBoxAndViewButton() the list is empty too, but a.txt has turned
        // the button off before.
        QVERIFY(pane->viewButton()->isEnabled());
    }
}

void TestMainWindow::viewButtonFollowsPictureEndings_data()
{
    // The rows pin down a rule on the last three characters, compared with their case and without
    // asking for a dot. "xbmp" ends in "bmp" and is on; "y.jpeg" ends in "peg" and is off;
    // "PHOTO.BMP" is off for its case; "if" is too short to match.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("photo.bmp") << QByteArray("photo.bmp") << true;
    QTest::newRow("icon.ico") << QByteArray("icon.ico") << true;
    QTest::newRow("x.gif") << QByteArray("x.gif") << true;
    QTest::newRow("y.jpg") << QByteArray("y.jpg") << true;
    QTest::newRow("upper case ending") << QByteArray("PHOTO.BMP") << false;
    QTest::newRow("y.JPG") << QByteArray("y.JPG") << false;
    QTest::newRow("jpeg") << QByteArray("y.jpeg") << false;
    QTest::newRow("no dot") << QByteArray("xbmp") << true;
    QTest::newRow("just gif") << QByteArray("gif") << true;
    QTest::newRow("two characters") << QByteArray("if") << false;
    QTest::newRow("text") << QByteArray("notes.txt") << false;
}

void TestMainWindow::viewButtonFollowsPictureEndings()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, enabled);
    testfiles::write(path("vol/") + name);
    auto window = makeWindow(path("vol"));
    Pane *pane = window->leftPane();
    // The one file is the current one from the start, so the button's state is the answer for the
    // name in this row.
    QCOMPARE(pane->fileList()->model()->rowCount(), 1);
    QCOMPARE(pane->viewButton()->isEnabled(), enabled);
    // Compared as bytes, the form in which the path names the file on disk.
    QCOMPARE(pane->pathBox()->nativePath(), path("vol/") + name);
}

void TestMainWindow::keyboardMovesTheCurrentFile()
{
    testfiles::write(path("vol/a.txt"));
    testfiles::write(path("vol/b.gif"));
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Pane *left = window->leftPane();
    // a.txt is current first and has the button off, so that moving to b.gif can be seen to turn
    // it on.
    QVERIFY(!left->viewButton()->isEnabled());
    left->fileList()->setFocus();
    QTest::keyClick(left->fileList(), Qt::Key_Down);
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("vol/b.gif")));
    QVERIFY(left->viewButton()->isEnabled());
    // The other pane is not touched.
    QCOMPARE(window->rightPane()->pathBox()->toPlainText(), QString::fromUtf8(path("vol/a.txt")));
}

void TestMainWindow::patternBoxRefreshesOnEveryKeystroke()
{
    testfiles::write(path("vol/a.txt"));
    testfiles::write(path("vol/b.doc"));
    auto window = makeWindow(path("vol"));
    Pane *left = window->leftPane();
    QComboBox *combo = left->patternBox();
    // Emptied before the spy is connected, so the resets counted below are those that follow the
    // typing.
    combo->clearEditText();
    QSignalSpy resets(left->fileList()->model(), &QAbstractItemModel::modelReset);
    QStringList seen;
    // Notes the number of rows at each reset. The spy tells how often the list was refilled, this
    // tells with what.
    connect(left->fileList()->model(), &QAbstractItemModel::modelReset, this,
        [&] { seen << QString::number(left->fileList()->model()->rowCount()); });
    // "a" and "a." name no file, "a.*" lists a.txt.
    for (const char key : {'a', '.', '*'}) {
        // The loop waits for the listing after each key, so that each of the three patterns is
        // seen with its own result instead of only the last one.
        QTest::keyClick(combo, key);
        settle(*window);
    }
    QCOMPARE(resets.count(), 3);
    QCOMPARE(combo->currentText(), QString("a.*"));
    QCOMPARE(seen, QStringList({"0", "0", "1"}));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("vol/a.txt")));
}

void TestMainWindow::presetListsPicturesTogether()
{
    // One name for each case: three that the preset lists, b.JPG among them to try the case, then
    // a text file, an ending the preset lacks, and a name that starts with a dot.
    for (const char *name : {"a.bmp", "b.JPG", "c.gif", "d.txt", "e.jpeg", ".f.gif"})
        testfiles::write(path("vol/") + name);
    auto window = makeWindow(path("vol"));
    Pane *left = window->leftPane();
    left->patternBox()->setCurrentIndex(3); // "*.bmp;*.jpg;*.gif"
    settle(*window);
    QCOMPARE(left->patternBox()->currentText(), QString("*.bmp;*.jpg;*.gif"));
    QStringList listed;
    for (int row = 0; row < left->fileList()->model()->rowCount(); ++row)
        listed << left->fileList()->model()->index(row, 0).data().toString();
    // "b.JPG" matches "*.jpg", so patterns ignore case, unlike the rule for the view button.
    // "e.jpeg" matches none of the three parts, and ".f.gif" stays out although it ends in ".gif",
    // because a leading dot hides it.
    QCOMPARE(listed, QStringList({"a.bmp", "b.JPG", "c.gif"}));
}

void TestMainWindow::noMatchKeepsPathBoxAndViewButton()
{
    testfiles::write(path("vol/a.txt"));
    auto window = makeWindow(path("vol"));
    Pane *left = window->leftPane();
    // Set from code, this refreshes the list just as typing into the box does.
    left->patternBox()->setEditText("*.none");
    settle(*window);
    QCOMPARE(left->fileList()->model()->rowCount(), 0);
    // No other file has become current, so the path box still names a.txt. The button below is off
    // because of that file's ending, not because the list is empty.
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("vol/a.txt")));
    QVERIFY(!left->viewButton()->isEnabled());
}

void TestMainWindow::openingASubdirectoryListsItsFiles()
{
    testfiles::write(path("vol/top.txt"));
    testfiles::makeDirectory(path("vol/sub"));
    testfiles::write(path("vol/sub/inner.gif"));
    auto window = makeWindow(path("vol"));
    window->show();
    // The window has to be on the screen, as the clicks below aim at the place where a row is
    // drawn.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Pane *left = window->leftPane();
    FolderListView *dirs = left->folderList();
    // Rows: the drive's root (the directory itself), then its subdirectory.
    QCOMPARE(dirs->model()->rowCount(), 2);
    // An index holds only until its model is filled anew. This one serves to find the row's centre
    // and is not used after the folder has been opened.
    const QModelIndex sub = dirs->model()->index(1, 0);
    QCOMPARE(sub.data().toString(), QString("sub"));

    // A click only highlights; a double click opens.
    const QPoint centre = dirs->visualRect(sub).center();
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, centre);
    // The requested directory changes as soon as a folder is asked for, so this would show an
    // unwanted opening without waiting for a listing.
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, centre);
    settle(*window);
    QCOMPARE(left->state().requestedDirectory(), path("vol/sub"));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("vol/sub/inner.gif")));
    QVERIFY(left->viewButton()->isEnabled());
    QCOMPARE(dirs->model()->rowCount(), 2); // root, then sub (open)

    // Enter on the root row goes back up.
    dirs->setCurrentIndex(dirs->model()->index(0, 0));
    // Enter opens the current row, which is why the root row is made current first.
    QTest::keyClick(dirs, Qt::Key_Return);
    settle(*window);
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("vol/top.txt")));
    QVERIFY(m_failures.isEmpty());
}

void TestMainWindow::vanishedDirectoryFallsBackToParent()
{
    testfiles::write(path("vol/top.txt"));
    testfiles::makeDirectory(path("vol/gone"));
    testfiles::makeDirectory(path("vol/gone/deeper"));
    auto window = makeWindow(path("vol"));
    Pane *left = window->leftPane();
    // Two levels down, so that the parent of the vanished folder is missing too.
    left->openDirectory(path("vol/gone/deeper"));
    settle(*window);
    // rmdir() removes only an empty folder, so the inner one has to go first; && keeps that order.
    QVERIFY(::rmdir(path("vol/gone/deeper")) == 0 && ::rmdir(path("vol/gone")) == 0);

    left->patternBox()->setEditText("*.txt"); // any refresh notices
    // The failure arrives once the new listing has been tried. Only then does the pane turn to
    // another folder, so settle() follows to wait for that second listing.
    QTRY_COMPARE(m_failures.size(), 1);
    settle(*window);
    // The failure names the folder the pane was in. "gone" is missing as well, yet it does not
    // become a failure of its own in front of this one.
    QCOMPARE(m_failures.first().path, path("vol/gone/deeper"));
    QCOMPARE(m_failures.first().error, ENOENT);
    QVERIFY(m_failures.first().message().contains("ディレクトリの読み込みに失敗しました"));
    // The pane climbs until it finds a folder that exists: past vol/gone, up to vol.
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("vol/top.txt")));
}

void TestMainWindow::driveChangeRemembersDirectoriesAndIgnoresUnreadableDrives()
{
    testfiles::makeDirectory(path("vol/sub"));
    testfiles::write(path("vol/sub/in-sub.txt"));
    testfiles::write(path("other/on-other.txt"));
    auto window = makeWindow(path("vol/sub"));
    Pane *left = window->leftPane();
    QComboBox *drives = left->driveList();
    QCOMPARE(drives->count(), 3);

    // setCurrentIndex() alone does not emit activated(), which Qt sends when a user picks an
    // entry. The helper therefore does both, and waits for the listing.
    auto pick = [&](int index) {
        drives->setCurrentIndex(index);
        emit drives->activated(index);
        settle(*window);
    };
    pick(1);
    QCOMPARE(left->state().requestedDirectory(), path("other"));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("other/on-other.txt")));

    pick(2); // no medium: only the drive list changes, and nothing is said
    QCOMPARE(drives->currentIndex(), 2);
    QCOMPARE(left->state().requestedDirectory(), path("other"));
    // The one row is still on-other.txt: the refused change has left the file list as it was.
    QCOMPARE(left->fileList()->model()->rowCount(), 1);
    QVERIFY(m_failures.isEmpty());

    pick(0); // back where this pane last was on that drive
    QCOMPARE(left->state().requestedDirectory(), path("vol/sub"));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("vol/sub/in-sub.txt")));
    // The right pane was in the same folder and has not been touched, so each pane keeps its own
    // drive and directory.
    QCOMPARE(window->rightPane()->state().requestedDirectory(), path("vol/sub"));
}

void TestMainWindow::drivesFollowTheSystem()
{
    testfiles::write(path("vol/a.txt"));
    auto window = makeWindow(path("vol"));
    Pane *left = window->leftPane();
    QComboBox *drives = left->driveList();

    // A stick is plugged in: it joins the list, and the pane stays where it is.
    std::vector<Volume> now = m_volumes;
    now.push_back(Volume {path("stick"), "exfat", {}, QStringLiteral("写真")});
    // The folder has to exist before the window hears of the volume, as it is then asked for its
    // free space.
    testfiles::makeDirectory(path("stick"));
    window->setVolumes(now);
    settle(*window);
    QCOMPARE(drives->count(), 4);
    // Its free space follows, as it lands.
    QTRY_VERIFY2(drives->itemText(3).startsWith("写真 空き "), qPrintable(drives->itemText(3)));
    QVERIFY2(drives->itemData(3, Qt::ToolTipRole)
                 .toString()
                 .startsWith(QString::fromUtf8(path("stick") + " [写真]\nexfat (-)\n空き ")),
        qPrintable(drives->itemData(3, Qt::ToolTipRole).toString()));
    // The new entry went to the end, so the pane's drive keeps its number.
    QCOMPARE(drives->currentIndex(), 0);
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    QVERIFY(m_failures.isEmpty());

    // The pane's own volume goes: the pane stays on its directory, now under the drive that
    // holds it, and lists what is there now.
    testfiles::write(path("stick/photo.jpg"));
    window->rightPane()->openDirectory(path("stick"));
    settle(*window);
    // Position 3 is the stick. The tree's root takes its place as a volume, and it contains the
    // stick's folder, which stays on the disk as a plain directory.
    now.erase(now.begin() + 3);
    now.push_back(Volume {m_tree.root(), "ext4", {}, {}});
    // Deleted before the volumes change, so that the empty list below proves that the pane has
    // read the folder again and does not show what it knew.
    QCOMPARE(::unlink(path("stick/photo.jpg")), 0);
    window->setVolumes(now);
    settle(*window);
    Pane *right = window->rightPane();
    QCOMPARE(right->driveList()->count(), 4);
    // Of the four volumes only the tree's root holds the stick's folder: vol, other and no-medium
    // lie beside it.
    QCOMPARE(right->driveList()->currentIndex(), 3);
    // The first line of the tooltip is the path alone, as this volume has no label to put in
    // brackets.
    QCOMPARE(right->driveList()->toolTip().section(u'\n', 0, 0), QString::fromUtf8(m_tree.root()));
    QCOMPARE(right->state().requestedDirectory(), path("stick"));
    QCOMPARE(right->fileList()->model()->rowCount(), 0);
    QVERIFY(m_failures.isEmpty());

    // Ejected while the pane shows a folder on it: that folder is gone with the stick, and the
    // pane goes quietly to where the mount point now is. An eject is no failure.
    now.push_back(Volume {path("stick"), "exfat", {}, QStringLiteral("写真")});
    // Made before the volumes are set, so that the pane can open it on the returned stick.
    testfiles::makeDirectory(path("stick/DCIM"));
    window->setVolumes(now);
    // The stick was added last, so its number is the size less one: 4 with five volumes.
    right->state().changeDrive(int(now.size()) - 1);
    settle(*window);
    right->openDirectory(path("stick/DCIM"));
    settle(*window);
    QCOMPARE(right->state().driveIndex(), int(now.size()) - 1);
    QCOMPARE(right->state().requestedDirectory(), path("stick/DCIM"));
    // The volume leaves the list and its folder leaves the disk before the window hears of either,
    // as when a mounted stick goes away.
    now.pop_back();
    QCOMPARE(::rmdir(path("stick/DCIM")), 0);
    window->setVolumes(now);
    // Waits for the right pane's reading alone; it is the pane whose folder has gone.
    QTRY_VERIFY(!right->state().isReading());
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    // The mount point is still there as a directory, so the climb ends one level up.
    // vanishedDirectoryFallsBackToParent() takes the same way, but with its drive still listed,
    // and there a failure is reported.
    QCOMPARE(right->state().requestedDirectory(), path("stick"));
}

void TestMainWindow::rowsAndDrivesTellSizesAndTimes()
{
    // A long name that the list cuts off, with a size and a time of its own.
    const QByteArray name = "二〇二〇年五月の家族旅行で撮った写真をまとめた説明書き.txt";
    testfiles::write(path("vol/") + name);
    // Sets the length without writing the data, so the size is known to the byte. It has to come
    // before utimensat(), because changing the length also sets the modification time.
    QCOMPARE(::truncate((path("vol/") + name).constData(), 1'234'567), 0);
    const QDateTime modified(QDate(2020, 5, 6), QTime(7, 8, 9));
    // The first entry is the access time, the second the modification time, which is the one the
    // tooltip shows. Both are whole seconds.
    const timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, (path("vol/") + name).constData(), times, 0), 0);
    // A folder on the second volume, so that the copy below changes the free space of drive 1.
    testfiles::makeDirectory(path("other/in"));

    auto window = makeWindow(path("vol"));
    Pane *left = window->leftPane();
    // The size and the time join the name as they land.
    const QModelIndex row = left->fileList()->model()->index(0, 0);
    // Until the facts arrive the tooltip has one line, so a line break shows that they are there.
    QTRY_VERIFY(row.data(Qt::ToolTipRole).toString().contains(u'\n'));
    const QString tip = row.data(Qt::ToolTipRole).toString();
    // Uses the same default locale as the program's own texts, so the digits and dates match on a
    // machine with other settings.
    const QLocale locale;
    QVERIFY2(tip.startsWith(QString::fromUtf8(name) + u'\n'), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("1.2 MB (%1 バイト)").arg(locale.toString(1'234'567))),
        qPrintable(tip));
    QVERIFY2(tip.contains(locale.toString(modified, QLocale::ShortFormat)), qPrintable(tip));

    // The drive list tells the free space once a copy has changed it, as the figure lands; a
    // drive that cannot be asked tells none.
    window->rightPane()->openDirectory(path("other/in"));
    settle(*window);
    // Command1 copies from left to right: the long name from vol into other/in.
    QTest::mouseClick(window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QVERIFY(testfiles::exists(path("other/in/") + name));
    QComboBox *drives = window->rightPane()->driveList();
    QTRY_VERIFY2(drives->itemText(1).startsWith("other 空き "), qPrintable(drives->itemText(1)));
    // This volume's folder does not exist, so its entry stays the bare name, without a figure for
    // free space.
    QCOMPARE(drives->itemText(2), QString("no-medium"));
    // openDirectory() was given a path and no drive. The drive list has followed to the volume
    // that contains it.
    QCOMPARE(drives->currentIndex(), 1);
}

void TestMainWindow::factsByKeyboardAndScreenReader()
{
    testfiles::write(path("vol/a.txt"), "a");
    // Five bytes, against one in a.txt, so the text "(5" below can come only from this file.
    testfiles::write(path("vol/b.txt"), "bravo");
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QListView *files = window->leftPane()->fileList();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_Down);
    QCOMPARE(window->leftPane()->currentName(), std::string_view("b.txt"));

    // A screen reader reads the current row's size and time with its name.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(files);
    QVERIFY(list);
    // Looks the row up by its name at each call, so that each poll below reads the description as
    // it is then. It returns an empty text while the row or its facts are missing.
    auto description = [&] {
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface *row = list->child(i);
            // child() may return null, which has to be tested before the name is read.
            if (row && row->text(QAccessible::Name) == "b.txt")
                return row->text(QAccessible::Description);
        }
        return QString();
    };
    // The size is read in the background, so the description is polled until it holds it.
    QTRY_VERIFY2(description().contains("(5 バイト)"), qPrintable(description()));
    QVERIFY(description().contains("更新日時: "));

    // Shift+F1 shows them, as a hover does.
    QTest::keyClick(files, Qt::Key_F1, Qt::ShiftModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().startsWith("b.txt\nサイズ: "), qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().contains("(5 バイト)"));
}

void TestMainWindow::invalidUtf8NameKeepsItsBytes()
{
    // 0xE9 followed by a dot is not valid UTF-8. The hexadecimal escape ends at the dot, since a
    // dot is no hexadecimal digit, so exactly one odd byte goes into the name.
    const QByteArray real = path("vol/caf\xe9.txt");
    testfiles::write(real);
    auto window = makeWindow(path("vol"));
    PathBox *box = window->leftPane()->pathBox();
    // The box shows the odd byte as four plain characters, a backslash, x, E and 9, so that the
    // user sees a readable name.
    QCOMPARE(box->toPlainText(), QString::fromUtf8(path("vol/")) + "caf\\xE9.txt");
    // The shown text is not turned back into a path: that would give the four characters and name
    // a file that does not exist.
    QCOMPARE(box->nativePath(), real);
    // Once the text is replaced, the remembered bytes no longer count and the path is the text in
    // UTF-8.
    box->setPlainText(QString::fromUtf8(path("vol/typed.txt")));
    QCOMPARE(box->nativePath(), path("vol/typed.txt"));
}

void TestMainWindow::endsByButtonMenuAndCloseBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Command3") << "Command3";
    QTest::newRow("endall") << "endall";
    QTest::newRow("close box") << "close";
    QTest::newRow("Ctrl+Q") << "Ctrl+Q";
}

void TestMainWindow::endsByButtonMenuAndCloseBox()
{
    QFETCH(QString, how);
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Connected before the window is told to end, as the signal may come while that call is still
    // running.
    QSignalSpy closed(window.get(), &MainWindow::closed);
    if (how == "Command3")
        QTest::mouseClick(window->findChild<QPushButton *>("Command3"), Qt::LeftButton);
    else if (how == "endall")
        window->findChild<QAction *>("endall")->trigger();
    else if (how == "Ctrl+Q")
        QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    else
        window->close();
    // Each way has to end in one closed() signal, so a way that passes through another must not
    // send it twice.
    QCOMPARE(closed.count(), 1);
    // The unique_ptr still owns the window, so closing has to hide it and must not delete it.
    QVERIFY(!window->isVisible());
}

void TestMainWindow::theFocusIsSeen()
{
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    auto *ring = window->findChild<QWidget *>("focusRing");
    QVERIFY(ring);
    // Reads the colour from the widget's own palette, since the lists are told apart by a palette
    // of their own.
    auto highlight = [&](const char *name) {
        return window->findChild<QWidget *>(name)->palette().color(QPalette::Highlight);
    };
    // A ring around the control that has the keys, whichever it is; the selection of a list
    // without them is paler than that of the list with them.
    for (const char *name : {"Drive1", "Dir2", "File1", "Combo2", "Text1", "File2"}) {
        auto *control = window->findChild<QWidget *>(name);
        control->setFocus();
        // The ring has to enclose the control and may be at most 4 pixels wider in all, so a ring
        // left around a larger neighbour does not pass.
        QTRY_VERIFY2(ring->isVisible() && ring->geometry().contains(control->geometry())
                && ring->geometry().width() - control->width() <= 4,
            name);
    }
    // File2 came last in the loop above and still has the focus here. File1 and Dir1 are both
    // without it and share the paler colour, so the order of the names in the loop matters.
    QVERIFY(highlight("File2") != highlight("File1"));
    QCOMPARE(highlight("File1"), highlight("Dir1"));
    // Moves the focus over to show that both lists change colour: File1 to the strong one, File2
    // back to the pale one.
    window->findChild<QWidget *>("File1")->setFocus();
    QTRY_COMPARE(highlight("File2"), highlight("Dir2"));
    QVERIFY(highlight("File1") != highlight("File2"));
    // A button has its own focus frame: no ring.
    window->findChild<QWidget *>("Command1")->setFocus();
    QTRY_VERIFY(!ring->isVisible());

    // The theme turns dark while ruv runs: the window's cyan turns dark with it, and the lists'
    // selections are those of the new theme, pale without the keys.
    window->findChild<QWidget *>("File1")->setFocus();
    // The palette belongs to the application and so to the tests that run after this one, which is
    // why it is put back at the end.
    const QPalette before = QApplication::palette();
    const QPalette dark = fixture::darkTheme(before);
    // What the application then sends each window once its loop runs (a test has none).
    auto themeTurns = [&](const QPalette &theme) {
        QApplication::setPalette(theme);
        QEvent changed(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(window.get(), &changed);
    };
    themeTurns(dark);
    // The designed light cyan, 192, 255, 255, has its dark counterpart in these values.
    QTRY_COMPARE(window->findChild<QWidget *>("client")->palette().color(QPalette::Window),
        QColor(0, 72, 72));
    // File1 has the focus, so it takes the dark theme's highlight unchanged, while File2 takes the
    // paled one.
    QTRY_COMPARE(highlight("File1"), dark.color(QPalette::Highlight));
    QCOMPARE(highlight("File2"), FocusMarks::paled(dark).color(QPalette::Highlight));
    // The paler selection changes one part of the list's palette. Its background still has to come
    // from the new theme and not from a copy of the old.
    QCOMPARE(window->findChild<QWidget *>("File2")->palette().color(QPalette::Base),
        dark.color(QPalette::Base));
    themeTurns(before);
    QTRY_COMPARE(window->findChild<QWidget *>("client")->palette().color(QPalette::Window),
        QColor(192, 255, 255));
}

void TestMainWindow::wideListsShowSizeAndTimeApart()
{
    testfiles::write(
        path("vol/とても長い日本語のファイル名の例_旅行の記録_二〇二六年夏の北海道.txt"), "abc");
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->resize(1920, 1050);
    QListView *list = window->leftPane()->fileList();
    // The columns are checked on a list more than three times its designed width of 193.
    QTRY_VERIFY(list->width() > 600);
    const QModelIndex first = list->model()->index(0, 0);
    list->viewport()->update();
    // An empty list in this role means that the size and time have not arrived. Counting before
    // that would find the name alone.
    QTRY_VERIFY(!first.data(kColumnFactsRole).toStringList().isEmpty());
    // The first row as drawn: its name, its size and its time stand apart, each a run of
    // columns with ink, with gaps wider than a space between them.
    auto inkRuns = [&] {
        const QImage image = list->viewport()->grab(list->visualRect(first)).toImage();
        // Taken near the right edge at half height, where nothing is expected to be drawn. Read
        // from the image itself, it also holds when the row is drawn as selected.
        const QRgb background = image.pixel(image.width() - 2, image.height() / 2);
        // Starting with a large gap lets the first inked column open a run, even at the very left.
        int runs = 0, gap = 1000;
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            // The two rows of pixels at the top and at the bottom are left out, so that a frame
            // around the row is not taken for ink.
            for (int y = 2; y < image.height() - 2 && !ink; ++y)
                ink = image.pixel(x, y) != background;
            // A run begins at ink after at least 10 blank columns. With ink in column 5 and next
            // in column 16, the gap has grown to 10 and a second run is counted; with ink in
            // column 15 it is 9 and the run goes on.
            runs += ink && gap >= 10;
            gap = ink ? 0 : gap + 1;
        }
        return runs;
    };
    // Polled, as the row may be drawn anew after the facts have come.
    QTRY_COMPARE(inkRuns(), 3);
}

void TestMainWindow::sizeColumnHoldsEverySize_data()
{
    QTest::addColumn<qint64>("bytes");
    // Sizes on both sides of the steps where a text grows by a digit or changes its unit, up to
    // the largest qint64. Rounding makes such a step as well: 99'949 is 99.9 thousand, while
    // 99'999 rounds to 100.0.
    for (const qint64 bytes : {0LL, 9LL, 10LL, 99LL, 100LL, 123LL, 999LL, 1'000LL, 1'023LL, 1'024LL,
             9'999LL, 99'949LL, 99'999LL, 999'949LL, 999'999LL, 1'000'000LL, 999'999'999LL,
             1'000'000'000LL, 999'999'999'999LL, 1'000'000'000'000LL, 999'999'999'999'999LL,
             9'223'372'036'854'775'807LL})
        QTest::addRow("%lld", bytes) << bytes;
}

void TestMainWindow::sizeColumnHoldsEverySize()
{
    // The column's text is the tooltip's, and it fits the column whole: the list draws it
    // right-aligned, so a text too wide for it would lose its first digits.
    QFETCH(qint64, bytes);
    // A QLocale made without arguments is a copy of the present default, which is what has to be
    // restored.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan)); // as ruv runs
    // A guard, because QVERIFY2 returns from the function at once when it fails, and the locale is
    // shared with the tests that follow.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    // The window is here for the font of its list, as the width of a text depends on it. It is
    // opened after the locale is set.
    auto window = makeWindow(path("vol"));
    const QFontMetrics metrics(window->leftPane()->fileList()->font());
    // Filled in by hand, so that sizes no disk could hold can be tried.
    const FileFacts facts {bytes, QDateTime::currentDateTime()};
    const QString column = columnSize(facts);
    QVERIFY2(describeFileFacts(facts).startsWith(QStringLiteral("サイズ: %1 (").arg(column)),
        qPrintable(describeFileFacts(facts)));
    QVERIFY2(metrics.horizontalAdvance(column) <= FileRowDelegate::sizeColumnWidth(metrics),
        qPrintable(column));
}

void TestMainWindow::keysActOnTheFocusedPane()
{
    // A real picture, since the view button has to decode it below. Its ending alone would turn
    // the button on but give no preview.
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromUtf8(path("vol/a.bmp")), "bmp");
    // A file on the right side, so that a copy in the wrong direction would show in vol.
    testfiles::write(path("other/b.txt"), "b");
    auto window = makeWindow(path("vol"));
    window->rightPane()->openDirectory(path("other"));
    settle(*window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QListView *leftFiles = window->leftPane()->fileList();
    QListView *rightFiles = window->rightPane()->fileList();
    // Sends the key to whatever has the focus, as the keyboard does. Aiming at a fixed widget
    // would not show which pane a key acts on.
    auto key = [](int pressed) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(pressed)); };

    // Ctrl+Tab goes to the other pane, and back.
    leftFiles->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), rightFiles);
    // From the path box and not from the list, to show that Ctrl+Tab leads to the other pane's
    // file list from any of the two starting points tried here.
    window->rightPane()->pathBox()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), leftFiles);

    key(Qt::Key_F5); // the left pane's copy: left to right
    settle(*window);
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QVERIFY(testfiles::exists(path("other/a.bmp")));
    QVERIFY(!testfiles::exists(path("vol/b.txt")));

    key(Qt::Key_F3); // the left pane's view button
    QTRY_VERIFY(!window->findChild<QLabel *>("Image1")->pixmap().isNull());

    key(Qt::Key_Delete); // deletes nothing: delete asks no question, so no key does it
    QVERIFY(testfiles::exists(path("vol/a.bmp")));
    QVERIFY(m_failures.isEmpty());
}

void TestMainWindow::hiddenFoldersShowOnCtrlH()
{
    // Besides two ordinary folders there are a dot folder, a trash with a dot, and the two names
    // Windows uses. "recycled photos" looks like those but has to stay visible.
    for (const char *folder : {"vol/photos", "vol/.cache", "vol/.Trash-0", "vol/$RECYCLE.BIN",
             "vol/RECYCLER", "vol/recycled photos"})
        testfiles::makeDirectory(path(folder));
    auto window = makeWindow(path("vol"));
    settle(*window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    // Ctrl+H is a shortcut of the window, and shortcuts work only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto below = [](const Pane *pane) {
        const FolderListModel *folders = pane->folderList()->folderModel();
        QStringList names;
        // The rows up to the current one lead from the drive's root to the open folder. Its
        // subfolders come after it.
        for (int row = folders->currentRow() + 1; row < folders->rowCount(); ++row)
            names << folders->index(row).data().toString();
        // Sorted by character code, so the result does not hang on the model's order: "$" comes
        // before ".", then capitals, then small letters.
        names.sort();
        return names;
    };
    // Hidden, as the desktop hides them: the cache, a volume's trash, the trash Windows leaves.
    QCOMPARE(below(window->leftPane()), QStringList({"photos", "recycled photos"}));
    window->leftPane()->fileList()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
    // The key was pressed in the left pane, yet both panes have to show the hidden folders.
    for (const Pane *pane : {window->leftPane(), window->rightPane()})
        QCOMPARE(below(pane),
            QStringList(
                {"$RECYCLE.BIN", ".Trash-0", ".cache", "RECYCLER", "photos", "recycled photos"}));
    // The same key switches back, and the right pane follows again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(below(window->rightPane()), QStringList({"photos", "recycled photos"}));
}

void TestMainWindow::backspaceGoesUpAndEnterViews()
{
    testfiles::makeDirectory(path("vol/sub"));
    // A real picture, as the preview has to be filled from it.
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromUtf8(path("vol/sub/a.bmp")), "bmp");
    testfiles::write(path("vol/sub/b.txt"), "b");
    auto window = makeWindow(path("vol/sub"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    Pane *left = window->leftPane();
    auto *preview = window->findChild<QLabel *>("Image1");

    // Enter views a picture, as the view button does (any other file it opens: see the desktop
    // exchange's tests).
    left->fileList()->setFocus();
    // Checked before Enter is pressed, because on b.txt the key would open the file instead of
    // viewing it.
    QCOMPARE(left->currentName(), std::string_view("a.bmp"));
    QTest::keyClick(left->fileList(), Qt::Key_Return);
    QTRY_VERIFY(!preview->pixmap().isNull());
    QVERIFY(m_failures.isEmpty());

    // Backspace opens the parent from either list, and at the drive's top stays there.
    QTest::keyClick(left->fileList(), Qt::Key_Backspace);
    settle(*window);
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    // vol holds a folder but no file, so no name is current after going up.
    QCOMPARE(left->currentName(), std::string_view());
    left->openDirectory(path("vol/sub"));
    settle(*window);
    // The same key from the folder list, which handles its keys apart from the file list.
    left->folderList()->setFocus();
    QTest::keyClick(left->folderList(), Qt::Key_Backspace);
    settle(*window);
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    // The tree's root lies above vol on the disk, but vol is the top of the drive, and the pane
    // does not leave the drive this way.
    QTest::keyClick(left->folderList(), Qt::Key_Backspace);
    settle(*window);
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    QVERIFY(m_failures.isEmpty());
}

void TestMainWindow::noChangeMeansNoRefresh()
{
    // Picking the drive shown, or opening the open directory, is no change: an edited path box
    // keeps what was typed.
    testfiles::write(path("vol/a.txt"));
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    Pane *left = window->leftPane();
    // A text that no listing would produce. If a refresh ran, the path of a.txt would replace it.
    left->pathBox()->setPlainText(QStringLiteral("typed"));

    // What Qt sends when a user opens the drive list and picks the entry already shown.
    emit left->driveList()->activated(left->driveList()->currentIndex());
    QCOMPARE(left->pathBox()->toPlainText(), QString("typed"));

    FolderListView *dirs = left->folderList();
    // The row of the folder that is open now, here the drive's root.
    const QModelIndex open = dirs->model()->index(dirs->folderModel()->currentRow(), 0);
    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualRect(open).center());
    QCOMPARE(left->state().requestedDirectory(), path("vol"));
    QCOMPARE(left->pathBox()->toPlainText(), QString("typed"));
}

void TestMainWindow::enterPutsNoLineBreakIntoAPath()
{
    testfiles::write(path("vol/readme"));
    auto window = makeWindow(path("vol"));
    PathBox *box = window->leftPane()->pathBox();
    box->setPlainText(QString::fromUtf8(path("vol/read")));
    // setPlainText() leaves the cursor at the start, so without this "me" would be typed in front
    // of the path.
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, "me");
    // Return is the main key and Enter the one on the number pad. Qt gives them different codes,
    // so both are tried.
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    // Compared as a whole path, so a line break anywhere in it would fail. The typed letters have
    // to be there, which shows that the box does take other keys.
    QCOMPARE(box->nativePath(), path("vol/readme"));
}

void TestMainWindow::focusAloneChangesNoPathBox()
{
    // The file selection runs when a name becomes current, not when the focus passes: Shift+Tab
    // from the path box through the pattern box into the file list keeps the edit.
    for (const char *name : {"a.txt", "b.txt"})
        testfiles::write(path("vol/") + name);
    auto window = makeWindow(path("vol"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    PathBox *box = window->leftPane()->pathBox();
    box->setFocus();
    // Typed after the box has the focus. The current file is still a.txt, so a selection that ran
    // again would be seen at once.
    box->setPlainText(QString::fromUtf8(path("vol/typed.txt")));
    // Two steps back are needed, from the path box to the pattern box and from there to the list.
    // The limit of three ends the loop if the focus goes elsewhere, and the check below then
    // fails.
    for (int i = 0; i < 3 && QApplication::focusWidget() != window->leftPane()->fileList(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), window->leftPane()->fileList());
    QCOMPARE(box->toPlainText(), QString::fromUtf8(path("vol/typed.txt")));
}

// Creates the QApplication and runs the slots. The class is declared in a .cpp file with Q_OBJECT,
// so its generated code has to be included after it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
