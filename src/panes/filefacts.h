// What a file row's tooltip tells besides the name: the size and the time of the last change.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace ruv {

struct FileFacts
{
    qint64 size = 0;
    QDateTime modified;
};

// The facts of the file at `path` (a link is followed), or nothing when it cannot be asked.
// It may wait on a slow volume: call it off the event loop.
std::optional<FileFacts> readFileFacts(const QByteArray &path);

// The facts of each of `names` in `directory`, in their order (nothing for one that cannot be
// asked), with one opening of the directory. It may wait on a slow volume: off the event loop.
std::vector<std::optional<FileFacts>> readFactsIn(
    const QByteArray &directory, const std::vector<QByteArray> &names);

// A file list's columns for them: "12.3 MB" and "2026-12-01 14:03", in local time.
QString columnSize(const FileFacts &facts);
QString columnTime(const FileFacts &facts);

// "サイズ: 12.3 MB (12,345,678 バイト)" and "更新日時: …" in the user's locale, one per line.
QString describeFileFacts(const FileFacts &facts);

} // namespace ruv
