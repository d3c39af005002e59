// What the program does before its window appears. Qt offers an icon file to every image plugin
// it has, loading them all (the SVG module among them), unless told the file's format: that
// delayed the window. The window must be built and shown without them, and still draw its icon
// and the menu bar's overflow arrow.
#include "fixture.h"

#include "shell/applicationstyle.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

using namespace ruv;

namespace {

// The image plugins mapped into this process.
QStringList loadedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (path.contains(QLatin1String("/imageformats/")) && !plugins.contains(path))
            plugins << path;
    }
    return plugins;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void windowAppearsWithoutImagePlugins();
};

void TestStartup::windowAppearsWithoutImagePlugins()
{
    fixture::Tree tree;
    tree.make();
    QList<Failure> failures;
    QApplication::setStyle(new ApplicationStyle);
    QApplication::setWindowIcon(applicationIcon());
    auto window = fixture::openWindow(tree.root(), failures);
    window->show();
    QCOMPARE(loadedImagePlugins(), QStringList());

    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(QApplication::windowIcon().pixmap(32).size(), QSize(32, 32));
    const auto *overflow = window->menuBar()->findChild<QToolButton *>();
    QVERIFY(overflow);
    QVERIFY(!overflow->icon().pixmap(16).isNull());
    QVERIFY(failures.isEmpty());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
