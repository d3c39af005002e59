#include "naming.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace ruv {

namespace {

// FAT and exFAT, as USB sticks and SD cards are formatted, allow none of these in a name.
constexpr std::string_view kNotOnFat = ":*?\"<>|\\";

std::optional<Failure> refusedBefore(
    Operation operation, const QByteArray &path, const QByteArray &name)
{
    if (const QString why = refusedName(name); !why.isEmpty())
        return Failure {operation, path, 0, why};
    return std::nullopt;
}

Failure volumeRefusal(
    Operation operation, const QByteArray &path, const QByteArray &name, int error)
{
    if (const QString why = refusedCharacters(name, error, QStringLiteral("このボリューム"));
        !why.isEmpty())
        return Failure {operation, path, 0, why};
    return Failure {operation, path, error, {}};
}

// Renames `from` to `to` in the open directory unless `to` exists; returns 0 or the errno.
int renameWithoutReplacing(int directory, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(directory, from.constData(), directory, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    // A volume that cannot be asked to keep an existing name (exFAT through FUSE) is asked
    // first whether there is one. The same file under another case of its name is no other
    // file: on such a volume that is how a name's case changes.
    struct stat old, taken;
    if (::fstatat(directory, from.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (::fstatat(directory, to.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0
        && (taken.st_dev != old.st_dev || taken.st_ino != old.st_ino))
        return EEXIST;
    return ::renameat(directory, from.constData(), directory, to.constData()) == 0 ? 0 : errno;
}

} // namespace

QString refusedCharacters(const QByteArray &name, int error, const QString &where)
{
    if (error != ENOENT && error != EINVAL)
        return {};
    QStringList refused;
    for (const char c : kNotOnFat) {
        if (name.contains(c))
            refused << QStringLiteral("「%1」").arg(QLatin1Char(c));
    }
    if (refused.isEmpty())
        return {};
    return QStringLiteral("%1では名前に使えない文字があります: %2").arg(where, refused.join(u' '));
}

QString refusedName(const QByteArray &name)
{
    if (name.isEmpty())
        return QStringLiteral("名前がありません");
    if (name == "." || name == "..")
        return QStringLiteral("「%1」は名前に使えません").arg(QString::fromLatin1(name));
    if (name.contains('/'))
        return QStringLiteral("名前に「/」は使えません");
    return {};
}

std::optional<Failure> makeFolder(
    const QByteArray &directory, DirectoryIdentity identity, const QByteArray &name)
{
    const QByteArray path = joinDirectoryAndName(directory, view(name));
    if (auto refused = refusedBefore(Operation::MakeFolder, path, name))
        return refused;
    const FileDescriptor folder(openSameDirectory(directory, identity));
    if (!folder.isOpen())
        return directoryFailure(Operation::MakeFolder, directory, errno);
    if (::mkdirat(folder.get(), name.constData(), 0777) != 0)
        return volumeRefusal(Operation::MakeFolder, path, name, errno);
    return std::nullopt;
}

std::optional<Failure> renameEntry(const QByteArray &directory, DirectoryIdentity identity,
    const QByteArray &from, const QByteArray &to)
{
    const QByteArray path = joinDirectoryAndName(directory, view(from));
    if (auto refused
        = refusedBefore(Operation::Rename, joinDirectoryAndName(directory, view(to)), to))
        return refused;
    const FileDescriptor folder(openSameDirectory(directory, identity));
    if (!folder.isOpen())
        return directoryFailure(Operation::Rename, directory, errno);
    if (const int error = renameWithoutReplacing(folder.get(), from, to))
        return volumeRefusal(Operation::Rename, path, to, error);
    return std::nullopt;
}

} // namespace ruv
