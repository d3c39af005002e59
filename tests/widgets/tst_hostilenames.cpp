// Names and directories that trip up file tools: each is listed, selected, copied across,
// previewed where it ends like a picture, and deleted, and nothing but the named file changes.
#include "fixture.h"

#include "base/filename.h"
#include "panes/filelistmodel.h"
#include "panes/folderlistview.h"
#include "panes/itemroles.h"
#include "panes/pathbox.h"
#include "shell/mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace ruv;

class TestHostileNames : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_tree.remove(); }
    void listCopyPreviewDelete_data();
    void listCopyPreviewDelete();
    void aGoneSelectionIsNeverAMask_data();
    void aGoneSelectionIsNeverAMask();
    void lookAlikeNamesAreSetApart();
    void anEditNeverTurnsAMarkIntoAnotherName_data();
    void anEditNeverTurnsAMarkIntoAnotherName();
    void deepPathsAndLoops();
    void fifoNamedLikeAPicture();

private:
    std::unique_ptr<MainWindow> openWindow();
    // Makes `name` current in the pane once it has listed its directory; false when not listed.
    bool makeCurrent(Pane *pane, const QByteArray &name);
    // Lets the panes list what they were asked to.
    void settle(const MainWindow &window);
    fixture::Tree m_tree;
    QByteArray m_left, m_right;
    QList<Failure> m_failures;
};

void TestHostileNames::init()
{
    m_tree.make();
    m_left = m_tree.directory("left");
    m_right = m_tree.directory("right");
    m_failures.clear();
}

std::unique_ptr<MainWindow> TestHostileNames::openWindow()
{
    auto window = fixture::openWindow(m_left, m_failures);
    window->rightPane()->openDirectory(m_right);
    settle(*window);
    return window;
}

void TestHostileNames::settle(const MainWindow &window)
{
    QTRY_VERIFY(fixture::panesListed(window));
}

bool TestHostileNames::makeCurrent(Pane *pane, const QByteArray &name)
{
    if (!QTest::qWaitFor([&] { return !pane->state().isReading(); }))
        return false;
    QAbstractItemModel *model = pane->fileList()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(FileListModel::NativeNameRole).toByteArray() == name) {
            pane->fileList()->setCurrentIndex(model->index(row, 0));
            return true;
        }
    }
    return false;
}

void TestHostileNames::listCopyPreviewDelete_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("decoys"); // names that must survive everything

    QTest::newRow("invalid UTF-8") << QByteArray(
        "caf\xe9.txt") << QByteArrayList {"caf\xe8.txt", "caf\\xE9.txt", "caf\xef\xbf\xbd.txt"};
    QTest::newRow("newline") << QByteArray("line\nbreak.txt")
                             << QByteArrayList {"line", "break.txt"};
    QTest::newRow("spaces") << QByteArray(" spaced  name .txt")
                            << QByteArrayList {"spaced  name .txt"};
    QTest::newRow("leading dash") << QByteArray("-rf") << QByteArrayList {"rf"};
    QTest::newRow("a real star") << QByteArray("*.txt") << QByteArrayList {"a.txt", "b.txt"};
    QTest::newRow("a real question mark")
        << QByteArray("what?.txt") << QByteArrayList {"what1.txt"};
    QTest::newRow("a real bracket") << QByteArray("[ab].txt") << QByteArrayList {"a.txt"};
    QTest::newRow("255 bytes") << QByteArray(251, 'x') + ".txt"
                               << QByteArrayList {QByteArray(250, 'x') + ".txt"};
    QTest::newRow("Japanese picture") << QByteArray("写真.gif") << QByteArrayList {"写真.GIF"};
    // Characters that a text box stores as other characters than it was given.
    QTest::newRow("no-break space") << QByteArray("a\xc2\xa0"
                                                  "b.txt")
                                    << QByteArrayList {"a b.txt"};
    QTest::newRow("carriage return")
        << QByteArray("a\rb.txt") << QByteArrayList {"a\nb.txt", "a b.txt"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb.txt") << QByteArrayList {"a\nb.txt", "a\n\nb.txt"};
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8"
                                                  "b.txt")
                                    << QByteArrayList {"a\nb.txt", "a b.txt"};
    QTest::newRow("paragraph separator") << QByteArray("a\xe2\x80\xa9"
                                                       "b.txt")
                                         << QByteArrayList {"a\nb.txt", "a b.txt"};
    QTest::newRow("noncharacter") << QByteArray("a\xef\xb7\x90"
                                                "b.txt")
                                  << QByteArrayList {"ab.txt",
                                         "a\xef\xbf\xbd"
                                         "b.txt"};
}

void TestHostileNames::listCopyPreviewDelete()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, decoys);
    const QByteArray contents = name.endsWith(".gif") ? testfiles::redGif() : "the file itself";
    testfiles::write(m_left + "/" + name, contents);
    for (const QByteArray &decoy : decoys) {
        testfiles::write(m_left + "/" + decoy, "decoy " + decoy);
        testfiles::write(m_right + "/" + decoy, "decoy " + decoy);
    }
    auto window = openWindow();
    Pane *left = window->leftPane();

    QVERIFY2(makeCurrent(left, name), "the name is listed");
    QCOMPARE(left->pathBox()->nativePath(), m_left + "/" + name);

    QTest::mouseClick(window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::read(m_right + "/" + name), contents);

    if (name.endsWith(".gif")) {
        QVERIFY(makeCurrent(left, name));
        QTest::mouseClick(window->findChild<QPushButton *>("Command4"), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<QLabel *>("Image1")->pixmap().isNull());
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    }

    QVERIFY(makeCurrent(left, name));
    QTest::mouseClick(window->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QVERIFY(!testfiles::exists(m_left + "/" + name));
    for (const QByteArray &decoy : decoys) {
        QCOMPARE(testfiles::read(m_left + "/" + decoy), "decoy " + decoy);
        QCOMPARE(testfiles::read(m_right + "/" + decoy), "decoy " + decoy);
    }
    QCOMPARE(testfiles::namesIn(m_left).size(), decoys.size());
}

void TestHostileNames::aGoneSelectionIsNeverAMask_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("others"); // what the name would match as a mask
    QTest::newRow("star") << QByteArray("*.txt") << QByteArrayList {"a.txt", "b.txt"};
    QTest::newRow("question mark") << QByteArray("?.txt") << QByteArrayList {"a.txt", "b.txt"};
}

void TestHostileNames::aGoneSelectionIsNeverAMask()
{
    // Both panes show the same directory with the wildcard name current. Once one pane has
    // deleted it, the other pane's path box still names it: a second delete must not turn
    // that name into a mask for everything it matches.
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, others);
    testfiles::write(m_left + "/" + name, "the named file");
    for (const QByteArray &other : others)
        testfiles::write(m_left + "/" + other, other);
    auto window = openWindow();
    window->rightPane()->openDirectory(m_left);
    settle(*window);
    QVERIFY(makeCurrent(window->leftPane(), name));
    QVERIFY(makeCurrent(window->rightPane(), name));

    QTest::mouseClick(window->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::namesIn(m_left), others);

    QTest::mouseClick(window->findChild<QPushButton *>("Command6"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().message().contains("存在しません"),
        qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::namesIn(m_left), others);
}

void TestHostileNames::lookAlikeNamesAreSetApart()
{
    // Pairs that would read the same: a byte that is not text and a name that really holds
    // "\xE9"; a no-break space and a plain space.
    for (const char *name : {"caf\xe9.txt", "caf\\xE9.txt",
             "a\xc2\xa0"
             "b.txt",
             "a b.txt"})
        testfiles::write(m_left + "/" + name, name);
    auto window = openWindow();
    QAbstractItemModel *model = window->leftPane()->fileList()->model();
    QHash<QByteArray, QModelIndex> rows;
    for (int row = 0; row < model->rowCount(); ++row)
        rows.insert(model->index(row, 0).data(FileListModel::NativeNameRole).toByteArray(),
            model->index(row, 0));
    QCOMPARE(rows.size(), 4);
    auto shown = [&](const char *name) { return rows.value(name).data().toString(); };
    auto marked = [&](const char *name) { return rows.value(name).data(kMarkedNameRole).toBool(); };

    QCOMPARE(shown("caf\xe9.txt"), shown("caf\\xE9.txt"));
    QVERIFY(marked("caf\xe9.txt"));
    QVERIFY(!marked("caf\\xE9.txt"));
    QCOMPARE(shown("a\xc2\xa0"
                   "b.txt"),
        QString("a<U+00A0>b.txt"));
    QVERIFY(marked("a\xc2\xa0"
                   "b.txt"));
    QCOMPARE(shown("a b.txt"), QString("a b.txt"));
    QVERIFY(!marked("a b.txt"));
    QVERIFY(rows.value("caf\xe9.txt").data(Qt::ToolTipRole).toString().contains("読めないバイト"));
}

void TestHostileNames::anEditNeverTurnsAMarkIntoAnotherName_data()
{
    // The real file's name holds the byte E9; the decoy's name holds the four characters the
    // box shows for that byte. Both read "caf\xE9.txt".
    QTest::addColumn<bool>("realThere");
    QTest::addColumn<bool>("decoyThere");
    QTest::addColumn<bool>("typedAgain"); // else the picked path, edited and edited back
    QTest::addColumn<QByteArrayList>("remaining");
    QTest::newRow("picked, edited and taken back")
        << true << true << false << QByteArrayList {"caf\\xE9.txt", "other.txt"};
    QTest::newRow("typed, both there: refused")
        << true << true << true << QByteArrayList {"caf\\xE9.txt", "caf\xe9.txt", "other.txt"};
    QTest::newRow("typed, the real file alone")
        << true << false << true << QByteArrayList {"other.txt"};
    QTest::newRow("typed, the decoy alone")
        << false << true << true << QByteArrayList {"other.txt"};
}

void TestHostileNames::anEditNeverTurnsAMarkIntoAnotherName()
{
    QFETCH(bool, realThere);
    QFETCH(bool, decoyThere);
    QFETCH(bool, typedAgain);
    QFETCH(QByteArrayList, remaining);
    if (realThere)
        testfiles::write(m_left + "/caf\xe9.txt", "the real file");
    if (decoyThere)
        testfiles::write(m_left + "/caf\\xE9.txt", "decoy");
    testfiles::write(m_left + "/other.txt", "other");
    auto window = openWindow();
    Pane *left = window->leftPane();
    PathBox *box = left->pathBox();
    if (typedAgain) {
        QVERIFY(makeCurrent(left, "other.txt"));
        box->setPlainText(QString::fromUtf8(m_left) + "/caf\\xE9.txt");
    } else {
        QVERIFY(makeCurrent(left, "caf\xe9.txt"));
        box->setFocus();
        box->moveCursor(QTextCursor::End);
        QTest::keyClick(box, Qt::Key_X);
        QTest::keyClick(box, Qt::Key_Backspace);
    }
    const bool refused = realThere && decoyThere && typedAgain;

    // Copied across, under the current file's name: the source is the file the text names.
    const QByteArray targetName(left->currentName().data(), qsizetype(left->currentName().size()));
    QTest::mouseClick(window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QCOMPARE(m_failures.size(), refused ? 1 : 0);
    if (!refused) {
        const QByteArray copied = testfiles::read(m_right + "/" + targetName);
        QCOMPARE(copied, realThere && (!decoyThere || !typedAgain) ? "the real file" : "decoy");
    }

    m_failures.clear();
    if (typedAgain)
        box->setPlainText(QString::fromUtf8(m_left) + "/caf\\xE9.txt");
    else {
        QVERIFY(makeCurrent(left, "caf\xe9.txt"));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_X);
        QTest::keyClick(box, Qt::Key_Backspace);
    }
    QTest::mouseClick(window->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QCOMPARE(m_failures.size(), refused ? 1 : 0);
    if (refused)
        QVERIFY2(m_failures.first().message().contains("二つのものを指しています"),
            qPrintable(m_failures.first().message()));
    QCOMPARE(testfiles::namesIn(m_left), remaining);
}

void TestHostileNames::deepPathsAndLoops()
{
    // A symbolic link loop, links that point at each other, and a directory path near PATH_MAX.
    QCOMPARE(::symlink(".", m_left + "/loop"), 0);
    QCOMPARE(::symlink("pong", m_left + "/ping"), 0);
    QCOMPARE(::symlink("ping", m_left + "/pong"), 0);
    testfiles::write(m_left + "/file.txt", "x");
    QByteArray deep = m_right;
    while (deep.size() < 4000) {
        deep += "/" + QByteArray(200, 'd');
        testfiles::makeDirectory(deep);
    }
    auto window = openWindow();
    Pane *left = window->leftPane();
    QCOMPARE(left->fileList()->model()->rowCount(), 1); // ping and pong name nothing

    // Opening the loop again and again ends at a path the system refuses, then comes back.
    for (int i = 0; i < 1000 && m_failures.isEmpty(); ++i) {
        left->openDirectory(left->state().requestedDirectory() + "/loop");
        settle(*window);
    }
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(m_failures.first().error == ELOOP || m_failures.first().error == ENAMETOOLONG);
    QVERIFY(left->state().requestedDirectory().startsWith(m_left));

    // Near PATH_MAX a copy still lands, and one step further the system's refusal is reported.
    m_failures.clear();
    window->rightPane()->openDirectory(deep);
    settle(*window);
    QTest::mouseClick(window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.value(0).message()));
    QCOMPARE(testfiles::read(deep + "/file.txt"), QByteArray("x"));
    const QByteArray tooDeep = deep + "/" + QByteArray(200, 'e');
    // Past PATH_MAX it can only be made relative to its parent, and removed the same way.
    const int deepFd = ::open(deep.constData(), O_RDONLY | O_DIRECTORY);
    QCOMPARE(::mkdirat(deepFd, QByteArray(200, 'e').constData(), 0755), 0);
    auto removeTooDeep = qScopeGuard([&] {
        ::unlinkat(deepFd, QByteArray(200, 'e').constData(), AT_REMOVEDIR);
        ::close(deepFd);
    });
    window->rightPane()->openDirectory(tooDeep);
    QTRY_VERIFY(!m_failures.isEmpty());
    settle(*window);
    QCOMPARE(m_failures.first().error, ENAMETOOLONG);
    QCOMPARE(window->rightPane()->state().requestedDirectory(), deep);
}

void TestHostileNames::fifoNamedLikeAPicture()
{
    QCOMPARE(::mkfifo(m_left + "/pipe.jpg", 0644), 0);
    testfiles::write(m_left + "/empty.jpg", "");
    auto window = openWindow();
    Pane *left = window->leftPane();
    QVERIFY(!makeCurrent(left, "pipe.jpg")); // not a regular file: never listed

    QVERIFY(makeCurrent(left, "empty.jpg"));
    QVERIFY(left->viewButton()->isEnabled());
    QTest::mouseClick(left->viewButton(), Qt::LeftButton);
    QTRY_COMPARE(m_failures.size(), 1);
    QVERIFY(m_failures.first().message().contains("JPEG 形式の画像として読み込めません"));

    // Named by hand in the path box, the FIFO is refused by the copy without waiting for a writer.
    m_failures.clear();
    left->pathBox()->setPlainText(QString::fromUtf8(m_left + "/pipe.jpg"));
    QTest::mouseClick(window->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(fixture::panesListed(*window)); // the job it started has ended
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(m_failures.first().message().contains("通常のファイルではありません"));
    QVERIFY(!testfiles::exists(m_right + "/empty.jpg"));
}

QTEST_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
