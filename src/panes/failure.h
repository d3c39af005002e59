// What went wrong in an operation, in words a user can act on.
#pragma once

#include <QByteArray>
#include <QString>

namespace ruv {

struct Failure
{
    QString operation; // what the user asked for, e.g. "ファイルのコピー"
    QByteArray path; // the file or directory it failed on
    int error = 0; // errno, or 0 when `reason` says it all
    QString reason; // a reason of the program's own, when there is no errno
    QString pathLabel = QStringLiteral("パス"); // which path it is, e.g. "コピー元"

    // The message box text: the operation, the path and the reason, and for the common causes a
    // line that says what the user can do.
    QString message() const;
};

// The system's reason for `error`, in Japanese.
QString systemReason(int error);

} // namespace ruv
