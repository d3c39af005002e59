// Copies one file so that the target is never half-written: the data goes into a file that has
// no name yet (or, where the file system cannot do that, a hidden temporary name) in the
// target's directory, which takes the target's name by a rename only once it is complete.
#pragma once

#include "naming.h"

#include "base/blockbytes.h"
#include "base/failure.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace ruv {

class ActionJournal;
class HeldFolders;
class HiddenFolder;

// The system calls through which the copy writes and names its file, replaceable so that tests
// can make each of them fail as a full disk, a failing device or a busy file system would. A
// link without a name (`linkat` with AT_EMPTY_PATH) gives a file without a name its name.
struct CopySystemCalls : NamingCalls
{
    ssize_t (*write)(int fd, const void *data, size_t length) = ::write;
    ssize_t (*copyFileRange)(
        int from, loff_t *fromOffset, int to, loff_t *toOffset, size_t length, unsigned flags)
        = ::copy_file_range;
    int (*fsync)(int fd) = ::fsync;
    int (*ftruncate)(int fd, off_t length) = ::ftruncate;
    // Looks for data and holes (SEEK_DATA, SEEK_HOLE): a round trip each on a network volume.
    off_t (*seek)(int fd, off_t offset, int whence) = ::lseek;
    // Flushes the volume that holds `fd` (many copies at once).
    int (*syncfs)(int fd) = ::syncfs;
    // Swaps two names of one directory (renameat2 with RENAME_EXCHANGE).
    int (*exchange)(int directory, const char *first, const char *second) = exchangeNames;

    static int exchangeNames(int directory, const char *first, const char *second)
    {
        return ::renameat2(directory, first, directory, second, RENAME_EXCHANGE);
    }
};

// A copy's failure at its source, or at its target.
inline Failure copySourceFailure(const QByteArray &path, int error, const QString &reason = {})
{
    return {Operation::Copy, path, error, reason, PathRole::Source};
}
inline Failure copyTargetFailure(const QByteArray &path, int error, const QString &reason = {})
{
    return {Operation::Copy, path, error, reason, PathRole::Target};
}

// statfs's f_type of a FUSE volume (the kernel's headers do not name it).
constexpr long kFuseSuperMagic = 0x65735546;

// The source of a copy that has taken its name, as the copy read it: what a move removes.
struct CopiedSource
{
    int directory; // open for the call only
    QByteArray directoryPath, name;
    struct stat status;
    QByteArray targetPath, targetName; // where its copy is: a directory and a name
};

struct CopyOptions
{
    // Called after each chunk with the bytes copied so far, and once more just before the copy
    // takes the target's name; returning false cancels the copy. It may be called on any thread.
    std::function<bool(int64_t done, int64_t total)> progress;
    // Called as the copy starts to wait for its data to reach the disk, which a slow disk or a
    // network volume takes its time over.
    std::function<void()> flushing;
    // Called where a large copy measured early how long its last flush will take (a FUSE
    // volume, whose program keeps the data where the kernel's hints do not reach): the time it
    // waited for that measure, which is no part of the copy's pace, and the forecast.
    std::function<void(std::chrono::milliseconds waited, std::chrono::milliseconds lastFlush)>
        flushForecast;
    // Called once the copy is complete and flushed, just before it takes the target's name:
    // returning false cancels it, returning true means it will no longer stop for a cancel.
    std::function<bool()> commit;
    int64_t chunkBytes = 16 << 20;
    // The kernel's fast paths, tried in this order before a plain read/write loop.
    bool allowClone = true;
    bool allowCopyRange = true;
    // Write into a file without a name until the copy is complete, so that even a killed
    // process leaves nothing behind. Off, the copy uses a hidden temporary name at once.
    bool allowUnnamedFile = true;
    // Flush the copy (and then its directory) to the disk before and after it takes the
    // target's name, so that a crash or power loss leaves either the old target or the copy.
    bool durable = true;
    // Refuse at once a copy that its target's volume has no room for; off where the room of a
    // whole set was measured.
    bool checkRoom = true;
    // Read each copy back from its medium once it is flushed, before it takes its name, and
    // compare it with what was read from the source (by its hash): a copy that differs is
    // removed unnamed, and the copy stops with where it differs.
    bool readBack = false;
    // Called when the target is a file with the source's bytes already (the same size, a time
    // within the two seconds of the coarsest volume's clock, the same content): it is left as it
    // is, nothing written and nothing sent to the trash.
    std::function<void()> alreadyThere;
    // Called once the copy has its name where it replaced a file, which went to the trash.
    std::function<void()> replacedOne;
    // Where each copy that takes its name is written down, so that it can be taken back.
    ActionJournal *journal = nullptr;
    // Called once the copy has its name, with its source; then, each time every name given so
    // far is on the disk (at once where the copy is not durable). A move removes the sources
    // there, and only there.
    std::function<void(const CopiedSource &)> named;
    std::function<void()> namesOnDisk;
    CopySystemCalls calls;
    // Where the hidden file goes where it needs a name before it is complete: a set's hidden
    // folder (HiddenFolder), else beside the target.
    std::shared_ptr<HiddenFolder> hiddenFolder;
    // The folders and trashes that the copies of a set share while they wait for their names;
    // a copy by itself holds its own.
    std::shared_ptr<HeldFolders> heldFolders;
};

// Where a copy goes: a name inside a directory that is already open. The copy acts on the
// directory only through `directoryFd`; `directoryPath` names it in messages.
struct CopyTarget
{
    int directoryFd = -1;
    QByteArray directoryPath;
    QByteArray name;
    // Nothing had the name when the copy began (the directory was made by this copy, or an
    // undo found the name free): it is not looked at, and what takes it meanwhile is refused
    // when the copy is named. Such a copy never replaces a file.
    bool nameIsFree = false;
    QByteArray path() const;
};

// What a copy reads: the file at `path`, or, with `directoryFd` open, the file that the last part
// of `path` names inside that directory, whatever has that path by now.
struct CopySource
{
    CopySource(QByteArray sourcePath, int sourceDirectoryFd = AT_FDCWD)
        : path(std::move(sourcePath))
        , directoryFd(sourceDirectoryFd)
    {
    }
    QByteArray path;
    int directoryFd;
    // The directory listed it as a regular file: it is opened without a look first.
    bool listedAsFile = false;
};

// Copies `source` (an absolute path) to `target`, with the source's extended attributes (but
// none that grant rights, such as file capabilities) and modification time, and with the
// source's holes kept. Rights are those `cp` gives without -p: a new file has the source's
// permission bits less the umask (or the directory's default ACL), never set-user-ID or
// set-group-ID; an existing target is replaced by a copy with its mode, ACL and (where the user
// may give it) owner. What had the target's name (a file, or a symbolic link, whose file is left
// alone) goes to the trash of its volume, with no moment at which the name holds a half-written
// file; where no trash can be had, the copy is refused. Refused also: a source that is not a
// regular file (or a link to one), a source that changes while it is copied, a target that is a
// directory, one that the user may not write, and one that is the source itself by any path.
// On failure or cancel (error ECANCELED) the target is as it was and no temporary file is left.
// A target that holds the source's bytes already is left as it is (CopyOptions::alreadyThere).
std::optional<Failure> copyFile(
    const CopySource &source, const CopyTarget &target, const CopyOptions &options = {});

// A copy whose data is written into its hidden file, and not yet flushed nor named: what a set
// of copies holds while it flushes many at once before it names them.
class WrittenCopy
{
public:
    struct State;
    explicit WrittenCopy(std::unique_ptr<State> state);
    WrittenCopy(WrittenCopy &&) noexcept;
    WrittenCopy &operator=(WrittenCopy &&) noexcept;
    ~WrittenCopy(); // one never named leaves nothing behind

    int fd() const; // the hidden file; -1 once closed
    // Closes the hidden file where it has a name, which keeps it until it is named or dropped,
    // so that copies waiting for their names hold no file open; 0 or the close's error.
    int closeIfNamed();
    // Flushes the hidden file's data to the disk, once (later calls do nothing); 0 or the
    // errno. For a volume whose flush of the whole volume reaches no further than its program.
    int flush();
    int directory() const; // the target's directory, held open
    int64_t size() const; // of the data written
    // Gives the copy the target's name, what had it going to the trash: the copy's last chance
    // to be cancelled comes first, unless `mayCancel` is false. The data should be on the disk
    // by then.
    std::optional<Failure> takeName(bool mayCancel = true);
    QByteArray path() const; // the target's

private:
    // Reads the flushed copy back from its medium and compares it with what was read from the
    // source: the failure, naming where they differ, of one that does not hold it.
    std::optional<Failure> readBack();

    std::unique_ptr<State> m_state;
};

// A copy not made: the target held the source's bytes already, and is left as it is.
struct AlreadyThere
{
};

// The first part of copyFile: everything but flushing and naming.
std::variant<WrittenCopy, Failure, AlreadyThere> writeCopy(
    const CopySource &source, const CopyTarget &target, const CopyOptions &options = {});

// The room a copy of the file `st` says of itself takes: its size, less its holes.
inline int64_t roomOf(const struct stat &st)
{
    return std::min<int64_t>(
        st.st_size, bytesOfBlocks(uint64_t(std::max<blkcnt_t>(st.st_blocks, 0)), 512));
}

// Whether a target file `target` may hold the bytes of `source` already, as far as their size and
// time tell: the same size, and times within the two seconds of the coarsest volume's clock
// (FAT's; exFAT keeps ten milliseconds). Only reading both can say that it does.
inline bool mayHoldTheSameBytes(const struct stat &source, const struct stat &target)
{
    const int64_t apart = int64_t(target.st_mtim.tv_sec) - int64_t(source.st_mtim.tv_sec);
    return S_ISREG(target.st_mode) && target.st_size == source.st_size && apart >= -2 && apart <= 2;
}

// The same, also where the target's volume gives each file the time it was written, whatever it
// is told (rclone without its cache, smbnetfs): there a copy made before shows as newer than its
// source. The mount table is read only for such a file, of the same size and newer.
bool mayHoldTheSameBytesOnItsVolume(const struct stat &source, const struct stat &target);

// Whether the volume of the open directory has `bytes` free for the user; one that says nothing
// of its size (a total of 0) has.
bool hasRoomFor(int directoryFd, int64_t bytes);

// Refuses, with the figures, a copy of `bytes` into the open directory when its volume has not
// that much free for the user; `path` names the target in the message. A volume that says
// nothing of its size (a total of 0) is not judged.
std::optional<Failure> checkRoom(int directoryFd, const QByteArray &path, int64_t bytes);

} // namespace ruv
