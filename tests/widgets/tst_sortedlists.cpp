// File lists sorted through the real window: Ctrl+F3 to Ctrl+F6 in the focused pane, each again
// to turn it round, the current and chosen files kept, the order told, and the first file of the
// sorted list current after a navigation or a copy.
#include "fixture.h"

#include "panes/filelistview.h"
#include "panes/pathbox.h"
#include "shell/mainwindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace ruv;

namespace {

// Drives a real window over a temporary tree, sorting by key press or header click, then compares
// rows, current file, order label, accessible text and done line. Before each test and data row a
// new tree and window are built, with photos on the left and backup on the right, so no sort order
// carries over. Listing has to settle before rows are read, so each sort, navigation or copy is
// followed by a wait. Sizes and times are chosen so that name, date and size orders all differ.
constexpr time_t kThen = 1700000000;

// Takes the display text of column 0 from top to bottom, as the model stands now. It does not
// wait, so call it once the panes are listed.
QStringList rowsOf(const QListView *list)
{
    QStringList rows;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        rows << list->model()->index(row, 0).data().toString();
    return rows;
}

} // namespace

class TestSortedLists : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachKeySortsTheFocusedPaneEitherWay_data();
    void eachKeySortsTheFocusedPaneEitherWay();
    void theCurrentAndChosenFilesStay();
    void theFirstOfTheSortedListIsCurrentAfterACopyOrAMove();
    void aWideListsHeaderSortsByItsColumns();

private:
    QByteArray path(const QByteArray &relative) const { return m_tree.path(relative); }
    // Focus goes to the pane's list first, because the key sorts the focused pane. That focus
    // stays there afterwards, so the last pane pressed is still the focused one when the test
    // continues.
    void press(Pane *pane, Qt::Key key)
    {
        pane->fileList()->setFocus();
        QTest::keyClick(pane->fileList(), key, Qt::ControlModifier);
        QTRY_VERIFY(fixture::panesListed(*m_window));
    }

    fixture::Tree m_tree;
    QList<Failure> m_failures;
    // Declared last, so it is destroyed before m_failures, which the window's failure reporter
    // writes to through this.
    std::unique_ptr<MainWindow> m_window;
};

void TestSortedLists::init()
{
    m_tree.make();
    m_failures.clear();
    m_tree.directory("photos");
    m_tree.directory("photos/day2");
    m_tree.directory("backup");
    // name, bytes, seconds after kThen: the newest is neither the first name nor the last.
    const std::tuple<const char *, int, int> files[] = {{"IMG_0001.JPG", 300, 0},
        {"IMG_0002.JPG", 100, 300}, {"IMG_0010.JPG", 200, 100}, {"notes.txt", 50, 200}};
    for (const auto &[name, bytes, after] : files)
        testfiles::writeDated(path("photos/") + name, QByteArray(bytes, 'x'), kThen + after);
    testfiles::writeDated(path("photos/day2/b.jpg"), "small", kThen);
    testfiles::writeDated(path("photos/day2/a.jpg"), QByteArray(500, 'a'), kThen);
    testfiles::writeDated(path("backup/big.bin"), QByteArray(900, 'b'), kThen);
    testfiles::writeDated(path("backup/tiny.bin"), "t", kThen);
    m_window = std::make_unique<MainWindow>(
        std::vector<Volume> {fixture::volumeAt(m_tree.root())}, path("photos"), path("backup"));
    m_window->setFailureReporter([this](const Failure &failure) { m_failures << failure; });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(fixture::panesListed(*m_window));
}

void TestSortedLists::cleanup()
{
    // The window goes before the directories it is showing are removed.
    m_window.reset();
    m_tree.remove();
}

// The keys of a row are pressed in turn and the last one decides the order. A key new to the pane
// starts in its own first direction, and only a repeat turns it round.
void TestSortedLists::eachKeySortsTheFocusedPaneEitherWay_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("words"); // empty: the natural order, and no sign
    const QString img = "IMG_00%1.JPG";
    QTest::newRow("Ctrl+F5: the newest first")
        << QList<int> {Qt::Key_F5}
        << QStringList {img.arg("02"), "notes.txt", img.arg("10"), img.arg("01")} << "新しい順";
    QTest::newRow("Ctrl+F5 again: the oldest first")
        << QList<int> {Qt::Key_F5, Qt::Key_F5}
        << QStringList {img.arg("01"), img.arg("10"), "notes.txt", img.arg("02")} << "古い順";
    QTest::newRow("Ctrl+F6: the largest first")
        << QList<int> {Qt::Key_F6}
        << QStringList {img.arg("01"), img.arg("10"), img.arg("02"), "notes.txt"} << "大きい順";
    QTest::newRow("Ctrl+F4: by ending, ties by name")
        << QList<int> {Qt::Key_F4}
        << QStringList {img.arg("01"), img.arg("02"), img.arg("10"), "notes.txt"} << "種類順";
    // The pane starts in names' order, so a single Ctrl+F3 already counts as the repeat.
    QTest::newRow("Ctrl+F3 on the names' order: names backwards")
        << QList<int> {Qt::Key_F3}
        << QStringList {"notes.txt", img.arg("10"), img.arg("02"), img.arg("01")} << "名前の逆順";
    QTest::newRow("Ctrl+F3 after another: the names' order")
        << QList<int> {Qt::Key_F6, Qt::Key_F3}
        << QStringList {img.arg("01"), img.arg("02"), img.arg("10"), "notes.txt"} << QString();
}

void TestSortedLists::eachKeySortsTheFocusedPaneEitherWay()
{
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, rows);
    QFETCH(QString, words);
    Pane *left = m_window->leftPane();
    // Taken before any key is pressed, to show later that sorting the left pane leaves the right
    // one alone.
    const QStringList rightRows = rowsOf(m_window->rightPane()->fileList());
    for (const int key : keys)
        press(left, Qt::Key(key));
    QCOMPARE(rowsOf(left->fileList()), rows);
    QCOMPARE(rowsOf(m_window->rightPane()->fileList()), rightRows); // the other pane's own
    auto *sign = left->fileList()->findChild<QLabel *>("orderSign");
    QVERIFY(sign);
    QCOMPARE(sign->isVisible(), !words.isEmpty());
    // The names' order shows no sign, yet the accessible description and the done line still name
    // it.
    const QString told = words.isEmpty() ? QString("名前順") : words;
    QCOMPARE(left->fileList()->accessibleDescription(), "並び順: " + told);
    QCOMPARE(m_window->doneLine(), QStringLiteral("左のファイル一覧を%1に並べました").arg(told));
    if (!words.isEmpty())
        QVERIFY(sign->text().contains(words));

    // Opened elsewhere, the pane keeps its order, and the first of it is current.
    left->openDirectory(path("photos/day2"));
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QTRY_COMPARE(left->listedDirectory(), path("photos/day2"));
    // The temporary QByteArray lives until the comparison ends, so the view into it stays valid.
    QCOMPARE(left->currentName(),
        std::string_view(rowsOf(left->fileList()).first().toUtf8().constData()));
    QVERIFY(m_failures.isEmpty());
}

void TestSortedLists::theCurrentAndChosenFilesStay()
{
    Pane *left = m_window->leftPane();
    QListView *files = left->fileList();
    files->setFocus();
    // Row 1 is IMG_0002.JPG only in names' order. Largest first moves it to row 2 and puts
    // IMG_0010.JPG in row 1, so a current file kept by row number would fail here.
    files->selectionModel()->setCurrentIndex(
        files->model()->index(1, 0), QItemSelectionModel::ClearAndSelect); // IMG_0002.JPG
    // Select adds notes.txt without clearing the first choice or moving the current file, which
    // makes two chosen.
    files->selectionModel()->select(files->model()->index(3, 0), QItemSelectionModel::Select);
    QCOMPARE(left->currentName(), std::string_view("IMG_0002.JPG"));
    const QString box = left->pathBox()->toPlainText();
    press(left, Qt::Key_F6);
    QCOMPARE(left->currentName(), std::string_view("IMG_0002.JPG"));
    QCOMPARE(left->chosenCount(), 2);
    QCOMPARE(left->pathBox()->toPlainText(), box);
}

void TestSortedLists::theFirstOfTheSortedListIsCurrentAfterACopyOrAMove()
{
    Pane *left = m_window->leftPane(), *right = m_window->rightPane();
    press(right, Qt::Key_F6);
    press(right, Qt::Key_F6); // the smallest first
    // Pressed last, so the left list has the focus when the button is clicked; click() does not
    // move it.
    press(left, Qt::Key_F5); // the newest first
    // As the oldest file it is now in the last row: sorting alone does not make the first row
    // current.
    QCOMPARE(left->currentName(), std::string_view("IMG_0001.JPG")); // kept from before
    // The newest photo goes across; both panes then show the first of their own order.
    left->fileList()->selectionModel()->setCurrentIndex(
        left->fileList()->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(left->currentName(), std::string_view("IMG_0002.JPG"));
    m_window->findChild<QPushButton *>("Command1")->click();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    // value(0) gives a default Failure when the list is empty, where at(0) would assert, as the
    // message may be built even when the check passes.
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    // Smallest first: 1, 100 and 900 bytes, so the new file lands in the middle and the current
    // file is the first row, not the arrival.
    QCOMPARE(rowsOf(right->fileList()), (QStringList {"tiny.bin", "IMG_0002.JPG", "big.bin"}));
    QCOMPARE(right->currentName(), std::string_view("tiny.bin"));
    QCOMPARE(left->currentName(), std::string_view("IMG_0002.JPG"));
}

void TestSortedLists::aWideListsHeaderSortsByItsColumns()
{
    auto *files = qobject_cast<FileListView *>(m_window->leftPane()->fileList());
    QVERIFY(files);
    QVERIFY(!files->header()->isVisible()); // the designed size: no columns, no header
    m_window->resize(1800, 900);
    QTRY_VERIFY(files->header()->isVisible());
    QHeaderView *header = files->header();
    // Clicks the middle of a section, clear of the edges where a press would start a resize. Mouse
    // events go to the header's viewport, so the point is in its coordinates.
    const auto clickOn = [&](int section) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QTRY_VERIFY(fixture::panesListed(*m_window));
    };
    clickOn(2); // 更新日時
    QCOMPARE(rowsOf(files).first(), QString("IMG_0002.JPG"));
    QCOMPARE(header->sortIndicatorSection(), 2);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(m_window->doneLine(), QString("左のファイル一覧を新しい順に並べました"));
    clickOn(2);
    QCOMPARE(rowsOf(files).first(), QString("IMG_0001.JPG"));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // A different column starts with the largest first instead of keeping the ascending direction,
    // so the 50-byte notes.txt comes last.
    clickOn(1); // サイズ
    QCOMPARE(rowsOf(files).last(), QString("notes.txt"));
    QCOMPARE(header->sortIndicatorSection(), 1);
    // The sections stand over the rows' columns.
    QCOMPARE(header->sectionViewportPosition(1) + header->sectionSize(1) + header->sectionSize(2),
        files->viewport()->width());
}

QTEST_MAIN(TestSortedLists)
#include "tst_sortedlists.moc"
