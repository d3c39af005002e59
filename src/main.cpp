#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "panes/volumes.h"
#include "panes/volumewatcher.h"
#include "shell/applicationstyle.h"
#include "shell/commandline.h"
#include "shell/japanese.h"
#include "shell/mainwindow.h"
#include "version.h"

#include <QApplication>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Help and version need no window: they are answered before the toolkit starts.
int answerWithoutWindow(int argc, char *argv[])
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const ruv::CommandLine line = ruv::parseCommandLine(arguments);
    switch (line.action) {
    case ruv::CommandLine::Action::PrintHelp:
        std::fputs(ruv::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case ruv::CommandLine::Action::PrintVersion:
        std::fputs(ruv::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    default:
        return -1;
    }
}

// A folder named on the command line, as an absolute path, or an empty one with `error` set
// when it cannot be opened.
QByteArray startFolder(const QByteArray &argument, int &error)
{
    if (argument.isEmpty())
        return ruv::currentDirectory();
    const QByteArray path = ruv::normalizedDirectory(argument.startsWith('/')
            ? argument
            : ruv::joinDirectoryAndName(ruv::currentDirectory(), ruv::view(argument)));
    const ruv::FileDescriptor fd(ruv::openDirectory(path));
    error = fd.isOpen() ? 0 : errno;
    return fd.isOpen() ? path : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file size limit then fails with EFBIG, which the copy reports, instead of
    // killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const int status = answerWithoutWindow(argc, argv); status >= 0)
        return status;
    int status = 0;
    {
        QApplication app(argc, argv); // takes the toolkit's own options out of argv
        QApplication::setApplicationName(QStringLiteral("ruv"));
        QApplication::setApplicationVersion(QStringLiteral(RUV_VERSION));
        QApplication::setStyle(new ruv::ApplicationStyle);
        QApplication::setWindowIcon(ruv::applicationIcon());

        QTranslator qtTranslations;
        ruv::installJapaneseTranslations(qtTranslations);

        QList<QByteArray> arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QByteArray(argv[i]);
        const ruv::CommandLine line = ruv::parseCommandLine(arguments);
        if (line.action == ruv::CommandLine::Action::Refuse) {
            std::fprintf(stderr, "ruv: %s\n%s", line.error.toLocal8Bit().constData(),
                ruv::helpText().toLocal8Bit().constData());
            return 2;
        }
        std::vector<ruv::Failure> failures;
        auto folder = [&](const QByteArray &argument) {
            int error = 0;
            QByteArray path = startFolder(argument, error);
            if (path.isEmpty()) {
                failures.push_back({ruv::Operation::OpenFolder, argument, error, {}});
                path = ruv::currentDirectory();
            }
            return path;
        };
        const QByteArray left = folder(line.left);
        const QByteArray right = line.right.isEmpty() ? left : folder(line.right);

        ruv::MainWindow window(ruv::mountedVolumes(), left, right);
        QObject::connect(&window, &ruv::MainWindow::closed, &app, &QCoreApplication::quit);
        ruv::VolumeWatcher volumes;
        QObject::connect(
            &volumes, &ruv::VolumeWatcher::changed, &window, &ruv::MainWindow::setVolumes);
        window.show();
        for (const ruv::Failure &failure : failures)
            window.reportFailure(failure);
        status = app.exec();
    }
    // The window is gone. A worker may still wait inside a file system that does not answer:
    // nothing can stop it and nothing may wait for it, so the process ends here, without the
    // static destructors it could still be using.
    std::fflush(nullptr);
    std::_Exit(status);
}
