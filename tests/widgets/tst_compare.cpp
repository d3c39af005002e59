// Comparing the two panes' folders through the real window: the marks, the choice F5 copies, a
// folder's F5, 同期 and its undo, and marks that follow the disk.
#include "fixture.h"

#include "base/readablesize.h"
#include "panes/differencemarks.h"
#include "panes/folderlistview.h"
#include "panes/itemroles.h"
#include "panes/pathbox.h"
#include "shell/comparing.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QListView>
#include <QProcess>
#include <QTest>

using namespace ruv;

namespace {

// Every time stamp in these tests is this moment plus an offset, never the clock, so two files
// with the same offset agree in time however long the setup takes.
constexpr time_t kThen = 1700000000;

// A camera card against its backup: each name with what each side holds (empty: nothing; a
// number: seconds after a fixed time, with the bytes after it), and the mark each side shows.
struct Row
{
    const char *name;
    const char *left, *right;
    // The mark expected in each pane. A side that holds no such file has None, which is also what
    // markOf gives for a name without a row.
    RowDifference leftMark, rightMark;
};
// Other expectations rest on these rows: the counts in the done line, the two panes' choices, the
// 1502 of the large choice and the 25 bytes of the mirror. A row added or changed here changes
// those too.
const Row kRows[] = {
    {"same.jpg", "0 same", "0 same", RowDifference::Same, RowDifference::Same},
    {"edited.jpg", "100 edited", "0 first", RowDifference::NewerHere, RowDifference::OlderHere},
    {"kept.jpg", "0 first", "100 edited at the backup", RowDifference::OlderHere,
        RowDifference::NewerHere},
    {"odd.jpg", "0 longer one", "0 short", RowDifference::SizeDiffers, RowDifference::SizeDiffers},
    {"new.jpg", "0 new", "", RowDifference::OnlyHere, RowDifference::None},
    {"own.jpg", "", "0 the backup's own", RowDifference::None, RowDifference::OnlyHere},
};

// Splits at the first space alone: "100 edited at the backup" becomes a file dated kThen + 100
// that holds "edited at the backup". Text that is not empty must have a number and a space in
// front.
void make(const QByteArray &path, const char *holding)
{
    const QByteArray text(holding);
    if (text.isEmpty())
        return;
    const qsizetype space = text.indexOf(' ');
    testfiles::writeDated(path, text.mid(space + 1), kThen + text.left(space).toInt());
}

// Looks among the top rows of the model for the exact name. None comes back for a row without a
// mark and for no row at all, so a check against None does not show that the row is there.
RowDifference markOf(const QAbstractItemModel *model, const QString &name)
{
    const QModelIndexList found
        = model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.isEmpty() ? RowDifference::None
                           : RowDifference(found.first().data(kDifferenceRole).toInt());
}

// A name without a row gives an empty string, which fails the callers' checks for how the
// description starts.
QString describedAs(const QAbstractItemModel *model, const QString &name)
{
    const QModelIndexList found
        = model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.isEmpty() ? QString()
                           : found.first().data(Qt::AccessibleDescriptionRole).toString();
}

// Copies each name with its explicit size, as a string_view need not end in a zero byte. The
// pane's order is kept, and the tests compare it too.
QByteArrayList chosen(const Pane &pane)
{
    QByteArrayList names;
    for (const std::string_view name : pane.chosenNames())
        names << QByteArray(name.data(), qsizetype(name.size()));
    return names;
}

// diff ends with 0 only where names and contents agree. A difference, an unreadable folder or a
// diff that cannot be started all give another number and count as unequal. Times are not
// compared.
bool treesAreEqual(const QByteArray &a, const QByteArray &b)
{
    return QProcess::execute("diff", {"-r", QFile::decodeName(a), QFile::decodeName(b)}) == 0;
}

} // namespace

// Qt Test runs init and cleanup around each test slot, so each one starts from a new tree and a
// new window and may change files as it likes.
class TestCompare : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void marksEachRowAndChoosesWhatTheOtherLacks();
    void f5CopiesTheChoiceAndTheMarksFollow();
    void f5OnAFolderCopiesWhatIsMissingBelowIt();
    void synchroniseMirrorsAndOneUndoTakesItBack();
    void aDiskChangedSinceIsComparedAgainAndSaid();
    void openingAnotherFolderDropsTheMarks();
    void aLargeChoiceIsNamedWholeAndShownShort();
    void byContentFindsWhatSizeAndTimeHideAndSyncMendsIt();

private:
    // Brings the window to the state most tests start from: both panes listed, the marks shown and
    // no failure reported. Comparing by content has its own action and does not go through here.
    void compare()
    {
        m_window->findChild<QAction *>("compare")->trigger();
        QTRY_VERIFY(fixture::panesListed(*m_window));
        QTRY_VERIFY(m_window->comparing().shown());
        // value(0) gives a default Failure on an empty list, where first() must not be called. The
        // message may be built even when the check holds.
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    }
    QByteArray path(const QByteArray &relative) const { return m_tree.path(relative); }
    QListView *files(Pane *pane) const { return pane->fileList(); }

    fixture::Tree m_tree;
    QList<Failure> m_failures;
    // Declared last, so it is destroyed before the tree it shows and the list its failure reporter
    // writes to.
    std::unique_ptr<MainWindow> m_window;
};

// Builds the whole tree before the window opens, so that the first listing already finds every
// file.
void TestCompare::init()
{
    m_tree.make();
    // One test object serves all slots, so failures from the slot before would otherwise still be
    // here.
    m_failures.clear();
    // Parents stand before their children. "day" is on both sides, "trip" only on the card and
    // "old" only in the backup, which gives one folder for each case.
    for (const char *folder :
        {"card", "backup", "card/day", "backup/day", "card/trip", "backup/old"})
        m_tree.directory(folder);
    for (const Row &row : kRows) {
        make(path("card/") + row.name, row.left);
        make(path("backup/") + row.name, row.right);
    }
    testfiles::writeDated(path("card/day/a.jpg"), "a", kThen);
    testfiles::writeDated(path("backup/day/a.jpg"), "a", kThen);
    testfiles::writeDated(path("card/trip/b.jpg"), "b", kThen);
    testfiles::writeDated(path("backup/old/c.jpg"), "c", kThen);
    m_window = std::make_unique<MainWindow>(
        std::vector<Volume> {fixture::volumeAt(m_tree.root())}, path("card"), path("backup"));
    // The reporter keeps a pointer to this object, so the window must not outlive it.
    m_window->setFailureReporter([this](const Failure &failure) { m_failures << failure; });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(fixture::panesListed(*m_window));
}

void TestCompare::cleanup()
{
    // The window goes first, while the folders it shows still exist.
    m_window.reset();
    m_tree.remove();
}

void TestCompare::marksEachRowAndChoosesWhatTheOtherLacks()
{
    compare();
    Pane *left = m_window->leftPane(), *right = m_window->rightPane();
    for (const Row &row : kRows) {
        QCOMPARE(markOf(files(left)->model(), row.name), row.leftMark);
        QCOMPARE(markOf(files(right)->model(), row.name), row.rightMark);
        // What a screen reader reads with the name.
        if (row.leftMark != RowDifference::None)
            QVERIFY(describedAs(files(left)->model(), row.name)
                        .startsWith(differenceWords(row.leftMark)));
    }
    QCOMPARE(
        describedAs(files(right)->model(), "kept.jpg").left(10), QString("こちらのほうが新しい"));
    // Folders: one that differs below, one only here, one the same.
    QAbstractItemModel *leftFolders = left->folderList()->model();
    QCOMPARE(markOf(leftFolders, "trip"), RowDifference::OnlyHere);
    // A folder that is the same on both sides carries no mark, unlike a file, which is marked
    // Same.
    QCOMPARE(markOf(leftFolders, "day"), RowDifference::None);
    QCOMPARE(markOf(right->folderList()->model(), "old"), RowDifference::OnlyHere);
    QCOMPARE(markOf(leftFolders, "card"), RowDifference::DiffersBelow); // the open one

    // Each pane chose what the other lacks or holds older; its path box names them.
    QCOMPARE(chosen(*left), (QByteArrayList {"edited.jpg", "new.jpg"}));
    // odd.jpg is in neither choice: its times are equal, so neither side is the newer one.
    QCOMPARE(chosen(*right), (QByteArrayList {"kept.jpg", "own.jpg"}));
    QCOMPARE(left->pathBox()->toPlainText(),
        QFile::decodeName(path("card/edited.jpg") + "\n" + path("card/new.jpg")));
    // Only left: new.jpg and "trip", which with its file counts once. Only right: own.jpg and
    // "old" likewise. The two that are the same are same.jpg and the one in "day". edited.jpg,
    // kept.jpg and odd.jpg make up the three ones.
    QVERIFY2(
        m_window->doneLine().startsWith(
            "比較: 左にだけ 2、左が新しい 1、右が新しい 1、大きさの違うもの 1、同じ 2、右にだけ 2"),
        qPrintable(m_window->doneLine()));
    QVERIFY2(m_window->doneLine().contains("同期で右を左と同じにすると"),
        qPrintable(m_window->doneLine()));
    // Nothing was written by looking.
    QVERIFY(!testfiles::exists(path("backup/new.jpg")));
}

void TestCompare::f5CopiesTheChoiceAndTheMarksFollow()
{
    compare();
    // The left list has the focus before the key is sent, and the copy runs from left to right.
    files(m_window->leftPane())->setFocus();
    QTest::keyClick(files(m_window->leftPane()), Qt::Key_F5);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::read(path("backup/new.jpg")), QByteArray("new"));
    QCOMPARE(testfiles::read(path("backup/edited.jpg")), QByteArray("edited"));
    // What is newer at the backup, and what differs in size alone, stay.
    QCOMPARE(testfiles::read(path("backup/kept.jpg")), QByteArray("edited at the backup"));
    QCOMPARE(testfiles::read(path("backup/odd.jpg")), QByteArray("short"));
    // The panes listed anew, the folders are compared again: what was copied is the same now.
    QTRY_COMPARE(markOf(files(m_window->leftPane())->model(), "new.jpg"), RowDifference::Same);
    // Only the check before this one waits. Once the new comparison has reached that mark, the
    // others are read as they stand.
    QCOMPARE(markOf(files(m_window->rightPane())->model(), "edited.jpg"), RowDifference::Same);
    QCOMPARE(markOf(files(m_window->rightPane())->model(), "kept.jpg"), RowDifference::NewerHere);
}

void TestCompare::f5OnAFolderCopiesWhatIsMissingBelowIt()
{
    // Gives "day" one file the backup lacks and one it holds newer, by 50 seconds. Only the first
    // may be copied, hence the count of 1 in the done line.
    testfiles::writeDated(path("card/day/b.jpg"), "b", kThen);
    testfiles::writeDated(path("backup/day/a.jpg"), "newer at the backup", kThen + 50);
    compare();
    FolderListView *folders = m_window->leftPane()->folderList();
    QCOMPARE(markOf(folders->model(), "day"), RowDifference::DiffersBelow);
    folders->setFocus();
    const QModelIndexList day = folders->model()->match(
        folders->model()->index(0, 0), Qt::DisplayRole, "day", 1, Qt::MatchExactly);
    folders->setCurrentIndex(day.first());
    QTest::keyClick(folders, Qt::Key_F5);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    // Below it, what the backup lacked; not the folder again inside it, nor what it holds newer.
    QCOMPARE(testfiles::namesIn(path("backup/day")), (QByteArrayList {"a.jpg", "b.jpg"}));
    QCOMPARE(testfiles::read(path("backup/day/a.jpg")), QByteArray("newer at the backup"));
    // The comparison had chosen new.jpg in the file list. That it is still missing shows that F5
    // took the folder under the cursor and not that choice.
    QVERIFY(!testfiles::exists(path("backup/new.jpg")));
    QVERIFY2(m_window->doneLine().startsWith(
                 "フォルダー「day」の中で右にないものと右のほうが古いもの 1 個を"),
        qPrintable(m_window->doneLine()));
}

void TestCompare::synchroniseMirrorsAndOneUndoTakesItBack()
{
    // Taken before anything is written, to be held against the tree after the undo.
    const QByteArrayList before = testfiles::treeOf(path("backup"));
    compare();
    files(m_window->leftPane())->setFocus();
    m_window->findChild<QAction *>("synchronise")->trigger();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QVERIFY(treesAreEqual(path("card"), path("backup")));
    // Copied: new.jpg and trip/b.jpg, 3 + 1 bytes. Replaced: edited.jpg, odd.jpg and kept.jpg, 6 +
    // 10 + 5 bytes. Together that is 25. kept.jpg is the one that was newer at the right, and
    // own.jpg and "old" are the two for the trash.
    QCOMPARE(m_window->doneLine(),
        QString(
            "右を左と同じにしました: コピー 2 個（%1）、置き換え 3 個（右のほうが新しかった 1 個を"
            "含む）、ゴミ箱へ 2 個")
            .arg(readableSize(25))); // edited, longer one, first, new
    // What went: the backup's own file and folder, and the three it replaced.
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()),
        (QByteArrayList {"edited.jpg", "kept.jpg", "odd.jpg", "old", "own.jpg"}));

    m_window->findChild<QAction *>("undo")->trigger();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::treeOf(path("backup")), before);
    // An empty trash shows that the undo took the five entries out of it again, rather than
    // leaving copies behind.
    QVERIFY(testfiles::namesIn(m_tree.trashFiles()).isEmpty());
}

void TestCompare::aDiskChangedSinceIsComparedAgainAndSaid()
{
    compare();
    // A file another program writes into a pane's folder is marked as it lands.
    testfiles::writeDated(path("card/later.jpg"), "later", kThen);
    // Waits, as the pane has to notice the new file first. With this one marked, deeper.jpg is the
    // only change the comparison has not seen.
    QTRY_COMPARE(
        markOf(files(m_window->leftPane())->model(), "later.jpg"), RowDifference::OnlyHere);
    // One deeper down, where no pane looks, is found as 同期 compares again first.
    testfiles::writeDated(path("card/day/deeper.jpg"), "deeper", kThen);
    files(m_window->leftPane())->setFocus();
    m_window->findChild<QAction *>("synchronise")->trigger();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_window->doneLine().startsWith("比較のあとでディスクが変わっていたため、比べ直して"),
        qPrintable(m_window->doneLine()));
    QCOMPARE(testfiles::read(path("backup/day/deeper.jpg")), QByteArray("deeper"));
    QVERIFY(treesAreEqual(path("card"), path("backup")));
}

void TestCompare::openingAnotherFolderDropsTheMarks()
{
    compare();
    m_window->leftPane()->openDirectory(path("card/day"));
    QTRY_VERIFY(!m_window->comparing().shown());
    QTRY_VERIFY(fixture::panesListed(*m_window));
    // The right pane's folder did not change and still lists kept.jpg, marked NewerHere until now.
    // The marks belong to the pair of folders, so moving one pane clears both.
    QCOMPARE(markOf(files(m_window->rightPane())->model(), "kept.jpg"), RowDifference::None);
    QCOMPARE(markOf(files(m_window->leftPane())->model(), "a.jpg"), RowDifference::None);
}

// Tells apart what is chosen and what is shown: the text of the path box is cut, the paths it
// hands out are not.
void TestCompare::aLargeChoiceIsNamedWholeAndShownShort()
{
    // 1,500 photos the backup lacks: all chosen, the path box showing the first thousand.
    for (int i = 0; i < 1500; ++i)
        testfiles::writeDated(
            path("card/burst_") + QByteArray::number(10000 + i) + ".jpg", "b", kThen);
    // The window listed the folder before these files were written, so the old listing is dropped
    // and read again before comparing.
    m_window->leftPane()->forgetListing();
    m_window->leftPane()->refresh();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    compare();
    Pane *left = m_window->leftPane();
    // The 1500 bursts, edited.jpg and new.jpg.
    QCOMPARE(left->chosenCount(), 1502);
    const QStringList lines = left->pathBox()->toPlainText().split(u'\n');
    // A thousand paths and one closing line for the rest: 1502 - 1000 = 502.
    QCOMPARE(lines.size(), 1001);
    QCOMPARE(lines.last(), QString("…ほか 502 個"));
    QCOMPARE(left->pathBox()->nativePaths().size(), 1502);
    files(left)->setFocus();
    QTest::keyClick(files(left), Qt::Key_F5);
    // Copying 1502 files may take longer than the five seconds QTRY_VERIFY waits by default.
    QTRY_VERIFY_WITH_TIMEOUT(fixture::panesListed(*m_window), 30000);
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    // In name order the last burst (i = 1499) and edited.jpg both come after the first thousand,
    // so finding them copied shows that F5 took the whole choice and not the lines shown.
    QVERIFY(testfiles::exists(path("backup/burst_11499.jpg")));
    QCOMPARE(testfiles::read(path("backup/edited.jpg")), QByteArray("edited"));
}

void TestCompare::byContentFindsWhatSizeAndTimeHideAndSyncMendsIt()
{
    // Three bytes each at the same time: size and date agree, and only reading the files tells
    // them apart.
    testfiles::writeDated(path("card/hidden.jpg"), "abc", kThen);
    testfiles::writeDated(path("backup/hidden.jpg"), "xyz", kThen);
    m_window->leftPane()->forgetListing();
    m_window->leftPane()->refresh();
    m_window->rightPane()->forgetListing();
    m_window->rightPane()->refresh();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    m_window->findChild<QAction *>("compareContents")->trigger();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QTRY_VERIFY(m_window->comparing().shown());
    QAbstractItemModel *left = files(m_window->leftPane())->model();
    QCOMPARE(markOf(left, "hidden.jpg"), RowDifference::BytesDiffer);
    QCOMPARE(
        markOf(files(m_window->rightPane())->model(), "hidden.jpg"), RowDifference::BytesDiffer);
    // Once the bytes have been read, an equal file is marked SameBytes instead of Same.
    QCOMPARE(markOf(left, "same.jpg"), RowDifference::SameBytes);
    QVERIFY(describedAs(left, "hidden.jpg").startsWith("大きさと更新日時は同じで、中身が違います"));
    // odd.jpg counts under size and hidden.jpg under content, so a file that differs in size is
    // not counted a second time for its bytes.
    QVERIFY2(m_window->doneLine().contains("大きさの違うもの 1、中身の違うもの 1、"),
        qPrintable(m_window->doneLine()));
    // 同期 after it reads what it read again, and mends what differs.
    files(m_window->leftPane())->setFocus();
    m_window->findChild<QAction *>("synchronise")->trigger();
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QCOMPARE(testfiles::read(path("backup/hidden.jpg")), QByteArray("abc"));
    // diff compares contents, so this would also fail if hidden.jpg had been passed over for its
    // equal size and time.
    QVERIFY(treesAreEqual(path("card"), path("backup")));
}

QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
