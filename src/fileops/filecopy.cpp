#include "filecopy.h"

#include "actionjournal.h"
#include "naming.h"

#include "base/blockbytes.h"
#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "base/readablesize.h"
#include "listing/directorycontents.h"
#include "listing/wildcardpattern.h"
#include "trash.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace ruv {

namespace {

constexpr std::string_view kTemporaryPrefix = ".ruv-tmp-";
// Ends the name of a copy about to swap names with the file it replaces.
constexpr std::string_view kHoldsOld = "-old";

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

// The file the copy writes into, inside the target's directory. Where the file system allows
// it the file has no name until it is complete, so nothing is left if the process dies; else
// it has a hidden name that it loses again on every failure.
class TemporaryFile
{
public:
    explicit TemporaryFile(int directory)
        : m_directory(directory)
    {
    }
    // Closed before it is removed: a volume that uploads a file when it is closed (rclone
    // mount) would otherwise bring the removed file back.
    ~TemporaryFile()
    {
        m_fd = FileDescriptor();
        if (!m_name.isEmpty())
            ::unlinkat(m_directory, m_name.constData(), 0);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // `mode` is that of a new file: the kernel takes the umask, or the directory's default ACL,
    // from it, as it would for any program that creates a file.
    int create(bool allowUnnamed, mode_t mode)
    {
        if (allowUnnamed) {
            m_fd = FileDescriptor(
                ::openat(m_directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (m_fd.isOpen())
                return 0;
            // Any other error would hit a named file just the same.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return errno;
        }
        return withFreshName([&](const QByteArray &name) {
            m_fd = FileDescriptor(::openat(m_directory, name.constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
            if (!m_fd.isOpen())
                return errno;
            m_name = name;
            return 0;
        });
    }

    int fd() const { return m_fd.get(); }

    // Closes the file where it has a name, which keeps it; 0 or the close's error.
    int closeIfNamed()
    {
        if (m_name.isEmpty() || !m_fd.isOpen())
            return 0;
        return ::close(m_fd.release()) == 0 ? 0 : errno;
    }

    // Gives the complete file the target's name, never over a file that came meanwhile (EEXIST).
    // What had it goes to `trash`, where there is one. Reports the close's own error too, which
    // can be the first sign of a failed write.
    int replace(const QByteArray &target, const CopySystemCalls &calls, const Trash *trash)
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
        if (trash) {
            // The copy takes a name that tells a leftover it may hold the file it replaces, so
            // that a cleanup after a kill takes that to the trash, never away.
            const int named = withFreshName(kHoldsOld, [&](const QByteArray &name) {
                const int error = m_name.isEmpty()
                    ? (linkTo(name, calls) == 0 ? 0 : errno)
                    : moveWithoutReplacing(
                        m_directory, m_name.constData(), m_directory, name.constData(), calls);
                if (error == 0)
                    m_name = name;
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
            if (const int error = trash->take(m_directory,
                    std::string_view(target.constData(), size_t(target.size())), &trashed);
                error != 0 && error != ENOENT)
                return error;
        }
        if (const int error = moveWithoutReplacing(
                m_directory, m_name.constData(), m_directory, target.constData(), calls)) {
            if (!trashed.isEmpty())
                trash->giveBack(trashed, m_directory,
                    std::string_view(target.constData(), size_t(target.size())));
            return error;
        }
        m_name.clear();
        m_trashedOld = trashed;
        return 0;
    }

    // The name in the trash of the file the copy replaced; empty when it replaced none.
    const QByteArray &trashedOld() const { return m_trashedOld; }

    // The hidden name the replaced file kept when neither the trash nor the swap back could take
    // it; empty when there is none.
    const QByteArray &strandedOld() const { return m_strandedOld; }

private:
    // Gives the file without a name the name `name`; 0, or -1 with errno.
    int linkTo(const QByteArray &name, const CopySystemCalls &calls) const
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

    template<typename Make> static int withFreshName(Make make) { return withFreshName({}, make); }
    template<typename Make> static int withFreshName(std::string_view suffix, Make make)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int error
                = make(temporaryName() + QByteArray(suffix.data(), qsizetype(suffix.size())));
            if (error != EEXIST)
                return error;
        }
        return EEXIST;
    }

    int m_directory;
    FileDescriptor m_fd;
    QByteArray m_name; // set while the file has a name of its own
    QByteArray m_strandedOld;
    QByteArray m_trashedOld;
};

Failure sourceFailure(const QByteArray &path, int error, const QString &reason = {})
{
    return {Operation::Copy, path, error, reason, PathRole::Source};
}

Failure targetFailure(const QByteArray &path, int error, const QString &reason = {})
{
    return {Operation::Copy, path, error, reason, PathRole::Target};
}

// A failure to give the target its name, which may be the volume's refusal of the characters.
Failure namingFailure(const CopyTarget &target, int error)
{
    if (const QString why
        = refusedCharacters(target.name, error, QStringLiteral("コピー先のボリューム"));
        !why.isEmpty())
        return targetFailure(target.path(), 0, why);
    return targetFailure(target.path(), error);
}

const QString kNotRegular = QStringLiteral("通常のファイルではありません");
const QString kSourceChanged = QStringLiteral("コピーの途中でコピー元が変更されました");
const QString kNoTrashForReplaced = QStringLiteral(
    "コピー先にある同じ名前のファイルをゴミ箱へ移せない（このボリュームにはゴミ箱を"
    "作れない）ため、コピーしませんでした。先に別の名前に変えるか、削除して"
    "ください");

// Writes all of `length` bytes, or returns the error; a write of nothing is an error too.
int writeAll(const CopySystemCalls &calls, int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = calls.write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        length -= size_t(written);
    }
    return 0;
}

// What the kernel's fast paths answer, before they have copied anything, where the file systems
// cannot take them: CIFS says ENOENT, some file systems EFBIG or EOVERFLOW for what read and
// write copy well (as coreutils knows).
bool fastPathUnavailable(int error)
{
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL
        || error == ENOTTY || error == EBADF || error == EPERM || error == ENOENT || error == EFBIG
        || error == EOVERFLOW;
}

struct DataError
{
    int error = 0;
    bool reading = false; // the source failed, not the target
    bool sourceChanged = false; // the source ended before its size said
};

// Files of the kernel's own file systems tell nothing true by their size: those of /proc say 0
// and those of sysfs 4096, whatever they hold. Such a file is read to its end, as cp does.
bool sizeIsTrue(int fd, const struct stat &st)
{
    if (st.st_size == 0)
        return false; // no cost to read an empty file to its end
    if (st.st_blocks != 0)
        return true; // their files take no blocks: a file that does is stored data
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (fs.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
        return false;
    default:
        return true;
    }
}

// Whether the volume of the file `st` may be asked for extended attributes.
// smbnetfs answers EIO, and then fails every later look at its share: it is never asked.
bool mayAskForAttributes(const struct stat &st)
{
    // Only a volume without a device of its own (FUSE but fuseblk, tmpfs, NFS) can be one: the
    // mount table is read for those alone, and no volume is asked.
    if (major(st.st_dev) != 0)
        return true;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    // "36 35 0:44 / /mnt/smb rw,nosuid - fuse.smbnetfs smbnetfs rw": the device, then past the
    // optional fields and " - ", the type.
    const QByteArray device
        = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
    // Read whole: a file of /proc says it has no size.
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = line.indexOf(" - ");
        if (fields.size() > 2 && fields[2] == device && separator > 0)
            return !line.mid(separator + 3).startsWith("fuse.smbnetfs ");
    }
    return true;
}

// The next stretch of data at or after `offset`, as [begin, end); begin is `size` when only a
// hole is left. Without hole support the rest is all data.
std::pair<int64_t, int64_t> nextData(
    const CopySystemCalls &calls, int fd, int64_t offset, int64_t size)
{
    const off_t data = calls.seek(fd, offset, SEEK_DATA);
    if (data < 0)
        return errno == ENXIO ? std::pair {size, size} : std::pair {offset, size};
    const off_t hole = calls.seek(fd, data, SEEK_HOLE);
    return {std::min<int64_t>(data, size), hole < 0 ? size : std::min<int64_t>(hole, size)};
}

class DataCopy
{
public:
    DataCopy(int from, const struct stat &fromStatus, int to, const CopyOptions &options)
        : m_from(from)
        , m_fromStatus(fromStatus)
        , m_to(to)
        , m_size(fromStatus.st_size)
        , m_options(options)
        , m_copyRange(options.allowCopyRange)
    {
        // Asked only of a large file: on a FUSE volume each question is a round trip.
        struct statfs volume;
        m_volumeKeepsData = options.durable && m_size >= kLearnsTheFlushFrom
            && ::fstatfs(to, &volume) == 0 && volume.f_type == kFuseSuperMagic;
    }

    // Copies the data, fastest way first; holes in the source stay holes.
    DataError run()
    {
        if (!sizeIsTrue(m_from, m_fromStatus))
            return copyToEnd();
        if (m_options.allowClone && ::ioctl(m_to, FICLONE, m_from) == 0)
            return {reportProgress(m_size) ? 0 : ECANCELED};
        // A file whose blocks hold all its bytes has no holes to look for.
        const bool mayHaveHoles = int64_t(m_fromStatus.st_blocks) * 512 < m_size;
        for (int64_t offset = 0; offset < m_size;) {
            const auto [begin, end] = mayHaveHoles
                ? nextData(m_options.calls, m_from, offset, m_size)
                : std::pair {offset, m_size};
            if (begin >= m_size)
                break;
            // Both files are where the last stretch ended; a new stretch after a hole is not.
            if (begin != offset || offset != 0) {
                if (::lseek(m_from, begin, SEEK_SET) < 0)
                    return {errno, true};
                if (::lseek(m_to, begin, SEEK_SET) < 0)
                    return {errno};
            }
            if (const DataError error = copyStretch(begin, end); error.error || error.sourceChanged)
                return error;
            offset = end;
        }
        // Written to its end, the copy has its size.
        if (!mayHaveHoles && m_copied == m_size)
            return {};
        // The size, and with it a hole at the end; only where it is missing: smbnetfs fails a
        // truncation to the size a file has.
        struct stat written;
        if (::fstat(m_to, &written) != 0)
            return {errno};
        if (written.st_size != m_size && m_options.calls.ftruncate(m_to, m_size) != 0)
            return {errno};
        return {};
    }

    // The bytes copied, which can differ from the size the source gave.
    int64_t copied() const { return m_copied; }

private:
    bool reportProgress(int64_t done)
    {
        m_copied = done;
        return !m_options.progress || m_options.progress(done, std::max(done, m_size));
    }

    // By read and write from where the source is now to its end, however long it says it is.
    DataError copyToEnd()
    {
        std::vector<char> buffer(size_t(std::min<int64_t>(m_options.chunkBytes, 1 << 20)));
        for (int64_t done = 0;;) {
            const ssize_t got = ::read(m_from, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return {errno, true};
            }
            if (got == 0)
                return {};
            if (const int error = writeAll(m_options.calls, m_to, buffer.data(), size_t(got)))
                return {error};
            done += got;
            if (!reportProgress(done))
                return {ECANCELED};
        }
    }

    DataError copyStretch(int64_t begin, int64_t end)
    {
        for (int64_t done = begin; done < end;) {
            const size_t chunk = size_t(std::min(m_options.chunkBytes, end - done));
            ssize_t copied;
            if (m_copyRange) {
                copied = m_options.calls.copyFileRange(m_from, nullptr, m_to, nullptr, chunk, 0);
                // Nothing at all from the first call is the kernel's "use read and write" (files
                // of /proc, some FUSE volumes), not the end of the file.
                if (!m_rangeWorked && (copied == 0 || (copied < 0 && fastPathUnavailable(errno)))) {
                    m_copyRange = false;
                    continue;
                }
                if (copied < 0) {
                    if (errno == EINTR)
                        continue;
                    return {errno, errno == EIO};
                }
                m_rangeWorked = true;
            } else {
                if (m_buffer.empty())
                    m_buffer.resize(size_t(std::min<int64_t>(m_options.chunkBytes, 1 << 20)));
                copied = ::read(m_from, m_buffer.data(), std::min(chunk, m_buffer.size()));
                if (copied < 0) {
                    if (errno == EINTR)
                        continue;
                    return {errno, true};
                }
                if (const int error
                    = writeAll(m_options.calls, m_to, m_buffer.data(), size_t(copied)))
                    return {error};
            }
            if (copied == 0)
                return {0, true, true};
            // Start writing a large chunk to the disk now, so that the flush at the end finds
            // little left to do. Only a hint: the flush still checks everything. A small file
            // is left to the flush, which writes many at once in a set of copies.
            if (m_options.durable && copied >= (1 << 20)) {
                if (const int error = flushBehind(done, copied))
                    return {error};
            }
            done += copied;
            if (!reportProgress(done))
                return {ECANCELED};
        }
        return {};
    }

    int flushBehind(int64_t done, int64_t copied)
    {
        if (m_volumeKeepsData)
            return learnTheLastFlush(done + copied);
        ::sync_file_range(m_to, done, copied, SYNC_FILE_RANGE_WRITE);
        // And what was written a while ago waits to be on the disk: the progress then counts
        // what the disk took, not what memory did, its pace and time left are the disk's, and
        // the flush at the end has little left, however slow the disk.
        const int64_t behind = done + copied - kUnflushedAtMost;
        if (behind > m_flushedTo) {
            ::sync_file_range(m_to, m_flushedTo, behind - m_flushedTo,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            m_flushedTo = behind;
        }
        return 0;
    }

    // A FUSE volume's program takes each write at once and keeps the data where no hint of the
    // kernel reaches (its own cache, a server), so the flush at the end is all its work, which
    // the pace of the writes does not tell. One flush early in a large file measures it: a flush
    // that took far longer than writing its bytes is a fixed cost (a server's round trips, a
    // slow commit), which the last flush pays once again; otherwise it goes at the volume's pace,
    // and the last flush takes the bytes written after it at that pace.
    int learnTheLastFlush(int64_t written)
    {
        using Clock = std::chrono::steady_clock;
        // A quarter in: late enough that what the flush covers tells much of what the last one
        // will, early enough to tell the time left of most of the copy.
        if (m_learntFlush || written < std::max(kUnflushedAtMost, m_size / 4))
            return 0;
        m_learntFlush = true;
        const auto began = Clock::now();
        const int flushed = ::fdatasync(m_to) == 0 ? 0 : errno;
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        const auto writing
            = std::chrono::duration_cast<std::chrono::milliseconds>(began - m_started);
        // A failed flush is told once: the one at the end would not see it again.
        if (flushed != 0)
            return flushed;
        if (!m_options.flushForecast)
            return 0;
        const auto last = took > 2 * writing
            ? took
            : std::chrono::milliseconds(int64_t(double(took.count()) * double(m_size - written)
                / double(std::max<int64_t>(written, 1))));
        m_options.flushForecast(took, last);
        return 0;
    }

    // How much of a large file may wait in memory for the disk while it is copied.
    static constexpr int64_t kUnflushedAtMost = 32 << 20;

    int m_from;
    const struct stat &m_fromStatus;
    int m_to;
    int64_t m_flushedTo = 0; // what the disk has taken of the copy, as far as it was asked
    static constexpr int64_t kLearnsTheFlushFrom = 128 << 20;
    bool m_volumeKeepsData = false;
    bool m_learntFlush = false;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    int64_t m_size;
    int64_t m_copied = 0;
    const CopyOptions &m_options;
    bool m_copyRange;
    bool m_rangeWorked = false;
    std::vector<char> m_buffer;
};

bool sameVersion(const struct stat &a, const struct stat &b)
{
    auto same = [](const timespec &x, const timespec &y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.st_size == b.st_size && same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

// The permission bits of a new copy, before the umask: the source's, but never more than its
// access ACL gives. With an ACL the group bits are its mask, which would give the owning group
// what only named users and groups had; the owning group keeps what the mask lets it have.
mode_t narrowedMode(int from, mode_t mode, bool mayHaveAttributes)
{
    mode &= 0777;
    const acl_t acl = mayHaveAttributes ? ::acl_get_fd(from) : nullptr;
    if (!acl)
        return mode;
    acl_perm_t groupBits = 7, mask = 7;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
            continue;
        const acl_perm_t bits = (::acl_get_perm(permissions, ACL_READ) == 1 ? 4 : 0)
            | (::acl_get_perm(permissions, ACL_WRITE) == 1 ? 2 : 0)
            | (::acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1 : 0);
        if (tag == ACL_GROUP_OBJ)
            groupBits = bits;
        else if (tag == ACL_MASK)
            mask = bits;
    }
    ::acl_free(acl);
    return (mode & 0707) | mode_t((groupBits & mask) << 3);
}

// Extended attributes that a copy keeps: not the ACLs, which the access rights decide, and none
// of the security namespace: a file capability (or an LSM's exec label) grants rights to whoever
// runs the file, inert on a nosuid stick and live once copied elsewhere.
int keepsAttribute(const char *name, struct error_context *context)
{
    return std::strncmp(name, "security.", 9) != 0 && ::attr_copy_check_permissions(name, context);
}

// The first error of an attribute copy that is a failure: the target's. A file system without
// extended attributes (FAT, exFAT) loses them, as it would with any copy, and one that vanished
// between listing and reading was not there to copy: `cp` does not fail for those either. Nor
// for a source that cannot give them (rclone and smbnetfs answer EIO): its data is copied
// without them, which a user does not see.
struct AttributeErrors
{
    error_context context {&AttributeErrors::note, nullptr, nullptr};
    int first = 0;

    static void note(error_context *context, const char *step, ...)
    {
        auto *self = reinterpret_cast<AttributeErrors *>(context); // the first member
        const bool reading
            = std::strncmp(step, "getting", 7) == 0 || std::strncmp(step, "listing", 7) == 0;
        if (self->first == 0 && !reading && errno != ENOTSUP && errno != ENODATA && errno != ENOSYS)
            self->first = errno;
    }
};
static_assert(std::is_standard_layout_v<AttributeErrors>);

// Gives a replaced target's access rights and owner to the copy that takes its place, as
// writing into the old file would have kept them. An owner that only root may give stays ours.
int keepTargetAccess(int to, const struct stat &existing, const CopyTarget &target)
{
    // The group alone where the owner may not be given; where neither may, the copy stays ours.
    if (::fchown(to, existing.st_uid, existing.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = ::fchown(to, uid_t(-1), existing.st_gid);
    }
    const QByteArray old
        = "/proc/self/fd/" + QByteArray::number(target.directoryFd) + "/" + target.name;
    if (const acl_t acl = ::acl_get_file(old.constData(), ACL_TYPE_ACCESS)) {
        const int set = ::acl_set_fd(to, acl);
        ::acl_free(acl);
        if (set == 0)
            return 0;
    }
    return ::fchmod(to, existing.st_mode & 0777) == 0 ? 0 : errno;
}

// Gives the copy the source's extended attributes and times, and a replaced target's access
// rights; a new file has its rights from its creation. Never set-user-ID or set-group-ID: those
// would make the copier's own copy run with the copier's rights.
std::optional<Failure> copyAttributes(int from, const struct stat &source, bool mayHaveAttributes,
    int to, const std::optional<struct stat> &existing, const CopyTarget &target)
{
    AttributeErrors errors;
    if (mayHaveAttributes
        && ::attr_copy_fd(nullptr, from, nullptr, to, keepsAttribute, &errors.context) != 0
        && errors.first != 0)
        return targetFailure(target.path(), errors.first,
            QStringLiteral("コピー先に拡張属性を書き込めませんでした"));
    // A new file was made without those bits (narrowedMode); a replaced one's rights are given
    // again, and checked.
    if (existing) {
        if (const int error = keepTargetAccess(to, *existing, target))
            return targetFailure(target.path(), error);
        struct stat copied;
        if (::fstat(to, &copied) != 0)
            return targetFailure(target.path(), errno);
        if ((copied.st_mode & (S_ISUID | S_ISGID)) != 0
            && ::fchmod(to, copied.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) != 0)
            return targetFailure(target.path(), errno);
    }
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(to, times) != 0)
        return targetFailure(target.path(), errno);
    return std::nullopt;
}

// Refuses a target that is a directory, the source itself, or a file the user may not write
// (as `cp` does; root keeps its rights). A target that does not exist yet is fine. `replacing`
// tells whether the name is taken; `existing` is the file it names, when it names one itself.
std::optional<Failure> checkTarget(const CopyTarget &target, const struct stat &source,
    std::optional<struct stat> &existing, bool &replacing)
{
    if (target.inNewDirectory)
        return std::nullopt;
    // The name itself first: most often nothing has it, which one look says.
    struct stat name;
    if (::fstatat(target.directoryFd, target.name.constData(), &name, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return targetFailure(target.path(), errno);
        return std::nullopt;
    }
    struct stat st = name;
    if (S_ISLNK(name.st_mode)
        && ::fstatat(target.directoryFd, target.name.constData(), &st, 0) != 0) {
        if (errno != ENOENT)
            return targetFailure(target.path(), errno);
        replacing = true; // a dangling link, which the copy replaces
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode))
        return targetFailure(target.path(), EISDIR);
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino)
        return targetFailure(
            target.path(), 0, QStringLiteral("コピー元とコピー先が同じファイルです"));
    if (::faccessat(target.directoryFd, target.name.constData(), W_OK, AT_EACCESS) != 0)
        return targetFailure(target.path(), errno);
    // A link is replaced by the copy: the rights to keep are its own file's only when it is the
    // name itself that is a file.
    if (S_ISREG(name.st_mode))
        existing = st;
    replacing = true;
    return std::nullopt;
}

enum class Sameness
{
    Different,
    Same,
    Cancelled,
};

// Whether the target (`existing`, a file by its own name) holds the source's bytes already.
// Size and time are asked first; the content is read, from both, only where they agree.
Sameness holdsTheSameBytes(int from, const struct stat &source, const CopyTarget &target,
    const std::optional<struct stat> &existing, const CopyOptions &options)
{
    if (!existing || !mayHoldTheSameBytes(source, *existing))
        return Sameness::Different;
    const FileDescriptor to(::openat(target.directoryFd, target.name.constData(),
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!to.isOpen() || ::fstat(to.get(), &opened) != 0 || opened.st_ino != existing->st_ino
        || opened.st_dev != existing->st_dev)
        return Sameness::Different;
    // By position, so that a copy that follows still reads the source from its start. The
    // buffers are as small as the file, and left unfilled: a thousand photos would otherwise
    // clear megabytes each.
    const size_t chunk = size_t(std::min<int64_t>(1 << 20, source.st_size));
    const std::unique_ptr<char[]> ours(new char[chunk]), theirs(new char[chunk]);
    for (int64_t at = 0; at < source.st_size;) {
        const size_t want = size_t(std::min<int64_t>(int64_t(chunk), source.st_size - at));
        const ssize_t got = ::pread(from, ours.get(), want, at);
        if (got <= 0 || ::pread(to.get(), theirs.get(), size_t(got), at) != got
            || std::memcmp(ours.get(), theirs.get(), size_t(got)) != 0)
            return Sameness::Different;
        at += got;
        if (options.progress && !options.progress(at, source.st_size))
            return Sameness::Cancelled;
    }
    return Sameness::Same;
}

} // namespace

bool isTemporaryName(std::string_view name)
{
    return name.starts_with(kTemporaryPrefix);
}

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
        bool isNumber = false;
        const pid_t pid = parts.size() == 3 || holdsOld ? pid_t(parts[1].toInt(&isNumber)) : 0;
        if (!isNumber || pid <= 0 || parts[0] != bootId() || pid == ::getpid())
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        if (::fstatat(directory, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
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
    if (leftovers.empty())
        return 0;
    const FileDescriptor directory(openSameDirectory(directoryPath, listing.identity()));
    return directory.isOpen() ? removeLeftTemporaries(directory.get(), directoryPath, leftovers)
                              : 0;
}

namespace {

// The bytes the volume of the open directory has free for the user; nothing where it says
// nothing of its size.
std::optional<int64_t> freeBytes(int directoryFd)
{
    struct statvfs volume;
    if (::fstatvfs(directoryFd, &volume) != 0 || volume.f_blocks == 0)
        return std::nullopt;
    return bytesOfBlocks(volume.f_bavail, volume.f_frsize);
}

} // namespace

bool hasRoomFor(int directoryFd, int64_t bytes)
{
    const std::optional<int64_t> free = freeBytes(directoryFd);
    return !free || bytes <= *free;
}

std::optional<Failure> checkRoom(int directoryFd, const QByteArray &path, int64_t bytes)
{
    const std::optional<int64_t> measured = freeBytes(directoryFd);
    if (!measured || bytes <= *measured)
        return std::nullopt;
    const int64_t free = *measured;
    QString reason = QStringLiteral("コピー先の空き領域が足りません（必要 %1、空き %2）")
                         .arg(readableSize(bytes), readableSize(free));
    // Where the room went, when the volume's own trash took it.
    if (const QString trash = volumeTrashNote(heldInVolumeTrash(directoryFd)); !trash.isEmpty())
        reason += QStringLiteral("。%1（ゴミ箱を空にすると空きます）").arg(trash);
    return targetFailure(path, 0, reason);
}

QByteArray CopyTarget::path() const
{
    return joinDirectoryAndName(directoryPath, view(name));
}

struct WrittenCopy::State
{
    explicit State(int targetDirectory)
        : directory(::fcntl(targetDirectory, F_DUPFD_CLOEXEC, 0))
        , temporary(this->directory.get())
    {
    }
    FileDescriptor directory; // the target's, held while the copy waits for its name
    TemporaryFile temporary;
    CopyTarget target;
    std::optional<Trash> trash;
    CopyOptions options;
    int64_t size = 0;
    bool flushed = false;
    int64_t modifiedSeconds = 0; // the source's, which the copy takes
    // Where a move removes the source from once the copy is named: its directory, held open.
    FileDescriptor sourceDirectory;
    QByteArray sourceDirectoryPath, sourceName;
    struct stat sourceStatus;
};

WrittenCopy::WrittenCopy(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}
WrittenCopy::WrittenCopy(WrittenCopy &&) noexcept = default;
WrittenCopy &WrittenCopy::operator=(WrittenCopy &&) noexcept = default;
WrittenCopy::~WrittenCopy() = default;

int WrittenCopy::fd() const
{
    return m_state->temporary.fd();
}

int WrittenCopy::directory() const
{
    return m_state->directory.get();
}

int WrittenCopy::closeIfNamed()
{
    return m_state->temporary.closeIfNamed();
}

int WrittenCopy::flush()
{
    if (m_state->flushed || fd() < 0)
        return 0;
    if (::fdatasync(fd()) != 0)
        return errno;
    m_state->flushed = true;
    return 0;
}

int64_t WrittenCopy::size() const
{
    return m_state->size;
}

QByteArray WrittenCopy::path() const
{
    return m_state->target.path();
}

std::optional<Failure> WrittenCopy::takeName(bool mayCancel)
{
    State &state = *m_state;
    const CopyOptions &options = state.options;
    // The last moment to cancel: after this the copy is in place.
    if (mayCancel
        && ((options.progress && !options.progress(state.size, state.size))
            || (options.commit && !options.commit())))
        return targetFailure(state.target.path(), ECANCELED);
    const int error = state.temporary.replace(
        state.target.name, options.calls, state.trash ? &*state.trash : nullptr);
    if (error == 0) {
        if (state.trash && options.replacedOne)
            options.replacedOne();
        if (options.journal)
            options.journal->copied(state.directory.get(), state.target.directoryPath,
                state.target.name, state.temporary.trashedOld(),
                {S_IFREG, state.size, state.modifiedSeconds});
        if (options.named)
            options.named({state.sourceDirectory.get(), state.sourceDirectoryPath, state.sourceName,
                state.sourceStatus, state.target.directoryPath, state.target.name});
        return std::nullopt;
    }
    if (const QByteArray &old = state.temporary.strandedOld(); !old.isEmpty()) {
        return targetFailure(state.target.path(), error,
            QStringLiteral("コピーは済みましたが、置き換えた元のファイルをゴミ箱へ移せず、"
                           "「%1」として同じフォルダーに残しました")
                .arg(displayName(view(old))));
    }
    if (error == EEXIST)
        return targetFailure(
            state.target.path(), 0, takenNameReason(state.directory.get(), state.target.name));
    return namingFailure(state.target, error);
}

std::variant<WrittenCopy, Failure, AlreadyThere> writeCopy(
    const CopySource &source, const CopyTarget &target, const CopyOptions &options)
{
    const QByteArray &sourcePath = source.path;
    if (sourcePath.isEmpty())
        return sourceFailure(sourcePath, 0, QStringLiteral("コピー元のパスが空です"));
    // A relative path would be taken from wherever the program was started: not what was meant.
    if (!sourcePath.startsWith('/'))
        return sourceFailure(sourcePath, 0, QStringLiteral("パスは \"/\" から始めてください"));
    if (target.name.isEmpty())
        return targetFailure(target.path(), 0, QStringLiteral("コピー先のファイル名がありません"));

    const std::string name(lastComponent(sourcePath));
    const OpenedFile from = source.directoryFd == AT_FDCWD ? openRegularFile(sourcePath)
        : source.listedAsFile ? openListedFile(source.directoryFd, name.c_str())
                              : openRegularFile(source.directoryFd, name.c_str());
    if (!from.isOpen())
        return from.notRegular ? sourceFailure(sourcePath, 0, kNotRegular)
                               : sourceFailure(sourcePath, from.error);
    std::optional<struct stat> existing;
    bool replacing = false;
    if (auto refused = checkTarget(target, from.status, existing, replacing))
        return *refused;
    // The same photos copied again: nothing to write, and nothing for the trash.
    switch (holdsTheSameBytes(from.fd.get(), from.status, target, existing, options)) {
    case Sameness::Same:
        return AlreadyThere {};
    case Sameness::Cancelled:
        return targetFailure(target.path(), ECANCELED);
    case Sameness::Different:
        break;
    }
    // Refused at once when it cannot fit, rather than after writing until the volume is full. A
    // file it replaces goes to the trash of the same volume, so it frees nothing.
    // Holes take no room, where the source has them.
    if (options.checkRoom) {
        if (auto refused = checkRoom(target.directoryFd, target.path(), roomOf(from.status)))
            return *refused;
    }
    auto state = std::make_unique<WrittenCopy::State>(target.directoryFd);
    if (!state->directory.isOpen())
        return targetFailure(target.path(), errno);
    state->target = {state->directory.get(), target.directoryPath, target.name, false};
    state->options = options;
    // What has the name goes to the trash: nothing is written unless there is one to take it.
    if (replacing) {
        auto found = Trash::forDirectory(target.directoryFd, target.directoryPath);
        if (std::holds_alternative<Failure>(found))
            return targetFailure(target.path(), 0, kNoTrashForReplaced);
        state->trash.emplace(std::move(std::get<Trash>(found)));
    }

    // Most files have no extended attributes, nor with them an ACL: one question says so.
    // A source that cannot list them (an error) is copied without them.
    const bool mayHaveAttributes
        = mayAskForAttributes(from.status) && ::flistxattr(from.fd.get(), nullptr, 0) > 0;
    TemporaryFile &temporary = state->temporary;
    if (const int error = temporary.create(options.allowUnnamedFile,
            narrowedMode(from.fd.get(), from.status.st_mode, mayHaveAttributes)))
        return namingFailure(target, error);
    DataCopy dataCopy(from.fd.get(), from.status, temporary.fd(), options);
    const DataError data = dataCopy.run();
    if (data.sourceChanged)
        return sourceFailure(sourcePath, 0, kSourceChanged);
    if (data.error != 0)
        return data.reading ? sourceFailure(sourcePath, data.error)
                            : targetFailure(target.path(), data.error);
    // A source that changed meanwhile is refused. smbnetfs answers EIO to every look at a file
    // once a list of its attributes failed: there the copy holds what was read when that was
    // all the size said.
    struct stat after;
    if (::fstat(from.fd.get(), &after) != 0) {
        if (errno != EIO || dataCopy.copied() != from.status.st_size)
            return sourceFailure(sourcePath, errno);
        after = from.status;
    }
    if (!sameVersion(from.status, after))
        return sourceFailure(sourcePath, 0, kSourceChanged);

    if (auto failure = copyAttributes(
            from.fd.get(), from.status, mayHaveAttributes, temporary.fd(), existing, target))
        return *failure;
    state->size = std::max<int64_t>(from.status.st_size, dataCopy.copied());
    state->modifiedSeconds = int64_t(from.status.st_mtim.tv_sec);
    if (options.named) {
        state->sourceDirectory = FileDescriptor(source.directoryFd == AT_FDCWD
                ? openDirectory(parentDirectory(sourcePath))
                : ::fcntl(source.directoryFd, F_DUPFD_CLOEXEC, 0));
        state->sourceDirectoryPath = parentDirectory(sourcePath);
        state->sourceName = QByteArray(name.data(), qsizetype(name.size()));
        state->sourceStatus = from.status;
    }
    return WrittenCopy(std::move(state));
}

std::optional<Failure> copyFile(
    const CopySource &source, const CopyTarget &target, const CopyOptions &options)
{
    auto written = writeCopy(source, target, options);
    if (auto *failure = std::get_if<Failure>(&written))
        return *failure;
    if (std::holds_alternative<AlreadyThere>(written)) {
        if (options.alreadyThere)
            options.alreadyThere();
        return std::nullopt;
    }
    WrittenCopy &copy = std::get<WrittenCopy>(written);
    if (options.durable && options.flushing)
        options.flushing();
    if (options.durable && options.calls.fsync(copy.fd()) != 0)
        return targetFailure(target.path(), errno);
    if (auto failure = copy.takeName())
        return failure;
    // The new name is as durable as the data only once the directory is flushed too. A file
    // system that cannot flush a directory says so with EINVAL; that is no failure of the copy.
    if (options.durable && options.calls.fsync(target.directoryFd) != 0 && errno != EINVAL)
        return targetFailure(target.path(), errno);
    if (options.namesOnDisk)
        options.namesOnDisk();
    return std::nullopt;
}

std::optional<Failure> copyFile(
    const QByteArray &source, const QByteArray &target, const CopyOptions &options)
{
    const std::string_view name = lastComponent(target);
    if (name.empty())
        return targetFailure(target, EISDIR);
    const QByteArray directory = parentDirectory(target);
    const FileDescriptor fd(openDirectory(directory.isEmpty() ? target : directory));
    if (!fd.isOpen())
        return targetFailure(target, errno);
    return copyFile(
        source, {fd.get(), directory, QByteArray(name.data(), qsizetype(name.size()))}, options);
}

} // namespace ruv
