#include "panes/nativepath.h"
#include "panes/volumes.h"
#include "shell/mainwindow.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A write past the file size limit then fails with EFBIG, which the copy reports, instead of
    // killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    ruv::MainWindow window(ruv::mountedVolumes(), ruv::currentDirectory());
    QObject::connect(&window, &ruv::MainWindow::closed, &app, &QCoreApplication::quit);
    window.show();
    return app.exec();
}
