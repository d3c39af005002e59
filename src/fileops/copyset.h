// Copies several files into one directory, one after another, each as copyFile copies one.
#pragma once

#include "filecopy.h"
#include "temporaryfile.h"

#include "base/filedescriptor.h"

#include <QByteArray>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

namespace ruv {

struct CopySetItem
{
    QByteArray source; // an absolute path
    QByteArray name; // the copy's name in the target directory
};

struct CopySetProgress
{
    int filesDone = 0, files = 0; // files written (not yet named, perhaps), of all
    int64_t bytesDone = 0, bytes = 0;
    QByteArray current = {}; // the name of the file being copied
};

struct CopySetOptions
{
    // For each file; its progress is the set's, below. `commit` is asked just before the file
    // takes its name when the set is one file; several are named together, past cancelling.
    CopyOptions each;
    // Called as each file goes on, with the whole set's figures; returning false cancels the
    // file being copied, and the set stops there.
    std::function<bool(const CopySetProgress &)> progress;
    // Called before each file (after the last one has its name): returning false stops the set
    // there. It may be called on any thread, as `progress` may.
    std::function<bool()> next;
    // How many files are written at once: 0 as the target's volume suits (WritingRules).
    int filesInFlight = 0;
};

// How files are best written into a directory's volume.
struct WritingRules
{
    // How many at once: several on a volume whose every question is a round trip to a server
    // (a network share, sshfs, rclone), so that their round trips overlap; one on a local disk
    // or a stick, which is fastest with one stream.
    int filesInFlight = 1;
    // Whether each file is flushed by itself: where a flush of the whole volume (syncfs) stops
    // at the program that serves it (FUSE without a block device: sshfs, rclone), only a flush
    // of each file reaches the server's disk.
    bool flushEachFile = false;
};
WritingRules writingRulesFor(int directory);

// Written copies waiting for their names. They are flushed to the disk together (one syncfs of
// the target's volume), then named, and the names flushed together in turn: far fewer flushes
// than one for each file and each folder, and still no name ever stands for data that is not on
// the disk. A batch dropped unnamed leaves nothing behind.
class CopyBatch
{
public:
    // `options` say whether to flush, through which calls, and whom to tell as it flushes.
    explicit CopyBatch(const CopyOptions &options);

    // Takes a written copy; once many wait, flushes and names them. Returns the naming's
    // failure.
    std::optional<Failure> add(WrittenCopy copy);
    // Flushes and names every copy that waits, and flushes the names; stops at the first that
    // cannot be named.
    std::optional<Failure> nameAll();
    // The same once the copies stop, for `stoppedBy` (nothing when they all went well): what
    // to tell, the naming's failure where the stop was none or a cancel. The batch writes no
    // more after it.
    std::optional<Failure> finish(std::optional<Failure> stoppedBy);
    // How many copies have been named.
    int named() const { return m_named; }
    // How files are written into `directory`'s volume, asked of it once for the batch: all its
    // copies go to one volume.
    const WritingRules &rulesFor(int directory);
    // The options of one copy of a batch, from the batch's `each`: named with the others, past
    // cancelling, and not measured on its own (the batch was, as a whole), with `progress`.
    // They share what the target's volume refused as names were given (NamingRefusals).
    CopyOptions memberOptions(
        CopyOptions each, std::function<bool(int64_t done, int64_t total)> progress) const;
    // The same for the copy at `index` of those written at once: its hidden file goes into one
    // of the batch's hidden folders, each made at its first need. The files in flight share a
    // few, so that making and removing theirs do not wait on one folder's lock.
    CopyOptions inFlightOptions(CopyOptions each, size_t index,
        std::function<bool(int64_t done, int64_t total)> progress) const;

    static constexpr size_t kMostWaiting = 1000, kLeastWaiting = 8;
    // The most descriptors one copy holds: its file, its folder and its source's, and a trash
    // (two, and two more where it made the volume's). Copies waiting in one folder share all but
    // their files (HeldFolders).
    static constexpr size_t kDescriptorsEach = 7;
    static constexpr int64_t kMostBytes = 256 << 20;

private:
    // Whether another copy may wait for its name beside those that wait, within the process's
    // descriptors, and the bytes and number a batch names at once.
    bool mayWaitForMore() const;
    static size_t spareDescriptors();
    // Flushes the data of the copies that wait, and names them; their names are flushed with
    // the next batch's data, or by nameAll.
    std::optional<Failure> nameWaiting();

    std::vector<WrittenCopy> m_waiting;
    size_t m_openFiles = 0; // of those waiting, the files that still hold a descriptor
    std::shared_ptr<HeldFolders> m_heldFolders;
    std::optional<WritingRules> m_rules; // asked of the volume at the first need
    std::shared_ptr<NamingRefusals> m_refusals;
    static constexpr size_t kHiddenFolders = 4;
    std::array<std::shared_ptr<HiddenFolder>, kHiddenFolders> m_hiddenFolders;
    int64_t m_bytes = 0;
    int m_named = 0;
    bool m_durable;
    CopySystemCalls m_calls;
    std::function<void()> m_flushing;
    std::function<void()> m_namesOnDisk;
    FileDescriptor m_flushAt; // a directory on the volume whose names wait for a flush
    QByteArray m_unflushedPath;
};

// Whether the folder a set copies into is still where the user chose it. Another program that
// removes or renames it while the set runs stops the set there (what was complete keeps its
// name, in that folder and nowhere else), so that no file goes on landing where the user no
// longer looks. Looked at once a second at most, and not in a set's first second: on a network
// volume each look is a round trip.
class TargetInPlace
{
public:
    TargetInPlace(int directory, QByteArray path);
    // The failure to stop with, once the folder is gone from its path.
    std::optional<Failure> check();

private:
    using Clock = std::chrono::steady_clock;
    int m_directory;
    QByteArray m_path;
    Clock::time_point m_nextLook = Clock::now() + std::chrono::seconds(1);
    DirectoryIdentity m_identity;
};

// Writes the files of a set on threads of its own, several at once, into their hidden files;
// the set takes each, in the set's order, as it is written. Every rule of one stream holds: a
// file is named only by the set (complete and flushed), a stop leaves what was written after the
// file it stopped at unnamed (and removed), and each file counts once it is written.
class WritersInFlight
{
public:
    using Written = std::variant<WrittenCopy, Failure, AlreadyThere>;
    using WriteOne = std::function<Written(size_t)>;

    // Starts `writers` threads that write the `count` files by `write`, each after `next`
    // (returning false stops them). `flushEach`: each file written is flushed there too
    // (WritingRules), so that the round trips of the files in flight overlap.
    WritersInFlight(
        size_t count, int writers, bool flushEach, std::function<bool()> next, WriteOne write);
    ~WritersInFlight();

    // Takes each file, in order, as it is written, into `batch`, which names them; one already
    // there goes to `alreadyThere`. Stops at the first failure (in `directory`, where it names
    // no path of its own), or where `inPlace` says the folder was taken away.
    std::optional<Failure> handTo(CopyBatch &batch, TargetInPlace &inPlace,
        const QByteArray &directory, const std::function<void()> &alreadyThere);
    // Lets no writer start another file, and waits for those under way.
    void stop();

private:
    // The file at `index` once it is written, or nothing when the writers stopped before it.
    std::optional<Written> take(size_t index);
    void writeWhatIsLeft();
    // Writes, flushes where it should and closes the file at `index`, or tells why not.
    Written writeOne(size_t index);
    void leave();

    std::vector<std::optional<Written>> m_slots;
    bool m_flushEach;
    std::function<bool()> m_next;
    WriteOne m_write;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::atomic<size_t> m_taken {0};
    std::atomic<bool> m_stopping {false};
    int m_busy; // writers still at work
    std::vector<std::thread> m_threads;
};

struct CopySetResult
{
    int copied = 0;
    // The first failure (or ECANCELED): the set stopped at that file. Its `completed` says how
    // many of the set were copied.
    std::optional<Failure> failure;
    int alreadyThere = 0; // left in place: the target held the source's bytes already
    int replaced = 0; // of those copied, how many replaced a file (now in the trash)
    // Where any did, what the target volume's own trash holds now (see heldInVolumeTrash).
    std::optional<int64_t> volumeTrash = {};
};

// The refusal of a set in which two sources would take one name in the target (two lines of a
// path box, `/a/x.jpg` and `/b/x.jpg`), naming both; nothing when every name is the set's once.
// Asked before anything is written.
std::optional<Failure> namedTwice(
    const std::vector<CopySetItem> &items, Operation operation, const QByteArray &targetPath);

// What a stopped copy of several files says it did: 「3 個中 2 個をコピーしました。」, and how many
// of those were there already.
QString copiedSoFar(int files, int copied, int alreadyThere = 0);

// Copies each item into the open `targetDirectory` (named `targetPath` in messages). With
// `sourceDirectory` open, each source is the file its last part names in that directory. The
// set is measured first and refused at once when the target's volume cannot hold it all. Several
// files go through a CopyBatch: a stop (a failure, a cancel) drops the file being written and
// names every one that was complete.
CopySetResult copyFileSet(int sourceDirectory, const std::vector<CopySetItem> &items,
    int targetDirectory, const QByteArray &targetPath, const CopySetOptions &options = {});

} // namespace ruv
