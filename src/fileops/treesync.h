// Copies what a compare of two trees found missing or older on one side, or makes that side a
// mirror of the other: each copy as a folder's copy makes it, each removal into the trash, all
// written down in one journal so that one undo takes it all back.
#pragma once

#include "copyset.h"

#include "listing/treecomparison.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace ruv {

struct TreeSyncResult
{
    int copied = 0; // files and links
    int alreadyThere = 0;
    int replaced = 0; // of those copied, files that had the name (now in the trash)
    int replacedNewer = 0; // of those, what was newer over there
    int removed = 0; // files and folders the source lacks, now in the trash
    int64_t bytes = 0; // of the files copied
    // The first failure (or ECANCELED): the copy stopped there, what was complete keeping its
    // name and what was removed staying in the trash.
    std::optional<Failure> failure;
    std::optional<int64_t> volumeTrash = {};
};

// From the compared folder of side `from` into the other's: what that side lacks or holds older
// (below the entry `only` of the top alone, where set), or with `mirror` everything that is not
// the same, after what the other side has and `from` lacks went to the trash (a file against a
// folder of its name too). Each compared folder is still to be the one compared; what changed
// since the compare is left alone, as it is in no plan.
TreeSyncResult copyDifferences(const TreeComparison &comparison, TreeComparison::Side from,
    bool mirror, const CopySetOptions &options, const QByteArray &only = {});

} // namespace ruv
