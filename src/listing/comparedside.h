// One side of one folder of a compare, as read: its entries in the order of their bytes, and how
// a name lands in it (blind to case or not). For treecomparison.cpp alone.
#pragma once

#include "treecomparison.h"

#include "base/volumekind.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruv {

// One side of one folder as read.
struct ComparedSide
{
    std::string names;
    std::vector<TreeComparison::Entry> entries;
    bool blind = false; // finds a name in another case
    std::vector<std::pair<std::u32string, int32_t>> folded; // where blind, sorted

    std::string_view name(const TreeComparison::Entry &entry) const
    {
        return {names.data() + entry.offset, entry.length};
    }

    // What a copy named `name` lands on here: the same bytes, or where blind the same name in
    // another case; -1 for nothing.
    int32_t landingOf(std::string_view name) const;
};

// Whether the folders of each volume find a name in another case. A volume is blind to case as a
// whole (FAT, exFAT, NTFS, a share), but ext4 and f2fs, each of whose folders may be made so (its
// casefold flag): of the others the first folder that can be asked, by a name it holds in one
// case only, answers for its volume, so that a server's volume is asked once, not a round trip
// for each folder. Shared by the threads of one compare.
class CaseRules
{
public:
    // What the compared folders' volumes are, asked once already.
    void knowVolume(dev_t device, const VolumeKind &kind);
    // The folder's answer where it is known without asking a name, and its volume.
    std::optional<bool> known(int directory, dev_t &device);
    void learn(dev_t device, bool blind);

private:
    struct Volume
    {
        bool perFolder = false;
        std::optional<bool> blind;
    };
    std::mutex m_lock;
    std::map<dev_t, Volume> m_volumes;
};

// Reads one side of a compared folder, the open `directory`: its files, links and folders (each
// file's size and time, each link's target), and how names land in it, where `rules` cannot
// tell taking `inheritedBlind`, its parent's. 0, or the errno.
int readComparedSide(int directory, bool inheritedBlind, CaseRules &rules, ComparedSide &side);

} // namespace ruv
