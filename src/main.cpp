#include "panes/nativepath.h"
#include "panes/volumes.h"
#include "shell/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ruv::MainWindow window(ruv::mountedVolumes(), ruv::currentDirectory());
    QObject::connect(&window, &ruv::MainWindow::closed, &app, &QCoreApplication::quit);
    window.show();
    return app.exec();
}
