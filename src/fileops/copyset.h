// Copies several files into one directory, one after another, each as copyFile copies one.
#pragma once

#include "filecopy.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ruv {

struct CopySetItem
{
    QByteArray source; // an absolute path
    QByteArray name; // the copy's name in the target directory
};

struct CopySetProgress
{
    int filesDone = 0, files = 0;
    int64_t bytesDone = 0, bytes = 0;
};

struct CopySetOptions
{
    // For each file; its progress is the set's, below. `commit` is asked once for each file,
    // just before that file takes its name.
    CopyOptions each;
    // Called as each file goes on, with the whole set's figures; returning false cancels the
    // file being copied, and the set stops there.
    std::function<bool(const CopySetProgress &)> progress;
    // Called before each file (after the last one has its name): returning false stops the set
    // there.
    std::function<bool()> next;
};

struct CopySetResult
{
    int copied = 0;
    // The first failure (or ECANCELED): the set stopped at that file. Its `completed` says how
    // many of the set were copied.
    std::optional<Failure> failure;
};

// Copies each item into the open `targetDirectory` (named `targetPath` in messages). With
// `sourceDirectory` open, each source is the file its last part names in that directory. The
// set is measured first and refused at once when the target's volume cannot hold it all.
CopySetResult copyFiles(int sourceDirectory, const std::vector<CopySetItem> &items,
    int targetDirectory, const QByteArray &targetPath, const CopySetOptions &options = {});

} // namespace ruv
