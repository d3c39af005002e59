// What an action did to the names of a volume, step by step, written down as it does each, so
// that the action can be taken back later (see takeBack). The steps are kept packed, their names
// as bytes and their folders shared, since a large move is kept until it is undone: about 40
// bytes a step, where the steps themselves would take three times that.
#pragma once

#include "volumeidentity.h"

#include "base/filedescriptor.h"

#include <QByteArray>
#include <QHash>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace ruv {

class ActionJournal
{
public:
    // A folder steps were taken in, as it was then, on the volume it was on.
    struct Folder
    {
        QByteArray path;
        DirectoryIdentity identity;
        VolumeIdentity volume = {};
    };
    // What a step left under a name (or in the trash), to know it again: its type, and for a file
    // its size and modification time. A copy is known by its source's time, which a volume may
    // keep coarser (FAT: two seconds).
    struct Look
    {
        mode_t type = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0;
        // What a move's source had, for the file that an undo makes again where it was: its
        // rights and the rest of its time, which a volume without them (exFAT) did not keep.
        mode_t rights = 0;
        int32_t modifiedNanoseconds = 0;
        // What a copy wrote, by the hash of its bytes (ContentHash), where it was taken.
        bool hashed = false;
        uint64_t contentHash = 0;
        static Look of(const struct stat &st);
        bool matches(const struct stat &st) const;
    };
    enum class Kind
    {
        Trashed, // `name` went to the trash as `other`
        Copied, // a copy of `fromName` of `fromFolder` (where known) took `name`; what had
                // it went to the trash as `other` (empty: nothing)
        Renamed, // `other` was renamed to `name`
        MadeFolder, // the folder `name` was made
        Moved, // `fromName` of `fromFolder` was renamed to `name`, on one volume; what had the
               // name went to the trash as `other`
        MovedAcross, // the source `fromName` of `fromFolder` of the copy `name` was removed
        RemovedFolder, // the emptied source folder `name` was removed; its rights in look.size
        RemovedAsSame, // the source `fromName` of `fromFolder` of a move was removed, `name`
                       // holding its bytes already; look is the source's, with their hash
    };
    struct Step
    {
        Kind kind;
        int folder; // of folders()
        QByteArray name;
        QByteArray other;
        Look look; // of what is at `name`, or for Trashed of the file in the trash
        int fromFolder = -1;
        QByteArray fromName = {};
    };

    // Each is written down once done, from the thread doing it. `directory` is the open folder
    // it was done in, whose identity is asked once for the action.
    void trashed(int directory, const QByteArray &directoryPath, const QByteArray &name,
        const QByteArray &trashedName, const struct stat &st);
    // `sourcePath`: the file it is a copy of, where it is one (not a link).
    void copied(int directory, const QByteArray &directoryPath, const QByteArray &name,
        const QByteArray &replacedTrashedName, Look look, const QByteArray &sourcePath = {});
    void renamed(int directory, const QByteArray &directoryPath, const QByteArray &from,
        const QByteArray &to, const struct stat &st);
    void madeFolder(int directory, const QByteArray &directoryPath, const QByteArray &name);
    void moved(int fromDirectory, const QByteArray &fromPath, const QByteArray &fromName,
        int directory, const QByteArray &directoryPath, const QByteArray &name,
        const QByteArray &replacedTrashedName, const struct stat &st);
    void movedAcross(int fromDirectory, const QByteArray &fromPath, const QByteArray &fromName,
        int directory, const QByteArray &directoryPath, const QByteArray &name,
        const struct stat &source);
    void removedAsSame(int fromDirectory, const QByteArray &fromPath, const QByteArray &fromName,
        int directory, const QByteArray &directoryPath, const QByteArray &name,
        const struct stat &source, uint64_t contentHash);
    // `rights`: the folder's permission bits, which it gets back.
    void removedFolder(
        int directory, const QByteArray &directoryPath, const QByteArray &name, mode_t rights);

    // Whoever acts on what the journal tells of holds it, one at a time: the action's job as it
    // writes it (from the start), then an undo as it takes it back. hold() is false while another
    // holds it.
    bool hold();
    // Once the action has ended, the journal also gives back what it holds beyond its steps.
    void release();
    bool isEmpty() const;
    size_t stepCount() const;
    // The memory the journal holds, in bytes: its steps, its folders and their index.
    size_t heldBytes() const;

    struct Written
    {
        std::vector<Folder> folders;
        std::vector<Step> steps;
    };
    // Every step unpacked, for taking them back.
    Written written() const;
    // The folders, and each step in turn, unpacked one at a time.
    std::vector<Folder> folders() const;
    void forEachStep(const std::function<void(const Step &)> &visit) const;
    // Forgets the steps marked, once they have been taken back.
    void forget(const std::vector<bool> &undone);

private:
    void add(int directory, const QByteArray &directoryPath, Step step);
    void append(const Step &step); // with the lock held
    int folderIndex(int directory, const QByteArray &directoryPath); // with the lock held
    // A folder known by its path alone, not acted in: a copy's source folder.
    int folderIndex(const QByteArray &directoryPath); // with the lock held

    mutable std::mutex m_mutex;
    std::vector<Folder> m_folders;
    QHash<QByteArray, int> m_folderIndex;
    std::vector<char> m_packed; // the steps, one after another (see append)
    size_t m_steps = 0;
    std::map<dev_t, VolumeIdentity> m_volumes; // asked once for each device the action met
    bool m_held = true;
};

} // namespace ruv
