// A path the user typed or edited in a path box. The box shows a name's bytes that are not text
// as "\xE9" and characters that cannot be seen as "<U+00A0>", so a typed path with such marks
// may mean the file whose bytes they stand for, or one whose name really holds the marks.
#pragma once

#include "failure.h"

#include <QByteArray>
#include <QStringView>

#include <variant>

namespace ruv {

struct TypedPath
{
    QByteArray literal; // the text as UTF-8
    QByteArray unmarked; // each mark as the bytes it stands for; the same when there is none
};

TypedPath typedPath(QStringView text);

// The one of the two readings that names something on disk; the literal one when neither does.
// A path whose two readings both name something is refused: an edit must never turn a mark
// into another file's name.
std::variant<QByteArray, Failure> resolveTypedPath(
    const TypedPath &path, Operation operation, PathRole role = PathRole::Path);

} // namespace ruv
