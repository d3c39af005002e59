#include "copybypath.h"
#include "fixture.h"
#include "fusevolumes.h"
#include "mountedvolumes.h"

#include "panes/directorywatcher.h"
#include "panes/folderlistview.h"
#include "panes/pathbox.h"
#include "pictures/pictureloader.h"
#include "shell/fileactions.h"
#include "shell/jobspanel.h"
#include "shell/mainwindow.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <QTimer>
#include <QToolTip>
#include <sys/wait.h>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace ruv;

namespace {

// The name of the folder chosen in the pane's directory list, or empty.
QByteArray chosenFolderName(const Pane &pane)
{
    const std::optional<Pane::ChosenFolder> chosen = pane.chosenFolder();
    return chosen ? chosen->name : QByteArray();
}

} // namespace

namespace {

// Clicks the row of the file list that shows `name`, with `modifiers` held.
void clickFile(QListView *list, const QString &name, Qt::KeyboardModifiers modifiers = {})
{
    // Finds the row by its exact displayed name, since rows shift as files come and go. The check
    // needs a match before the row's position is used.
    const QModelIndexList found = list->model()->match(
        list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    // An item view takes mouse events on its viewport, and visualRect is in the viewport's
    // coordinates, so the two fit. The row must be scrolled into view for the click to reach it.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, modifiers, list->visualRect(found.first()).center());
}

// Goes through a buffer in memory, so a test can cut, extend or misname the picture before it
// reaches the disk. The result of save is not looked at: a format without a writer gives an empty
// array.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The constructor leaves the pixels undefined, so the fill is needed. RGB32 has no transparency,
// which lets the tests compare plain red, green and blue.
QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A bitmap header that claims 65535 x 65535 pixels of 24 bits, and no pixels.
QByteArray hugeBitmapHeader()
{
    // The numbers stand low byte first, so ffff0000 reads as 65535. At 3 bytes a pixel that claims
    // about 12.9 GB, from a file of 54 bytes: a reader that allocates before it judges the size
    // would show at once.
    QByteArray header = QByteArray::fromHex("424d"
                                            "36000000"
                                            "00000000"
                                            "36000000"
                                            "28000000"
                                            "ffff0000"
                                            "ffff0000"
                                            "0100"
                                            "1800"
                                            "00000000"
                                            "00000000"
                                            "130b0000"
                                            "130b0000"
                                            "00000000"
                                            "00000000");
    return header;
}

// Uses QImageWriter because QImage::save has no switch for progressive scans. The progressive
// frame header it produces is the one that declaringSize looks for.
QByteArray progressiveJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

// The same JPEG with another size in its frame header: what a hostile file declares.
QByteArray declaringSize(QByteArray jpeg, int width, int height)
{
    // FF C2 opens the frame header of a progressive JPEG. A baseline file has another marker, so
    // it gives an empty result, which the caller must check for.
    const qsizetype frame = jpeg.indexOf("\xff\xc2");
    if (frame < 0)
        return {};
    // After the marker come two bytes of length and one of sample precision, so the height starts
    // at 5 and the width at 7, both high byte first. 20000 is 0x4E20 and becomes 4E 20. A value
    // above 65535 would lose its upper bits.
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width);
    return jpeg;
}

// The checksum that PNG puts behind a chunk, worked out bit by bit, low bit first. Without correct
// sums a reader could reject the made-up picture for that reason, and the test would no longer
// reach the size check.
uint32_t crc32(const QByteArray &bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        // The cast matters where char is signed: byte 0x89 would otherwise widen to 0xFFFFFF89 and
        // disturb the upper bits of the sum.
        crc ^= uint8_t(c);
        // 0u - (crc & 1) is all ones when the low bit is set and zero when it is not, so the
        // polynomial is mixed in just for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG stores its numbers high byte first, whatever the machine does: 13 becomes 00 00 00 0D. The
// length is passed on explicitly because these bytes may be zero, which would end a C string.
QByteArray bigEndian(uint32_t value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

// An icon whose directory says 16 x 16, holding a PNG of `side` x `side` at 16 bits a sample
// whose pixels stop after a few rows: what a hostile file declares.
QByteArray iconHoldingALargePng(uint32_t side)
{
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    const QByteArray header = "IHDR" + bigEndian(side) + bigEndian(side)
        + QByteArray::fromHex("1006000000"); // 16 bits, RGBA
    // A PNG chunk is length, type, data and checksum. The length counts the data alone, here 4 + 4
    // + 5 = 13, while the checksum covers the type as well, so `header` carries both.
    png += bigEndian(13) + header + bigEndian(crc32(header));
    const QByteArray data = "IDAT" + QByteArray::fromHex("789c6300000000ffff");
    // The 4 taken off is the type name IDAT, which the length leaves out: 13 bytes in `data` give
    // a length of 9.
    png += bigEndian(uint32_t(data.size() - 4)) + data + bigEndian(crc32(data));
    QByteArray icon = QByteArray::fromHex("0000010001001010000001002000");
    const uint32_t size = uint32_t(png.size());
    // Icon files store numbers low byte first, so the bytes are turned round. The PNG is 8 + 25 +
    // 21 = 54 bytes long, written as 36 00 00 00. It must be complete by now, since its size goes
    // into the directory in front of it.
    QByteArray littleSize = bigEndian(size);
    std::reverse(littleSize.begin(), littleSize.end());
    icon += littleSize;
    // The offset counts from the start of the file: 14 bytes of directory, 4 of size and these 4
    // make 22. A longer directory would need another offset here.
    icon += QByteArray::fromHex("16000000"); // the picture follows the directory, at 22
    return icon + png;
}

// On Linux ru_maxrss is in KiB and is the highest value since the process began, so it does not
// fall when memory is freed. Tests take a difference, and memory that stays under an earlier peak
// adds nothing to it.
long peakResidentKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestFileActions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void copyLeftToRight();
    void readBackFindsAStickThatLies();
    void copyUsesEditedPathUnderCurrentName();
    void copyIntoTheRoot();
    void copyFailureKeepsTargetAndSaysWhy();
    void copyWithoutCurrentFileSaysWhy();
    void copyCancelChangesNothing();
    void aSlowFlushIsTold();
    void aLostConnectionIsToldAsOne();
    void severalChosenFilesAreCopiedAndDeleted();
    void severalTypedPathsAreCopiedEachUnderItsName();
    void aStopPartWaySaysWhatWasDone();
    void foldersAreMadeAndNamesChangedByKey();
    void theRenamedFileStaysInView();
    void ctrlZTakesBackEachActionInTurn();
    void anUndoThatCannotBeWholeDoesNothingAndSaysWhy();
    void anActionIsRecordedAsItsJobEndsWhateverBoxIsOpen();
    void f6MovesWhatF5Copies();
    void f6MovesOntoAnotherVolume();
    void aHighlightedFolderIsCopiedWithWhatIsUnderIt();
    void theOpenFolderIsAFolderChosen();
    void listsFollowWhatOtherProgramsDo();
    void theOtherPaneKeepsWhatItNamesAfterADelete();
    void leftoversOfEndedCopiesGoAsTheFolderShows();
    void namesThatDifferOnlyInCaseOntoAStick();
    void theSameCopiedAgainIsToldAndLeftInPlace();
    void aPathBoxNamingAnotherFolderIsShownSo();
    void theLineSaysWhatAVolumesTrashHolds();
    void aNameTakenOnTheStickDuringTheCopyIsKept();
    void copiesOnRemoteVolumes_data();
    void copiesOnRemoteVolumes();
    void ctrlRReadsWhatCannotBeWatched();
    void theWindowWorksWhileACopyRuns();
    void aPausedJobLooksPausedAndTheFocusStays();
    void copiesOntoOneVolumeWaitOthersRunTogether();
    void manyJobsKeepTheWindowOnTheScreen();
    void aPaneTheUserActedInKeepsWhatTheyDo();
    void aCancelTooLateSaysTheCopyCompleted();
    void deleteByNameOrMask_data();
    void deleteByNameOrMask();
    void deleteLastFileKeepsItsPathAndSecondClickSaysWhy();
    void deleteFileInAnotherDirectory();
    void deleteGoesToTheTrashOrForGood_data();
    void deleteGoesToTheTrashOrForGood();
    void aFolderSwappedUnderAPaneIsNeverActedIn_data();
    void aFolderSwappedUnderAPaneIsNeverActedIn();
    void loadPicture_data();
    void loadPicture();
    void photosShowUpright_data();
    void photosShowUpright();
    void aPictureOfAnyEndingShowsInItsTooltip();
    void hugeProgressiveJpegIsRefusedBeforeDecoding();
    void previewFillsBoxAndLastOneWins();
    void previewFailureKeepsPreviousPicture();
    void previewStillReadingIsSupersededByTheNext();
    void aHungDirectoryHoldsAHandfulOfThreads();
    void manyClicksDecodeOnePictureAtATime();

private:
    QByteArray path(const char *relative) const { return m_tree.path(relative); }
    // Both panes on folders of the tree, or the right one on `volume`, a volume of its own.
    void openWindow(const QByteArray &left, const QByteArray &right, const QByteArray &volume = {});
    void click(const char *button)
    {
        QTest::mouseClick(m_window->findChild<QPushButton *>(button), Qt::LeftButton);
        // The job it starts runs beside the window, as long as its volume takes.
        QTRY_VERIFY_WITH_TIMEOUT(fixture::panesListed(*m_window), 60000);
    }
    // What the first job below the panes says, and its buttons.
    QString jobText() const
    {
        auto *panel = m_window->findChild<JobsPanel *>("jobs");
        return panel && panel->isVisible() ? panel->rowText(0) : QString();
    }
    // The button `name` of the job in row `row`, of the rows shown (those gone wait to be deleted).
    QPushButton *jobButton(const char *name, int row = 0) const
    {
        auto *panel = m_window->findChild<JobsPanel *>("jobs");
        QList<QPushButton *> shown;
        for (QPushButton *button : panel->findChildren<QPushButton *>(name)) {
            if (button->isVisibleTo(panel))
                shown << button;
        }
        return shown.value(row);
    }
    QString scratch() const
    {
        return m_window->findChild<QPlainTextEdit *>("Text3")->toPlainText();
    }

    fixture::Tree m_tree;
    std::unique_ptr<MainWindow> m_window;
    // The window is given this list when it opens and adds to it later, so the list must outlive
    // the window. As the last member it would be destroyed first, which is one reason why cleanup
    // resets the window itself.
    QList<Failure> m_failures;
};

void TestFileActions::init()
{
    // The tree has to exist before folders can be made in it. Both pane folders start empty, and
    // failures of the previous test are dropped so that the counts begin at zero.
    m_tree.make();
    m_failures.clear();
    m_tree.directory("left");
    m_tree.directory("right");
}

void TestFileActions::cleanup()
{
    m_window.reset();
    m_tree.remove();
}

void TestFileActions::openWindow(
    const QByteArray &left, const QByteArray &right, const QByteArray &volume)
{
    std::vector<Volume> volumes {fixture::volumeAt(m_tree.root())};
    if (!volume.isEmpty())
        volumes.push_back(fixture::volumeAt(volume));
    m_window = fixture::openWindow(left, m_failures, std::move(volumes));
    m_window->rightPane()->openDirectory(right);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(fixture::panesListed(*m_window));
}

void TestFileActions::copyLeftToRight()
{
    testfiles::write(path("left/b.txt"), "bee");
    testfiles::write(path("right/c.txt"), "sea");
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    Pane *right = m_window->rightPane();
    // Without any click the first file is current and its path is in the box, which is what the
    // copy below takes as its source.
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("left/b.txt")));

    click("Command1");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::read(path("right/b.txt")), QByteArray("bee"));
    // b.txt joins c.txt and is the current file of the target pane, so the button for the way back
    // has a source without any selecting.
    QCOMPARE(right->fileList()->model()->rowCount(), 2);
    QCOMPARE(right->fileList()->currentIndex().row(), 0);
    QCOMPARE(right->pathBox()->toPlainText(), QString::fromUtf8(path("right/b.txt")));
    QVERIFY(scratch().isEmpty());

    // And back: the right pane's current file is now b.txt, copied over the left's b.txt.
    testfiles::write(path("right/b.txt"), "newer bee");
    // The source was rewritten after the pane listed it, so this shows that the copy reads the
    // file as it is at the click. The names compared afterwards show that neither c.txt nor a
    // temporary file has come along.
    click("Command5");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::read(path("left/b.txt")), QByteArray("newer bee"));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"b.txt"}));
}

void TestFileActions::readBackFindsAStickThatLies()
{
    // A stick that keeps 4 KiB of each file and gives back zeros for the rest.
    SlowVolume stick(0, {"-l", "4096"});
    if (!stick.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/a_small.jpg"), QByteArray(1000, 's'));
    testfiles::write(path("left/b_large.jpg"), QByteArray(100000, 'l'));
    openWindow(path("left"), stick.path(), stick.path());
    auto *verify = m_window->findChild<QAction *>("verify");
    verify->trigger(); // on, from the menu
    QVERIFY(m_window->jobs().readsBack());

    click("Command1"); // a_small.jpg, which the stick holds
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(m_window->doneLine(),
        QString("「a_small.jpg」を %1 へコピーし、読み返して照合しました")
            .arg(QFile::decodeName(stick.path())));
    QListView *files = m_window->leftPane()->fileList();
    files->setCurrentIndex(files->model()->index(1, 0));
    click("Command1"); // b_large.jpg, which it does not
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().contains(
                 "「b_large.jpg」を読み返すと、先頭から 4,097 バイト目から内容が違いました"),
        qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::namesIn(stick.backing()), QByteArrayList {"a_small.jpg"});
}

void TestFileActions::copyUsesEditedPathUnderCurrentName()
{
    testfiles::write(path("left/a.txt"), "listed");
    testfiles::write(path("other.txt"), "typed");
    openWindow(path("left"), path("right"));
    // A single typed path replaces the source alone. The target keeps the name of the pane's
    // current file: other.txt is read and right/a.txt is written. With several lines the rule
    // differs, see severalTypedPathsAreCopiedEachUnderItsName.
    m_window->leftPane()->pathBox()->setPlainText(QString::fromUtf8(path("other.txt")));
    click("Command1");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::read(path("right/a.txt")), QByteArray("typed"));
}

void TestFileActions::copyIntoTheRoot()
{
    // The target pane's drive root is the fixture's root volume; its path gets one "/".
    testfiles::write(path("left/a.txt"), "x");
    openWindow(path("left"), m_tree.root());
    click("Command1");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::read(path("a.txt")), QByteArray("x"));
}

void TestFileActions::copyFailureKeepsTargetAndSaysWhy()
{
    testfiles::write(path("left/a.txt"), "x");
    // A folder stands where the copy would go. The file inside it is the evidence: it would be
    // gone if the copy had cleared the way for itself.
    testfiles::makeDirectory(path("right/a.txt"));
    testfiles::write(path("right/a.txt/keep"), "kept");
    openWindow(path("left"), path("right"));
    click("Command1");
    QCOMPARE(m_failures.size(), 1);
    // The failure names the target, since that is what stood in the way, not the file that was to
    // be copied.
    QCOMPARE(m_failures.first().path, path("right/a.txt"));
    QVERIFY(m_failures.first().message().startsWith("ファイルのコピーに失敗しました"));
    QCOMPARE(testfiles::read(path("right/a.txt/keep")), QByteArray("kept"));
    QVERIFY(scratch().isEmpty());
}

// The left folder is empty, so there is no current file and the path box has nothing to offer. The
// click must be told as one failure and leave the other folder as it was.
void TestFileActions::copyWithoutCurrentFileSaysWhy()
{
    testfiles::write(path("right/a.txt"), "x");
    openWindow(path("left"), path("right"));
    click("Command1");
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(m_failures.first().message().contains("選択されていません"));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"a.txt"}));
}

void TestFileActions::copyCancelChangesNothing()
{
    // Into a slow volume, where every write takes a while: the cancel comes in mid-copy.
    SlowVolume volume(30);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/big.bin"), QByteArray(4 << 20, 'b'));
    testfiles::write(volume.backing() + "/big.bin", "old");
    openWindow(path("left"), volume.path());
    m_window->jobs().setCopyChunkBytes(64 << 10);
    QTest::mouseClick(m_window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // The copy shows below the panes, and its cancel stops it.
    QTRY_VERIFY(jobText().startsWith("「big.bin」のコピー") && jobButton("jobCancel"));
    QVERIFY2(jobText().contains(QString::fromUtf8(volume.path())), qPrintable(jobText()));
    QTest::mouseClick(jobButton("jobCancel"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(fixture::panesListed(*m_window), 20000);
    QVERIFY(m_failures.isEmpty()); // a cancel is not a failure to report, but it is said
    QCOMPARE(m_window->doneLine(), QString("1 個中 0 個をコピーしたところで取り消しました"));
    QVERIFY(scratch().isEmpty());
    QVERIFY(!m_window->findChild<JobsPanel *>("jobs")->isVisible());
    // The copy saw the cancel after the write it was in, and removed what it wrote. The volume's
    // trash, made ready as the copy set out to replace big.bin, stays, and holds nothing.
    QByteArrayList names = testfiles::namesIn(volume.backing());
    names.removeAll(".Trash-0");
    QCOMPARE(names, QByteArrayList({"big.bin"}));
    QCOMPARE(testfiles::namesIn(volume.backing() + "/.Trash-0/files"), QByteArrayList());
    QCOMPARE(testfiles::read(volume.backing() + "/big.bin"), QByteArray("old"));
}

void TestFileActions::copiesOntoOneVolumeWaitOthersRunTogether()
{
    SlowVolume stick(30), other(30);
    if (!stick.isMounted() || !other.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/big.bin"), QByteArray(4 << 20, 'b'));
    testfiles::write(path("left/small.txt"), "small");
    m_window = fixture::openWindow(path("left"), m_failures,
        {fixture::volumeAt(m_tree.root()), fixture::volumeAt(stick.path()),
            fixture::volumeAt(other.path())});
    m_window->rightPane()->openDirectory(stick.path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(fixture::panesListed(*m_window));
    m_window->jobs().setCopyChunkBytes(64 << 10);
    Pane *left = m_window->leftPane();
    auto copyFile = [&](const char *name) {
        clickFile(left->fileList(), QString::fromUtf8(name));
        QTest::mouseClick(m_window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    };
    auto *panel = m_window->findChild<JobsPanel *>("jobs");

    // Onto the stick: the second waits for the first, and says so.
    copyFile("big.bin");
    copyFile("small.txt");
    QCOMPARE(m_window->jobs().all().size(), size_t(2));
    QVERIFY2(panel->rowText(1).contains("待機中: 同じボリュームへの「big.bin」のコピーが終わる"),
        qPrintable(panel->rowText(1)));
    // Onto another volume: at once, beside them.
    m_window->rightPane()->openDirectory(other.path());
    QTRY_COMPARE(m_window->rightPane()->listedDirectory(), other.path());
    copyFile("small.txt");
    QVERIFY(m_window->jobs().all()[2].running);
    QVERIFY(!m_window->jobs().all()[1].running);
    // The waiting one is cancelled: it never writes.
    QTRY_VERIFY(jobButton("jobCancel", 2)); // its row shows
    const QPointer<QWidget> firstRow = jobButton("jobCancel", 0)->parentWidget();
    const QPointer<QWidget> lastRow = jobButton("jobCancel", 2)->parentWidget();
    QTest::mouseClick(jobButton("jobCancel", 1), Qt::LeftButton);
    // The others keep the rows they had: only the cancelled one's went.
    if (m_window->jobs().all().size() == 2) {
        QCOMPARE(jobButton("jobCancel", 0)->parentWidget(), firstRow.data());
        QCOMPARE(jobButton("jobCancel", 1)->parentWidget(), lastRow.data());
    }
    QTRY_VERIFY_WITH_TIMEOUT(fixture::panesListed(*m_window), 60000);
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::namesIn(stick.backing()), QByteArrayList({"big.bin"}));
    QCOMPARE(testfiles::namesIn(other.backing()), QByteArrayList({"small.txt"}));
}

void TestFileActions::manyJobsKeepTheWindowOnTheScreen()
{
    // Twenty copies onto one slow stick: the first runs, the others wait, a row each.
    SlowVolume stick(30);
    if (!stick.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/big.bin"), QByteArray(4 << 20, 'b'));
    for (int i = 1; i < 20; ++i)
        testfiles::write(
            path("left/写真の整理_二〇二六年夏_") + QByteArray::number(i) + ".txt", "s");
    openWindow(path("left"), stick.path(), stick.path());
    m_window->jobs().setCopyChunkBytes(64 << 10);
    QListView *files = m_window->leftPane()->fileList();
    for (int row = 0; row < 20; ++row) {
        files->setCurrentIndex(files->model()->index(row, 0));
        QTest::mouseClick(m_window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    }
    QCOMPARE(m_window->jobs().all().size(), size_t(20));
    auto *panel = m_window->findChild<JobsPanel *>("jobs");
    QTRY_VERIFY(panel->isVisible());
    // The window stays within the screen's room; the rows scroll inside the panel.
    const QRect room = m_window->screen()->availableGeometry();
    QTRY_VERIFY2(m_window->frameGeometry().height() <= room.height(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(m_window->frameGeometry().height()).arg(room.height())));
    QVERIFY(panel->height() < panel->neededHeight());
    QTRY_VERIFY(panel->findChild<QScrollArea *>()->verticalScrollBar()->maximum() > 0);
    // A row cut short shows its whole text in its tooltip, and to a screen reader.
    QLabel *label = panel->findChildren<QLabel *>("jobText").last();
    QVERIFY2(label->accessibleName() == panel->rowText(19), qPrintable(label->accessibleName()));
    if (label->text() != label->accessibleName())
        QCOMPARE(label->toolTip(), label->accessibleName());
    m_window->jobs().cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(fixture::panesListed(*m_window), 60000);
}

void TestFileActions::aPaneTheUserActedInKeepsWhatTheyDo()
{
    SlowVolume volume(30);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    for (const char *name : {"a.txt", "b.bin", "c.txt"})
        testfiles::write(path("left/") + name, QByteArray(name[0] == 'b' ? 4 << 20 : 1, 'x'));
    testfiles::write(volume.backing() + "/y.txt", "y");
    testfiles::write(volume.backing() + "/z.txt", "z");
    // The volume is one of the drives, as the window's watch of the mounts makes it.
    m_window = fixture::openWindow(path("left"), m_failures,
        {fixture::volumeAt(m_tree.root()), fixture::volumeAt(volume.path())});
    m_window->rightPane()->openDirectory(volume.path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(fixture::panesListed(*m_window));
    m_window->jobs().setCopyChunkBytes(64 << 10);
    Pane *left = m_window->leftPane();
    Pane *right = m_window->rightPane();
    clickFile(left->fileList(), "b.bin");
    QTest::mouseClick(m_window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!jobText().isEmpty());
    // While it copies, the user picks z.txt on the right.
    clickFile(right->fileList(), "z.txt");
    QTRY_VERIFY_WITH_TIMEOUT(fixture::panesListed(*m_window), 60000);
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    // The right pane follows the disk and keeps the user's pick; the left, untouched since,
    // shows the copy as after any copy: read again, its first file current.
    QTRY_COMPARE(right->fileList()->model()->rowCount(), 3);
    QCOMPARE(QString::fromUtf8(right->currentName()), QString("z.txt"));
    QCOMPARE(right->pathBox()->nativePath(), volume.path() + "/z.txt");
    QCOMPARE(left->currentName(), std::string_view("a.txt"));
}

void TestFileActions::theWindowWorksWhileACopyRuns()
{
    // A copy onto a slow volume runs beside the window: the user browses, previews, pauses it;
    // what would touch its files is refused and names it; 終了 ends the program at once,
    // cancelling the copy, which removes what it wrote.
    SlowVolume volume(30);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/big.bin"), QByteArray(4 << 20, 'b'));
    testfiles::makeDirectory(path("left/other"));
    testfiles::write(path("left/other/red.gif"), testfiles::redGif());
    openWindow(path("left"), volume.path());
    m_window->jobs().setCopyChunkBytes(64 << 10);
    bool closed = false;
    connect(m_window.get(), &MainWindow::closed, this, [&] { closed = true; });
    QTest::mouseClick(m_window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!jobText().isEmpty() && jobButton("jobPause"));

    // The keyboard reaches its buttons: Tab from the file list comes to them.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->leftPane()->fileList()->setFocus();
    for (int i = 0; i < 40 && QApplication::focusWidget() != jobButton("jobPause"); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), jobButton("jobPause"));

    // Pausing holds it; its time left stops counting.
    QTest::mouseClick(jobButton("jobPause"), Qt::LeftButton);
    QTRY_VERIFY(jobText().contains("一時停止中"));
    QCOMPARE(jobButton("jobPause")->text(), QString("再開"));
    // Meanwhile the other pane opens a folder and shows a picture of it.
    Pane *right = m_window->rightPane();
    right->openDirectory(path("left/other"));
    QTRY_COMPARE(right->listedDirectory(), path("left/other"));
    QTRY_COMPARE(right->currentName(), std::string_view("red.gif"));
    QTest::mouseClick(right->viewButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_window->findChild<QLabel *>("Image1")->pixmap().isNull());
    // A delete of the file it reads is refused, and names the copy.
    QTest::mouseClick(m_window->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().contains("実行中の「big.bin」のコピー"),
        qPrintable(m_failures.first().message()));
    QVERIFY(testfiles::exists(path("left/big.bin")));
    QTest::mouseClick(jobButton("jobPause"), Qt::LeftButton);
    QTRY_VERIFY(!jobText().contains("一時停止中"));

    QTest::mouseClick(m_window->findChild<QPushButton *>("Command3"), Qt::LeftButton);
    QVERIFY(closed);
    QVERIFY(!m_window->isVisible());
    QVERIFY(testfiles::exists(path("left/big.bin")));
    // The copy sees the cancel after the write it is in, and removes what it wrote.
    QTRY_COMPARE_WITH_TIMEOUT(testfiles::namesIn(volume.backing()), QByteArrayList(), 20000);
}

namespace {

} // namespace

void TestFileActions::aPausedJobLooksPausedAndTheFocusStays()
{
    SlowVolume volume(30);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/big.bin"), QByteArray(4 << 20, 'b'));
    testfiles::write(path("left/small.txt"), "small");
    openWindow(path("left"), volume.path());
    m_window->jobs().setCopyChunkBytes(64 << 10);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();

    // A job that starts leaves the focus in the list the user is in.
    m_window->findChild<QPushButton *>("Command1")->click();
    QTRY_VERIFY(jobButton("jobPause") && jobText().contains("残り"));
    QCOMPARE(QApplication::focusWidget(), files);

    // On a row's button the focus stays there while another job comes and goes, and the rows
    // are made anew.
    jobButton("jobCancel")->setFocus();
    clickFile(files, "small.txt");
    jobButton("jobCancel")->setFocus();
    m_window->findChild<QPushButton *>("Command2")->click();
    QTRY_VERIFY(!testfiles::exists(path("left/small.txt")));
    QTRY_COMPARE(m_window->jobs().all().size(), size_t(1));
    QCOMPARE(QApplication::focusWidget(), jobButton("jobCancel"));

    // Paused from the keyboard: it says so, shows no pace nor time left, and keeps the focus.
    jobButton("jobPause")->setFocus();
    QTest::keyClick(jobButton("jobPause"), Qt::Key_Space);
    QTRY_VERIFY(jobText().contains("一時停止中"));
    QTest::qWait(600); // two of the rows' ticks
    QVERIFY2(!jobText().contains("残り") && !jobText().contains("/秒"), qPrintable(jobText()));
    QCOMPARE(QApplication::focusWidget(), jobButton("jobPause"));

    // Cancelled from its row: the row goes, and the focus goes back to the file list.
    jobButton("jobCancel")->setFocus();
    QTest::keyClick(jobButton("jobCancel"), Qt::Key_Space);
    QTRY_VERIFY(m_window->jobs().isIdle());
    QCOMPARE(QApplication::focusWidget(), files);
    QVERIFY(m_failures.isEmpty());
}

void TestFileActions::severalChosenFilesAreCopiedAndDeleted()
{
    // Each file holds its own name, so its content tells later which file a copy came from.
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.txt"})
        testfiles::write(path("left/") + name, name);
    testfiles::write(path("right/b.jpg"), "old b");
    openWindow(path("left"), path("right"));
    QListView *files = m_window->leftPane()->fileList();
    PathBox *box = m_window->leftPane()->pathBox();
    // Takes the names by value because it puts the folder in front of each. Names a.jpg and c.jpg
    // become two full paths with one line break between them and none at the end, which is how the
    // box shows a selection.
    auto lines = [&](QByteArrayList names) {
        for (QByteArray &name : names)
            name.prepend(path("left/"));
        return QString::fromUtf8(names.join('\n'));
    };

    // Shift with the arrows, then Ctrl with clicks: each chosen file's path a line.
    files->setFocus();
    // a.jpg is current from the start, so two steps with Shift extend the selection to c.jpg.
    QTest::keyClick(files, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(files, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(box->toPlainText(), lines({"a.jpg", "b.jpg", "c.jpg"}));
    // Ctrl adds d.txt and takes b.jpg out again. The box lists the remaining paths in the order of
    // the list, not of the clicks.
    clickFile(files, "d.txt", Qt::ControlModifier);
    clickFile(files, "b.jpg", Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), lines({"a.jpg", "c.jpg", "d.txt"}));

    click("Command1");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(
        testfiles::namesIn(path("right")), QByteArrayList({"a.jpg", "b.jpg", "c.jpg", "d.txt"}));
    QCOMPARE(testfiles::read(path("right/c.jpg")), QByteArray("c.jpg"));
    // b.jpg exists on both sides but had been taken out of the selection, so the old content must
    // survive. This would catch a copy that takes the whole range.
    QCOMPARE(testfiles::read(path("right/b.jpg")), QByteArray("old b"));

    // A plain click chooses the one file again, as it always did.
    clickFile(files, "c.jpg");
    QCOMPARE(box->toPlainText(), lines({"c.jpg"}));
    QCOMPARE(m_window->leftPane()->currentName(), std::string_view("c.jpg"));

    // Ctrl+A and the delete button: every listed file to the trash.
    files->setFocus();
    // The left folder still holds all four, since copying leaves the sources. The delete must
    // empty it, and the trash must hold the same four names.
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), lines({"a.jpg", "b.jpg", "c.jpg", "d.txt"}));
    click("Command2");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList());
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()),
        QByteArrayList({"a.jpg", "b.jpg", "c.jpg", "d.txt"}));
}

void TestFileActions::severalTypedPathsAreCopiedEachUnderItsName()
{
    for (const char *name : {"a.jpg", "b.jpg"})
        testfiles::write(path("left/") + name, name);
    testfiles::write(path("elsewhere.txt"), "typed");
    openWindow(path("left"), path("right"));
    // The user wrote the box's lines: one is a file of another folder.
    m_window->leftPane()->pathBox()->setPlainText(
        QString::fromUtf8(path("left/b.jpg") + "\n\n" + path("elsewhere.txt") + "\n"));
    click("Command1");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"b.jpg", "elsewhere.txt"}));

    // Two lines that would take one name are refused before anything is written, by name.
    testfiles::makeDirectory(path("other"));
    testfiles::write(path("other/a.jpg"), "the other a");
    m_window->leftPane()->pathBox()->setPlainText(
        QString::fromUtf8(path("left/a.jpg") + "\n" + path("other/a.jpg")));
    click("Command1");
    QCOMPARE(m_failures.size(), 1);
    const QString message = m_failures.first().message();
    QVERIFY2(message.contains(QString::fromUtf8(path("left/a.jpg")))
            && message.contains(QString::fromUtf8(path("other/a.jpg"))),
        qPrintable(message));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"b.jpg", "elsewhere.txt"}));
}

void TestFileActions::aStopPartWaySaysWhatWasDone()
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        testfiles::write(path("left/") + name, name);
    // The folder blocks the second of three names, so there is one file before the stop and one
    // after it.
    testfiles::makeDirectory(path("right/b.jpg")); // no file can take that name
    openWindow(path("left"), path("right"));
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    click("Command1");
    // Files are taken in list order: a.jpg is copied, b.jpg fails, and c.jpg is not tried. One
    // failure is reported for the whole run, and its text carries the count, 1 of 3. b.jpg in the
    // names below is the blocking folder.
    QCOMPARE(m_failures.size(), 1);
    const QString message = m_failures.first().message();
    QCOMPARE(m_failures.first().path, path("right/b.jpg"));
    QVERIFY2(message.contains("3 個中 1 個をコピーしました。"), qPrintable(message));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"a.jpg", "b.jpg"}));
    // The pane shows what was copied.
    QCOMPARE(m_window->rightPane()->currentName(), std::string_view("a.jpg"));
}

namespace {

// Answers the name dialog, when it comes, with each of `names` in turn (OK after each), and
// records what it showed first and whether it was still open after each answer.
struct NameAnswers
{
    QStringList names;
    QString shown = {}, selected = {}, folder = {};
    QList<bool> stillOpen = {};
};

void answerNameDialog(QObject *context, NameAnswers &answers)
{
    QTimer::singleShot(0, context, [&answers, context] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "nameDialog")
            return;
        auto *edit = dialog->findChild<QLineEdit *>("nameEdit");
        answers.shown = edit->text();
        answers.selected = edit->selectedText();
        answers.folder = dialog->findChild<QLabel *>("nameFolder")->toolTip();
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        for (const QString &name : answers.names) {
            edit->setText(name);
            ok->click();
            // The volume answers on a worker: the dialog closes, or takes the name back.
            QTRY_VERIFY(!dialog->isVisible() || ok->isEnabled());
            answers.stillOpen << dialog->isVisible();
        }
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

void TestFileActions::foldersAreMadeAndNamesChangedByKey()
{
    testfiles::write(path("left/IMG_0001.JPG"), "photo");
    testfiles::makeDirectory(path("left/day"));
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    m_window->activateWindow();
    left->fileList()->setFocus();

    // F7: a refused name is told and the dialog stays to mend it.
    NameAnswers folder {{"a/b", "旅行"}};
    answerNameDialog(this, folder);
    QTest::keyClick(left->fileList(), Qt::Key_F7);
    QCOMPARE(folder.shown, QString("新しいフォルダー"));
    QCOMPARE(folder.folder, QString::fromUtf8(path("left"))); // where it is made
    QCOMPARE(folder.stillOpen, QList<bool>({true, false}));
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().contains("名前に「/」は使えません"),
        qPrintable(m_failures.first().message()));
    QVERIFY(QFileInfo(QString::fromUtf8(path("left/旅行"))).isDir());
    // The new folder is highlighted in the directory list, and the first file stays current.
    QTRY_COMPARE(chosenFolderName(*left), QByteArray("旅行"));
    QCOMPARE(left->currentName(), std::string_view("IMG_0001.JPG"));
    m_failures.clear();

    // F2 on the current file: its name without the ending is selected.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    left->fileList()->setFocus();
    NameAnswers file {{"day", "2026-12-01.jpg"}};
    answerNameDialog(this, file);
    QTest::keyClick(left->fileList(), Qt::Key_F2);
    QCOMPARE(file.shown, QString("IMG_0001.JPG"));
    QCOMPARE(file.selected, QString("IMG_0001"));
    QCOMPARE(file.stillOpen, QList<bool>({true, false})); // "day" is a folder's name
    QVERIFY(m_failures.first().message().contains("すでに存在します"));
    QCOMPARE(testfiles::read(path("left/2026-12-01.jpg")), QByteArray("photo"));
    QCOMPARE(file.folder, QString::fromUtf8(path("left")));
    // The renamed file stays current, under its new name.
    QTRY_COMPARE(left->currentName(), std::string_view("2026-12-01.jpg"));

    // F2 in the directory list renames the folder highlighted there.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    FolderListView *folders = left->folderList();
    folders->setFocus();
    const QModelIndexList day = folders->model()->match(
        folders->model()->index(0, 0), Qt::DisplayRole, "day", 1, Qt::MatchExactly);
    QVERIFY(!day.isEmpty());
    folders->setCurrentIndex(day.first());
    NameAnswers renamed {{"1 日目"}};
    answerNameDialog(this, renamed);
    QTest::keyClick(folders, Qt::Key_F2);
    QCOMPARE(renamed.shown, QString("day"));
    QCOMPARE(
        testfiles::namesIn(path("left")), QByteArrayList({"1 日目", "2026-12-01.jpg", "旅行"}));
    QTRY_COMPARE(chosenFolderName(*left), QByteArray("1 日目"));
}

void TestFileActions::theRenamedFileStaysInView()
{
    // A folder of many photos: the one renamed far down the list stays current and in view.
    for (int i = 0; i < 300; ++i)
        testfiles::write(path("left/") + QByteArray::number(10000 + i) + ".jpg", "x");
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    m_window->activateWindow();
    QListView *files = left->fileList();
    files->setFocus();
    files->setCurrentIndex(files->model()->index(250, 0));
    NameAnswers file {{"zz-last.jpg"}};
    answerNameDialog(this, file);
    QTest::keyClick(files, Qt::Key_F2);
    QCOMPARE(file.stillOpen, QList<bool>({false}));
    QTRY_COMPARE(left->currentName(), std::string_view("zz-last.jpg"));
    QVERIFY(files->viewport()->rect().intersects(files->visualRect(files->currentIndex())));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("left/zz-last.jpg")));
}

// Ctrl+Z as the user presses it, in the window that has the focus.
static void pressUndo(MainWindow &window)
{
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(fixture::panesListed(window));
}

void TestFileActions::ctrlZTakesBackEachActionInTurn()
{
    testfiles::write(path("left/a.jpg"), "new a");
    testfiles::write(path("left/b.jpg"), "new b");
    testfiles::write(path("right/b.jpg"), "old b");
    const struct timespec old[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path("right/b.jpg"), old, 0), 0);
    testfiles::write(path("right/keep.txt"), "keep");
    openWindow(path("left"), path("right"));
    Pane *right = m_window->rightPane();

    // Four actions: a copy of both (b.jpg replaced), a new folder, a rename, a delete.
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    click("Command1");
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    right->fileList()->setFocus();
    NameAnswers folder {{"旅行"}};
    answerNameDialog(this, folder);
    QTest::keyClick(right->fileList(), Qt::Key_F7);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    right->fileList()->setFocus();
    QCOMPARE(right->currentName(), std::string_view("a.jpg"));
    NameAnswers renamed {{"c.jpg"}};
    answerNameDialog(this, renamed);
    QTest::keyClick(right->fileList(), Qt::Key_F2);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    right->pathBox()->setPlainText(QString::fromUtf8(path("right/keep.txt")));
    click("Command6");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"b.jpg", "c.jpg", "旅行"}));

    // Each Ctrl+Z takes back one, the last first, and says what it did.
    const QString said[] = {
        "「keep.txt」をゴミ箱から元の場所へ戻しました",
        "「c.jpg」の名前を「a.jpg」に戻しました",
        "フォルダー「旅行」を取り除きました",
        "コピーした 2 個を取り除きました（コピー元に同じものがあります。置き換えていた 1 個は元に"
        "戻しました）",
    };
    const QByteArrayList after[] = {
        {"b.jpg", "c.jpg", "keep.txt", "旅行"},
        {"a.jpg", "b.jpg", "keep.txt", "旅行"},
        {"a.jpg", "b.jpg", "keep.txt"},
        {"b.jpg", "keep.txt"},
    };
    for (int i = 0; i < 4; ++i) {
        pressUndo(*m_window);
        QVERIFY(m_failures.isEmpty());
        QCOMPARE(m_window->doneLine(), said[i]);
        QCOMPARE(testfiles::namesIn(path("right")), after[i]);
        // The pane shows it: the list follows at once.
        QTRY_COMPARE(right->fileList()->model()->rowCount(),
            int(std::count_if(after[i].begin(), after[i].end(),
                [](const QByteArray &name) { return name.contains('.'); })));
    }
    QCOMPARE(testfiles::read(path("right/b.jpg")), QByteArray("old b"));
    struct stat st;
    QCOMPARE(::stat(path("right/b.jpg"), &st), 0);
    QCOMPARE(st.st_mtim.tv_sec, 1'500'000'000);
    // The copies are gone for good, their sources holding their bytes; nothing is left to take
    // back.
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList());
    QVERIFY(!m_window->findChild<QAction *>("undo")->isEnabled());
}

void TestFileActions::anActionIsRecordedAsItsJobEndsWhateverBoxIsOpen()
{
    for (const char *name : {"a.jpg", "b.jpg"})
        testfiles::write(path("left/") + name, name);
    testfiles::makeDirectory(path("right/b.jpg")); // the set stops there, a.jpg copied
    testfiles::write(path("right/r.txt"), "r");
    openWindow(path("left"), path("right"));
    // While the first job's message box is open, a second job ends: it ended later, so the
    // first Ctrl+Z takes it back.
    m_window->setFailureReporter([this](const Failure &failure) {
        m_failures << failure;
        if (m_failures.size() > 1)
            return;
        QTest::mouseClick(m_window->findChild<QPushButton *>("Command5"), Qt::LeftButton);
        QTRY_VERIFY(testfiles::exists(path("left/r.txt")));
        QTRY_VERIFY(fixture::panesListed(*m_window));
    });
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    click("Command1");
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(testfiles::exists(path("right/a.jpg")));

    pressUndo(*m_window);
    QVERIFY(!testfiles::exists(path("left/r.txt")));
    QVERIFY(testfiles::exists(path("right/a.jpg")));
    pressUndo(*m_window);
    QVERIFY(!testfiles::exists(path("right/a.jpg")));
}

void TestFileActions::anUndoThatCannotBeWholeDoesNothingAndSaysWhy()
{
    testfiles::write(path("left/a.txt"), "a");
    testfiles::write(path("left/b.txt"), "b");
    testfiles::write(path("left/c.txt"), "c");
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    left->pathBox()->setPlainText(QString::fromUtf8(path("left/?.txt")));
    click("Command2");
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList());
    // Another program takes one of the names back meanwhile.
    testfiles::write(path("left/b.txt"), "another program's b");
    pressUndo(*m_window);
    QCOMPARE(m_failures.size(), 1);
    const QString message = m_failures.takeFirst().message();
    QVERIFY2(message.contains("「b.txt」という名前をいまほかのファイルが使っている")
            && message.contains("もう一度 Ctrl+Z"),
        qPrintable(message));
    // None came back, not even the ones that could have.
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"b.txt"}));
    QCOMPARE(testfiles::read(path("left/b.txt")), QByteArray("another program's b"));
    // Once the name is free, the same Ctrl+Z brings back all three.
    QCOMPARE(::unlink(path("left/b.txt")), 0);
    pressUndo(*m_window);
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(m_window->doneLine(), QString("3 個のファイルをゴミ箱から元の場所へ戻しました"));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"a.txt", "b.txt", "c.txt"}));

    // What the trash no longer holds cannot come back: said, and the action is forgotten.
    left->pathBox()->setPlainText(QString::fromUtf8(path("left/c.txt")));
    click("Command2");
    QCOMPARE(::unlink(m_tree.trashFiles() + "/c.txt"), 0);
    pressUndo(*m_window);
    QCOMPARE(m_failures.size(), 1);
    const QString gone = m_failures.takeFirst().message();
    QVERIFY2(gone.contains("ゴミ箱にもうありません") && gone.contains("履歴から外しました"),
        qPrintable(gone));
    QVERIFY(!m_window->findChild<QAction *>("undo")->isEnabled());
}

void TestFileActions::f6MovesWhatF5Copies()
{
    testfiles::write(path("left/a.jpg"), "a");
    testfiles::write(path("left/b.jpg"), "b");
    testfiles::makeDirectory(path("left/trip"));
    testfiles::write(path("left/trip/c.jpg"), "c");
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    const QString right = QString::fromUtf8(path("right"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QListView *files = left->fileList();
    files->setFocus();
    // b.jpg alone, whatever modifier a key of an earlier test left the application believing.
    files->selectionModel()->setCurrentIndex(
        files->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    QTRY_COMPARE(left->currentName(), std::string_view("b.jpg"));

    // The current file, as F5 would copy it; then the folder highlighted in the directory list.
    QTest::keyClick(files, Qt::Key_F6);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(m_window->doneLine(), QString("「b.jpg」を %1 へ移動しました").arg(right));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"a.jpg", "trip"}));
    QCOMPARE(testfiles::read(path("right/b.jpg")), QByteArray("b"));
    FolderListView *folders = left->folderList();
    folders->setFocus();
    const QModelIndexList trip = folders->model()->match(
        folders->model()->index(0, 0), Qt::DisplayRole, "trip", 1, Qt::MatchExactly);
    QVERIFY(!trip.isEmpty());
    folders->setCurrentIndex(trip.first());
    QTest::keyClick(folders, Qt::Key_F6);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QCOMPARE(m_window->doneLine(), QString("フォルダー「trip」を %1 へ移動しました").arg(right));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"b.jpg", "trip"}));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"a.jpg"}));
    // Both panes show it, as after a copy.
    QTRY_COMPARE(m_window->rightPane()->fileList()->model()->rowCount(), 1);
    QCOMPARE(files->model()->rowCount(), 1);

    // Ctrl+Z moves each back.
    pressUndo(*m_window);
    QCOMPARE(m_window->doneLine(), QString("「trip」を元の場所へ戻しました"));
    pressUndo(*m_window);
    QCOMPARE(m_window->doneLine(), QString("「b.jpg」を元の場所へ戻しました"));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"a.jpg", "b.jpg", "trip"}));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList());
    QVERIFY(m_failures.isEmpty());
}

void TestFileActions::f6MovesOntoAnotherVolume()
{
    const testfiles::Tmpfs volume(path("stick"), QStringLiteral("4m"));
    if (!volume.isMounted())
        QSKIP("needs root to mount a tmpfs");
    for (const char *name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
        testfiles::write(path("left/") + name, QByteArray(50'000, name[7]));
    testfiles::write(path("stick/IMG_0002.JPG"), "an older one");
    openWindow(path("left"), path("stick"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(files, Qt::Key_F6);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QVERIFY2(m_window->doneLine().startsWith(
                 QString("3 個のファイルを %1 へ移動しました（古いファイル 1 個はゴミ箱へ）")
                     .arg(QString::fromUtf8(path("stick")))),
        qPrintable(m_window->doneLine()));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList());
    QCOMPARE(testfiles::read(path("stick/IMG_0003.JPG")), QByteArray(50'000, '3'));

    pressUndo(*m_window);
    QCOMPARE(m_window->doneLine(),
        QString("移動した 3 個を元の場所へ戻しました（置き換えていた 1 個は元に戻しました）"));
    QCOMPARE(testfiles::namesIn(path("left")),
        QByteArrayList({"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}));
    QCOMPARE(testfiles::read(path("left/IMG_0002.JPG")), QByteArray(50'000, '2'));
    QCOMPARE(testfiles::read(path("stick/IMG_0002.JPG")), QByteArray("an older one"));
    QVERIFY(!testfiles::exists(path("stick/IMG_0001.JPG")));
}

void TestFileActions::aHighlightedFolderIsCopiedWithWhatIsUnderIt()
{
    testfiles::makeDirectory(path("left/trip"));
    testfiles::makeDirectory(path("left/trip/day 1"));
    testfiles::write(path("left/trip/day 1/a.jpg"), "a");
    testfiles::write(path("left/trip/notes.txt"), "notes");
    QCOMPARE(::mkfifo(path("left/trip/pipe"), 0644), 0);
    testfiles::write(path("left/loose.txt"), "not in the folder");
    openWindow(path("left"), path("right"));
    QStringList notices;
    m_window->setNoticeReporter([&](const QString &notice) { notices << notice; });
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    FolderListView *folders = m_window->leftPane()->folderList();
    auto highlightTrip = [&] {
        folders->setFocus();
        const QModelIndexList trip = folders->model()->match(
            folders->model()->index(0, 0), Qt::DisplayRole, "trip", 1, Qt::MatchExactly);
        QVERIFY(!trip.isEmpty());
        folders->setCurrentIndex(trip.first());
    };

    // Highlighted, not opened: F5 copies the folder, and leaves out (and says) the pipe.
    highlightTrip();
    QTest::keyClick(folders, Qt::Key_F5);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(m_window->leftPane()->state().requestedDirectory(), path("left"));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"trip"}));
    QCOMPARE(testfiles::namesIn(path("right/trip")), QByteArrayList({"day 1", "notes.txt"}));
    QCOMPARE(testfiles::read(path("right/trip/day 1/a.jpg")), QByteArray("a"));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains("の 1 個はコピーしていません"), qPrintable(notices.first()));

    // Into itself: refused, and nothing is made.
    m_window->rightPane()->openDirectory(path("left/trip/day 1"));
    QTRY_VERIFY(fixture::panesListed(*m_window));
    highlightTrip();
    QTest::keyClick(folders, Qt::Key_F5);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().contains("それ自身の中へはコピーできません"),
        qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::namesIn(path("left/trip/day 1")), QByteArrayList({"a.jpg"}));
}

namespace {

// Reads the names from the model as native bytes, in list order, so a comparison checks the
// sorting too. A string_view need not end in a zero, hence the explicit length.
QByteArrayList listed(const Pane *pane)
{
    QByteArrayList names;
    const auto *model = pane->state().files();
    for (int row = 0; row < model->rowCount(); ++row) {
        const std::string_view name = model->nameAt(row);
        names << QByteArray(name.data(), qsizetype(name.size()));
    }
    return names;
}

} // namespace

void TestFileActions::theOpenFolderIsAFolderChosen()
{
    testfiles::makeDirectory(path("left/trip"));
    testfiles::write(path("left/trip/a.jpg"), "a");
    testfiles::write(path("left/loose.txt"), "not in the folder");
    openWindow(path("left/trip"), path("right"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Pane *left = m_window->leftPane();
    FolderListView *folders = left->folderList();
    auto choose = [&](int row) {
        folders->setFocus();
        folders->setCurrentIndex(folders->model()->index(row, 0));
    };
    const int open = folders->folderModel()->currentRow();

    // F5 on the open folder copies it whole, never the path box's file.
    choose(open);
    QTest::keyClick(folders, Qt::Key_F5);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"trip"}));
    QCOMPARE(testfiles::read(path("right/trip/a.jpg")), QByteArray("a"));

    // A folder above the open one is none to copy: said, and nothing is copied.
    choose(open - 1);
    QTest::keyClick(folders, Qt::Key_F5);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(
        m_window->doneLine().contains("フォルダーを、開いているフォルダーかその中のフォルダー"),
        qPrintable(m_window->doneLine()));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"trip"}));

    // F2 renames it, and the pane follows it to its new name.
    NameAnswers renamed {{"旅行"}};
    answerNameDialog(this, renamed);
    choose(folders->folderModel()->currentRow());
    QTest::keyClick(folders, Qt::Key_F2);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(renamed.shown, QString("trip"));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"loose.txt", "旅行"}));
    QTRY_COMPARE(left->state().requestedDirectory(), path("left/旅行"));
    QTRY_COMPARE(left->currentName(), std::string_view("a.jpg"));

    // F6 moves it; the pane, whose folder went, shows where it was.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    choose(folders->folderModel()->currentRow());
    QTest::keyClick(folders, Qt::Key_F6);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::namesIn(path("right")), QByteArrayList({"trip", "旅行"}));
    QCOMPARE(testfiles::read(path("right/旅行/a.jpg")), QByteArray("a"));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"loose.txt"}));
    QTRY_COMPARE(left->state().requestedDirectory(), path("left"));

    // Each is undone in turn: the move, then the name.
    pressUndo(*m_window);
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"loose.txt", "旅行"}));
    pressUndo(*m_window);
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"loose.txt", "trip"}));
}

void TestFileActions::listsFollowWhatOtherProgramsDo()
{
    for (const char *name : {"a.txt", "c.txt"})
        testfiles::write(path("left/") + name, name);
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    QTest::keyClick(left->fileList(), Qt::Key_Down);
    QCOMPARE(left->currentName(), std::string_view("c.txt"));

    // Another program writes a file, even in the listing's own clock tick, before the watch is
    // set: it shows, and the current file stays current.
    testfiles::write(path("left/b.txt"), "b");
    QTRY_COMPARE(listed(left), QByteArrayList({"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(left->currentName(), std::string_view("c.txt"));
    QCOMPARE(left->pathBox()->nativePath(), path("left/c.txt"));

    // An edited path box is never written over by what the user did not do.
    left->pathBox()->setPlainText(QStringLiteral("typed"));
    QCOMPARE(::rename(path("left/a.txt"), path("left/d.txt")), 0);
    QTRY_COMPARE(listed(left), QByteArrayList({"b.txt", "c.txt", "d.txt"}));
    QCOMPARE(left->currentName(), std::string_view("c.txt"));
    QCOMPARE(left->pathBox()->toPlainText(), QString("typed"));

    // A typed path stays as typed when the picked file goes, and the delete acts on it alone.
    testfiles::write(path("left/e.gif"), "e");
    QTRY_COMPARE(listed(left), QByteArrayList({"b.txt", "c.txt", "d.txt", "e.gif"}));
    left->pathBox()->setPlainText(QString::fromUtf8(path("left/e.gif")));
    QCOMPARE(::unlink(path("left/c.txt")), 0);
    QTRY_COMPARE(listed(left), QByteArrayList({"b.txt", "d.txt", "e.gif"}));
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("left/e.gif")));
    click("Command2");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"b.txt", "d.txt"}));

    // A picked file that another program removes stays named: the delete says it is gone and
    // trashes nothing else.
    QTest::keyClick(left->fileList(), Qt::Key_End);
    QCOMPARE(left->pathBox()->nativePath(), path("left/d.txt"));
    QCOMPARE(::unlink(path("left/d.txt")), 0);
    QTRY_COMPARE(listed(left), QByteArrayList({"b.txt"}));
    QCOMPARE(left->pathBox()->nativePath(), path("left/d.txt"));
    click("Command2");
    QCOMPARE(m_failures.size(), 1);
    const QString gone = m_failures.takeFirst().message();
    QVERIFY2(gone.contains("/left/d.txt") && gone.contains("存在しません"), qPrintable(gone));
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"b.txt"}));
    // Folders too, in the directory list.
    testfiles::makeDirectory(path("left/new folder"));
    QTRY_COMPARE(left->folderList()->model()->rowCount(),
        left->folderList()->folderModel()->currentRow() + 2);
    QVERIFY(m_failures.isEmpty());
}

void TestFileActions::theOtherPaneKeepsWhatItNamesAfterADelete()
{
    // Both panes show one folder, the first file picked in each; the left one deletes it.
    for (const char *name : {"a.txt", "b.txt"})
        testfiles::write(path("left/") + name, name);
    openWindow(path("left"), path("left"));
    Pane *right = m_window->rightPane();
    QCOMPARE(right->pathBox()->nativePath(), path("left/a.txt"));
    click("Command2");
    QVERIFY(m_failures.isEmpty());
    QTRY_COMPARE(listed(right), QByteArrayList({"b.txt"}));
    // The right pane followed; its delete still names the file that went, and b.txt stays.
    QCOMPARE(right->pathBox()->nativePath(), path("left/a.txt"));
    click("Command6");
    QCOMPARE(m_failures.size(), 1);
    QCOMPARE(testfiles::namesIn(path("left")), QByteArrayList({"b.txt"}));
}

void TestFileActions::leftoversOfEndedCopiesGoAsTheFolderShows()
{
    // What a copy killed on this boot left: a hidden file, and one that held the file it was
    // replacing, which goes to the trash.
    QByteArray boot = testfiles::read("/proc/sys/kernel/random/boot_id").trimmed();
    boot = boot.replace("-", "").left(12);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    QVERIFY(child > 0 && ::waitpid(child, nullptr, 0) == child);
    const QByteArray ended = QByteArray::number(child);
    const QByteArray left = ".ruv-tmp-" + boot + "-" + ended + "-half";
    const QByteArray old = ".ruv-tmp-" + boot + "-" + ended + "-swap-old";
    testfiles::write(path("right/") + left, "half a copy");
    testfiles::write(path("right/") + old, "the replaced file");
    testfiles::write(path("right/photo.jpg"), "photo");
    openWindow(path("left"), path("right"));
    QTRY_COMPARE(testfiles::namesIn(path("right")), QByteArrayList({"photo.jpg"}));
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/" + old), QByteArray("the replaced file"));
}

void TestFileActions::namesThatDifferOnlyInCaseOntoAStick()
{
    const testfiles::ExfatStick stick(path("stick.img"), path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    testfiles::write(path("left/a.jpg"), "one photo");
    testfiles::write(path("left/A.JPG"), "another photo");
    openWindow(path("left"), path("stick"));
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    click("Command1");
    // The stick takes one of the two; the other is refused and said, never written over it.
    QCOMPARE(m_failures.size(), 1);
    const QString said = m_failures.first().message();
    QVERIFY2(said.contains("大文字と小文字を区別しない") && said.contains("2 個中 1 個"),
        qPrintable(said));
    const QByteArrayList there = testfiles::namesIn(path("stick"));
    QCOMPARE(there.size(), 1);
    QCOMPARE(testfiles::read(path("stick/") + there.first()),
        testfiles::read(path("left/") + there.first()));

    // The other one, copied alone onto the stick that holds the first, is refused too: the
    // stick's file keeps its name, its case and its bytes, and nothing goes to a trash.
    const QByteArray other = there.first() == "a.jpg" ? "A.JPG" : "a.jpg";
    m_failures.clear();
    const QModelIndexList row = files->model()->match(files->model()->index(0, 0), Qt::DisplayRole,
        QString::fromUtf8(other), 1, Qt::MatchExactly);
    QVERIFY(!row.isEmpty());
    QTest::mouseClick(
        files->viewport(), Qt::LeftButton, {}, files->visualRect(row.first()).center());
    QCOMPARE(m_window->leftPane()->currentName(), std::string_view(other.constData()));
    click("Command1");
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().contains(
                 QStringLiteral("「%1」はそのままにして").arg(QString::fromUtf8(there.first()))),
        qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::namesIn(path("stick")), there);
    QCOMPARE(testfiles::read(path("stick/") + there.first()),
        testfiles::read(path("left/") + there.first()));
}

void TestFileActions::theSameCopiedAgainIsToldAndLeftInPlace()
{
    for (const char *name : {"IMG_0001.JPG", "IMG_0002.JPG"})
        testfiles::write(path("left/") + name, name);
    openWindow(path("left"), path("right"));
    click("Command1");
    QCOMPARE(m_window->doneLine(),
        QString("「IMG_0001.JPG」を %1 へコピーしました").arg(QString::fromUtf8(path("right"))));
    click("Command1");
    QCOMPARE(m_window->doneLine(),
        QString("「IMG_0001.JPG」は %1 にすでに同じものがありました（何も書き換えていません）")
            .arg(QString::fromUtf8(path("right"))));
    // Both: the one not there yet is copied, the other left as it is.
    QListView *files = m_window->leftPane()->fileList();
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    click("Command1");
    QVERIFY2(m_window->doneLine().contains("1 個のファイルを")
            && m_window->doneLine().contains("（1 個はすでに同じものがありました）"),
        qPrintable(m_window->doneLine()));
    QCOMPARE(testfiles::read(path("right/IMG_0002.JPG")), QByteArray("IMG_0002.JPG"));
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList());
    QVERIFY(m_failures.isEmpty());
}

void TestFileActions::aPathBoxNamingAnotherFolderIsShownSo()
{
    // The pane opens a folder with nothing in it: its path box keeps the file it named.
    testfiles::write(path("left/a.txt"), "a");
    testfiles::makeDirectory(path("left/empty"));
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    PathBox *box = left->pathBox();
    QVERIFY(!box->namesAnotherFolder());
    QVERIFY(box->toolTip().isEmpty());
    left->openDirectory(path("left/empty"));
    QTRY_COMPARE(left->listedDirectory(), path("left/empty"));
    QCOMPARE(box->nativePath(), path("left/a.txt"));
    // Said so, where the eye and a screen reader look.
    QVERIFY(box->namesAnotherFolder());
    QVERIFY(box->font().italic());
    QVERIFY2(
        box->toolTip().contains("いま開いているフォルダーの外（" + QString::fromUtf8(path("left"))),
        qPrintable(box->toolTip()));
    QCOMPARE(box->accessibleDescription(), box->toolTip());
    // The delete acts on that file, and its line names the folder it was in.
    click("Command2");
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(m_window->doneLine(),
        "「a.txt」（" + QString::fromUtf8(path("left")) + "）をゴミ箱へ移しました");
    // A path of the folder shown is shown plainly again.
    box->setPlainText(QString::fromUtf8(path("left/empty/b.txt")));
    QVERIFY(!box->namesAnotherFolder());
    QVERIFY(!box->font().italic());
}

void TestFileActions::theLineSaysWhatAVolumesTrashHolds()
{
    // A volume apart from the home's keeps a trash of its own, which takes its room.
    const testfiles::Tmpfs volume(path("stick"), QStringLiteral("1m"));
    if (!volume.isMounted())
        QSKIP("needs root to mount a tmpfs");
    testfiles::write(path("stick/a.jpg"), QByteArray(20000, 'a'));
    testfiles::write(path("stick/b.jpg"), QByteArray(20000, 'b'));
    testfiles::write(path("left/b.jpg"), "a newer b");
    openWindow(path("stick"), path("left"));
    click("Command2"); // a.jpg, the stick's first file
    QVERIFY2(m_window->doneLine().endsWith(
                 "をゴミ箱へ移しました。このボリュームのゴミ箱には 20.5 kB あります"),
        qPrintable(m_window->doneLine()));
    // A copy over b.jpg sends the old one there too.
    QListView *files = m_window->rightPane()->fileList();
    files->setFocus();
    QTRY_COMPARE(m_window->rightPane()->currentName(), std::string_view("b.jpg"));
    click("Command5");
    QVERIFY2(m_window->doneLine().contains(
                 "（古いファイル 1 個はゴミ箱へ）。このボリュームのゴミ箱には 41"),
        qPrintable(m_window->doneLine()));
    QCOMPARE(testfiles::read(path("stick/b.jpg")), QByteArray("a newer b"));
}

void TestFileActions::aNameTakenOnTheStickDuringTheCopyIsKept()
{
    // The copy reads from a slow volume onto an exFAT stick; while it runs, another program
    // writes the same name there.
    const testfiles::ExfatStick stick(path("stick.img"), path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());
    SlowVolume volume(20);
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(volume.backing() + "/big.bin", QByteArray(2 << 20, 'b'));
    openWindow(volume.path(), path("stick"));
    QTimer other;
    bool written = false;
    connect(&other, &QTimer::timeout, this, [&] {
        const QByteArrayList names = testfiles::namesIn(path("stick"));
        if (!written && std::any_of(names.begin(), names.end(), [](const QByteArray &name) {
                return name.startsWith(".ruv-tmp-");
            })) {
            testfiles::write(path("stick/big.bin"), "another program's");
            written = true;
        }
    });
    other.start(5);
    click("Command1");
    other.stop();
    QVERIFY(written);
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(
        m_failures.first().message().contains("ほかのプログラムが同じ名前のファイルを作りました"),
        qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::read(path("stick/big.bin")), QByteArray("another program's"));
    QCOMPARE(testfiles::namesIn(path("stick")), QByteArrayList({"big.bin"}));
}

void TestFileActions::copiesOnRemoteVolumes_data()
{
    QTest::addColumn<QString>("volume");
    QTest::newRow("rclone, no cache") << "off";
    QTest::newRow("smbnetfs") << "smbnetfs";
}

void TestFileActions::copiesOnRemoteVolumes()
{
    QFETCH(QString, volume);
    const RemoteVolume remote(volume);
    if (!remote.isMounted())
        QSKIP("needs the volume's server and FUSE");
    const QByteArray &shown = remote.shown;
    testfiles::writeDated(path("left/photo.jpg"), "the photo", 1'600'000'000);
    testfiles::makeDirectory(path("left/many"));
    for (int i = 0; i < 100; ++i)
        testfiles::write(
            path("left/many/") + QByteArray::number(i) + ".txt", QByteArray::number(i));
    openWindow(path("left"), shown);

    // A file onto the volume, and back off it under another name's folder.
    click("Command1");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::read(shown + "/photo.jpg"), QByteArray("the photo"));
    // Again, changed: the old one goes to the volume's trash (a share's own, on smbnetfs), and
    // Ctrl+Z brings it back. These volumes give a copy the time it was written, not the photo's:
    // the undo knows the copy by its bytes.
    testfiles::writeDated(path("left/photo.jpg"), "the photo, edited", 1'600'000'000);
    click("Command1");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::read(shown + "/photo.jpg"), QByteArray("the photo, edited"));
    pressUndo(*m_window);
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::read(shown + "/photo.jpg"), QByteArray("the photo"));
    testfiles::write(path("left/photo.jpg"), "the photo");
    m_window->leftPane()->openDirectory(path("right"));
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QTRY_COMPARE(m_window->rightPane()->currentName(), std::string_view("photo.jpg"));
    click("Command5");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::read(path("right/photo.jpg")), QByteArray("the photo"));

    // A folder of many files onto it, by F5.
    m_window->leftPane()->openDirectory(path("left"));
    QTRY_VERIFY(fixture::panesListed(*m_window));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto copyFolderMany = [&](Pane *from) {
        FolderListView *folders = from->folderList();
        folders->setFocus();
        const QModelIndexList many = folders->model()->match(
            folders->model()->index(0, 0), Qt::DisplayRole, "many", 1, Qt::MatchExactly);
        QVERIFY(!many.isEmpty());
        folders->setCurrentIndex(many.first());
        QTest::keyClick(folders, Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(fixture::panesListed(*m_window), 120000);
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    };
    copyFolderMany(m_window->leftPane());
    QCOMPARE(testfiles::namesIn(shown + "/many").size(), 100);

    // And back off it, whole: each folder is read once to be counted and once to be copied.
    m_window->leftPane()->openDirectory(path("right"));
    QTRY_VERIFY(fixture::panesListed(*m_window));
    copyFolderMany(m_window->rightPane());
    QCOMPARE(testfiles::namesIn(path("right/many")).size(), 100);
    QCOMPARE(testfiles::read(path("right/many/99.txt")), QByteArray("99"));
}

void TestFileActions::ctrlRReadsWhatCannotBeWatched()
{
    // A change made behind a FUSE volume's back is not seen by a watch on the volume, as on a
    // network share changed by another machine.
    SlowVolume volume;
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    // Written to the backing folder, so the change does not pass through the mounted volume and
    // gives its watch nothing to see.
    testfiles::write(volume.backing() + "/a.txt", "a");
    openWindow(path("left"), volume.path());
    Pane *right = m_window->rightPane();
    QTRY_COMPARE(listed(right), QByteArrayList({"a.txt"}));
    QTest::qWait(2 * DirectoryWatcher::kGatherMs); // the watch is set: only it could tell now
    testfiles::write(volume.backing() + "/b.txt", "b");
    QTest::qWait(2 * DirectoryWatcher::kGatherMs);
    // After a wait long enough for a watched change to arrive, the list must still be the old one.
    // Without this check the key below could be credited with what the watch had done.
    QCOMPARE(listed(right), QByteArrayList({"a.txt"}));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
    QTRY_COMPARE(listed(right), QByteArrayList({"a.txt", "b.txt"}));
}

void TestFileActions::aSlowFlushIsTold()
{
    // A volume whose flush takes seconds, as a slow stick's or a network volume's does.
    SlowVolume volume(0, {"-f", "3000"});
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/big.bin"), QByteArray(1 << 20, 'b'));
    openWindow(path("left"), volume.path());
    m_window->jobs().setCopyChunkBytes(64 << 10);
    QString told;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (const QString text = jobText(); text.contains("ディスクに書き込んでいます…"))
            told = text;
    });
    poll.start(50);
    click("Command1");
    poll.stop();
    QVERIFY2(!told.isEmpty(), "the job never said that it waits for the disk");
    QVERIFY2(told.startsWith("「big.bin」のコピー"), qPrintable(told));
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(testfiles::read(volume.backing() + "/big.bin").size(), 1 << 20);
}

void TestFileActions::aLostConnectionIsToldAsOne()
{
    SlowVolume volume;
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(path("left/a.txt"), "a");
    openWindow(path("left"), volume.path());
    // Cut after the pane has listed the volume, so the copy is what meets the loss, not the
    // opening of the window.
    volume.loseConnection();
    click("Command1");
    // The number of failures is left open, since reading the pane again can run into the same
    // loss. The first one is what the user sees first.
    QVERIFY(!m_failures.isEmpty());
    const QString message = m_failures.first().message();
    // The first request after the loss may say ECONNABORTED, the later ones ENOTCONN: either
    // is told as a lost connection.
    QVERIFY2(message.contains("ネットワーク上のボリュームとの接続が失われました")
            && message.contains("マウントし直して"),
        qPrintable(message));
    // The general wording for system errors must not be used: the message has to say what happened
    // and that mounting again helps.
    QVERIFY2(!message.contains("システムエラー"), qPrintable(message));
}

void TestFileActions::aCancelTooLateSaysTheCopyCompleted()
{
    // The volume holds the rename that gives the copy its name ("hang" in the target's name),
    // as a slow network volume takes seconds over it: a cancel then comes after the copy can
    // no longer stop.
    SlowVolume volume;
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    const QByteArray data(256 << 10, 'n');
    testfiles::write(path("left/hang.bin"), data);
    testfiles::write(volume.backing() + "/hang.bin", "old");
    openWindow(path("left"), volume.path());
    m_window->jobs().setCopyChunkBytes(64 << 10);
    QString waitingText;
    QElapsedTimer clock, written;
    clock.start();
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        const QString text = jobText();
        if (text.isEmpty() || clock.elapsed() > 30000)
            return;
        if (!waitingText.isEmpty() || text.contains("取り消せません")) {
            waitingText = text;
            volume.release();
            return;
        }
        // Written and flushed a while ago: the copy is in its rename.
        const QByteArrayList names = testfiles::namesIn(volume.backing());
        for (const QByteArray &name : names) {
            if (name.startsWith(".ruv-tmp-")
                && testfiles::read(volume.backing() + "/" + name).size() == data.size()) {
                if (!written.isValid())
                    written.start();
                if (written.elapsed() > 1000 && jobButton("jobCancel")
                    && jobButton("jobCancel")->isEnabled())
                    QTest::mouseClick(jobButton("jobCancel"), Qt::LeftButton);
            }
        }
    });
    poll.start(50);
    click("Command1");
    poll.stop();

    QVERIFY2(waitingText.contains("完了を待っています"), qPrintable(waitingText));
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().startsWith("コピーの取り消しに失敗しました"),
        qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::read(volume.backing() + "/hang.bin"), data);
    const QByteArray trash = ".Trash-" + QByteArray::number(::geteuid());
    QCOMPARE(testfiles::namesIn(volume.backing()), QByteArrayList({trash, "hang.bin"}));
    QCOMPARE(testfiles::read(volume.backing() + "/" + trash + "/files/hang.bin"), "old");
    // Both panes were read again, as after any copy.
    QCOMPARE(m_window->rightPane()->currentName(), std::string_view("hang.bin"));
}

void TestFileActions::deleteByNameOrMask_data()
{
    QTest::addColumn<QByteArray>("pathBox"); // relative to the fixture, or a native name
    QTest::addColumn<QByteArrayList>("remaining");
    QTest::addColumn<QString>("message"); // empty: no failure

    // In byte order, which is how the folder is read back, so the lists can be compared as they
    // are: c.doc comes before the names with caf, because a dot sorts before a letter.
    const QByteArrayList all = {".h.txt", "a.txt", "b.TXT", "c.doc", "caf\xe8.txt", "caf\xe9.txt",
        "dirlink.txt", "link.txt", "sub"};
    // Taking names away from the full list keeps its order and states in each row just what must
    // disappear.
    auto without = [&](QByteArrayList gone) {
        QByteArrayList left = all;
        for (const QByteArray &name : gone)
            left.removeAll(name);
        return left;
    };
    QTest::newRow("one file") << QByteArray("a.txt") << without({"a.txt"}) << QString();
    // Five of the names that end in .txt go. .h.txt stays because a mask does not reach hidden
    // files, and dirlink.txt stays because it leads to a folder. link.txt goes although it points
    // at c.doc, and c.doc itself remains.
    QTest::newRow("mask: one extension, any case, links as links")
        << QByteArray("*.txt")
        << without({"a.txt", "b.TXT", "caf\xe8.txt", "caf\xe9.txt", "link.txt"}) << QString();
    QTest::newRow("mask with question mark")
        << QByteArray("?.doc") << without({"c.doc"}) << QString();
    QTest::newRow("hidden only by a dot mask")
        << QByteArray(".*") << without({".h.txt"}) << QString();
    // The two caf names differ in one byte that is not valid UTF-8, so both look the same once
    // turned into text. Deleting the right one depends on the box keeping the native bytes.
    QTest::newRow("invalid UTF-8 name, decoy survives")
        << QByteArray("caf\xe9.txt") << without({"caf\xe9.txt"}) << QString();
    QTest::newRow("symlink removed, its file kept")
        << QByteArray("link.txt") << without({"link.txt"}) << QString();
    QTest::newRow("directory refused") << QByteArray("sub") << all << "ディレクトリです";
    QTest::newRow("mask matches nothing")
        << QByteArray("*.none") << all << "一致するファイルがありません";
    QTest::newRow("missing file") << QByteArray("none.txt") << all << "存在しません";
    QTest::newRow("empty path box") << QByteArray() << all << "パスが空です";
    // The exclamation mark is a sign to the test, which strips it and types the rest without
    // putting the folder in front.
    QTest::newRow("relative path refused")
        << QByteArray("!relative/*.txt") << all << "から始めてください";
}

void TestFileActions::deleteByNameOrMask()
{
    QFETCH(QByteArray, pathBox);
    QFETCH(QByteArrayList, remaining);
    QFETCH(QString, message);
    const QByteArray dir = path("left");
    for (const char *name : {".h.txt", "a.txt", "b.TXT", "c.doc", "caf\xe8.txt", "caf\xe9.txt"})
        testfiles::write(dir + "/" + name, name);
    testfiles::makeDirectory(dir + "/sub");
    QCOMPARE(::symlink("c.doc", dir + "/link.txt"), 0);
    QCOMPARE(::symlink("sub", dir + "/dirlink.txt"), 0);
    openWindow(dir, path("right"));

    PathBox *box = m_window->leftPane()->pathBox();
    if (pathBox.isEmpty())
        box->clear();
    else if (pathBox.startsWith('!'))
        box->setPlainText(QString::fromUtf8(pathBox.mid(1)));
    else if (pathBox.contains('*') || pathBox.contains('?'))
        box->setPlainText(QString::fromUtf8(dir + "/" + pathBox)); // a mask is typed
    else
        box->setNativePath(dir + "/" + pathBox); // as the file selection sets it
    click("Command2");

    QCOMPARE(testfiles::namesIn(dir), remaining);
    QCOMPARE(testfiles::read(dir + "/c.doc").isEmpty(), !remaining.contains("c.doc"));
    if (message.isEmpty()) {
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
        // The line says which file went, or for a mask how many, and from where.
        const int gone = int(9 - remaining.size()); // of the nine names made above
        const QString line = m_window->doneLine();
        QVERIFY2(line.contains(QString::fromUtf8(dir)) && line.endsWith("をゴミ箱へ移しました")
                && (gone == 1 && !pathBox.contains('*') && !pathBox.contains('?')
                        ? line.startsWith("「")
                        : line.contains(QString(" %1 個のファイルを").arg(gone))),
            qPrintable(line));
        // The pane was read again: its first file is current and in the path box.
        Pane *left = m_window->leftPane();
        QCOMPARE(left->fileList()->currentIndex().row(), 0);
        const std::string_view first = left->currentName();
        QCOMPARE(box->nativePath(), dir + "/" + QByteArray(first.data(), qsizetype(first.size())));
    } else {
        QCOMPARE(m_failures.size(), 1);
        QVERIFY2(m_failures.first().message().contains(message),
            qPrintable(m_failures.first().message()));
    }
}

void TestFileActions::deleteLastFileKeepsItsPathAndSecondClickSaysWhy()
{
    testfiles::write(path("left/only.txt"), "x");
    openWindow(path("left"), path("right"));
    Pane *left = m_window->leftPane();
    click("Command2");
    QVERIFY(m_failures.isEmpty());
    QVERIFY(!testfiles::exists(path("left/only.txt")));
    QCOMPARE(left->fileList()->model()->rowCount(), 0);
    // With no file left to become current, the box keeps the path of the deleted one. The second
    // click therefore asks for a file that is gone and reports ENOENT, rather than saying that the
    // path is empty.
    QCOMPARE(left->pathBox()->toPlainText(), QString::fromUtf8(path("left/only.txt")));
    click("Command2");
    QCOMPARE(m_failures.size(), 1);
    QCOMPARE(m_failures.first().error, ENOENT);
    QVERIFY(m_window->isVisible());
}

void TestFileActions::deleteFileInAnotherDirectory()
{
    testfiles::write(path("left/mine.txt"), "x");
    testfiles::write(path("right/theirs.txt"), "y");
    openWindow(path("left"), path("right"));
    // The text in the box decides what is deleted, not the list: mine.txt is the current file and
    // stays, and the pane remains in its own folder.
    m_window->leftPane()->pathBox()->setPlainText(QString::fromUtf8(path("right/theirs.txt")));
    click("Command2");
    QVERIFY(m_failures.isEmpty());
    QVERIFY(!testfiles::exists(path("right/theirs.txt")));
    QCOMPARE(m_window->leftPane()->state().requestedDirectory(), path("left"));
    QVERIFY(testfiles::exists(path("left/mine.txt")));
}

void TestFileActions::deleteGoesToTheTrashOrForGood_data()
{
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("trashCanBeMade");
    QTest::addColumn<QByteArrayList>("trashed");
    QTest::addColumn<QByteArrayList>("left"); // in the pane's directory
    // Shift+click asks first; "yes" clicks 完全に削除, "enter" takes the default answer.
    QTest::addColumn<QString>("answer");
    QTest::newRow("click: to the trash")
        << false << true << QByteArrayList({"a.txt"}) << QByteArrayList({"b.txt"}) << QString();
    QTest::newRow("Shift+click, agreed: for good")
        << true << true << QByteArrayList() << QByteArrayList({"b.txt"}) << "yes";
    QTest::newRow("Shift+click, Enter: nothing deleted")
        << true << true << QByteArrayList() << QByteArrayList({"a.txt", "b.txt"}) << "enter";
    QTest::newRow("click, no trash: nothing deleted")
        << false << false << QByteArrayList() << QByteArrayList({"a.txt", "b.txt"}) << QString();
    QTest::newRow("Shift+click, no trash, agreed: for good")
        << true << false << QByteArrayList() << QByteArrayList({"b.txt"}) << "yes";
}

void TestFileActions::deleteGoesToTheTrashOrForGood()
{
    QFETCH(bool, shift);
    QFETCH(bool, trashCanBeMade);
    QFETCH(QByteArrayList, trashed);
    QFETCH(QByteArrayList, left);
    for (const char *name : {"a.txt", "b.txt"})
        testfiles::write(path("left/") + name, name);
    const QByteArray trash = qgetenv("XDG_DATA_HOME") + "/Trash";
    if (!trashCanBeMade)
        testfiles::write(trash, "where the trash would go stands a file");
    openWindow(path("left"), path("right"));
    auto *button = m_window->findChild<QPushButton *>("Command2");
    QVERIFY(button->toolTip().contains("ゴミ箱へ"));
    QVERIFY(button->toolTip().contains("Shift+クリック"));

    QFETCH(QString, answer);
    QString asked;
    QTimer answering;
    connect(&answering, &QTimer::timeout, this, [&] {
        auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!question || question->objectName() != "permanentDeletion")
            return;
        answering.stop();
        asked = question->text();
        if (answer == "yes")
            question->button(QMessageBox::Yes)->click();
        else
            QTest::keyClick(question, Qt::Key_Return);
    });
    answering.start(20);
    QTest::mouseClick(button, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QTRY_VERIFY(fixture::panesListed(*m_window));
    QCOMPARE(testfiles::namesIn(path("left")), left);
    // The window's line says what went, from which folder, and where to.
    const QString from = QString::fromUtf8(path("left"));
    const QString said = left.size() == 2 ? QString()
        : shift ? "「a.txt」（" + from + "）を完全に削除しました"
                : "「a.txt」（" + from + "）をゴミ箱へ移しました";
    QCOMPARE(m_window->doneLine(), said);
    // Only the deletion for good asks, saying how many files and that it cannot be undone.
    QCOMPARE(asked.isEmpty(), !shift);
    if (shift)
        QVERIFY2(asked.contains("1 個のファイル") && asked.contains("元に戻せません"),
            qPrintable(asked));
    if (trashCanBeMade)
        QCOMPARE(testfiles::namesIn(trash + "/files"), trashed);
    QCOMPARE(m_failures.size(), !trashCanBeMade && !shift ? 1 : 0);
    if (!m_failures.isEmpty())
        QVERIFY2(m_failures.first().message().contains("Shift キーを押しながら"),
            qPrintable(m_failures.first().message()));
}

void TestFileActions::aFolderSwappedUnderAPaneIsNeverActedIn_data()
{
    // After the pane has listed its folder, the folder is renamed and a link to another folder
    // takes its path, as an attacker or a deploy tool swapping "current" would.
    QTest::addColumn<QByteArray>("swapped"); // "left/sub" or "right/sub"
    QTest::addColumn<QByteArray>("button");
    // Command1 copies from left to right, so swapping either side covers the target and the source
    // of a copy; Command6 deletes in the right pane.
    QTest::newRow("copy into it") << QByteArray("right/sub") << QByteArray("Command1");
    QTest::newRow("copy from it") << QByteArray("left/sub") << QByteArray("Command1");
    QTest::newRow("delete in it") << QByteArray("right/sub") << QByteArray("Command6");
}

void TestFileActions::aFolderSwappedUnderAPaneIsNeverActedIn()
{
    QFETCH(QByteArray, swapped);
    QFETCH(QByteArray, button);
    // Each doc.txt holds the name of its folder, so reading one tells which folder it came from,
    // however its path leads there.
    for (const char *side : {"left/sub", "right/sub", "victim"}) {
        testfiles::makeDirectory(path(side));
        testfiles::write(path(side) + "/doc.txt", side);
    }
    openWindow(path("left/sub"), path("right/sub"));
    // Renaming keeps the folder the pane has listed, now under a name with .y, and the link then
    // gives the old path another meaning. Both happen after the listing, so the pane still shows
    // the old contents.
    QCOMPARE(::rename(path(swapped), path(swapped) + ".y"), 0);
    QCOMPARE(::symlink(path("victim"), path(swapped)), 0);

    click(button);
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().contains("別のフォルダーに置き換えられた"),
        qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::read(path("victim/doc.txt")), QByteArray("victim"));
    // The folder that was moved away must be untouched too: the action may follow neither the path
    // nor the folder once they have parted.
    QCOMPARE(testfiles::read(path(swapped) + ".y/doc.txt"), swapped);
    // Left out when right/sub is the swapped one, as that path then leads into victim, which has
    // been checked already.
    if (swapped != "right/sub")
        QCOMPARE(testfiles::read(path("right/sub/doc.txt")), QByteArray("right/sub"));
}

namespace {

// The JPEG with an EXIF orientation (1 to 8) written after its start, as a camera writes it.
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" // big-endian, IFD at 8
                                                "0001" // one entry
                                                "011200030000000100")
        + char(orientation)
        + QByteArray::fromHex("0000"
                              "00000000");
    // The name is followed by two zero bytes before the data proper, so the lengths are given
    // explicitly.
    const QByteArray payload = QByteArray("Exif", 4) + QByteArray(2, '\0') + tiff;
    // A segment's length counts its own two bytes but not the marker. The payload is 6 + 26 = 32
    // bytes, so 34 is written, as 00 22.
    const int length = int(payload.size()) + 2;
    const QByteArray segment
        = QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xff) + payload;
    // The segment goes right after the two bytes that open a JPEG and before all the others, and
    // the rest of the file follows unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

void TestFileActions::photosShowUpright_data()
{
    // A picture stored with red, green, blue and yellow corners (left to right, top to bottom),
    // and the corners it shows once turned as its orientation says.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QList<QColor>>("corners");
    const QColor r(Qt::red), g(Qt::green), b(Qt::blue), y(Qt::yellow);
    // The corners are listed as top left, top right, bottom left, bottom right.
    QTest::newRow("1 as stored") << 1 << QList<QColor> {r, g, b, y};
    QTest::newRow("2 mirrored") << 2 << QList<QColor> {g, r, y, b};
    QTest::newRow("3 turned half") << 3 << QList<QColor> {y, b, g, r};
    QTest::newRow("4 upside down") << 4 << QList<QColor> {b, y, r, g};
    QTest::newRow("5 mirrored, a quarter left") << 5 << QList<QColor> {r, b, g, y};
    // A quarter turn to the right: the stored bottom left, blue, comes to the top left, and the
    // stored top left, red, to the top right. That gives blue, red, yellow, green.
    QTest::newRow("6 a phone's portrait") << 6 << QList<QColor> {b, r, y, g};
    QTest::newRow("7 mirrored, a quarter right") << 7 << QList<QColor> {y, g, b, r};
    QTest::newRow("8 a quarter left") << 8 << QList<QColor> {g, y, r, b};
}

void TestFileActions::photosShowUpright()
{
    QFETCH(int, orientation);
    QFETCH(QList<QColor>, corners);
    // Twice as wide as high, with four fields of 80 x 40, so every corner can be told apart after
    // any turn or mirroring.
    QImage stored(160, 80, QImage::Format_RGB32);
    QPainter painter(&stored);
    painter.fillRect(0, 0, 80, 40, Qt::red);
    painter.fillRect(80, 0, 80, 40, Qt::green);
    painter.fillRect(0, 40, 80, 40, Qt::blue);
    painter.fillRect(80, 40, 80, 40, Qt::yellow);
    // The painter must let go of the image before it is encoded below.
    painter.end();
    const QByteArray file = path("left/photo.jpg");
    testfiles::write(file, withOrientation(encoded(stored, "jpg"), orientation));

    std::optional<Failure> failure;
    // The namespace is spelled out because this class has a test of the same name, which would be
    // found first. The square box gives 120 x 120 for upright and turned pictures alike, so one
    // set of points serves all eight rows.
    const QImage shown = ruv::loadPicture(file, {120, 120}, failure);
    QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
    QCOMPARE(shown.size(), QSize(120, 120));
    // The points lie 15 pixels in from the edges, well away from the borders between the fields at
    // 60, where JPEG blurs the colours. What is left of that is covered by the tolerance of 40.
    const QPoint at[] = {{15, 15}, {105, 15}, {15, 105}, {105, 105}};
    for (int i = 0; i < 4; ++i) {
        const QColor seen = shown.pixelColor(at[i]);
        QVERIFY2(qAbs(seen.red() - corners[i].red()) < 40
                && qAbs(seen.green() - corners[i].green()) < 40
                && qAbs(seen.blue() - corners[i].blue()) < 40,
            qPrintable(QStringLiteral("corner %1 is %2, not %3")
                           .arg(i)
                           .arg(seen.name(), corners[i].name())));
    }
}

void TestFileActions::aPictureOfAnyEndingShowsInItsTooltip()
{
    // A camera's name: the view button is off for it, the tooltip shows what it holds.
    testfiles::write(path("left/IMG_0001.JPG"), encoded(filled({200, 100}, Qt::red), "jpg"));
    testfiles::write(path("left/notes.txt"), "text");
    openWindow(path("left"), path("right"));
    QListView *files = m_window->leftPane()->fileList();
    QVERIFY(!m_window->findChild<QPushButton *>("Command4")->isEnabled());
    // Sends the help event itself, so the test depends neither on the mouse nor on the delay
    // before a tooltip. The row must be visible, since its middle is the position given.
    auto hover = [&](int row) {
        const QRect at = files->visualRect(files->model()->index(row, 0));
        QHelpEvent help(QEvent::ToolTip, at.center(), files->viewport()->mapToGlobal(at.center()));
        QApplication::sendEvent(files->viewport(), &help);
    };

    // The open tooltip takes the size and the picture as they land.
    hover(0);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tooltip opens before the size and the picture are known and is then rewritten, so its
    // text is polled. Messages are cut to 200 characters because the encoded picture is long.
    QTRY_VERIFY2(QToolTip::text().contains("バイト") && QToolTip::text().contains("base64,"),
        qPrintable(QToolTip::text().left(200)));
    const QString tip = QToolTip::text();
    QVERIFY2(tip.contains("IMG_0001.JPG") && tip.contains("("), qPrintable(tip.left(200)));
    // The picture stands in the text as base64. The data begins 7 characters after the start of
    // "base64," and runs to the closing single quote.
    const qsizetype data = tip.indexOf("base64,");
    const QByteArray png
        = QByteArray::fromBase64(tip.mid(data + 7, tip.indexOf(u'\'', data) - data - 7).toLatin1());
    const QImage thumbnail = QImage::fromData(png, "PNG");
    // 200 x 100 shrinks by 0.8 to fit the width of 160, which makes it 80 high; the 120 allowed is
    // not used up.
    QCOMPARE(thumbnail.size(), QSize(160, 80)); // within 160 x 120, in the picture's shape
    QVERIFY(qAbs(thumbnail.pixelColor(80, 40).red() - 255) < 40);

    // Other files keep the plain tooltip.
    QToolTip::hideText();
    hover(1);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(!QToolTip::text().contains("<img"), qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().startsWith("notes.txt"));
}

void TestFileActions::loadPicture_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QColor>("colour"); // invalid: the load must fail

    const QByteArray jpeg = encoded(filled({64, 48}, Qt::blue), "jpg");
    QTest::newRow("bitmap") << QByteArray("p.bmp") << encoded(filled({4, 3}, Qt::red), "bmp")
                            << QColor(Qt::red);
    QTest::newRow("icon") << QByteArray("p.ico") << encoded(filled({2, 2}, Qt::green), "ico")
                          << QColor(Qt::green);
    QTest::newRow("JPEG") << QByteArray("p.jpg") << jpeg << QColor(Qt::blue);
    QTest::newRow("progressive JPEG")
        << QByteArray("p.jpg") << progressiveJpeg(filled({64, 48}, Qt::blue)) << QColor(Qt::blue);
    QTest::newRow("GIF, first frame")
        << QByteArray("p.gif") << testfiles::redGif() << QColor(Qt::red);
    // Forty bytes are enough to look like a JPEG but not enough to give a picture, which must end
    // in a failure and not in a blank image.
    QTest::newRow("truncated JPEG") << QByteArray("t.jpg") << jpeg.left(40) << QColor();
    QTest::newRow("empty JPEG") << QByteArray("e.jpg") << QByteArray() << QColor();
    QTest::newRow("text named bitmap") << QByteArray("t.bmp") << QByteArray("hello") << QColor();
    // The ending decides which reader is used. A good PNG under a .jpg name is refused rather than
    // recognised by its content.
    QTest::newRow("PNG named JPEG: no guessing")
        << QByteArray("png.jpg") << encoded(filled({4, 4}, Qt::red), "png") << QColor();
    QTest::newRow("bitmap header of 65535x65535")
        << QByteArray("huge.bmp") << hugeBitmapHeader() << QColor();
    // The icon's own entry says 16 x 16, so a check of that entry alone would pass it. Decoded,
    // 8000 x 8000 at 8 bytes a pixel would take 512 MB.
    QTest::newRow("icon of 16x16 holding 8000x8000")
        << QByteArray("huge.ico") << iconHoldingALargePng(8000) << QColor();
    QTest::newRow("not a picture ending")
        << QByteArray("p.png") << encoded(filled({4, 4}, Qt::red), "png") << QColor();
    QTest::newRow("FIFO, no hang") << QByteArray("pipe.gif") << QByteArray("!fifo") << QColor();
}

void TestFileActions::loadPicture()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, contents);
    QFETCH(QColor, colour);
    const QByteArray file = path("left/") + name;
    // This content is a sign to make a pipe instead of a file. Opening a pipe without a writer for
    // plain reading blocks, so the loader has to notice what it is first.
    if (contents == "!fifo")
        QCOMPARE(::mkfifo(file, 0644), 0);
    else
        testfiles::write(file, contents);

    std::optional<Failure> failure;
    const QImage image = ruv::loadPicture(file, {303, 231}, failure);
    if (!colour.isValid()) {
        // A failed load must give both a null image and a failure that names the file. Rows whose
        // name starts with "huge" are also held to the message about size.
        QVERIFY(image.isNull());
        QVERIFY(failure);
        QCOMPARE(failure->path, file);
        // Judged by what the header says, before anything is decoded.
        if (name.startsWith("huge"))
            QVERIFY2(failure->message().contains("大きすぎます"), qPrintable(failure->message()));
        return;
    }
    QVERIFY2(!failure, qPrintable(failure ? failure->message() : QString()));
    // The picture fills the box exactly, whatever its own shape: the 4 x 3 bitmap and the 2 x 2
    // icon both come out at 303 x 231.
    QCOMPARE(image.size(), QSize(303, 231));
    // First, middle and last pixel, so a picture that fills just part of the box is noticed. The
    // tolerance of 16 is there for JPEG.
    for (QPoint at : {QPoint(0, 0), QPoint(151, 115), QPoint(302, 230)}) {
        const QColor seen = image.pixelColor(at);
        QVERIFY2(qAbs(seen.red() - colour.red()) < 16 && qAbs(seen.green() - colour.green()) < 16
                && qAbs(seen.blue() - colour.blue()) < 16,
            qPrintable(seen.name()));
    }
}

void TestFileActions::hugeProgressiveJpegIsRefusedBeforeDecoding()
{
    // A few hundred bytes that declare 20000 x 20000: a decoder holds every coefficient of a
    // progressive JPEG, gigabytes, however small the picture it is asked for.
    const QByteArray file = path("left/bomb.jpg");
    const QByteArray bomb
        = declaringSize(progressiveJpeg(filled({16, 16}, Qt::blue)), 20000, 20000);
    // declaringSize gives nothing when it finds no progressive frame, and an empty file would be
    // refused for another reason, so this is checked first. The small size shows that the memory
    // would come from the claim and not from the data.
    QVERIFY(!bomb.isEmpty() && bomb.size() < 1024);
    testfiles::write(file, bomb);
    const long before = peakResidentKiB();
    std::optional<Failure> failure;
    QVERIFY(ruv::loadPicture(file, {303, 231}, failure).isNull());
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("画像が大きすぎます (20000×20000"),
        qPrintable(failure->message()));
    // Allows 64 MiB of growth for everything else that goes on in the process; decoding 400
    // million pixels would go far beyond it.
    QVERIFY2(peakResidentKiB() - before < 64 * 1024,
        qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakResidentKiB() - before)));
}

void TestFileActions::previewFillsBoxAndLastOneWins()
{
    testfiles::write(path("left/a.ico"), encoded(filled({2, 2}, Qt::green), "ico"));
    testfiles::write(path("right/b.bmp"), encoded(filled({3, 3}, Qt::red), "bmp"));
    openWindow(path("left"), path("right"));
    auto *box = m_window->findChild<QLabel *>("Image1");
    QVERIFY(box->pixmap().isNull());

    click("Command4");
    // Polled, because the click returns before the picture is decoded. Sizes are compared in
    // logical pixels, so the check also holds on a scaled screen.
    QTRY_COMPARE(box->pixmap().deviceIndependentSize().toSize(), box->contentsRect().size());
    QVERIFY(m_failures.isEmpty());
    // Icons and bitmaps lose no colour, so the comparison can be exact.
    QCOMPARE(box->pixmap().toImage().pixelColor(0, 0), QColor(Qt::green));
    click("Command7");
    QTRY_COMPARE(box->pixmap().toImage().pixelColor(150, 100), QColor(Qt::red));
}

void TestFileActions::previewFailureKeepsPreviousPicture()
{
    testfiles::write(path("left/a.gif"), testfiles::redGif());
    testfiles::write(path("right/broken.jpg"), "not a JPEG");
    openWindow(path("left"), path("right"));
    auto *box = m_window->findChild<QLabel *>("Image1");
    click("Command4");
    QTRY_VERIFY(!box->pixmap().isNull());
    // Taken before the failing load, so that the box can be compared pixel by pixel afterwards.
    const QImage before = box->pixmap().toImage();
    click("Command7");
    QTRY_COMPARE(m_failures.size(), 1);
    QVERIFY(m_failures.first().message().contains("JPEG 形式の画像として読み込めません"));
    QCOMPARE(box->pixmap().toImage(), before);

    // Started where there are no files (only directories), the view button is enabled and says why
    // it cannot show.
    m_failures.clear();
    // A second window on the root, which holds folders but no files. It is not shown, and clicks
    // reach its button all the same.
    auto empty = fixture::openWindow(m_tree.root(), m_failures, {fixture::volumeAt(m_tree.root())});
    QVERIFY(empty->findChild<QPushButton *>("Command4")->isEnabled());
    QTest::mouseClick(empty->findChild<QPushButton *>("Command4"), Qt::LeftButton);
    // Not polled: with no file to load, the failure is reported within the click itself.
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(m_failures.first().message().contains("ファイルが選択されていません"));
}

void TestFileActions::previewStillReadingIsSupersededByTheNext()
{
    // A picture on a volume that does not answer: the window goes on without it, the next
    // preview shows, and the first picture, when it comes at last, is not shown over it.
    SlowVolume volume;
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::write(volume.backing() + "/hang.gif", testfiles::redGif());
    testfiles::write(path("right/b.bmp"), encoded(filled({3, 3}, Qt::blue), "bmp"));
    openWindow(volume.path(), path("right"));
    auto *box = m_window->findChild<QLabel *>("Image1");

    // That this returns at all is part of the test: the read of hang.gif is being held, and the
    // window must not wait for it.
    click("Command4");
    QVERIFY(box->pixmap().isNull());
    click("Command7");
    QTRY_COMPARE(box->pixmap().toImage().pixelColor(150, 100), QColor(Qt::blue));
    volume.release();
    // Gives the late picture time to arrive. Without the wait the check below would pass before it
    // had any chance to replace the blue one.
    QTest::qWait(300);
    QCOMPARE(box->pixmap().toImage().pixelColor(150, 100), QColor(Qt::blue));
    QVERIFY(m_failures.isEmpty());
}

void TestFileActions::manyClicksDecodeOnePictureAtATime()
{
    // A progressive JPEG of 4000 x 4000, within the budget: its decoder holds some 96 MB of
    // coefficients. Twelve clicks must not hold that twelve times over.
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer keeps freed memory in quarantine: the peak tells nothing here");
#endif
    const QByteArray file = path("left/big.jpg");
    // A nonzero result covers both a convert that fails and one that is not installed, and skips
    // the test in either case.
    if (QProcess::execute("convert",
            {"-size", "4000x4000", "gradient:red-blue", "-interlace", "Plane",
                QFile::decodeName(file)})
        != 0)
        QSKIP("needs ImageMagick's convert");
    openWindow(path("left"), path("right"));
    auto *box = m_window->findChild<QLabel *>("Image1");
    auto *view = m_window->findChild<QPushButton *>("Command4");

    // One decode, to the end: how far it raises the peak.
    const long before = peakResidentKiB();
    // Clicked directly, without waiting for the panes, so that the measurement covers the decode
    // and little else.
    view->click();
    QTRY_VERIFY_WITH_TIMEOUT(!box->pixmap().isNull(), 30000);
    const long onePeak = peakResidentKiB() - before;
    // The figures are in KiB, so this asks for more than 40 MiB. A smaller rise would mean that an
    // earlier peak had hidden the decode, and the comparison below would prove nothing.
    QVERIFY2(onePeak > 40 << 10, qPrintable(QString::number(onePeak)));

    // Emptied so that a picture in the box again means that one of the new loads has come through.
    box->clear();
    // The peak already includes one decode, so further ones add little if they run one after
    // another. Two at once would raise it by about onePeak again, which is twice what the limit
    // allows.
    const long afterOne = peakResidentKiB();
    for (int i = 0; i < 12; ++i)
        view->click();
    QTRY_VERIFY_WITH_TIMEOUT(!box->pixmap().isNull(), 60000);
    QTest::qWait(200);
    const long morePeak = peakResidentKiB() - afterOne;
    QVERIFY2(morePeak < onePeak / 2,
        qPrintable(QStringLiteral("one decode raised the peak by %1 KiB, twelve clicks by %2 KiB")
                       .arg(onePeak)
                       .arg(morePeak)));
    QVERIFY(m_failures.isEmpty());
}

void TestFileActions::aHungDirectoryHoldsAHandfulOfThreads()
{
    // A pane lists a directory, whose volume then stops answering. Keystrokes in the pattern
    // box read it again and hovers ask each file's size: none may add a thread each.
    SlowVolume volume;
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    testfiles::makeDirectory(volume.backing() + "/hang");
    for (int i = 0; i < 100; ++i)
        testfiles::write(volume.backing() + "/hang/" + QByteArray::number(i) + ".txt");
    // Names with "hang" are held by the volume, so it is released for the first listing and held
    // again once the 100 files are shown.
    volume.release();
    openWindow(volume.path() + "/hang", path("right"));
    Pane *left = m_window->leftPane();
    QAbstractItemModel *files = left->fileList()->model();
    QCOMPARE(files->rowCount(), 100);
    volume.hold();
    // Linux keeps one entry here for each thread of the process. Entries that are no threads are
    // in both counts and drop out of the difference.
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).count(); };
    const qsizetype before = threads();

    // Asking for the tooltip is what starts the look-up of a file's size, as a hover would.
    for (int row = 0; row < 100; ++row)
        files->index(row, 0).data(Qt::ToolTipRole);
    // The two patterns alternate, so each step is a real change and asks for another reading. The
    // last, i = 99, is odd and sets *.txt.
    for (int i = 0; i < 100; ++i)
        left->patternBox()->setEditText(i % 2 ? QStringLiteral("*.txt") : QStringLiteral("*.t"));
    // Two hundred requests may add four threads at most; the rest have to wait or be replaced by
    // newer ones.
    QVERIFY2(threads() <= before + 4, qPrintable(QString::number(threads() - before)));

    // Still answering; and once the volume does, the pane shows the newest pattern's files.
    QTest::qWait(50);
    volume.release();
    QTRY_VERIFY(!left->state().isReading());
    QCOMPARE(left->state().pattern(), QStringLiteral("*.txt"));
    // The pattern *.t matches none of the files, so 100 rows mean that the listing shown belongs
    // to the last pattern and not to one overtaken on the way.
    QCOMPARE(files->rowCount(), 100);
}

// Makes the QApplication that widgets need and runs the private slots in the order of their
// declaration. The moc include after it is needed because the class with Q_OBJECT is declared in a
// source file and not in a header.
QTEST_MAIN(TestFileActions)
#include "tst_fileactions.moc"
