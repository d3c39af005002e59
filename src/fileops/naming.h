// Names in a folder: a new folder, a file or folder renamed, and what a volume says when it
// refuses a name.
#pragma once

#include "base/failure.h"
#include "base/filedescriptor.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

namespace ruv {

class ActionJournal;

// What a volume was found not to do as names were given on it. Each way it refuses costs a
// round trip on a FUSE or network volume (and the look-up of a name that is not there yet),
// so the names of one set ask it once. Asking again is never less safe: each way left out is
// one that could not have been used.
struct NamingRefusals
{
    std::atomic<bool> noReplaceFlag {false}; // RENAME_NOREPLACE
    std::atomic<bool> links {false}; // a second name, for a file
};

// The calls through which a name is given, replaceable so that tests can make each fail as a
// busy or a limited file system would.
struct NamingCalls
{
    // Where set, what one volume refused before, shared by the names given on it together.
    std::shared_ptr<NamingRefusals> refusals;
    // Where a reservation is noted (ReservationNote): a set's hidden folder, in the folder of the
    // names it gives, so that noting asks nothing of that folder; else beside the name.
    int notesIn = -1;

    int (*renameat2)(
        int fromDirectory, const char *from, int toDirectory, const char *to, unsigned flags)
        = ::renameat2;
    int (*renameat)(int fromDirectory, const char *from, int toDirectory, const char *to)
        = ::renameat;
    int (*linkat)(int fromDirectory, const char *from, int toDirectory, const char *to, int flags)
        = ::linkat;
};

// Gives `from` of `fromDirectory` the name `to` in `toDirectory` (on the same volume), never
// over anything that has that name: EEXIST then, also where a volume blind to case finds the name
// in another case. Returns 0 or the errno. Where the volume cannot be asked to keep a name
// (RENAME_NOREPLACE: many FUSE volumes, exFAT through FUSE), a second name (a hard link) is
// tried, and where there is none, the name is reserved by making it (O_EXCL) and the rename
// lands on the reservation, once it is checked to be still ours and empty.
int moveWithoutReplacing(int fromDirectory, const char *from, int toDirectory, const char *to,
    const NamingCalls &calls = {});

// Renames `from` to `to` in the open directory as moveWithoutReplacing does; on a volume blind to
// case, the file's own name in another case is no other file, so that a change of case goes
// through. Returns 0 or the errno.
int renameWithoutReplacing(int directory, const QByteArray &from, const QByteArray &to);

// Whether `name` of the open directory is taken by another file than the one named `own`: on a
// volume blind to case, that file's own name in another case is no other.
bool holdsAnotherFile(int directory, const QByteArray &name, const QByteArray &own);

// What to say of a name that was taken when a file was to get it (EEXIST from
// moveWithoutReplacing): another program's file that came meanwhile, or, on a volume blind to
// case, the file whose name differs only in case.
QString takenNameReason(
    int directory, const QByteArray &name, Operation operation = Operation::Copy);

// Whether the open directory's volume may find a name in another case (FAT, exFAT, NTFS, SMB,
// any FUSE volume, a folder of ext4 made blind to case): only there may a look at `a.jpg` find
// `A.JPG`.
bool mayBeBlindToCase(int directory);
// Whether `name`, found in the open directory, is found only as another file's name in another
// case (`A.JPG` for `a.jpg`): that file is no file of that name, to replace or to trash.
bool isAnotherCase(int directory, const QByteArray &name);

// Why a volume refused `name` with `error`, when the name holds characters that FAT and exFAT
// (USB sticks, SD cards) do not allow and their refusal reads as "no such file" or "invalid
// argument": 「…では名前に使えない文字があります: 「:」」, `where` naming the volume. Empty when
// that is not the cause.
QString refusedCharacters(const QByteArray &name, int error, const QString &where);

// A name the user gave for a file or folder, refused before the volume is asked: empty, "." and
// "..", and any "/" (which would make it a path). Empty when it may be tried.
QString refusedName(const QByteArray &name);

// Makes the folder `name` in `directory`, when that is still the directory `identity` says
// (unknown: any). Its rights are the usual ones less the umask. Written down in `journal`, where
// there is one.
std::optional<Failure> makeFolder(const QByteArray &directory, DirectoryIdentity identity,
    const QByteArray &name, ActionJournal *journal = nullptr);

// Gives the file or folder `from` of `directory` the name `to`, never over a name that exists.
std::optional<Failure> renameEntry(const QByteArray &directory, DirectoryIdentity identity,
    const QByteArray &from, const QByteArray &to, ActionJournal *journal = nullptr);

} // namespace ruv
