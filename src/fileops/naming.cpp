#include "naming.h"

#include "actionjournal.h"
#include "temporaryfile.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <QStringList>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string_view>
#include <thread>

namespace ruv {

namespace {

// The kernel's NTFS drivers, old and new, whose numbers linux/magic.h does not name.
constexpr decltype(statfs::f_type) kNtfsMagic = 0x5346544e, kNtfs3Magic = 0x7366746e;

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

bool sameIgnoringCase(const QByteArray &first, const QByteArray &second)
{
    return QString::fromUtf8(first).compare(QString::fromUtf8(second), Qt::CaseInsensitive) == 0;
}

constexpr int kBusyTries = 40;
constexpr std::chrono::milliseconds kBusyPause {50};

// Renames onto a reservation: `to` is made first, which fails when anything has the name, and is
// checked to be still the empty file made just before the rename lands on it.
int moveOntoReservation(int fromDirectory, const char *from, int toDirectory, const char *to,
    const struct stat &moved, const NamingCalls &calls)
{
    struct stat reserved
    {
    };
    if (S_ISDIR(moved.st_mode)) {
        if (::mkdirat(toDirectory, to, 0700) != 0
            || ::fstatat(toDirectory, to, &reserved, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
    }
    // Noted first beside it, under a hidden name that says whose it is: a kill between the
    // reservation and the rename would leave an empty file under the real name, which the
    // folder's next listing then clears away. An empty file needs none: it is all the
    // reservation would have been.
    ReservationNote note;
    if (!S_ISDIR(moved.st_mode)) {
        if (moved.st_size > 0) {
            if (const int error = note.write(calls.notesIn >= 0 ? calls.notesIn : toDirectory, to))
                return error;
        }
        const FileDescriptor held(
            ::openat(toDirectory, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!held.isOpen() || ::fstat(held.get(), &reserved) != 0)
            return errno;
    }
    auto stillOurs = [&] {
        struct stat now;
        return ::fstatat(toDirectory, to, &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_ino == reserved.st_ino && now.st_dev == reserved.st_dev
            && (now.st_mode & S_IFMT) == (reserved.st_mode & S_IFMT)
            && (S_ISDIR(now.st_mode) || now.st_size == 0);
    };
    if (!stillOurs())
        return EEXIST; // another program wrote into it, or put its own in its place
    // A rename that replaces, and must: the name is held by our own empty reservation, and the
    // volume keeps no name by a flag (that is why it was reserved). What it replaces was checked
    // just before to be the reservation.
    // A FUSE volume lets the reservation go only a moment after it is closed (the kernel tells
    // its program so later): a share's server (smbnetfs) still holds it open and refuses a rename
    // onto it as busy. It is asked again for a while, the reservation checked each time.
    int error = 0;
    for (int tries = 0;; ++tries) {
        // Plainly, as this volume keeps no name by a flag (RENAME_NOREPLACE) nor by a link:
        // what it replaces was checked just now to be our own empty reservation. Another
        // program's file could take the reservation's place only in the moment between that
        // check and this call; no volume that offers the flag or links comes here.
        if (calls.renameat(fromDirectory, from, toDirectory, to) == 0)
            return 0;
        error = errno;
        if (error != EBUSY || tries >= kBusyTries || !stillOurs())
            break;
        std::this_thread::sleep_for(kBusyPause);
    }
    if (stillOurs())
        ::unlinkat(toDirectory, to, S_ISDIR(moved.st_mode) ? AT_REMOVEDIR : 0);
    return error;
}

} // namespace

bool holdsAnotherFile(int directory, const QByteArray &name, const QByteArray &own)
{
    struct stat st;
    if (::fstatat(directory, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    return !sameIgnoringCase(name, own) || holdsExactly(directory, name);
}

int renameWithoutReplacing(int directory, const QByteArray &from, const QByteArray &to)
{
    const int error = moveWithoutReplacing(directory, from.constData(), directory, to.constData());
    // On a volume blind to case, the file's own name in another case is found too (EEXIST),
    // though no other file has it: such a volume changes a name's case by way of another name.
    if (error != EEXIST || !sameIgnoringCase(from, to) || holdsExactly(directory, to))
        return error;
    const QByteArray between = ".ruv-rename-" + QByteArray::number(::getpid());
    if (const int moved
        = moveWithoutReplacing(directory, from.constData(), directory, between.constData()))
        return moved;
    if (const int named
        = moveWithoutReplacing(directory, between.constData(), directory, to.constData())) {
        moveWithoutReplacing(directory, between.constData(), directory, from.constData());
        return named;
    }
    return 0;
}

int moveWithoutReplacing(
    int fromDirectory, const char *from, int toDirectory, const char *to, const NamingCalls &calls)
{
    NamingRefusals *const refused = calls.refusals.get();
    if (!refused || !refused->noReplaceFlag) {
        if (calls.renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0)
            return 0;
        // Only a volume without the flag goes on (EEXIST and every real error are its answer).
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        if (refused)
            refused->noReplaceFlag = true;
    }
    struct stat moved;
    if (::fstatat(fromDirectory, from, &moved, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(moved.st_mode) && (!refused || !refused->links)) {
        // A second name never replaces; the first one goes once it stands.
        if (calls.linkat(fromDirectory, from, toDirectory, to, 0) == 0) {
            if (::unlinkat(fromDirectory, from, 0) == 0)
                return 0;
            const int error = errno;
            ::unlinkat(toDirectory, to, 0);
            return error;
        }
        // Any other answer (EPERM from exfat-fuse, EIO from rclone) leaves the reservation,
        // which fails in its turn where the volume does.
        if (errno == EEXIST)
            return EEXIST;
        // The names after it take the reservation at once, which serves on every volume.
        if (refused)
            refused->links = true;
    }
    if (S_ISREG(moved.st_mode) || S_ISDIR(moved.st_mode))
        return moveOntoReservation(fromDirectory, from, toDirectory, to, moved, calls);
    // A symbolic link is made again under the new name, which never replaces, and the old one
    // goes. Nothing else can be named here without a rename that may replace: refused.
    if (!S_ISLNK(moved.st_mode))
        return EOPNOTSUPP;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(fromDirectory, from, target, sizeof target - 1);
    if (length < 0)
        return errno;
    target[length] = '\0';
    if (::symlinkat(target, toDirectory, to) != 0)
        return errno; // EEXIST among them
    if (::unlinkat(fromDirectory, from, 0) == 0)
        return 0;
    const int error = errno;
    ::unlinkat(toDirectory, to, 0);
    return error;
}

QString takenNameReason(int directory, const QByteArray &name, Operation operation)
{
    const QString verb
        = operation == Operation::Move ? QStringLiteral("移動") : QStringLiteral("コピー");
    int error = 0;
    for (const DirectoryEntry &entry : entriesOf(directory, error)) {
        if (entry.name != name && sameIgnoringCase(entry.name, name))
            return QStringLiteral(
                "このボリュームは大文字と小文字を区別しないため、「%1」と同じ名前になります。"
                "「%1」はそのままにして、%2しませんでした")
                .arg(displayName(view(entry.name)), verb);
    }
    return QStringLiteral("その間にほかのプログラムが同じ名前のファイルを作りました。"
                          "そのファイルはそのままにして、%1しませんでした")
        .arg(verb);
}

bool mayBeBlindToCase(int directory)
{
    struct statfs volume;
    if (::fstatfs(directory, &volume) != 0)
        return true;
    switch (volume.f_type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC: // exfat-fuse, ntfs-3g, and servers' volumes of every kind
    case kNtfsMagic:
    case kNtfs3Magic:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
        return true;
    case EXT4_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC: {
        // A folder of these may be made blind to case, one folder at a time.
        int flags = 0;
        return ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    }
    default:
        return false;
    }
}

bool isAnotherCase(int directory, const QByteArray &name)
{
    if (!mayBeBlindToCase(directory))
        return false;
    // The name in other letters first, a look where a listing reads the whole folder: a volume
    // that tells case apart finds nothing there, and a name without letters has no other case.
    // Where it finds something (the same file, or one of its own; a FUSE volume may give one
    // file another inode for each name), the folder's names tell.
    const QString text = QString::fromUtf8(name);
    const QByteArray other = (text.toLower() != text ? text.toLower() : text.toUpper()).toUtf8();
    struct stat st;
    if (other == name || ::fstatat(directory, other.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return !holdsExactly(directory, name);
}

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

std::optional<Failure> makeFolder(const QByteArray &directory, DirectoryIdentity identity,
    const QByteArray &name, ActionJournal *journal)
{
    const QByteArray path = joinDirectoryAndName(directory, view(name));
    if (auto refused = refusedBefore(Operation::MakeFolder, path, name))
        return refused;
    const FileDescriptor folder(openSameDirectory(directory, identity));
    if (!folder.isOpen())
        return directoryFailure(Operation::MakeFolder, directory, errno);
    if (::mkdirat(folder.get(), name.constData(), 0777) != 0)
        return volumeRefusal(Operation::MakeFolder, path, directory, name, errno);
    if (journal)
        journal->madeFolder(folder.get(), directory, name);
    return std::nullopt;
}

std::optional<Failure> renameEntry(const QByteArray &directory, DirectoryIdentity identity,
    const QByteArray &from, const QByteArray &to, ActionJournal *journal)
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
    struct stat renamed;
    if (journal && ::fstatat(folder.get(), to.constData(), &renamed, AT_SYMLINK_NOFOLLOW) == 0)
        journal->renamed(folder.get(), directory, from, to, renamed);
    return std::nullopt;
}

} // namespace ruv
