// Files named between applications, in the forms the desktop's file managers write and read:
// what a drag carries and what the clipboard holds.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <memory>
#include <variant>

class QMimeData;

namespace ruv {

// The file:// URI of the absolute path `path`, each byte that is not unreserved (or a "/")
// percent-encoded: a name that is not UTF-8 travels as its bytes.
QByteArray fileUri(const QByteArray &path);

// What names `paths` for another application: `text/uri-list`, GNOME's
// `x-special/gnome-copied-files` ("copy" or "cut", then the URIs), KDE's
// `application/x-kde-cutselection` for a cut, and the paths as `text/plain`.
std::unique_ptr<QMimeData> mimeDataOfFiles(const QByteArrayList &paths, bool cut = false);

struct ExchangedFiles
{
    QByteArrayList paths; // absolute, as bytes
    bool cut = false; // put there by a cut: a paste moves them
};

// Whether `data` may name files, in any form the desktop has; whether it does, and which, the
// next says.
bool mayNameFiles(const QMimeData &data);

// The local files `data` names, or, where it names none that can be taken, why not: a web link,
// text, a file of another computer.
std::variant<ExchangedFiles, QString> filesNamedIn(const QMimeData &data);

} // namespace ruv
