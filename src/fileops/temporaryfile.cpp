#include "temporaryfile.h"

#include "naming.h"
#include "trash.h"

#include "base/filename.h"
#include "base/nativepath.h"
#include "listing/directorycontents.h"
#include "listing/wildcardpattern.h"

#include <QList>
#include <QRandomGenerator>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

namespace ruv {

namespace {

constexpr std::string_view kTemporaryPrefix = ".ruv-tmp-";
// Ends the name of a copy about to swap names with the file it replaces.
constexpr std::string_view kHoldsOld = "-old";
// Ends the name of a note of a reservation (ReservationNote).
constexpr std::string_view kNotesReservation = "-reserve";

// This machine's boot, as the kernel names it: with a process ID, it tells whether the process
// that made a temporary file is gone (a process ID alone could be another machine's, on a share,
// or one from before a restart).
const QByteArray &bootId()
{
    static const QByteArray id = [] {
        QByteArray read(64, '\0');
        const FileDescriptor fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
        const ssize_t got = fd.isOpen() ? ::read(fd.get(), read.data(), size_t(read.size())) : -1;
        read.truncate(std::max<ssize_t>(got, 0));
        read.replace("-", "");
        return read.trimmed().left(12);
    }();
    return id;
}

// A short hidden name beside the target, of ASCII alone: one made from the target's name could
// be cut inside a character, or be too long for a volume that counts its names in UTF-16. It
// carries the boot and the process that made it, so a leftover tells whose it was.
QByteArray temporaryName()
{
    return QByteArray(kTemporaryPrefix.data(), qsizetype(kTemporaryPrefix.size())) + bootId() + "-"
        + QByteArray::number(::getpid()) + "-"
        + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// Whether `name` is that of a copy's hidden temporary file.
bool isTemporaryName(std::string_view name)
{
    return name.starts_with(kTemporaryPrefix);
}

// Makes `make` take a fresh hidden name, with `suffix`, until one is free.
template<typename Make> int withFreshName(std::string_view suffix, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int error
            = make(temporaryName() + QByteArray(suffix.data(), qsizetype(suffix.size())));
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

template<typename Make> int withFreshName(Make make)
{
    return withFreshName({}, make);
}

} // namespace

HiddenFolder::~HiddenFolder()
{
    if (m_folder.isOpen())
        ::unlinkat(m_parent.get(), m_name.constData(), AT_REMOVEDIR);
}

int HiddenFolder::in(int directory)
{
    const std::lock_guard held(m_lock);
    if (!m_tried) {
        m_tried = true;
        m_parent = FileDescriptor(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
        withFreshName([&](const QByteArray &name) {
            if (::mkdirat(directory, name.constData(), 0700) != 0)
                return errno;
            m_name = name;
            return 0;
        });
        if (!m_name.isEmpty())
            m_folder = FileDescriptor(::openat(
                directory, m_name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_folder.isOpen() && !m_name.isEmpty())
            ::unlinkat(directory, m_name.constData(), AT_REMOVEDIR);
    }
    return m_folder.isOpen() ? m_folder.get() : -1;
}

TemporaryFile::TemporaryFile(int directory, HiddenFolder *hiddenIn)
    : m_directory(directory)
    , m_hiddenIn(hiddenIn)
    , m_home(directory)
{
}

TemporaryFile::~TemporaryFile()
{
    m_fd = FileDescriptor();
    if (!m_name.isEmpty())
        ::unlinkat(m_home, m_name.constData(), 0);
}

int TemporaryFile::create(bool allowUnnamed, mode_t mode)
{
    if (allowUnnamed) {
        m_fd = FileDescriptor(::openat(m_directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (m_fd.isOpen())
            return 0;
        // Any other error would hit a named file just the same.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    if (m_hiddenIn) {
        if (const int folder = m_hiddenIn->in(m_directory); folder >= 0)
            m_home = folder;
    }
    return withFreshName([&](const QByteArray &name) {
        m_fd = FileDescriptor(::openat(
            m_home, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!m_fd.isOpen())
            return errno;
        m_name = name;
        return 0;
    });
}

int TemporaryFile::openAnew() const
{
    if (!m_name.isEmpty())
        return ::openat(m_home, m_name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Without a name, by the descriptor's own link, which opens the same file anew.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd.get());
    return ::open(link.constData(), O_RDONLY | O_CLOEXEC);
}

int TemporaryFile::closeIfNamed()
{
    if (m_name.isEmpty() || !m_fd.isOpen())
        return 0;
    return ::close(m_fd.release()) == 0 ? 0 : errno;
}

int TemporaryFile::takeTargetName(
    const QByteArray &target, const CopySystemCalls &calls, const Trash *trash)
{
    m_strandedOld.clear();
    m_trashedOld.clear();
    if (!trash && m_name.isEmpty()) {
        // A link never takes a name that exists. A close that fails takes the name back.
        if (linkTo(target, calls) != 0)
            return errno;
        if (::close(m_fd.release()) == 0)
            return 0;
        const int error = errno;
        ::unlinkat(m_directory, target.constData(), 0);
        return error;
    }
    // A file with a name is closed before it is renamed: a share's server (SMB) refuses to
    // rename a file that is open, as busy. A file without one needs its descriptor to get one.
    if (!m_name.isEmpty() && m_fd.isOpen() && ::close(m_fd.release()) != 0)
        return errno;
    if (trash) {
        // The copy takes a name beside the target that tells a leftover it may hold the file
        // it replaces, so that a cleanup after a kill takes that to the trash, never away.
        const int named = withFreshName(kHoldsOld, [&](const QByteArray &name) {
            const int error = m_name.isEmpty() ? (linkTo(name, calls) == 0 ? 0 : errno)
                                               : moveWithoutReplacing(m_home, m_name.constData(),
                                                   m_directory, name.constData(), calls);
            if (error == 0) {
                m_name = name;
                m_home = m_directory;
            }
            return error;
        });
        if (named != 0)
            return named;
    }
    if (m_fd.isOpen() && ::close(m_fd.release()) != 0)
        return errno;
    QByteArray trashed;
    if (trash) {
        // The copy and the old file swap names; then the old one goes to the trash under
        // the name it had. Undone if the trash cannot take it.
        if (calls.exchange(m_directory, m_name.constData(), target.constData()) == 0) {
            const int error = trash->take(m_directory, m_name.toStdString(), &m_trashedOld,
                std::string_view(target.constData(), size_t(target.size())));
            if (error == 0) {
                m_name.clear();
                return 0;
            }
            if (calls.exchange(m_directory, m_name.constData(), target.constData()) != 0) {
                // The copy keeps the name; the old file stays beside it, hidden, and is
                // never removed as a leftover.
                m_strandedOld.swap(m_name);
            }
            return error;
        }
        // No exchange here (FUSE, exFAT): the old file goes to the trash first, then the
        // copy takes its name. Between the two the name is free, with the old file in the
        // trash and the copy complete under its hidden name. A target gone meanwhile
        // (ENOENT) leaves the name free at once.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT)
            return errno;
        if (const int error = trash->take(
                m_directory, std::string_view(target.constData(), size_t(target.size())), &trashed);
            error != 0 && error != ENOENT)
            return error;
    }
    NamingCalls naming = calls;
    if (m_home != m_directory)
        naming.notesIn = m_home; // the set's hidden folder
    if (const int error = moveWithoutReplacing(
            m_home, m_name.constData(), m_directory, target.constData(), naming)) {
        if (!trashed.isEmpty())
            trash->giveBack(
                trashed, m_directory, std::string_view(target.constData(), size_t(target.size())));
        return error;
    }
    m_name.clear();
    m_trashedOld = trashed;
    return 0;
}

int TemporaryFile::linkTo(const QByteArray &name, const CopySystemCalls &calls) const
{
    // By the descriptor where this process may (root; newer kernels for the file's own
    // opener), else through its /proc name.
    if (calls.linkat(m_fd.get(), "", m_directory, name.constData(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd.get());
    return calls.linkat(
        AT_FDCWD, self.constData(), m_directory, name.constData(), AT_SYMLINK_FOLLOW);
}

ReservationNote::~ReservationNote()
{
    if (!m_name.isEmpty())
        ::unlinkat(m_directory, m_name.constData(), 0);
}

int ReservationNote::write(int directory, const char *reserved)
{
    return withFreshName(kNotesReservation, [&](const QByteArray &name) {
        const FileDescriptor note(::openat(directory, name.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!note.isOpen())
            return errno;
        m_directory = directory;
        m_name = name;
        const size_t length = std::strlen(reserved);
        if (::write(note.get(), reserved, length) != ssize_t(length))
            return errno ? errno : EIO; // the destructor takes it away
        return 0;
    });
}

namespace {

// After a kill between a reservation and the rename onto it: the empty file of `directory` that
// the note `note` of `notes` (the same folder, or a set's hidden folder in it) names is ours,
// and goes, where it is still empty and was made after the note (a file that held the name
// before kept the reservation from being made). Then the note goes.
bool removeReservation(int notes, const QByteArray &note, int directory)
{
    struct stat noted;
    QByteArray reserved(NAME_MAX + 1, '\0');
    {
        const FileDescriptor read(
            ::openat(notes, note.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!read.isOpen() || ::fstat(read.get(), &noted) != 0 || !S_ISREG(noted.st_mode))
            return false;
        const ssize_t got = ::read(read.get(), reserved.data(), NAME_MAX);
        reserved.truncate(std::max<ssize_t>(got, 0));
    }
    struct stat st;
    if (!reserved.isEmpty() && !reserved.contains('/')
        && ::fstatat(directory, reserved.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_mtim.tv_sec >= noted.st_mtim.tv_sec)
        ::unlinkat(directory, reserved.constData(), 0);
    return ::unlinkat(notes, note.constData(), 0) == 0;
}

bool isReservationNote(const QByteArray &name)
{
    return isTemporaryName(view(name)) && name.endsWith(kNotesReservation.data());
}

// Removes a killed copy's hidden folder, with the hidden files in it: each either was never
// named, or is a second name of a copy that has its own. Anything else in it keeps it.
bool removeHiddenFolder(int directory, const QByteArray &name)
{
    const FileDescriptor folder(
        ::openat(directory, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return false;
    int error = 0;
    for (const DirectoryEntry &entry : entriesOf(folder.get(), error)) {
        struct stat st;
        if (isReservationNote(entry.name)) {
            removeReservation(folder.get(), entry.name, directory);
            continue;
        }
        if (isTemporaryName(view(entry.name)) && !entry.name.endsWith(kHoldsOld.data())
            && ::fstatat(folder.get(), entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode))
            ::unlinkat(folder.get(), entry.name.constData(), 0);
    }
    return ::unlinkat(directory, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

int removeLeftTemporaries(
    int directory, const QByteArray &directoryPath, const std::vector<QByteArray> &names)
{
    int removed = 0;
    std::optional<Trash> trash;
    for (const QByteArray &name : names) {
        if (!isTemporaryName(view(name)))
            continue;
        // .ruv-tmp-BOOT-PID-RANDOM, made on this boot by a process that has ended; with -old,
        // it may hold the file a copy was replacing.
        const QList<QByteArray> parts = name.mid(qsizetype(kTemporaryPrefix.size())).split('-');
        const bool holdsOld = parts.size() == 4 && "-" + parts[3] == kHoldsOld.data();
        const bool notesReservation
            = parts.size() == 4 && "-" + parts[3] == kNotesReservation.data();
        bool isNumber = false;
        const pid_t pid = parts.size() == 3 || holdsOld || notesReservation
            ? pid_t(parts[1].toInt(&isNumber))
            : 0;
        if (!isNumber || pid <= 0 || parts[0] != bootId() || pid == ::getpid())
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(directory, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && !holdsOld) {
            if (removeHiddenFolder(directory, name))
                ++removed;
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (notesReservation) {
            removed += removeReservation(directory, name, directory);
            continue;
        }
        if (holdsOld) {
            if (!trash) {
                auto found = Trash::forDirectory(directory, directoryPath);
                if (std::holds_alternative<Failure>(found))
                    continue; // kept, never removed
                trash.emplace(std::move(std::get<Trash>(found)));
            }
            if (trash->take(directory, view(name)) == 0)
                ++removed;
        } else if (::unlinkat(directory, name.constData(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

int removeLeftTemporaries(const QByteArray &directoryPath, const DirectoryContents &listing)
{
    std::vector<QByteArray> leftovers;
    for (const auto entry : listing.matching(WildcardPattern(u".ruv-tmp-*"))) {
        const std::string_view left = listing.name(entry);
        leftovers.emplace_back(left.data(), qsizetype(left.size()));
    }
    // And the hidden folders that a set's copies wrote in.
    for (const auto entry : listing.directories()) {
        if (const std::string_view left = listing.name(entry); isTemporaryName(left))
            leftovers.emplace_back(left.data(), qsizetype(left.size()));
    }
    if (leftovers.empty())
        return 0;
    const FileDescriptor directory(openSameDirectory(directoryPath, listing.identity()));
    return directory.isOpen() ? removeLeftTemporaries(directory.get(), directoryPath, leftovers)
                              : 0;
}

} // namespace ruv
