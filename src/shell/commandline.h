// What ruv is asked on its command line: `ruv [FOLDER [FOLDER2]]`, or help or its version.
// Folders are bytes, as the system gave them; they are never decoded.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace ruv {

struct CommandLine
{
    enum class Action
    {
        Run,
        PrintHelp,
        PrintVersion,
        Refuse, // `error` says why
    };
    Action action = Action::Run;
    QByteArray left; // where the left pane starts, and the right one too unless `right` is set
    QByteArray right;
    QString error;
};

// `arguments` without the program's name. The toolkit's own options (-style, -reverse) are not
// taken: a folder may be named like one.
CommandLine parseCommandLine(const QList<QByteArray> &arguments);

QString helpText();
QString versionText();

} // namespace ruv
