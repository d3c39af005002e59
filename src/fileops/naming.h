// Names in a folder: a new folder, a file or folder renamed, and what a volume says when it
// refuses a name.
#pragma once

#include "base/failure.h"
#include "base/filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ruv {

// Why a volume refused `name` with `error`, when the name holds characters that FAT and exFAT
// (USB sticks, SD cards) do not allow and their refusal reads as "no such file" or "invalid
// argument": 「…では名前に使えない文字があります: 「:」」, `where` naming the volume. Empty when
// that is not the cause.
QString refusedCharacters(const QByteArray &name, int error, const QString &where);

// A name the user gave for a file or folder, refused before the volume is asked: empty, "." and
// "..", and any "/" (which would make it a path). Empty when it may be tried.
QString refusedName(const QByteArray &name);

// Makes the folder `name` in `directory`, when that is still the directory `identity` says
// (unknown: any). Its rights are the usual ones less the umask.
std::optional<Failure> makeFolder(
    const QByteArray &directory, DirectoryIdentity identity, const QByteArray &name);

// Gives the file or folder `from` of `directory` the name `to`, never over a name that exists.
std::optional<Failure> renameEntry(const QByteArray &directory, DirectoryIdentity identity,
    const QByteArray &from, const QByteArray &to);

} // namespace ruv
