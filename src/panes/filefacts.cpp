/*
 * Asks the system for a file's size and modification time, and words them for the user's locale.
 */
#include "filefacts.h"

#include "base/readablesize.h"

#include <QLocale>

#include <sys/stat.h>

namespace ruv {

std::optional<FileFacts> readFileFacts(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    // Whole milliseconds, the rest cut off: 5 s and 999'999'999 ns become 5999.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return FileFacts {qint64(st.st_size), QDateTime::fromMSecsSinceEpoch(ms)};
}

QString describeFileFacts(const FileFacts &facts)
{
    const QLocale locale;
    return QStringLiteral("サイズ: %1 (%2 バイト)\n更新日時: %3")
        .arg(readableSize(facts.size), locale.toString(facts.size),
            locale.toString(facts.modified.toLocalTime(), QLocale::ShortFormat));
}

} // namespace ruv
