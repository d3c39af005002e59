// The order of names in the lists: case ignored, numbers by value ("a2" before "a10"), and
// Japanese as in a dictionary (あ beside ア, full-width numbers by value). Each name gets a sort
// key once, compared as bytes: no collation runs per comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruv {

using NameAt = std::function<std::string_view(size_t)>;

// Sort keys of names, made a few names at a time as a directory is read, so that sorting it later
// only compares keys. Names of printable ASCII alone get a quick key of our own, the others keys
// of Japanese collation (ICU). The quick keys order ASCII names exactly as the collation does, so
// that a directory's ASCII names keep their order whatever else it holds. The few other names
// that sort among them are set in place by comparing with the collation.
class NaturalKeys
{
public:
    // `nameAt` gives the name at a position, the positions counted from 0 as the names come.
    explicit NaturalKeys(NameAt nameAt);
    ~NaturalKeys();
    NaturalKeys(const NaturalKeys &) = delete;
    NaturalKeys &operator=(const NaturalKeys &) = delete;

    // Keys the names at the positions below `count` that have no key yet, and sorts them as a run
    // of their own. Keying a directory's names as they are read thus sorts most of them before
    // the reading ends; the runs are merged when the order is asked for.
    void keyUpTo(size_t count);

    // Room for this many names and key bytes, unless there is room already, so that the keys of
    // a large directory are not moved as they grow.
    void reserve(size_t names, size_t keyBytes);

    // The positions whose flag in `wanted` is set (all with none), in natural order.
    std::vector<uint32_t> order(const std::vector<bool> *wanted = nullptr) const;
    // All positions in natural order, without copying the keys: only destruction may follow.
    std::vector<uint32_t> takeOrder();

private:
    // A name's key, with its first 16 bytes as two integers: most comparisons end there.
    struct Item
    {
        uint64_t head0, head1;
        uint32_t keyBegin, keyEnd;
        uint32_t position;
    };
    void key(uint32_t position);
    void keyAllByCollation(uint32_t upTo);
    void sortRun(size_t begin);
    void sortItems(Item *first, Item *last) const;
    void sortByHeads(Item *first, Item *last, std::span<uint64_t Item::*const> heads) const;
    static void radixSort(Item *first, Item *last, uint64_t Item::*head);
    template<typename Sort>
    static void forEachStretch(Item *first, Item *last, uint64_t Item::*head, Sort sort);
    bool before(const Item &a, const Item &b) const
    {
        if (a.head0 != b.head0)
            return a.head0 < b.head0;
        return a.head1 != b.head1 ? a.head1 < b.head1 : beforeOnSameHead(a, b);
    }
    bool beforeOnSameHead(const Item &a, const Item &b) const;
    void mergeRuns(Item *items, Item *scratch, std::vector<size_t> runEnds) const;
    std::vector<uint32_t> mergedPositions(std::vector<Item> &items,
        const std::vector<size_t> &runEnds, std::vector<Item> interleaved) const;
    bool beforeOther(const Item &a, const Item &b) const;

    NameAt m_nameAt;
    bool m_collationForAll = false;
    std::string m_keys;
    std::vector<Item> m_items; // in sorted runs
    std::vector<Item> m_interleaved; // names that sort among the plain ones, in no order
    std::vector<uint32_t> m_runEnds;
    size_t m_positionsKeyed = 0;
};

// The positions 0..count-1 of the names that `nameAt` gives, in natural order.
std::vector<uint32_t> naturalOrder(size_t count, const NameAt &nameAt);

} // namespace ruv
