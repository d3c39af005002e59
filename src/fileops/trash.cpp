#include "trash.h"

#include "naming.h"

#include "base/blockbytes.h"
#include "base/mounttable.h"
#include "base/nativepath.h"
#include "base/readablesize.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace ruv {

namespace {

// The user's data home: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QByteArray dataHome()
{
    const QByteArray set = qgetenv("XDG_DATA_HOME");
    if (set.startsWith('/'))
        return set;
    QByteArray home = qgetenv("HOME");
    if (!home.startsWith('/')) {
        if (const passwd *user = ::getpwuid(::getuid()))
            home = user->pw_dir;
    }
    return home + "/.local/share";
}

// Makes every missing directory of an absolute path, as mkdir -p does.
void makePath(const QByteArray &path, mode_t mode)
{
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        ::mkdir((slash < 0 ? path : path.left(slash)).constData(), mode);
        if (slash < 0)
            return;
    }
}

// Whether the open directory is this user's. A volume that shows owners as its server knows
// them (sshfs) gives our own files another ID than ours: there, a file made in it now must get
// the directory's owner. In another user's directory none can be made, or it gets ours.
bool isOurs(int directory, const struct stat &st)
{
    if (st.st_uid == ::geteuid())
        return true;
    const QByteArray probe = ".ruv-owner-" + QByteArray::number(::getpid());
    const FileDescriptor file(::openat(
        directory, probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen())
        return false;
    struct stat made;
    const bool same = ::fstat(file.get(), &made) == 0 && made.st_uid == st.st_uid;
    ::unlinkat(directory, probe.constData(), 0);
    return same;
}

// Opens the directory `name` inside `parent`, made with mode 0700 if it is missing. It must be
// a real directory (never a link) that belongs to this user: another user could otherwise have
// made it to collect what is trashed.
int openOwnDirectory(int parent, const char *name, bool *made = nullptr)
{
    const bool making = ::mkdirat(parent, name, 0700) == 0;
    if (!making && errno != EEXIST)
        return -1;
    if (made)
        *made = making;
    FileDescriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        return -1;
    if (!isOurs(fd.get(), st)) {
        errno = EPERM;
        return -1;
    }
    return fd.release();
}

// How many folders below its mount point a volume's own top lies: smbnetfs shows every server
// and share of the network under one mount (…/HOST/SHARE), where nothing can be made but in a
// share, and each share is a volume of its own, as a desktop mounts it.
int topBelowMountPoint(dev_t device)
{
    const std::optional<MountLine> line = mountLineOf(parseMountLines(readMountTable()), device);
    return line && line->fileSystem == "fuse.smbnetfs" ? 2 : 0;
}

// The top of the volume that holds `directory`: the highest directory above it on the same
// device, or on smbnetfs its share.
QByteArray volumeTop(const QByteArray &directory, dev_t device)
{
    std::vector<QByteArray> chain {normalizedDirectory(directory)};
    for (QByteArray up = parentDirectory(chain.back()); !up.isEmpty(); up = parentDirectory(up)) {
        struct stat st;
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device)
            break;
        chain.push_back(up);
    }
    const size_t below = size_t(topBelowMountPoint(device));
    return chain[chain.size() > below ? chain.size() - 1 - below : 0];
}

// A Path= value: percent-encoded bytes but those that a URL path keeps as they are.
QByteArray encodedPath(const QByteArray &path)
{
    return path.toPercentEncoding("/");
}

QByteArray deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// How many names a file tries in the trash: its own, then with ".2", then with random parts. A
// trash that holds the name many times over (each camera folder has its IMG_0001.JPG) costs a
// few tries, never one for each file of that name it holds.
constexpr int kTrashNameTries = 18;

// The trashed file's name for the try `attempt` (from 1): its own, cut short enough that its
// record's name fits in NAME_MAX, at a character's edge, with a suffix after the first try.
QByteArray trashName(std::string_view name, int attempt)
{
    QByteArray suffix;
    if (attempt == 2)
        suffix = ".2";
    else if (attempt > 2)
        suffix = "." + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    constexpr qsizetype kRoom = 255 - 10; // ".trashinfo"
    QByteArray base(name.data(), qsizetype(name.size()));
    if (base.size() + suffix.size() > kRoom) {
        base.truncate(kRoom - suffix.size());
        while (!base.isEmpty() && (uchar(base.back()) & 0xC0) == 0x80)
            base.chop(1); // a continuation byte: drop the whole character
        if (!base.isEmpty() && uchar(base.back()) >= 0xC0)
            base.chop(1);
    }
    return base + suffix;
}

} // namespace

std::variant<Trash, Failure> Trash::forDirectory(int directory, const QByteArray &directoryPath)
{
    auto refuse = [&](int error) {
        return Failure {Operation::Delete, directoryPath, error, noTrashReason(error)};
    };
    struct stat here;
    if (::fstat(directory, &here) != 0)
        return Failure {Operation::Delete, directoryPath, errno, {}};

    Trash trash;
    FileDescriptor root;
    const QByteArray home = dataHome();
    struct stat homeStatus;
    makePath(home, 0700);
    if (::stat(home.constData(), &homeStatus) == 0 && homeStatus.st_dev == here.st_dev) {
        const FileDescriptor homeFd(openDirectory(home));
        root = FileDescriptor(homeFd.isOpen() ? openOwnDirectory(homeFd.get(), "Trash") : -1);
        trash.m_path = home + "/Trash";
        trash.m_recordedDirectory = normalizedDirectory(directoryPath);
    } else {
        const QByteArray top = volumeTop(directoryPath, here.st_dev);
        const FileDescriptor topFd(openDirectory(top));
        if (!topFd.isOpen())
            return refuse(errno);
        const QByteArray uid = QByteArray::number(::geteuid());
        // The administrator's shared trash, if it is a real directory with the sticky bit.
        struct stat shared;
        const FileDescriptor sharedFd(
            ::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd.isOpen() && ::fstat(sharedFd.get(), &shared) == 0
            && (shared.st_mode & S_ISVTX)) {
            root = FileDescriptor(openOwnDirectory(sharedFd.get(), uid.constData()));
            trash.m_path = joinDirectoryAndName(top, ".Trash/" + uid.toStdString());
        }
        if (!root.isOpen()) {
            bool made = false;
            root = FileDescriptor(
                openOwnDirectory(topFd.get(), (".Trash-" + uid).constData(), &made));
            trash.m_path = joinDirectoryAndName(top, (".Trash-" + uid).toStdString());
            if (made && root.isOpen()) {
                trash.m_madeIn = FileDescriptor(::fcntl(topFd.get(), F_DUPFD_CLOEXEC, 0));
                trash.m_madeName = ".Trash-" + uid;
                trash.m_root = FileDescriptor(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
            }
        }
        const QByteArray below
            = normalizedDirectory(directoryPath).mid(top == "/" ? 1 : top.size() + 1);
        trash.m_recordedDirectory = below;
    }
    if (!root.isOpen())
        return refuse(errno);
    trash.m_files = FileDescriptor(openOwnDirectory(root.get(), "files"));
    trash.m_info = FileDescriptor(openOwnDirectory(root.get(), "info"));
    if (!trash.m_files.isOpen() || !trash.m_info.isOpen())
        return refuse(errno);
    return trash;
}

int Trash::take(int directory, std::string_view name, QByteArray *trashedName,
    std::string_view recordedName) const
{
    Claim claimed;
    for (int next = 1; next <= kTrashNameTries; next = claimed.attempt + 1) {
        if (const int error = claim(name, recordedName, claimed, next))
            return error;
        if (trashedName)
            *trashedName = claimed.trashedName;
        // Never over a file the trash holds already, though its record is gone.
        if (const int moved = moveIn(directory, name, claimed); moved != EEXIST)
            return moved;
    }
    return EEXIST;
}

int Trash::claim(
    std::string_view name, std::string_view recordedName, Claim &claim, int firstAttempt) const
{
    if (recordedName.empty())
        recordedName = name;
    const QByteArray original = m_recordedDirectory.isEmpty()
        ? QByteArray(recordedName.data(), qsizetype(recordedName.size()))
        : joinDirectoryAndName(m_recordedDirectory, recordedName);
    const QByteArray record
        = "[Trash Info]\nPath=" + encodedPath(original) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int attempt = firstAttempt; attempt <= kTrashNameTries; ++attempt) {
        const QByteArray trashed = trashName(recordedName, attempt);
        const QByteArray recordName = trashed + ".trashinfo";
        // Made only if its name is free: it claims the name in the trash.
        const FileDescriptor info(::openat(m_info.get(), recordName.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!info.isOpen()) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        claim = {trashed, attempt};
        if (::write(info.get(), record.constData(), size_t(record.size())) != record.size()) {
            const int error = errno ? errno : EIO;
            drop(claim);
            return error;
        }
        return 0;
    }
    return EEXIST;
}

int Trash::moveIn(int directory, std::string_view name, const Claim &claim) const
{
    const int moved = moveWithoutReplacing(
        directory, std::string(name).c_str(), m_files.get(), claim.trashedName.constData());
    if (moved != 0)
        drop(claim);
    return moved;
}

void Trash::drop(const Claim &claim) const
{
    ::unlinkat(m_info.get(), (claim.trashedName + ".trashinfo").constData(), 0);
}

int Trash::giveBack(const QByteArray &trashedName, int directory, std::string_view name) const
{
    // Never over what took the name meanwhile: the file then stays in the trash, with its record.
    if (const int error = moveWithoutReplacing(
            m_files.get(), trashedName.constData(), directory, std::string(name).c_str()))
        return error;
    ::unlinkat(m_info.get(), (trashedName + ".trashinfo").constData(), 0);
    return 0;
}

int Trash::purge(const QByteArray &trashedName) const
{
    if (::unlinkat(m_files.get(), trashedName.constData(), 0) != 0)
        return errno;
    ::unlinkat(m_info.get(), (trashedName + ".trashinfo").constData(), 0);
    return 0;
}

void Trash::removeIfMadeAndEmpty() const
{
    // Only an empty folder goes: whatever came into it meanwhile keeps it.
    if (!m_madeIn.isOpen() || ::unlinkat(m_root.get(), "files", AT_REMOVEDIR) != 0
        || ::unlinkat(m_root.get(), "info", AT_REMOVEDIR) != 0)
        return;
    ::unlinkat(m_madeIn.get(), m_madeName.constData(), AT_REMOVEDIR);
}

int Trash::look(const QByteArray &trashedName, struct stat &st) const
{
    return ::fstatat(m_files.get(), trashedName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                            : errno;
}

namespace {

// The bytes the tree under the open directory takes on its volume.
int64_t bytesUnder(int directory)
{
    int64_t bytes = 0;
    int error = 0;
    for (const DirectoryEntry &entry : entriesOf(directory, error)) {
        struct stat st;
        if (::fstatat(directory, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        bytes = addBytes(bytes, bytesOfBlocks(uint64_t(std::max<blkcnt_t>(st.st_blocks, 0)), 512));
        if (S_ISDIR(st.st_mode)) {
            const FileDescriptor sub(::openat(directory, entry.name.constData(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.isOpen())
                bytes = addBytes(bytes, bytesUnder(sub.get()));
        }
    }
    return bytes;
}

} // namespace

std::optional<int64_t> heldInVolumeTrash(int directory)
{
    // The volume's top: the highest directory above on the same device.
    // The last folders on the way up, as many as the top lies below the mount point, and one.
    std::deque<FileDescriptor> chain;
    chain.emplace_back(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    struct stat here;
    if (!chain.back().isOpen() || ::fstat(chain.back().get(), &here) != 0)
        return std::nullopt;
    const size_t below = size_t(topBelowMountPoint(here.st_dev));
    for (int depth = 0; depth < 4096; ++depth) {
        FileDescriptor up(::openat(chain.back().get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat above;
        if (!up.isOpen() || ::fstat(up.get(), &above) != 0 || above.st_dev != here.st_dev
            || (above.st_ino == here.st_ino))
            break;
        here = above;
        chain.push_back(std::move(up));
        if (chain.size() > below + 1)
            chain.pop_front();
    }
    const FileDescriptor &top = chain.front();
    const std::string uid = std::to_string(::geteuid());
    for (const std::string &files : {".Trash/" + uid + "/files", ".Trash-" + uid + "/files"}) {
        const FileDescriptor found(
            ::openat(top.get(), files.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (found.isOpen())
            return bytesUnder(found.get());
    }
    return std::nullopt;
}

QString volumeTrashNote(std::optional<int64_t> held)
{
    if (!held || *held == 0)
        return {};
    return QStringLiteral("このボリュームのゴミ箱には %1 あります").arg(readableSize(*held));
}

bool trashCanBeLaterOn(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EIO:
    case EAGAIN:
    case EINTR:
    case ETIMEDOUT:
    case ENOTCONN:
    case ECONNABORTED:
    case EHOSTUNREACH:
    case ENOSPC:
    case EDQUOT:
        return true;
    default:
        return false;
    }
}

QString noTrashReason(int error)
{
    // A trash that could not be opened now (too many files open, a volume that failed to
    // answer) is not a volume that can have none.
    if (trashCanBeLaterOn(error))
        return QStringLiteral("このボリュームのゴミ箱を開けなかったため、削除しませんでした。"
                              "しばらくしてから、もう一度操作してください");
    return QStringLiteral("このボリュームにはゴミ箱を作れないため、削除しませんでした。"
                          "ゴミ箱を使わずに完全に削除するには、Shift キーを押しながら"
                          "削除ボタンをクリックしてください");
}

} // namespace ruv
