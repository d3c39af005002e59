// Files named between applications in the desktop's forms, and a file looked at and opened as
// the desktop opens it.
#include "fixture.h"
#include "testdesktop.h"

#include "base/exchangedfiles.h"
#include "fileops/fileopening.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QTest>

using namespace ruv;

// Paths are turned into MIME data and read back, data in other programs' forms is fed to the same
// reader, and files with chosen bytes and modes are written to disk to be classified or opened.
// Each `_data` method fills a table that Qt Test feeds, row by row, to the method of the same
// name, with init() and cleanup() run around every row. Results that can be refused come back as a
// variant or an optional, so a test checks which one it holds before reading it.
class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_tree.make(); }
    void cleanup()
    {
        // Runs after every test, though only one makes the desktop, so remove() must cope with one
        // never made. It goes before the tree because the desktop's opened.txt lies inside it.
        m_desktop.remove();
        m_tree.remove();
    }

    void filesGoOutInEveryForm();
    void whatIsTakenIn_data();
    void whatIsTakenIn();
    void aFileIsLookedAtByItsBytes_data();
    void aFileIsLookedAtByItsBytes();
    void theDesktopOpensAFileOrSaysItCannot();

private:
    fixture::Tree m_tree;
    testdesktop::Desktop m_desktop;
};

void TestExchange::filesGoOutInEveryForm()
{
    // A name that is not UTF-8 travels as its bytes.
    const QByteArrayList paths = {"/home/u/メモ.txt", QByteArray("/home/u/a\xFF b.jpg")};
    // 0xFF occurs in no valid UTF-8, so it has to be escaped as the single byte %FF; a detour
    // through QString would replace it and name another file.
    QCOMPARE(fileUri(paths[1]), QByteArray("file:///home/u/a%FF%20b.jpg"));
    const auto copied = mimeDataOfFiles(paths);
    // Every URI ends in CRLF here, the last one too, while the GNOME form below parts its lines
    // with a bare LF and ends without one.
    QCOMPARE(copied->data("text/uri-list"),
        QByteArray("file:///home/u/%E3%83%A1%E3%83%A2.txt\r\nfile:///home/u/a%FF%20b.jpg\r\n"));
    QCOMPARE(copied->data("x-special/gnome-copied-files"),
        "copy\n" + fileUri(paths[0]) + "\n" + fileUri(paths[1]));
    QVERIFY(!copied->hasFormat("application/x-kde-cutselection"));
    // Plain text carries the raw paths, not URIs, so nothing is percent-encoded.
    QCOMPARE(copied->data("text/plain"), paths.join('\n'));
    const auto cut = mimeDataOfFiles(paths, true);
    QVERIFY(cut->data("x-special/gnome-copied-files").startsWith("cut\n"));
    QCOMPARE(cut->data("application/x-kde-cutselection"), QByteArray("1"));
    // What goes out comes back as it went.
    const auto back = filesNamedIn(*cut);
    QVERIFY(std::holds_alternative<ExchangedFiles>(back));
    // The data names both files in several formats, yet each must come back once, in order, with
    // its 0xFF byte intact.
    QCOMPARE(std::get<ExchangedFiles>(back).paths, paths);
    QVERIFY(std::get<ExchangedFiles>(back).cut);
}

void TestExchange::whatIsTakenIn_data()
{
    // A flat list of pairs: the KDE cut has four strings, which make two formats.
    QTest::addColumn<QStringList>("formats"); // a format, then its data, and so on
    // This column picks the branch: `refusal` is compared only when it is empty, `cut` only when
    // it is not.
    QTest::addColumn<QByteArrayList>("paths"); // empty: refused
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("refusal"); // a part of what is said
    const QByteArrayList one = {"/tmp/a b.txt"};
    QTest::newRow("a file manager's copy")
        << QStringList {"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt"} << one
        << false << QString();
    // Ends in a newline where the row above has none; both must give exactly one path, with no
    // empty one after it.
    QTest::newRow("a GNOME cut") << QStringList {"x-special/gnome-copied-files",
        "cut\nfile:///tmp/a%20b.txt\n"}
                                 << one << true << QString();
    // A URI list cannot say whether files are cut or copied; the second format's "1" is what makes
    // this a cut.
    QTest::newRow("a KDE cut") << QStringList {"text/uri-list", "file:///tmp/a%20b.txt\r\n",
        "application/x-kde-cutselection", "1"}
                               << one << true << QString();
    QTest::newRow("a URI list with a comment and a local host")
        << QStringList {"text/uri-list", "# from a browser\r\nfile://localhost/tmp/a%20b.txt\r\n"}
        << one << false << QString();
    QTest::newRow("one slash") << QStringList {"text/uri-list", "file:/tmp/a%20b.txt"} << one
                               << false << QString();
    QTest::newRow("a web link") << QStringList {"text/uri-list", "https://example.org/a.jpg\r\n"}
                                << QByteArrayList() << false
                                << QString("このコンピューターのファイルではありません");
    // Dropping the host would leave /share/a.jpg, a different file on this computer, so the
    // refusal names the host instead.
    QTest::newRow("another computer's file")
        << QStringList {"text/uri-list", "file://nas.example/share/a.jpg"} << QByteArrayList()
        << false << QString("別のコンピューター（nas.example）");
    QTest::newRow("text") << QStringList {"text/plain", "見積書の件"} << QByteArrayList() << false
                          << QString("ファイルではなく文字だけ");
    QTest::newRow("nothing") << QStringList {"application/octet-stream", "x"} << QByteArrayList()
                             << false << QString("渡されませんでした");
}

void TestExchange::whatIsTakenIn()
{
    QFETCH(QStringList, formats);
    QFETCH(QByteArrayList, paths);
    QFETCH(bool, cut);
    QFETCH(QString, refusal);
    QMimeData data;
    for (qsizetype i = 0; i + 1 < formats.size(); i += 2)
        data.setData(formats[i], formats[i + 1].toUtf8());
    const auto taken = filesNamedIn(data);
    // A refused row ends inside this branch, since the checks after it demand the other
    // alternative of the variant.
    if (paths.isEmpty()) {
        QVERIFY(std::holds_alternative<QString>(taken));
        QVERIFY2(std::get<QString>(taken).contains(refusal), qPrintable(std::get<QString>(taken)));
        return;
    }
    QVERIFY(std::holds_alternative<ExchangedFiles>(taken));
    QCOMPARE(std::get<ExchangedFiles>(taken).paths, paths);
    QCOMPARE(std::get<ExchangedFiles>(taken).cut, cut);
}

void TestExchange::aFileIsLookedAtByItsBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<bool>("program");
    // The length is given because the fifth byte is NUL: without it the array would end after four
    // bytes.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    QTest::newRow("a camera's photo")
        << QByteArray("IMG_0003.JPG") << jpeg << 0644 << QByteArray("jpeg") << false;
    QTest::newRow("a photo without an ending")
        << QByteArray("photo") << jpeg << 0644 << QByteArray("jpeg") << false;
    QTest::newRow("a PNG") << QByteArray("shot.png") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR")
                           << 0644 << QByteArray("png") << false;
    // Bitmaps begin with "BM", and so does this sentence: two matching letters must not make a
    // picture.
    QTest::newRow("a text beginning like a bitmap")
        << QByteArray("notes.txt") << QByteArray("BMW and Audi, the two offers") << 0644
        << QByteArray() << false;
    QTest::newRow("a document") << QByteArray("旅程表.pdf")
                                << QByteArray(testdesktop::Desktop::kPdf) << 0644 << QByteArray()
                                << false;
    // Executable by its mode, yet no program: here the contents outweigh the execute bits that
    // decide the last row.
    QTest::newRow("a script, opened as text")
        << QByteArray("build.sh") << QByteArray("#!/bin/sh\necho hi\n") << 0755 << QByteArray()
        << false;
    // The literal is split because E is a hex digit: unsplit, the escape would read on as \x7FE.
    QTest::newRow("a Linux program") << QByteArray("tool")
                                     << QByteArray("\x7F"
                                                   "ELF\2\1\1\0\0\0\0\0",
                                            12)
                                     << 0755 << QByteArray() << true;
    // Mode 0644 on purpose: this and the launcher count as programs without any execute bit.
    QTest::newRow("a Windows program")
        << QByteArray("setup.exe") << QByteArray("MZ\x90\0\3\0", 6) << 0644 << QByteArray() << true;
    QTest::newRow("a launcher") << QByteArray("game.desktop")
                                << QByteArray("[Desktop Entry]\nExec=rm -rf ~\n") << 0644
                                << QByteArray() << true;
    // Neither name nor bytes tell anything here, so the owner's execute bit alone makes it a
    // program.
    QTest::newRow("anything the user may run")
        << QByteArray("run") << QByteArray("some bytes") << 0700 << QByteArray() << true;
}

void TestExchange::aFileIsLookedAtByItsBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, mode);
    QFETCH(QByteArray, picture);
    QFETCH(bool, program);
    const QByteArray path = m_tree.path(name);
    testfiles::write(path, bytes);
    // chmod sets the mode exactly, whereas a mode given at creation would be cut down by the
    // umask.
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    const auto looked = lookAtFile(path);
    QVERIFY(std::holds_alternative<FileLook>(looked));
    const FileLook look = std::get<FileLook>(looked);
    // QByteArray treats null and empty as equal, so rows without a picture accept either.
    QCOMPARE(QByteArray(look.pictureFormat), picture);
    QCOMPARE(look.isProgram, program);
}

void TestExchange::theDesktopOpensAFileOrSaysItCannot()
{
    m_desktop.make(m_tree.path("opened.txt"));
    // The space and the Japanese letters check that the path reaches the application whole, as one
    // argument.
    const QByteArray pdf = m_tree.path("旅程表 2027.pdf");
    testfiles::write(pdf, testdesktop::Desktop::kPdf);
    QCOMPARE(openWithDesktop(pdf), std::nullopt);
    // Polls, as the application may record the file only after openWithDesktop() has returned.
    QTRY_COMPARE(m_desktop.opened(), QByteArrayList {pdf});

    // A type no application takes: xdg-open says so, and that is told.
    const QByteArray odd = m_tree.path("data.bin");
    testfiles::write(odd, QByteArray("\x01\x02\x03\x04 odd bytes", 15));
    const std::optional<Failure> failure = openWithDesktop(odd);
    QVERIFY(failure);
    QCOMPARE(failure->path, odd);
    QVERIFY2(failure->message().contains("アプリケーションが見つかりません"),
        qPrintable(failure->message()));
    // Still the PDF alone: the refused file reached no application.
    QCOMPARE(m_desktop.opened(), QByteArrayList {pdf});
}

// Starts a QCoreApplication, so the tests need no display; QMimeData belongs to QtCore.
QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
