#include "base/async.h"
#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "panes/volumes.h"
#include "panes/volumewatcher.h"
#include "shell/applicationstyle.h"
#include "shell/commandline.h"
#include "shell/japanese.h"
#include "shell/mainwindow.h"
#include "shell/quitsignals.h"
#include "shell/startuplog.h"
#include "version.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/resource.h>

namespace {

// The command line is read whole before the toolkit starts: help, version and a refusal need no
// window, and no argument of ours, a folder named like a toolkit option (-reverse, -style)
// included, ever reaches the toolkit's own option parser.
ruv::CommandLine readCommandLine(int argc, char *argv[])
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return ruv::parseCommandLine(arguments);
}

// A folder named on the command line, as an absolute path, or an empty one with `error` set
// when it cannot be opened. The open runs on a worker: a folder on a volume that does not answer
// is left to its pane, which reads it without holding up the window.
QByteArray startFolder(const QByteArray &argument, int &error)
{
    error = 0;
    if (argument.isEmpty())
        return ruv::currentDirectory();
    const QByteArray path = ruv::normalizedDirectory(argument.startsWith('/')
            ? argument
            : ruv::joinDirectoryAndName(ruv::currentDirectory(), ruv::view(argument)));
    QFuture<int> opening = ruv::runOnItsOwnThread([path] {
        const ruv::FileDescriptor fd(ruv::openDirectory(path));
        return fd.isOpen() ? 0 : errno;
    });
    // A moment before the window first shows, for a failure to be told at once.
    std::optional<int> opened;
    QEventLoop moment;
    ruv::deliver(opening, &moment, [&](int landed) {
        opened = landed;
        moment.quit();
    });
    QTimer::singleShot(40, &moment, &QEventLoop::quit);
    moment.exec();
    if (!opened)
        return path;
    error = *opened;
    return error == 0 ? path : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    // A write past the file size limit then fails with EFBIG, which the copy reports, instead of
    // killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A set of copies holds its written files open until it flushes them together: the more
    // it may hold, the fewer flushes. ruv starts no program that would inherit the limit.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096
        && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const ruv::CommandLine line = readCommandLine(argc, argv);
    switch (line.action) {
    case ruv::CommandLine::Action::PrintHelp:
        std::fputs(ruv::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case ruv::CommandLine::Action::PrintVersion:
        std::fputs(ruv::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case ruv::CommandLine::Action::Refuse:
        std::fprintf(stderr, "ruv: %s\n%s", line.error.toLocal8Bit().constData(),
            ruv::helpText().toLocal8Bit().constData());
        return 2;
    case ruv::CommandLine::Action::Run:
        break;
    }
    int status = 0;
    {
        int toolkitArgc = 1;
        char *toolkitArgv[] = {argv[0], nullptr};
        QApplication app(toolkitArgc, toolkitArgv);
        QApplication::setApplicationName(QStringLiteral("ruv"));
        QApplication::setApplicationVersion(QStringLiteral(RUV_VERSION));
        QApplication::setStyle(new ruv::ApplicationStyle);
        QApplication::setWindowIcon(ruv::applicationIcon());
        ruv::chooseWindowFont();

        QTranslator qtTranslations;
        ruv::installJapaneseTranslations(qtTranslations);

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
        // Closed first, so that work under way is cancelled as the close box cancels it; then
        // ended, whatever box is open and though the window was closed already.
        const ruv::QuitSignals quitOnSignals([&window] {
            window.close();
            QCoreApplication::quit();
        });
        ruv::VolumeWatcher volumes;
        QObject::connect(
            &volumes, &ruv::VolumeWatcher::changed, &window, &ruv::MainWindow::setVolumes);
        ruv::logFirstPaintedList(window);
        window.show();
        // Told from inside the event loop: a quit while the message is open then ends it too,
        // where one before the loop began would be forgotten as it began.
        QTimer::singleShot(0, &window, [&window, &failures] {
            for (const ruv::Failure &failure : failures)
                window.reportFailure(failure);
        });
        status = app.exec();
    }
    // The window is gone. A copy cancelled just before gets a few moments to finish the chunk it
    // writes (seconds on a slow stick) and remove its hidden file. A worker may still wait inside
    // a file system that does not answer: nothing can stop it and nothing may wait for it long,
    // so the process ends then, without the static destructors it could still be using.
    ruv::UnfinishedWork::waitUntilDone(std::chrono::seconds(5));
    std::fflush(nullptr);
    std::_Exit(status);
}
