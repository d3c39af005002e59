// Comparing two trees and making one a mirror of the other, beside rsync on the same trees.
#pragma once

#include <QByteArray>

// Rows on two trees of 100,000 small files in 1,000 folders, made the same under `root`: a
// compare / rsync -an --delete, a mirror of the same trees / rsync -a --delete that finds
// nothing, and the same after one file in a hundred changed.
void registerCompare(const QByteArray &root);

// A compare by content of two identical trees of 1 GiB (16 files in 4 folders) under `root` /
// cmp of each pair, both sides dropped from the cache before each run.
void registerContentCompare(const QByteArray &root);

struct CompareFigures
{
    double bytesPerFile = -1; // what a compare of those trees holds, for each file compared
    double writtenByIdenticalSync = -1; // bytes a mirror of the same trees writes
};
// Measured after those rows ran; nothing where they were not registered.
CompareFigures measureCompareFigures();

// A compare of 1,000 files in 100 folders against the same on the distant sshfs mount (40 ms a
// round trip), whose files lie in `backing`, / rsync -an --delete over the same mount: each run
// a first look at the tree.
void registerDistantCompare(
    const QByteArray &distant, const QByteArray &backing, const QByteArray &local);
