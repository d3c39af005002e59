// The desktop's trash, laid out as every Linux desktop lays it out, where ruv puts what it
// deletes, so that any file manager, trash-cli or gio can give it back.
#pragma once

#include "base/failure.h"
#include "base/filedescriptor.h"

#include <QByteArray>

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace ruv {

class Trash
{
public:
    // The trash for the files of the open `directory` (whose path is `directoryPath`): the
    // user's own under $XDG_DATA_HOME when the directory is on that volume, else the volume's
    // own at its top ($topdir/.Trash/$uid, or $topdir/.Trash-$uid), made where it is missing.
    // A failure says why no trash can be had there.
    static std::variant<Trash, Failure> forDirectory(
        int directory, const QByteArray &directoryPath);

    // Moves `name` of that directory into the trash, its record written first, and gives the
    // name it has there; 0 or the errno. A failed move leaves no record behind. The record says
    // the file was `recordedName` (by default its name).
    int take(int directory, std::string_view name, QByteArray *trashedName = nullptr,
        std::string_view recordedName = {}) const;

    // The two halves of take, for many files of one folder: the record, which claims a name in
    // the trash, then the move. Records may be written ahead, on another thread, while earlier
    // files move; one whose file does not move is dropped.
    struct Claim
    {
        QByteArray trashedName;
        int attempt = 0; // of the names tried in turn: `name`, `name.2`, then random ones
    };
    // Writes the record of `name` (recorded as `recordedName`, by default its name) under the
    // first name from attempt `firstAttempt` on that is free in the trash; 0 or the errno.
    int claim(std::string_view name, std::string_view recordedName, Claim &claim,
        int firstAttempt = 1) const;
    // Moves `name` of `directory` into the trash under the name `claim` holds; its record is
    // dropped where it cannot. 0, EEXIST where a file the trash holds has that name without its
    // record (claim again after that attempt), or the errno.
    int moveIn(int directory, std::string_view name, const Claim &claim) const;
    void drop(const Claim &claim) const;
    // Puts a file just taken back where it was, as `name` of `directory`, and drops its record.
    int giveBack(const QByteArray &trashedName, int directory, std::string_view name) const;
    // Removes for good a file just taken (a copy whose source holds its bytes), with its
    // record; 0 or the errno.
    int purge(const QByteArray &trashedName) const;
    // Removes the volume's trash folder where this trash made it and it is empty again.
    void removeIfMadeAndEmpty() const;
    // Looks at a file the trash holds, as `trashedName`; 0 or the errno.
    int look(const QByteArray &trashedName, struct stat &st) const;

    // Where the trash keeps the files, for tests and messages.
    const QByteArray &path() const { return m_path; }
    // How many descriptors it holds open.
    int descriptors() const
    {
        return m_files.isOpen() + m_info.isOpen() + m_madeIn.isOpen() + m_root.isOpen();
    }

private:
    Trash() = default;

    FileDescriptor m_files, m_info;
    QByteArray m_path;
    // Where it made the volume's trash folder (.Trash-UID) now: the folder at the top, its own.
    FileDescriptor m_madeIn, m_root;
    QByteArray m_madeName;
    // What a record's Path= begins with: the directory's path, absolute in the user's own trash,
    // relative to the volume's top in a volume's trash, so that a stick mounted elsewhere later
    // still restores to the right place.
    QByteArray m_recordedDirectory;
};

// Whether a trash that could not be opened for `error` may be opened later (too many files open,
// a volume that failed to answer), rather than being one the volume cannot have.
bool trashCanBeLaterOn(int error);
// The reason for a delete that found no trash on its volume for `error`, with the way to delete
// for good; or, for a trash that may be opened later, to try again. Without the errno, which the
// failure carries.
QString noTrashReason(int error);

// How many bytes the volume's own trash holds for this user (a stick's .Trash-UID, or
// .Trash/UID), for the volume that holds the open `directory`; nothing where it has none (the
// volume of the home, whose trash is the user's own). Nothing is made to find out.
std::optional<int64_t> heldInVolumeTrash(int directory);

// What a line says of that trash: 「このボリュームのゴミ箱には 735 MB あります」, or nothing.
QString volumeTrashNote(std::optional<int64_t> held);

} // namespace ruv
