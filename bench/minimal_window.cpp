// The floor for a Qt Widgets program's start-up and memory: an application and one shown
// window, nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(728, 514);
    window.show();
    return app.exec();
}
