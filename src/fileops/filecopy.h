// Copies one file so that the target is never half-written: the data goes into a temporary
// file beside the target, which replaces the target by a rename only once it is complete.
#pragma once

#include "panes/failure.h"

#include <QByteArray>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace ruv {

struct CopyOptions
{
    // Called after each chunk with the bytes copied so far; returning false cancels the copy.
    std::function<bool(int64_t done, int64_t total)> progress;
    int64_t chunkBytes = 16 << 20;
    // The kernel's fast paths, tried in this order before a plain read/write loop.
    bool allowClone = true;
    bool allowCopyRange = true;
    // Flush the copy to the disk before it takes the target's name, so that a crash or power
    // loss right after leaves either the old target or the whole copy.
    bool durable = true;
};

// The system calls through which the copy writes, replaceable so that tests can make each of
// them fail as a full disk, a failing device or a busy file system would.
struct CopySystemCalls
{
    ssize_t (*write)(int fd, const void *data, size_t length);
    ssize_t (*copyFileRange)(
        int from, loff_t *fromOffset, int to, loff_t *toOffset, size_t length, unsigned flags);
    int (*fsync)(int fd);
    int (*rename)(const char *from, const char *to);
};
CopySystemCalls &copySystemCalls();

// The operation as messages name it.
inline QString copyOperation()
{
    return QStringLiteral("ファイルのコピー");
}

// Copies `source` to `target`, with the source's permission bits and modification time.
// An existing target is replaced; a target that is a symbolic link is replaced by the copy (the
// file it pointed to is left alone). Refused: a source that is not a regular file (or a link to
// one), a target that is a directory, and a target that is the source itself by any path.
// On failure or cancel (error ECANCELED) the target is as it was and no temporary file is left.
std::optional<Failure> copyFile(
    const QByteArray &source, const QByteArray &target, const CopyOptions &options = {});

} // namespace ruv
