/*
 * Asks the file system for sizes and modification times, for one path or for many names in a
 * directory, and formats them for columns and tooltips. The reading functions block; the
 * formatting ones work on facts already read.
 */
#include "filefacts.h"

#include "base/filedescriptor.h"
#include "base/readablesize.h"

#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>

namespace ruv {

namespace {

FileFacts factsOf(const struct stat &st)
{
    // Nanoseconds are cut down to milliseconds: 2 s and 345,678,901 ns give 2000 + 345 = 2345.
    // Widening before the multiplication keeps it in 64 bits.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return FileFacts {qint64(st.st_size), QDateTime::fromMSecsSinceEpoch(ms)};
}

} // namespace

std::optional<FileFacts> readFileFacts(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return factsOf(st);
}

std::vector<std::optional<FileFacts>> readFactsIn(
    const QByteArray &directory, const std::vector<QByteArray> &names)
{
    // Starts with an empty entry for each name, so the result matches `names` in length even when
    // the directory cannot be opened, and callers may index it alongside them.
    std::vector<std::optional<FileFacts>> facts(names.size());
    const FileDescriptor opened(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen())
        return facts;
    for (size_t i = 0; i < names.size(); ++i) {
        struct stat st;
        // Flag 0 follows links, as stat does above, so a link with a missing target stays empty.
        if (::fstatat(opened.get(), names[i].constData(), &st, 0) == 0)
            facts[i] = factsOf(st);
    }
    return facts;
}

QString columnSize(const FileFacts &facts)
{
    return readableSize(facts.size);
}

QString columnTime(const FileFacts &facts)
{
    return facts.modified.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString describeFileFacts(const FileFacts &facts)
{
    const QLocale locale;
    return QStringLiteral("サイズ: %1 (%2 バイト)\n更新日時: %3")
        .arg(readableSize(facts.size), locale.toString(facts.size),
            locale.toString(facts.modified.toLocalTime(), QLocale::ShortFormat));
}

} // namespace ruv
