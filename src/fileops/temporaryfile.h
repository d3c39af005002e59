// The file a copy writes into before it is complete: without a name where the file system
// allows it, else under a hidden name of its own that tells which boot and process made it; and
// the cleanup of the hidden files a killed copy left behind.
#pragma once

#include "filecopy.h"

#include "base/filedescriptor.h"

#include <QByteArray>

#include <sys/types.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace ruv {

class DirectoryContents;
class Trash;

// A hidden folder of one set of copies, beside their target, where they write their hidden files
// on a volume served by a program or a server. Making and removing a file holds its folder's
// lock, and each is a round trip there: in a folder of their own those of the files in flight
// no longer wait behind the names the set gives in the target's folder. Made at its first use,
// and removed once empty, when the last copy that used it is gone; a killed copy's is removed
// as its hidden files are (removeLeftTemporaries).
class HiddenFolder
{
public:
    HiddenFolder() = default;
    ~HiddenFolder();
    HiddenFolder(const HiddenFolder &) = delete;
    HiddenFolder &operator=(const HiddenFolder &) = delete;

    // The folder, made in the open `directory` at the first call; -1 where it cannot be made,
    // and the copies write beside their targets.
    int in(int directory);

private:
    std::mutex m_lock;
    bool m_tried = false;
    FileDescriptor m_parent, m_folder;
    QByteArray m_name;
};

// The file the copy writes into, inside the target's directory. Where the file system allows
// it the file has no name until it is complete, so nothing is left if the process dies; else
// it has a hidden name that it loses again on every failure, beside the target or, where
// `hiddenIn` is given, in that hidden folder on the same volume.
class TemporaryFile
{
public:
    explicit TemporaryFile(int directory, HiddenFolder *hiddenIn = nullptr);
    // Closed before it is removed: a volume that uploads a file when it is closed (rclone
    // mount) would otherwise bring the removed file back.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // `mode` is that of a new file: the kernel takes the umask, or the directory's default ACL,
    // from it, as it would for any program that creates a file. 0 or the errno.
    int create(bool allowUnnamed, mode_t mode);

    int fd() const { return m_fd.get(); }
    // The file opened anew, for reading: on a volume served by a program the read then goes to
    // that program, not to what the kernel kept of the writes. -1 with errno set where it
    // cannot be.
    int openAnew() const;

    // Closes the file where it has a name, which keeps it; 0 or the close's error.
    int closeIfNamed();

    // Gives the complete file the target's name, never over a file that came meanwhile (EEXIST).
    // What had it goes to `trash`, where there is one. Reports the close's own error too, which
    // can be the first sign of a failed write.
    int takeTargetName(const QByteArray &target, const CopySystemCalls &calls, const Trash *trash);

    // The name in the trash of the file the copy replaced; empty when it replaced none.
    const QByteArray &trashedOld() const { return m_trashedOld; }

    // The hidden name the replaced file kept when neither the trash nor the swap back could take
    // it; empty when there is none.
    const QByteArray &strandedOld() const { return m_strandedOld; }

private:
    // Gives the file without a name the name `name`; 0, or -1 with errno.
    int linkTo(const QByteArray &name, const CopySystemCalls &calls) const;

    int m_directory;
    HiddenFolder *m_hiddenIn;
    int m_home; // where the hidden name is: the target's directory, or the hidden folder
    FileDescriptor m_fd;
    QByteArray m_name; // set while the file has a name of its own
    QByteArray m_strandedOld;
    QByteArray m_trashedOld;
};

// Removes the hidden temporary files among `names` of the open `directory` (whose path is
// `directoryPath`) that were left by a copy whose process has ended on this boot (killed between
// writing and naming its file): no copy of a running ruv, here or on another machine, is
// touched. One that may hold a file the copy was replacing goes to the trash, never away. A
// hidden folder of such a copy goes with the hidden files in it (none of which held a replaced
// file); anything else in it keeps it. Returns how many it removed.
int removeLeftTemporaries(
    int directory, const QByteArray &directoryPath, const std::vector<QByteArray> &names);

// A note beside a name that is reserved by an empty file of ours for a rename to land on (where
// a volume can keep a name neither by a flag nor by a second name): it tells the folder's next
// listing after a kill between the two that the empty file under the real name is ours, to be
// removed, as a hidden file is. Written before the reservation is made, removed when it goes.
class ReservationNote
{
public:
    ReservationNote() = default;
    ReservationNote(const ReservationNote &) = delete;
    ReservationNote &operator=(const ReservationNote &) = delete;
    ~ReservationNote();
    // Notes that `reserved` of the open `directory` is about to be reserved; 0 or the errno.
    int write(int directory, const char *reserved);

private:
    int m_directory = -1;
    QByteArray m_name;
};
// The same in the folder `listing` read from `directoryPath`, while that path still names it,
// for the leftovers among the files it listed; opened only where there are some.
int removeLeftTemporaries(const QByteArray &directoryPath, const DirectoryContents &listing);

} // namespace ruv
