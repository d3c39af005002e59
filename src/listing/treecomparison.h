// Compares two folders with everything below them, as a copy from either into the other would
// find them: a name as the receiving folder tells names apart (a volume blind to case takes
// `IMG_0001.JPG` for `img_0001.jpg`; names that are no UTF-8 are bytes), then the type, the size
// and the modification time. Nothing is read but the folders and each file's facts.
#pragma once

#include "base/failure.h"
#include "base/filedescriptor.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruv {

// What a file of one side is against the one a copy from it would land on.
enum class FileState : uint8_t
{
    Same, // the same size, and times that agree
    OnlyHere, // nothing of that name over there (or a folder, for a file)
    NewerHere,
    OlderHere,
    SizeDiffers, // the same time, another size
    // Of a compare by content, for what agrees in size and time: read on both sides.
    SameBytes,
    BytesDiffer,
};

// Whether a copy from one side would leave the file as it is: the same by size and time, or by
// its bytes.
inline bool isTheSame(FileState state)
{
    return state == FileState::Same || state == FileState::SameBytes;
}

class TreeComparison
{
public:
    enum Side
    {
        Left = 0,
        Right = 1
    };
    static Side other(Side side) { return side == Left ? Right : Left; }

    struct Entry
    {
        uint32_t offset = 0; // of its name in the folder's names of its side
        uint16_t length = 0;
        bool isFolder = false;
        bool isLink = false;
        FileState state = FileState::OnlyHere; // a folder is only here, or the same
        // A copy from the other side lands on it: what the other side does not claim is what a
        // mirror of that side removes here.
        bool claimed = false;
        int32_t partner = -1; // what a copy of it lands on, in the other side's entries
        int32_t folder = -1; // a folder's own comparison, in folders()
        int64_t size = 0; // of a link, a hash of where it points
        int64_t seconds = 0;
    };
    static_assert(sizeof(Entry) <= 40, "a compared file keeps little more than its name");

    struct Folder
    {
        // Below the compared folders, one part a side ("" at the top); a side that has no such
        // folder is not present.
        QByteArray path[2];
        bool present[2] = {false, false};
        // Whether the side's entries land on the other side's folder when copied (false for a
        // folder only here, and inside one a copy would make anew).
        bool paired[2] = {false, false};
        // Anything in it or below it differs.
        bool differs = false;
        int32_t parent = -1;
        std::string names[2];
        std::vector<Entry> entries[2]; // in the order of their bytes

        std::string_view name(Side side, const Entry &entry) const
        {
            return {names[side].data() + entry.offset, entry.length};
        }
        // The entry of the side named by exactly these bytes, or null.
        const Entry *find(Side side, std::string_view name) const;
    };

    // Of files (and links) alone, from each side's view.
    struct Counts
    {
        int onlyHere = 0, newerHere = 0, olderHere = 0, sizeDiffers = 0, same = 0;
        int bytesDiffer = 0; // of a compare by content; `same` counts what read the same
        int64_t bytesToCopy = 0; // of those that are not the same
        // What no entry of the other side claims, which a mirror of that side removes here:
        // files and links, in those folders too, and the folders that go whole.
        int filesToRemove = 0, foldersToRemove = 0;
        int differing() const
        {
            return onlyHere + newerHere + olderHere + sizeDiffers + bytesDiffer;
        }
    };

    QByteArray root[2]; // the compared folders' paths
    DirectoryIdentity rootIdentity[2];
    // A compare by content: how many pairs were read on both sides, and whether all were (a
    // cancel keeps what was found).
    bool byContent = false;
    int readPairs = 0;
    bool readWhole = false;
    std::vector<Folder> folders; // the top first, each folder before those below it
    Counts counts[2];

    const Folder &top() const { return folders.front(); }
    // The folder below the top at `relative` ("a/b") on `side`, or null.
    const Folder *folderAt(Side side, std::string_view relative) const;
};

struct CompareOptions
{
    // How many folders are read at once: 0 as the volumes suit (several where either is a
    // server's, whose every question is a round trip).
    int foldersAtOnce = 0;
    // Called as folders are done, with the files compared so far; false stops the compare.
    std::function<bool(int files)> progress;
    // Files that agree in size and time are read on both sides too, from the medium (their
    // cached pages dropped), and are the same only where their bytes are. The progress then
    // goes on with the pairs read; a stop among them keeps what was found.
    bool byContent = false;
};

struct CompareResult
{
    std::shared_ptr<const TreeComparison> comparison; // null on a failure
    std::optional<Failure> failure; // ECANCELED when stopped
};

// Compares the folder at `left` with the one at `right`, each while it is still the folder its
// identity names (unknown: any). Links are compared as links, never followed; FIFOs, sockets and
// devices, which no copy takes, are left out, as are the trash folders and hidden files that a
// copy leaves for a moment.
CompareResult compareTrees(const QByteArray &left, DirectoryIdentity leftIdentity,
    const QByteArray &right, DirectoryIdentity rightIdentity, const CompareOptions &options = {});

// Whether modification times `a` and `b`, in seconds, agree: to the second, or within two where
// either side's volume keeps coarse times (FAT, exFAT).
bool timesAgree(int64_t a, int64_t b, bool coarse);

// Whether the compare leaves `name` out: a volume's trash, and the hidden files of a copy.
bool isLeftOutOfCompare(std::string_view name);

} // namespace ruv
