// What holds for the whole program rather than one window: texts that the fonts can draw,
// access keys, names for screen readers, Qt's own texts in Japanese, and any colour scheme.
#include "fixture.h"

#include "shell/aboutwindow.h"
#include "shell/japanese.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTranslator>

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

class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }
    void everyVisibleTextHasItsGlyphs();
    void accessKeysEndTheProgram();
    void controlsHaveJapaneseAccessibleNames();
    void qtsOwnTextsSpeakJapanese();
    void readableUnderADarkTheme();
    void latinNamesInAProportionalFace();

private:
    std::unique_ptr<MainWindow> makeWindow();
    fixture::Tree m_tree;
    QList<Failure> m_failures;
};

std::unique_ptr<MainWindow> TestApplication::makeWindow()
{
    return fixture::openShownWindow(m_tree.root(), m_failures, {fixture::volumeAt(m_tree.root())});
}

void TestApplication::everyVisibleTextHasItsGlyphs()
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

void TestApplication::accessKeysEndTheProgram()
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

void TestApplication::controlsHaveJapaneseAccessibleNames()
{
    auto window = makeWindow();
    const QStringList expected = {"左のドライブ", "左のディレクトリ一覧", "左のファイル一覧",
        "左のパターン", "左のパス", "右のドライブ", "右のディレクトリ一覧", "右のファイル一覧",
        "右のパターン", "右のパス", "プレビュー", "左から右へコピー", "右のファイル確認"};
    QStringList names;
    for (QWidget *widget :
        window->findChild<QWidget *>("client")->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        names << widget->accessibleName();
    for (const QString &name : expected)
        QVERIFY2(names.contains(name), qPrintable(name + " not in " + names.join(',')));
    QVERIFY(!names.contains(QString()));
    // A combo box is read by its value on Linux: its description says what it is, and so does
    // the name of the pattern box's line edit, which holds the focus.
    for (QComboBox *box : window->findChild<QWidget *>("client")->findChildren<QComboBox *>()) {
        QCOMPARE(box->accessibleDescription(), box->accessibleName());
        if (box->lineEdit())
            QCOMPARE(box->lineEdit()->accessibleName(), box->accessibleName());
    }
}

void TestApplication::qtsOwnTextsSpeakJapanese()
{
    QTranslator translator;
    QVERIFY(installJapaneseTranslations(translator));
    // The path box's context menu, and the standard dialog buttons.
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QString("コピー(&C)"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("キャンセル"));
    QCoreApplication::removeTranslator(&translator);
}

void TestApplication::readableUnderADarkTheme()
{
    const QPalette light = QApplication::palette();
    QApplication::setPalette(fixture::darkTheme(light));
    auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    auto window = makeWindow();
    window->showAbout();
    QVERIFY(QTest::qWaitForWindowExposed(window->aboutWindow()));

    // The window takes a dark shade of its cyan, and what stands on it is drawn light: the
    // About window's texts and the preview's border. A light pixel somewhere in each.
    auto lightest = [](const QImage &image) {
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    QVERIFY(qGray(window->findChild<QWidget *>("client")->palette().color(QPalette::Window).rgb())
        < 64);
    const QImage about = window->aboutWindow()->grab().toImage();
    // To look at, beside the build's other screenshots: never in the source tree.
    const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots");
    QDir().mkpath(shots);
    about.save(shots + QStringLiteral("/dark-theme-about.png"));
    for (QLabel *label : window->aboutWindow()->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            QVERIFY2(lightest(label->grab().toImage()) > 200, qPrintable(label->text()));
    }
    const QImage preview = window->findChild<QLabel *>("Image1")->grab().toImage();
    QVERIFY(qGray(preview.pixel(0, preview.height() / 2)) > 190);
    QVERIFY(qGray(preview.pixel(preview.width() / 2, 0)) > 190);
}

namespace {

// How wide the dark ink of each row of `image` is, in pixels from the row's first ink.
QList<int> inkWidths(const QImage &image, const QList<QRect> &rows)
{
    QList<int> widths;
    for (const QRect &row : rows) {
        int first = -1, last = -1;
        for (int x = row.left(); x <= row.right(); ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                if (qGray(image.pixel(x, y)) < 128) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
            }
        }
        widths << (first < 0 ? 0 : last - first + 1);
    }
    return widths;
}

} // namespace

void TestApplication::latinNamesInAProportionalFace()
{
    // Run under each locale (LANG=ja_JP.UTF-8 and C.UTF-8): where no desktop chose a font, a
    // Japanese locale must not give the window a face with monospaced Latin.
    ruv::chooseWindowFont();
    testfiles::write(m_tree.path("iiiiiiii.txt"));
    testfiles::write(m_tree.path("WWWWWWWW.txt"));
    auto window = makeWindow();
    QListView *files = window->leftPane()->fileList();
    files->selectionModel()->clear(); // the rows as plain ink on the base colour
    const QImage shot = files->viewport()->grab().toImage();
    const QString name = QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots/font-%1.png")
                             .arg(QString::fromLatin1(qgetenv("LANG")).section(u'.', 0, 0));
    QDir().mkpath(QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots"));
    window->grab().save(name); // to look at
    QList<QRect> rows;
    const qreal ratio = shot.devicePixelRatio();
    for (int row = 0; row < 2; ++row) {
        const QRect at = files->visualRect(files->model()->index(row, 0));
        rows << QRect(at.topLeft() * ratio, at.size() * ratio);
    }
    QCOMPARE(files->model()->index(1, 0).data().toString(), QString("WWWWWWWW.txt"));
    const QList<int> widths = inkWidths(shot, rows);
    // In a proportional face eight i are far narrower than eight W; in a monospaced one, alike.
    QVERIFY2(widths[0] * 10 < widths[1] * 7,
        qPrintable(QStringLiteral("%1: i… %2 px, W… %3 px")
                       .arg(QFontInfo(files->font()).family())
                       .arg(widths[0])
                       .arg(widths[1])));
}

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
