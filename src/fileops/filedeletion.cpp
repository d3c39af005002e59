#include "filedeletion.h"

#include "panes/directorylisting.h"
#include "panes/filedescriptor.h"
#include "panes/filename.h"
#include "panes/nativepath.h"
#include "panes/wildcardpattern.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ruv {

namespace {

const QString kOperation = QStringLiteral("ファイルの削除");
constexpr int kMaxListedFailures = 20;

DeletionResult failed(const QByteArray &path, int error, const QString &reason = {})
{
    return {0, Failure {kOperation, path, error, reason}};
}

DeletionResult deleteOne(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return failed(path, errno);
    if (S_ISDIR(st.st_mode))
        return failed(path, EISDIR);
    if (::unlink(path.constData()) != 0)
        return failed(path, errno);
    return {1, std::nullopt};
}

} // namespace

DeletionResult deleteFiles(const QByteArray &path)
{
    if (path.isEmpty())
        return failed(path, 0, QStringLiteral("パスが空です"));
    // A relative path would be taken from wherever the program was started: not what was meant.
    if (!path.startsWith('/'))
        return failed(path, 0, QStringLiteral("パスは \"/\" から始めてください"));
    const std::string_view last = lastComponent(path);
    const QString mask = QString::fromUtf8(last.data(), qsizetype(last.size()));
    // A name that really holds "*" or "?" names that one file, never a mask: it is what the
    // path box shows when such a file was selected.
    struct stat st;
    if (!WildcardPattern::hasWildcards(mask) || ::lstat(path.constData(), &st) == 0)
        return deleteOne(path);

    const QByteArray directory = parentDirectory(path);
    DirectoryListing listing;
    if (const int error = listing.read(directory))
        return failed(directory, error);
    FileDescriptor dir(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return failed(directory, errno);

    const WildcardPattern pattern(mask);
    DeletionResult result;
    int matched = 0;
    int failedCount = 0;
    QStringList listed;
    for (const auto entry : listing.files()) {
        const std::string_view name = listing.name(entry);
        if (!pattern.matches(name))
            continue;
        ++matched;
        const QByteArray nameBytes(name.data(), qsizetype(name.size()));
        if (::unlinkat(dir.get(), nameBytes.constData(), 0) == 0)
            ++result.deleted;
        else if (++failedCount <= kMaxListedFailures)
            listed << QStringLiteral("%1: %2").arg(displayName(name), systemReason(errno));
    }
    if (matched == 0)
        return failed(path, 0, QStringLiteral("一致するファイルがありません"));
    if (failedCount > 0) {
        QString reason = QStringLiteral("%1 個のファイルを削除できませんでした:\n%2")
                             .arg(failedCount)
                             .arg(listed.join(u'\n'));
        if (failedCount > kMaxListedFailures)
            reason += QStringLiteral("\nほか %1 個").arg(failedCount - kMaxListedFailures);
        result.failure = Failure {kOperation, path, 0, reason};
    }
    return result;
}

} // namespace ruv
