#include "shell/aboutwindow.h"
#include "shell/japanese.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace ruv;

namespace {

// How many characters of `text` the fonts that would draw it cannot draw (missing-glyph boxes).
int missingGlyphs(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes())
            missing += glyph == 0;
    }
    return missing;
}

} // namespace

class TestAboutWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void laidOutAsDesigned();
    void lifecycle_data();
    void lifecycle();
    void closingMainWindowClosesAbout_data();
    void closingMainWindowClosesAbout();
    void everyVisibleTextHasItsGlyphs();
    void accessKeysEndTheProgram();
    void controlsHaveJapaneseAccessibleNames();
    void qtsOwnTextsSpeakJapanese();
    void readableUnderADarkTheme();

private:
    std::unique_ptr<MainWindow> makeWindow();
    QTemporaryDir m_dir;
};

void TestAboutWindow::init()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

std::unique_ptr<MainWindow> TestAboutWindow::makeWindow()
{
    const QByteArray root = QFile::encodeName(m_dir.path());
    auto window
        = std::make_unique<MainWindow>(std::vector<Volume> {Volume {root, "ext4", {}, {}}}, root);
    window->show();
    [&] { QVERIFY(QTest::qWaitForWindowExposed(window.get())); }();
    return window;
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
    QPointer<AboutWindow> first;
    for (const QString &step : steps) {
        if (step == "help") {
            window->findChild<QAction *>("HELPTEXT")->trigger();
            if (&step == &steps.first())
                first = window->aboutWindow();
            QVERIFY(QTest::qWaitForWindowExposed(window->aboutWindow()));
        } else if (step == "button") {
            QTest::mouseClick(
                window->aboutWindow()->findChild<QPushButton *>("Command1"), Qt::LeftButton);
            QVERIFY(window->isVisible());
            QTRY_COMPARE(QApplication::activeWindow(), window.get());
        } else {
            window->aboutWindow()->close();
            QTest::qWait(0); // deleteLater runs
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(window->isVisible()); // the main window is never blocked or hidden
    }
    AboutWindow *about = window->aboutWindow();
    QCOMPARE(about != nullptr, exists);
    if (about) {
        QCOMPARE(about->isVisible(), visible);
        QCOMPARE(about == first.data(), sameAsFirst);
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
    if (aboutState == "hidden")
        QTest::mouseClick(
            window->aboutWindow()->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    else if (aboutState == "destroyed")
        window->aboutWindow()->close();
    QSignalSpy closed(window.get(), &MainWindow::closed);
    window->close();
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(!window->aboutWindow() || !window->aboutWindow()->isVisible());
    const auto topLevels = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(
        topLevels.begin(), topLevels.end(), [](QWidget *w) { return w->isVisible(); }));
}

void TestAboutWindow::everyVisibleTextHasItsGlyphs()
{
    auto window = makeWindow();
    window->findChild<QAction *>("HELPTEXT")->trigger();
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets << window->aboutWindow()->findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *widget : widgets) {
        QStringList texts;
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            texts << button->text();
        else if (auto *menuBar = qobject_cast<QMenuBar *>(widget)) {
            for (QAction *action : menuBar->actions())
                texts << action->text().remove('&');
        } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        for (const QString &text : texts) {
            if (text.isEmpty())
                continue;
            ++checked;
            QVERIFY2(missingGlyphs(text, widget->font()) == 0,
                qPrintable(widget->objectName() + ": " + text));
        }
    }
    QVERIFY(checked >= 12);
}

void TestAboutWindow::accessKeysEndTheProgram()
{
    auto window = makeWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QSignalSpy closed(window.get(), &MainWindow::closed);
    QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
    auto *fileMenu = window->findChild<QMenu *>("taskfile");
    QTRY_VERIFY(fileMenu->isVisible());
    QTest::keyClick(fileMenu, Qt::Key_Q);
    QTRY_COMPARE(closed.count(), 1);
}

void TestAboutWindow::controlsHaveJapaneseAccessibleNames()
{
    auto window = makeWindow();
    const QStringList expected = {"左のドライブ", "左のディレクトリ一覧", "左のファイル一覧",
        "左のパターン", "左のパス", "右のドライブ", "右のディレクトリ一覧", "右のファイル一覧",
        "右のパターン", "右のパス", "プレビュー", "左から右へコピー", "右のファイル確認"};
    QStringList names;
    for (QWidget *widget :
        window->centralWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        names << widget->accessibleName();
    for (const QString &name : expected)
        QVERIFY2(names.contains(name), qPrintable(name + " not in " + names.join(',')));
    QVERIFY(!names.contains(QString()));
    // A combo box is read by its value on Linux: its description says what it is, and so does
    // the name of the pattern box's line edit, which holds the focus.
    for (QComboBox *box : window->centralWidget()->findChildren<QComboBox *>()) {
        QCOMPARE(box->accessibleDescription(), box->accessibleName());
        if (box->lineEdit())
            QCOMPARE(box->lineEdit()->accessibleName(), box->accessibleName());
    }
}

void TestAboutWindow::qtsOwnTextsSpeakJapanese()
{
    QTranslator translator;
    QVERIFY(installJapaneseTranslations(translator));
    // The path box's context menu, and the standard dialog buttons.
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QString("コピー(&C)"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("キャンセル"));
    QCoreApplication::removeTranslator(&translator);
}

void TestAboutWindow::readableUnderADarkTheme()
{
    // A dark theme's palette (white text on dark grey), as qt6ct's darker scheme sets it.
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, Qt::white);
    QApplication::setPalette(dark);
    auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    auto window = makeWindow();
    window->showAbout();
    QVERIFY(QTest::qWaitForWindowExposed(window->aboutWindow()));

    // What stands on the light cyan is drawn dark: the About window's texts and the preview's
    // border. A dark pixel somewhere, and no white one.
    auto darkest = [](const QImage &image) {
        int least = 255 * 3;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                least = std::min(least, c.red() + c.green() + c.blue());
            }
        return least;
    };
    const QImage about = window->aboutWindow()->grab().toImage();
    QDir().mkpath(QStringLiteral("screenshots"));
    about.save(QStringLiteral("screenshots/dark-theme-about.png")); // to look at
    for (QLabel *label : window->aboutWindow()->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            QVERIFY2(darkest(label->grab().toImage()) < 200, qPrintable(label->text()));
    }
    const QImage preview = window->findChild<QLabel *>("Image1")->grab().toImage();
    QVERIFY(qGray(preview.pixel(0, preview.height() / 2)) < 64);
    QVERIFY(qGray(preview.pixel(preview.width() / 2, 0)) < 64);
}

QTEST_MAIN(TestAboutWindow)
#include "tst_aboutwindow.moc"
