// The data of one copy, from the source's descriptor to the target's: the fastest way the two
// file systems share (a clone, copy_file_range, else read and write), keeping the source's holes,
// and on a durable copy starting the disk's writes early so the last flush finds little to do.
#pragma once

#include "contenthash.h"
#include "filecopy.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace ruv {

// How a data copy failed; no error where it did not.
struct DataError
{
    int error = 0;
    bool reading = false; // the source failed, not the target
    bool sourceChanged = false; // the source ended before its size said
};

// Copies the data of `from`, whose status is `fromStatus`, into `to` as `options` say.
class DataCopy
{
public:
    DataCopy(int from, const struct stat &fromStatus, int to, const CopyOptions &options);

    // Copies the data, fastest way first; holes in the source stay holes.
    DataError run();

    // The bytes copied, which can differ from the size the source gave.
    int64_t copied() const { return m_copied; }
    // The hash of the bytes copied, holes as zeros, where the options keep a journal (an undo
    // knows the copy by it); nothing where it was not taken, or the source could not be read
    // again for it.
    std::optional<uint64_t> contentHash();

private:
    // Takes the copy's bytes from `begin` into the hash: `data`, or where the kernel copied them
    // without us, the source's read again (from its page cache, where they just were). What lies
    // between the last bytes taken and `begin` is a hole.
    void hashCopied(int64_t begin, const char *data, int64_t length);
    bool reportProgress(int64_t done);

    // By read and write from where the source is now to its end, however long it says it is.
    DataError copyToEnd();

    DataError copyStretch(int64_t begin, int64_t end);

    int flushBehind(int64_t done, int64_t copied);

    // A FUSE volume's program takes each write at once and keeps the data where no hint of the
    // kernel reaches (its own cache, a server), so the flush at the end is all its work, which
    // the pace of the writes does not tell. One flush early in a large file measures it: a flush
    // that took far longer than writing its bytes is a fixed cost (a server's round trips, a
    // slow commit), which the last flush pays once again; otherwise it goes at the volume's pace,
    // and the last flush takes the bytes written after it at that pace.
    int learnTheLastFlush(int64_t written);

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
    std::optional<ContentHash> m_hash;
    std::optional<HashBehind> m_behind; // where the kernel copies: the source read again
    static constexpr int64_t kHashesBehindFrom = 4 << 20;
    bool m_hashFailed = false;
};

} // namespace ruv
