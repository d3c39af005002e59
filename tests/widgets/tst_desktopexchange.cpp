// Files traded with the desktop through the real window: drags out and drops in, the file
// clipboard, Enter on a document, F3 on a camera's photo, and the lists' context menu.
#include "fixture.h"
#include "testdesktop.h"

#include "base/exchangedfiles.h"
#include "panes/folderlistview.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace ruv;

namespace {

// What the desktop's file managers hand over in each of their forms.
std::unique_ptr<QMimeData> dataOfForm(const QString &form, const QByteArrayList &paths, bool cut)
{
    // A form other than the three known ones yields data with no format at all. The `cut` flag has
    // no effect on "uri-list", which has no place to carry it.
    auto data = std::make_unique<QMimeData>();
    QByteArrayList uris;
    for (const QByteArray &path : paths)
        uris << fileUri(path);
    if (form == "uri-list")
        data->setData("text/uri-list", uris.join("\r\n") + "\r\n");
    else if (form == "gnome")
        data->setData("x-special/gnome-copied-files", (cut ? "cut\n" : "copy\n") + uris.join('\n'));
    else if (form == "kde") {
        // Here the last URI has no line break after it, unlike the "uri-list" form, and a cut is
        // told by a second format beside the list, not by a first line as in the "gnome" form.
        data->setData("text/uri-list", uris.join("\r\n"));
        if (cut)
            data->setData("application/x-kde-cutselection", "1");
    }
    return data;
}

// A drag that comes in over `viewport` at `at` and is dropped there, as the window system
// delivers one.
// `hovering` runs while the drag is over the spot, before the drop.
void dropOnto(QWidget *viewport, const QPoint &at, const QMimeData &data,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier, const std::function<void()> &hovering = {})
{
    // Both actions are offered each time, so whether a drop copies or moves hangs on `modifiers`
    // and the receiver, not on what the source allows.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent over(at, offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &over);
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (hovering)
        hovering();
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &drop);
}

// Finds the first row whose shown text equals `name`, or an invalid index when there is none, an
// empty model included: value(0) gives a default index where first() would fail on the empty list.
// Tests poll isValid() on the result to wait for a file to be listed.
QModelIndex rowNamed(const QAbstractItemView *list, const QString &name)
{
    const QAbstractItemModel *model = list->model();
    const QModelIndexList found
        = model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.value(0);
}

// Makes the file `name` the list's current and only chosen one, as a plain click does.
void choose(QAbstractItemView *list, const QString &name)
{
    list->selectionModel()->setCurrentIndex(
        rowNamed(list, name), QItemSelectionModel::ClearAndSelect);
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each starts
// with a new window on a new tree. This one object serves them all, so what a test leaves in a
// member must be reset there.
class TestDesktopExchange : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aDragCarriesTheChosenFilesOrTheFolder();
    void aDropCopiesOrMovesAndIsUndone_data();
    void aDropCopiesOrMovesAndIsUndone();
    void aDropOfNoLocalFileIsRefused();
    void theClipboardTakesAndGivesFiles();
    void enterOpensADocumentAndNeverAProgram();
    void f3ShowsACameraPhoto();
    void theContextMenuOffersTheVerbs();

private:
    QByteArray path(const QByteArray &relative) const { return m_tree.path(relative); }
    // Waits until both panes are listed again, so the caller can look at the disk at once. A
    // failed check returns from this helper only; the calling test goes on to its next line.
    void undo()
    {
        m_window->undoLast();
        QTRY_VERIFY(fixture::panesListed(*m_window));
    }
    // value(0) gives a default Failure for an empty list, so the message can be built even when
    // nothing failed.
    void noFailures() { QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message())); }

    fixture::Tree m_tree;
    testdesktop::Desktop m_desktop;
    QList<Failure> m_failures;
    // Declared last, so it is destroyed first: its failure reporter writes to m_failures through
    // `this`.
    std::unique_ptr<MainWindow> m_window;
};

void TestDesktopExchange::init()
{
    m_tree.make();
    m_failures.clear();
    // Parents stand before the folders inside them.
    for (const char *folder : {"left", "right", "right/sub", "elsewhere", "elsewhere/trip"})
        m_tree.directory(folder);
    // The non-ASCII name takes the URIs and plain paths compared below beyond ASCII. The expected
    // lists rely on b.txt coming before it.
    testfiles::write(path("left/メモ.txt"), "memo");
    testfiles::write(path("left/b.txt"), "b");
    testfiles::write(path("elsewhere/photo.jpg"), "photo");
    testfiles::write(path("elsewhere/trip/day1.jpg"), "day one");
    m_window = std::make_unique<MainWindow>(
        std::vector<Volume> {fixture::volumeAt(m_tree.root())}, path("left"), path("right"));
    // Failures are collected, not shown, so a test can count them and read their messages. Tests
    // that provoke one on purpose clear the list before they go on to expect none.
    m_window->setFailureReporter([this](const Failure &failure) { m_failures << failure; });
    m_window->show();
    // A check that fails in init() makes Qt Test skip the test function itself.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(fixture::panesListed(*m_window));
}

// Runs after a failed test too. The window goes first, while the folders it shows still exist. The
// clipboard belongs to the whole application, so what one test put there would otherwise reach the
// next.
void TestDesktopExchange::cleanup()
{
    m_window.reset();
    m_desktop.remove();
    m_tree.remove();
    QApplication::clipboard()->clear();
}

void TestDesktopExchange::aDragCarriesTheChosenFilesOrTheFolder()
{
    QListView *files = m_window->leftPane()->fileList();
    files->selectAll();
    // The model is asked for the drag's data directly, as a real QDrag would run an event loop of
    // its own until the drop. mimeData() returns a new object that the caller owns.
    std::unique_ptr<QMimeData> dragged(
        files->model()->mimeData(files->selectionModel()->selectedIndexes()));
    QVERIFY(dragged);
    // In the URI list each line ends in CRLF, the last one too; the plain text has bare paths with
    // a newline only between them.
    QCOMPARE(dragged->data("text/uri-list"),
        fileUri(path("left/b.txt")) + "\r\n" + fileUri(path("left/メモ.txt")) + "\r\n");
    QCOMPARE(dragged->data("text/plain"), path("left/b.txt") + "\n" + path("left/メモ.txt"));
    FolderListView *folders = m_window->rightPane()->folderList();
    std::unique_ptr<QMimeData> folder(folders->model()->mimeData({rowNamed(folders, "sub")}));
    QCOMPARE(folder->data("text/uri-list"), fileUri(path("right/sub")) + "\r\n");
}

void TestDesktopExchange::aDropCopiesOrMovesAndIsUndone_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("onto"); // "files", or a folder row of the directory list
    // Whether the sources must be gone afterwards. The rows spread the three forms over both
    // targets rather than trying every combination; with no modifier held a copy is expected,
    // though a move is offered too.
    QTest::addColumn<bool>("moved");
    QTest::newRow("a URI list onto the files")
        << "uri-list" << int(Qt::NoModifier) << "files" << false;
    QTest::newRow("Shift moves") << "uri-list" << int(Qt::ShiftModifier) << "files" << true;
    QTest::newRow("Ctrl copies") << "gnome" << int(Qt::ControlModifier) << "files" << false;
    QTest::newRow("onto a folder row") << "kde" << int(Qt::NoModifier) << "sub" << false;
    QTest::newRow("moved onto a folder row") << "gnome" << int(Qt::ShiftModifier) << "sub" << true;
}

void TestDesktopExchange::aDropCopiesOrMovesAndIsUndone()
{
    QFETCH(QString, form);
    QFETCH(int, modifiers);
    QFETCH(QString, onto);
    QFETCH(bool, moved);
    Pane *right = m_window->rightPane();
    // A file and a folder with a file in it, so that the drop must also carry what lies below a
    // folder.
    const QByteArrayList sources = {path("elsewhere/photo.jpg"), path("elsewhere/trip")};
    // Never marked as cut: in the rows that move, Shift alone asks for it.
    const auto data = dataOfForm(form, sources, false);
    QWidget *viewport
        = onto == "files" ? right->fileList()->viewport() : right->folderList()->viewport();
    // Both points are in viewport coordinates, which visualRect() returns and the drop events
    // expect.
    const QPoint at = onto == "files"
        ? viewport->rect().center()
        : right->folderList()->visualRect(rowNamed(right->folderList(), onto)).center();
    // Over a folder row, the row is framed as the place it drops into, and no longer after.
    const int row = onto == "files" ? -1 : rowNamed(right->folderList(), onto).row();
    // Starts as neither -1 (no row framed) nor a row number, so the comparison below also fails if
    // the hovering step never ran.
    int framed = -2;
    dropOnto(viewport, at, *data, Qt::KeyboardModifiers(modifiers),
        [&] { framed = right->folderList()->dropTarget(); });
    QCOMPARE(framed, onto == "files" ? -1 : row);
    QCOMPARE(right->folderList()->dropTarget(), -1);
    // The drop event returns before the files need be in place, so the disk is looked at only once
    // the panes are listed again.
    QTRY_VERIFY(fixture::panesListed(*m_window));
    noFailures();
    const QByteArray into = onto == "files" ? path("right") : path("right/") + onto.toUtf8();
    QCOMPARE(testfiles::read(into + "/photo.jpg"), QByteArray("photo"));
    QCOMPARE(testfiles::read(into + "/trip/day1.jpg"), QByteArray("day one"));
    QCOMPARE(testfiles::exists(sources[0]), !moved);
    QCOMPARE(testfiles::exists(sources[1]), !moved);
    // Only the start of the line is compared, which leaves open what may follow the verb.
    QVERIFY2(m_window->doneLine().startsWith(
                 QStringLiteral("2 個のファイルを %1 へ%2")
                     .arg(QFile::decodeName(into), moved ? "移動" : "コピー")),
        qPrintable(m_window->doneLine()));

    // Copied or moved, the end state is the same: neither item in the target, both sources in
    // place with their bytes.
    undo();
    noFailures();
    QVERIFY(!testfiles::exists(into + "/photo.jpg"));
    QVERIFY(!testfiles::exists(into + "/trip"));
    QCOMPARE(testfiles::read(sources[0]), QByteArray("photo"));
    QCOMPARE(testfiles::read(sources[1] + "/day1.jpg"), QByteArray("day one"));
}

void TestDesktopExchange::aDropOfNoLocalFileIsRefused()
{
    QWidget *viewport = m_window->rightPane()->fileList()->viewport();
    QMimeData link;
    link.setData("text/uri-list", "https://example.org/photo.jpg\r\n");
    dropOnto(viewport, viewport->rect().center(), link);
    // Compared without waiting: the refusal must be reported before the drop event returns.
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures[0].message().contains("このコンピューターのファイルではありません"),
        qPrintable(m_failures[0].message()));
    // Dropped back where they lie, files are left alone and nothing is said.
    m_failures.clear();
    QListView *files = m_window->leftPane()->fileList();
    files->selectAll();
    std::unique_ptr<QMimeData> own(
        files->model()->mimeData(files->selectionModel()->selectedIndexes()));
    dropOnto(files->viewport(), files->viewport()->rect().center(), *own);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    noFailures();
    QCOMPARE(m_window->doneLine(), QString());
}

void TestDesktopExchange::theClipboardTakesAndGivesFiles()
{
    Pane *left = m_window->leftPane(), *right = m_window->rightPane();
    QClipboard *clipboard = QApplication::clipboard();
    left->fileList()->setFocus();
    QTest::keyClick(left->fileList(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(left->fileList(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(clipboard->mimeData());
    // The first line names the action, and no newline follows the last URI.
    QCOMPARE(clipboard->mimeData()->data("x-special/gnome-copied-files"),
        "copy\n" + fileUri(path("left/b.txt")) + "\n" + fileUri(path("left/メモ.txt")));
    QVERIFY(!clipboard->mimeData()->hasFormat("application/x-kde-cutselection"));
    // In the pattern box, Ctrl+C keeps its text meaning.
    right->patternBox()->setFocus();
    right->patternBox()->lineEdit()->selectAll();
    QTest::keyClick(right->patternBox()->lineEdit(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), right->patternBox()->currentText());

    // A paste copies what another file manager copied; into the folder it lies in, it is refused.
    clipboard->setMimeData(dataOfForm("gnome", {path("elsewhere/photo.jpg")}, false).release());
    right->fileList()->setFocus();
    QTest::keyClick(right->fileList(), Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    noFailures();
    QCOMPARE(testfiles::read(path("right/photo.jpg")), QByteArray("photo"));
    QVERIFY(testfiles::exists(path("elsewhere/photo.jpg")));
    // The clipboard still holds the photo after the first paste, as only a pasted cut empties it.
    QTest::keyClick(right->fileList(), Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QCOMPARE(m_failures.size(), 0); // the same photo again: already there, nothing written
    // The clipboard takes ownership of the data, hence release().
    clipboard->setMimeData(dataOfForm("gnome", {path("right/photo.jpg")}, false).release());
    QTest::keyClick(right->fileList(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(m_failures[0].message().contains("もうこのフォルダーにあります"));
    m_failures.clear();

    // Ctrl+X and a paste in the other pane move, once: the clipboard is empty after.
    left->fileList()->setFocus();
    // Both files are still selected from Ctrl+A above; without choosing b.txt alone, the cut would
    // take メモ.txt along.
    choose(left->fileList(), "b.txt");
    QTest::keyClick(left->fileList(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(clipboard->mimeData()->data("application/x-kde-cutselection"), QByteArray("1"));
    QVERIFY(testfiles::exists(path("left/b.txt"))); // a cut alone moves nothing
    right->fileList()->setFocus();
    QTest::keyClick(right->fileList(), Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    noFailures();
    QCOMPARE(testfiles::read(path("right/b.txt")), QByteArray("b"));
    QVERIFY(!testfiles::exists(path("left/b.txt")));
    // A cleared clipboard may give no data object or one without formats; either counts as empty.
    QVERIFY(!clipboard->mimeData() || clipboard->mimeData()->formats().isEmpty());
    undo();
    QCOMPARE(testfiles::read(path("left/b.txt")), QByteArray("b"));
}

void TestDesktopExchange::enterOpensADocumentAndNeverAProgram()
{
    m_desktop.make(path("opened.txt"));
    testfiles::write(path("left/旅程表.pdf"), testdesktop::Desktop::kPdf);
    // The literal is split after \x7F because the E that follows is a hex digit and would be read
    // into the escape. The length 8 is given because the last byte is zero: without it the array
    // would end at 7 bytes.
    testfiles::write(path("left/tool"),
        QByteArray("\x7F"
                   "ELF\2\1\1\0",
            8));
    // With the execute bits set, the file is a program by its permissions as well as by its first
    // bytes.
    QCOMPARE(::chmod(path("left/tool").constData(), 0755), 0);
    Pane *left = m_window->leftPane();
    // The files were written after init() had the folder listed, so the pane is told to catch up,
    // and the row is awaited before it is chosen.
    left->follow();
    QTRY_VERIFY(rowNamed(left->fileList(), "旅程表.pdf").isValid());
    QListView *files = left->fileList();
    files->setFocus();
    choose(files, "旅程表.pdf");
    QTest::keyClick(files, Qt::Key_Return);
    QTRY_COMPARE(m_desktop.opened(), QByteArrayList {path("left/旅程表.pdf")});
    QTRY_COMPARE(m_window->doneLine(), QString("「旅程表.pdf」をアプリケーションで開きました"));
    noFailures();
    // A double click does the same.
    const QRect row = files->visualRect(files->currentIndex());
    // A real double click begins with a single one. Together they must add one opening, taking the
    // count from 1 to 2.
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, row.center());
    QTRY_COMPARE(m_desktop.opened().size(), 2);

    choose(files, "tool");
    QTest::keyClick(files, Qt::Key_Return);
    QTRY_COMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures[0].message().contains("ruv はプログラムを起動しません"),
        qPrintable(m_failures[0].message()));
    // Still 2: the program was not handed over, and no late second opening came from the double
    // click.
    QCOMPARE(m_desktop.opened().size(), 2);
}

void TestDesktopExchange::f3ShowsACameraPhoto()
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QVERIFY(photo.save(QFile::decodeName(path("left/IMG_0003.JPG")), "jpg"));
    Pane *left = m_window->leftPane();
    left->follow();
    QTRY_VERIFY(rowNamed(left->fileList(), "IMG_0003.JPG").isValid());
    left->fileList()->setFocus();
    choose(left->fileList(), "IMG_0003.JPG");
    QVERIFY(!left->viewButton()->isEnabled()); // the button's rule: a lower-case ending
    auto *preview = m_window->findChild<QLabel *>("Image1");
    QTest::keyClick(left->fileList(), Qt::Key_F3);
    // No picture was shown before in this window, so any pixmap here comes from F3. It may land
    // after the key press returns, hence the wait.
    QTRY_VERIFY(!preview->pixmap().isNull());
    noFailures();
    // A file whose bytes are no picture is said to be none, whatever its name.
    testfiles::write(path("left/fake.jpg"), "not a picture");
    left->follow();
    QTRY_VERIFY(rowNamed(left->fileList(), "fake.jpg").isValid());
    choose(left->fileList(), "fake.jpg");
    QTest::keyClick(left->fileList(), Qt::Key_F3);
    QTRY_COMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures[0].message().contains("表示できる画像ではありません"),
        qPrintable(m_failures[0].message()));
}

void TestDesktopExchange::theContextMenuOffersTheVerbs()
{
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();
    choose(files, "b.txt");
    // Emitted directly in place of a right click; the signal's point is in viewport coordinates,
    // as visualRect() gives it.
    emit files->customContextMenuRequested(files->visualRect(files->currentIndex()).center());
    QMenu *menu = nullptr;
    // The assignment sits inside the polled condition, so each try looks the menu up anew, and a
    // null result stops before isVisible().
    QTRY_VERIFY((menu = m_window->findChild<QMenu *>("contextMenu")) && menu->isVisible());
    QStringList items;
    // Separators are left out of the texts but still take an index in menu->actions(), so a
    // position in `items` need not be the same index there.
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            items << action->text();
    }
    // Texts and order are compared exactly, so a verb added, moved or renamed must be changed here
    // too. What follows the tab is the key shown beside the verb.
    QCOMPARE(items,
        (QStringList {"開く(&O)\tEnter", "もう一方へコピー(&C)\tF5", "もう一方へ移動(&M)\tF6",
            "名前の変更(&R)\tF2", "ゴミ箱へ移動(&D)", "新しいフォルダー(&N)\tF7",
            "クリップボードへコピー(&Y)\tCtrl+C", "切り取り(&X)\tCtrl+X", "貼り付け(&P)\tCtrl+V",
            "パスをコピー(&A)", "情報(&I)\tShift+F1"}));
    // Each acts on what this list has chosen: F5 copies b.txt across.
    menu->actions()[2]->trigger();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    noFailures();
    QCOMPARE(testfiles::read(path("right/b.txt")), QByteArray("b"));
    menu->close();
    // Waits until the old menu is deleted, not just hidden; otherwise the search below could find
    // it again.
    QTRY_VERIFY(!m_window->findChild<QMenu *>("contextMenu"));
    // From the keyboard, as the desktop has it: the directory list's menu for its folder.
    FolderListView *folders = m_window->rightPane()->folderList();
    folders->setFocus();
    choose(folders, "sub");
    QTest::keyClick(folders, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY((menu = m_window->findChild<QMenu *>("contextMenu")) && menu->isVisible());
    // Here the first verb shows no key, while the file list's menu has Enter beside it.
    QCOMPARE(menu->actions().first()->text(), QString("開く(&O)"));
    QVERIFY(menu->actions().first()->isEnabled());
    menu->actions().first()->trigger();
    QTRY_COMPARE(m_window->rightPane()->state().requestedDirectory(), path("right/sub"));
}

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestDesktopExchange)
#include "tst_desktopexchange.moc"
