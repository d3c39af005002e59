// The window's colours under any theme: its cyan, light or dark as the theme is, and every text,
// enabled or disabled, readable at WCAG's 4.5:1 on what it stands on.
#include "shell/appearance.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

using namespace ruv;

class TestAppearance : public QObject
{
    Q_OBJECT
private slots:
    void contrastIsWcags_data();
    void contrastIsWcags();
    void everyTextReadsOnItsBackground_data();
    void everyTextReadsOnItsBackground();
};

void TestAppearance::contrastIsWcags_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black, the same") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("a colour on itself") << QColor(192, 255, 255) << QColor(192, 255, 255) << 1.0;
    // WCAG's own example: #767676 is the lightest grey that reads on white.
    QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
}

void TestAppearance::contrastIsWcags()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(contrastRatio(a, b) - ratio) < 0.01,
        qPrintable(QString::number(contrastRatio(a, b))));
    // Moved only as far as needed: a faint grey on white becomes a grey that just reads.
    const QColor read = readableOn(QColor(0xbe, 0xbe, 0xbe), Qt::white);
    QVERIFY(contrastRatio(read, Qt::white) >= 4.5 && contrastRatio(read, Qt::white) < 4.7);
    QCOMPARE(readableOn(Qt::black, Qt::white), QColor(Qt::black));
}

void TestAppearance::everyTextReadsOnItsBackground_data()
{
    QTest::addColumn<QPalette>("theme");
    QTest::addColumn<bool>("dark");
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    const QPalette light = fusion->standardPalette();
    QTest::newRow("Fusion, light") << light << false;
    // A dark Fusion palette, as a dark desktop theme gives one, with faint disabled texts.
    QPalette dark = light;
    for (const auto &[role, colour] :
        std::initializer_list<std::pair<QPalette::ColorRole, QColor>> {
            {QPalette::Window, QColor(0x42, 0x42, 0x45)}, {QPalette::WindowText, Qt::white},
            {QPalette::Button, QColor(0x42, 0x42, 0x45)}, {QPalette::ButtonText, Qt::white},
            {QPalette::Base, QColor(0x3d, 0x3d, 0x3d)}, {QPalette::Text, Qt::white}})
        dark.setColor(role, colour);
    for (const QPalette::ColorRole role :
        {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    QTest::newRow("Fusion, dark") << dark << true;
}

void TestAppearance::everyTextReadsOnItsBackground()
{
    QFETCH(QPalette, theme);
    QFETCH(bool, dark);
    const QPalette palette = onBackground(theme);
    const QColor window = palette.color(QPalette::Window);
    QCOMPARE(window, dark ? QColor(0, 72, 72) : QColor(192, 255, 255));
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> onWhat[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::Text, QPalette::Base},
    };
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
        for (const auto &[text, background] : onWhat) {
            const QColor on = palette.color(group, background);
            const double ratio = contrastRatio(palette.color(group, text), on);
            QVERIFY2(ratio >= 4.5,
                qPrintable(QString("%1 on %2: %3").arg(text).arg(background).arg(ratio)));
        }
    }
    // A disabled caption is still told apart from an enabled one.
    QVERIFY(palette.color(QPalette::Disabled, QPalette::WindowText)
        != palette.color(QPalette::Active, QPalette::WindowText));
}

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
