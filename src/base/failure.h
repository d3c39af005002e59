// What went wrong in an operation, in words a user can act on.
#pragma once

#include <QByteArray>
#include <QString>

namespace ruv {

// What the user asked for, as the messages name it.
enum class Operation
{
    Copy,
    CancelCopy, // a cancel that came once the copy could no longer stop
    Delete,
    Preview,
    ReadDirectory,
    OpenFolder, // a folder given on the command line
    MakeFolder,
    Rename,
    Undo, // taking back what an action did
    Move,
    Compare, // of the folders the two panes show
    Synchronise, // one folder made to match the other
    Open, // a file opened with the desktop's application for it
    Paste, // files taken from the clipboard, or dropped from elsewhere
};
QString operationName(Operation operation);

// Which of an operation's paths it failed on.
enum class PathRole
{
    Path,
    Source, // コピー元
    Target, // コピー先
};
QString pathRoleName(PathRole role);

struct Failure
{
    Operation operation;
    QByteArray path; // the file or directory it failed on
    int error = 0; // errno, or 0 when `reason` says it all
    QString reason; // a reason of the program's own; with an errno, the step that met it
    PathRole pathRole = PathRole::Path;
    // What an operation on several files had done when it stopped here: 「3 個中 2 個を…」.
    QString completed = {};

    // The message box text: the operation, the path and the reason, and for the common causes a
    // line that says what the user can do.
    QString message() const;
};

// The system's reason for `error`, in Japanese.
QString systemReason(int error);

// Why a directory could not be opened as the one that was listed (openSameDirectory), from its
// `error`: ESTALE says that the path now names another folder (the folder was renamed, or
// replaced by another or by a link), so that nothing was done in it.
Failure directoryFailure(
    Operation operation, const QByteArray &path, int error, PathRole role = PathRole::Path);

} // namespace ruv
