#include "panes/nativepath.h"
#include "panes/volumes.h"
#include "panes/volumewatcher.h"
#include "shell/japanese.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    // A write past the file size limit then fails with EFBIG, which the copy reports, instead of
    // killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("ruv"));
        QApplication::setApplicationVersion(QStringLiteral("1.0"));
        QApplication::setWindowIcon(
            QIcon::fromTheme(QStringLiteral("ruv"), QIcon(QStringLiteral(":/ruv.svg"))));

        QTranslator qtTranslations;
        ruv::installJapaneseTranslations(qtTranslations);

        ruv::MainWindow window(ruv::mountedVolumes(), ruv::currentDirectory());
        QObject::connect(&window, &ruv::MainWindow::closed, &app, &QCoreApplication::quit);
        ruv::VolumeWatcher volumes;
        QObject::connect(
            &volumes, &ruv::VolumeWatcher::changed, &window, &ruv::MainWindow::setVolumes);
        window.show();
        status = app.exec();
    }
    // The window is gone. A worker may still wait inside a file system that does not answer:
    // nothing can stop it and nothing may wait for it, so the process ends here, without the
    // static destructors it could still be using.
    std::fflush(nullptr);
    std::_Exit(status);
}
