#include "naming.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The volume's refusal of `name`; `path` names what was acted on, and the name refused stands
// in the message where the volume refused its characters.
Failure volumeRefusal(Operation operation, const QByteArray &path, const QByteArray &directory,
    const QByteArray &name, int error)
{
    if (const QString why = refusedCharacters(name, error, QStringLiteral("このボリューム"));
        !why.isEmpty())
        return Failure {operation, joinDirectoryAndName(directory, view(name)), 0, why};
    return Failure {operation, path, error, {}};
}

// Whether the open directory holds an entry of exactly the name `name`.
bool holdsExactly(int directory, const QByteArray &name)
{
    int error = 0;
    const std::vector<DirectoryEntry> entries = entriesOf(directory, error);
    return error != 0 // when in doubt, taken
        || std::any_of(entries.begin(), entries.end(),
            [&](const DirectoryEntry &entry) { return entry.name == name; });
}

// Renames `from` to `to` in the open directory unless `to` exists; returns 0 or the errno.
int renameWithoutReplacing(int directory, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(directory, from.constData(), directory, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != EEXIST)
        return errno;
    // A volume that cannot be asked to keep an existing name (exFAT through FUSE: EINVAL) is
    // asked first whether there is one.
    struct stat st;
    if (::fstatat(directory, to.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ::renameat(directory, from.constData(), directory, to.constData()) == 0 ? 0 : errno;
    // On a volume blind to case, the file's own name in another case is found too (EEXIST),
    // though no other file has it: such a volume changes a name's case by way of another name.
    if (QString::fromUtf8(from).compare(QString::fromUtf8(to), Qt::CaseInsensitive) != 0
        || holdsExactly(directory, to))
        return EEXIST;
    const QByteArray between = ".ruv-rename-" + QByteArray::number(::getpid());
    if (::renameat2(directory, from.constData(), directory, between.constData(), RENAME_NOREPLACE)
            != 0
        && (errno != EINVAL
            || ::renameat(directory, from.constData(), directory, between.constData()) != 0))
        return errno;
    if (::renameat(directory, between.constData(), directory, to.constData()) != 0) {
        const int error = errno;
        ::renameat(directory, between.constData(), directory, from.constData());
        return error;
    }
    return 0;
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
        return volumeRefusal(Operation::MakeFolder, path, directory, name, errno);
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
        return volumeRefusal(Operation::Rename, path, directory, to, error);
    return std::nullopt;
}

} // namespace ruv
