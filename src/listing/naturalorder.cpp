#include "naturalorder.h"

#include "namekeys.h"

#include "base/filename.h"
#include "base/recycledbuffers.h"
#include "base/workerthreads.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ruv {

namespace {

// The first 8 bytes of a key from `from`, big-endian and zero-padded, so that comparing two of
// them as integers orders them as the bytes would.
uint64_t keyPrefix(std::string_view key, size_t from)
{
    uint64_t prefix = 0;
    for (size_t i = from; i < from + 8; ++i)
        prefix = (prefix << 8) | (i < key.size() ? uint8_t(key[i]) : 0u);
    return prefix;
}

// Below this many items a comparison sort beats a radix sort's passes.
constexpr std::ptrdiff_t kItemsWorthARadix = 64;

// Below this many names a second thread costs more than it saves.
constexpr size_t kNamesWorthASecondThread = 20'000;

// Collation keys cost several times the quick ones: plain names keep the quick keys while every
// other name sorts after them, as Japanese names do, or among them, as "été" does. The collation
// keys of those late names start with this byte, which no quick key starts with, so that they sort
// after the others.
constexpr char kSortsAfterPlainNames = '\xFF';

// Names that sort among the plain ones ("été", "【重要】") keep collation keys of their own and
// are set among the others by comparing, a few comparisons each. Where they are more than one
// name in this many (and more than a few), every name is keyed by collation instead.
constexpr size_t kNamesPerInterleavedName = 16;
constexpr size_t kInterleavedNamesAlwaysCompared = 64;

} // namespace

NaturalKeys::NaturalKeys(NameAt nameAt)
    : m_nameAt(std::move(nameAt))
    , m_keys(RecycledBuffers<std::string>::take())
    , m_items(RecycledBuffers<std::vector<Item>>::take())
{
}

NaturalKeys::~NaturalKeys()
{
    RecycledBuffers<std::string>::giveBack(m_keys);
    RecycledBuffers<std::vector<Item>>::giveBack(m_items);
}

void NaturalKeys::keyUpTo(size_t count)
{
    const size_t runBegin = m_runEnds.empty() ? 0 : m_runEnds.back();
    for (size_t position = m_positionsKeyed; position < count; ++position)
        key(uint32_t(position));
    m_positionsKeyed = std::max(m_positionsKeyed, count);
    if (m_collationForAll && m_runEnds.empty()) // every name keyed again: one run of them all
        sortRun(0);
    else if (m_items.size() > runBegin)
        sortRun(runBegin);
}

// Sorts the items from `begin` on as a run, or as two runs side by side when there are many.
void NaturalKeys::sortRun(size_t begin)
{
    Item *const first = m_items.data() + begin, *const last = m_items.data() + m_items.size();
    if (m_items.size() - begin < kNamesWorthASecondThread) {
        sortItems(first, last);
    } else {
        Item *const middle = first + (last - first) / 2;
        runAlongside([&] { sortItems(first, middle); }, [&] { sortItems(middle, last); });
        m_runEnds.push_back(uint32_t(middle - m_items.data()));
    }
    m_runEnds.push_back(uint32_t(m_items.size()));
}

// Most names differ within the first 8 bytes of their keys: those are sorted by radix. Names of
// one stem ("IMG_0001.jpg") share them, so each large stretch of items that shares all 8 is
// sorted by radix on the next 8. Only what shares all 16 is sorted by comparing.
void NaturalKeys::sortItems(Item *first, Item *last) const
{
    static constexpr uint64_t Item::*kHeads[] = {&Item::head0, &Item::head1};
    sortByHeads(first, last, kHeads);
}

// Sorts by radix on the first of `heads`, then each stretch that shares it by the heads after it;
// small stretches, and what shares every head, by comparing.
void NaturalKeys::sortByHeads(Item *first, Item *last, std::span<uint64_t Item::*const> heads) const
{
    if (heads.empty() || last - first < kItemsWorthARadix) {
        std::sort(first, last, [this](const Item &a, const Item &b) { return before(a, b); });
        return;
    }
    radixSort(first, last, heads.front());
    forEachStretch(first, last, heads.front(),
        [&](Item *stretch, Item *end) { sortByHeads(stretch, end, heads.subspan(1)); });
}

// Sorts by one head of the keys, a pass for each byte that not all items share, the last first.
void NaturalKeys::radixSort(Item *first, Item *last, uint64_t Item::*head)
{
    const size_t count = size_t(last - first);
    std::array<std::array<size_t, 256>, 8> counts {};
    for (const Item *item = first; item != last; ++item) {
        for (size_t byte = 0; byte < 8; ++byte)
            ++counts[byte][(item->*head >> (8 * byte)) & 0xFF];
    }
    thread_local std::vector<Item> scratch;
    scratch.resize(count);
    Item *from = first, *to = scratch.data();
    for (size_t byte = 0; byte < 8; ++byte) {
        std::array<size_t, 256> &offsets = counts[byte];
        if (offsets[(first->*head >> (8 * byte)) & 0xFF] == count)
            continue; // every item has the same byte here
        size_t offset = 0;
        for (size_t &bucket : offsets)
            offset += std::exchange(bucket, offset);
        for (const Item *item = from; item != from + count; ++item)
            to[offsets[(item->*head >> (8 * byte)) & 0xFF]++] = *item;
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + count, first);
}

// Calls `sort` on each stretch of more than one item that share `head`.
template<typename Sort>
void NaturalKeys::forEachStretch(Item *first, Item *last, uint64_t Item::*head, Sort sort)
{
    for (Item *stretch = first; stretch != last;) {
        Item *end = stretch + 1;
        while (end != last && end->*head == stretch->*head)
            ++end;
        if (end - stretch > 1)
            sort(stretch, end);
        stretch = end;
    }
}

void NaturalKeys::key(uint32_t position)
{
    const std::string_view name = m_nameAt(position);
    const size_t keyBegin = m_keys.size();
    std::vector<Item> *items = &m_items;
    if (m_collationForAll) {
        threadCollator().appendKey(name, m_keys);
    } else if (isPlainName(name)) {
        appendPlainKey(name, m_keys);
    } else {
        char32_t first[4];
        decodeName(name.substr(0, 4), first);
        if (sortsAfterPlainNames(first[0])) {
            m_keys.push_back(kSortsAfterPlainNames);
        } else if (m_interleaved.size() >= kInterleavedNamesAlwaysCompared
            && (m_interleaved.size() + 1) * kNamesPerInterleavedName > position + 1) {
            // Too many to set among the others one by one: every name gets a collation key.
            keyAllByCollation(position + 1);
            return;
        } else {
            items = &m_interleaved;
        }
        threadCollator().appendKey(name, m_keys);
    }
    const std::string_view key(m_keys.data() + keyBegin, m_keys.size() - keyBegin);
    items->push_back({keyPrefix(key, 0), keyPrefix(key, 8), uint32_t(keyBegin),
        uint32_t(m_keys.size()), position});
}

void NaturalKeys::keyAllByCollation(uint32_t upTo)
{
    m_collationForAll = true;
    m_keys.clear();
    m_items.clear();
    m_interleaved.clear();
    m_runEnds.clear();
    for (uint32_t position = 0; position < upTo; ++position)
        key(position);
}

bool NaturalKeys::beforeOnSameHead(const Item &a, const Item &b) const
{
    const std::string_view keyA(m_keys.data() + a.keyBegin, a.keyEnd - a.keyBegin);
    const std::string_view keyB(m_keys.data() + b.keyBegin, b.keyEnd - b.keyBegin);
    if (const int byKey = keyA.compare(keyB); byKey != 0)
        return byKey < 0;
    const std::string_view nameA = m_nameAt(a.position), nameB = m_nameAt(b.position);
    return m_collationForAll || !isPlainName(nameA) || !isPlainName(nameB)
        ? threadCollator().tieBreak(nameA, nameB)
        : plainTieBreak(nameA, nameB);
}

// Merges the sorted runs of `items`, which end at `runEnds`, into one: pairs of runs at a time,
// back and forth between `items` and `scratch`, which is as large.
void NaturalKeys::mergeRuns(Item *items, Item *scratch, std::vector<size_t> runEnds) const
{
    const auto less = [this](const Item &a, const Item &b) { return before(a, b); };
    const size_t count = runEnds.empty() ? 0 : runEnds.back();
    Item *from = items, *to = scratch;
    while (runEnds.size() > 1) {
        std::vector<size_t> merged;
        size_t begin = 0;
        for (size_t run = 0; run < runEnds.size(); run += 2) {
            const size_t middle = runEnds[run];
            const size_t end = run + 1 < runEnds.size() ? runEnds[run + 1] : middle;
            // Equal names keep the earlier run's first.
            std::merge(from + begin, from + middle, from + middle, from + end, to + begin, less);
            merged.push_back(end);
            begin = end;
        }
        std::swap(from, to);
        runEnds.swap(merged);
    }
    if (from != items)
        std::copy(from, from + count, items);
}

std::vector<uint32_t> NaturalKeys::order(const std::vector<bool> *wanted) const
{
    // The wanted items, run by run: each run stays sorted.
    std::vector<Item> picked = RecycledBuffers<std::vector<Item>>::take();
    std::vector<size_t> runEnds;
    size_t begin = 0;
    for (const uint32_t end : m_runEnds) {
        for (size_t at = begin; at < end; ++at) {
            if (!wanted || (*wanted)[m_items[at].position])
                picked.push_back(m_items[at]);
        }
        runEnds.push_back(picked.size());
        begin = end;
    }
    std::vector<Item> interleaved;
    for (const Item &item : m_interleaved) {
        if (!wanted || (*wanted)[item.position])
            interleaved.push_back(item);
    }
    std::vector<uint32_t> positions = mergedPositions(picked, runEnds, std::move(interleaved));
    RecycledBuffers<std::vector<Item>>::giveBack(picked);
    return positions;
}

std::vector<uint32_t> NaturalKeys::takeOrder()
{
    return mergedPositions(
        m_items, {m_runEnds.begin(), m_runEnds.end()}, std::exchange(m_interleaved, {}));
}

// Whether the interleaved name `a` sorts before `b` of the others, as the collation has them.
bool NaturalKeys::beforeOther(const Item &a, const Item &b) const
{
    const std::string_view nameA = m_nameAt(a.position), nameB = m_nameAt(b.position);
    Collator &collator = threadCollator();
    const std::string_view keyB(m_keys.data() + b.keyBegin, b.keyEnd - b.keyBegin);
    if (keyB.starts_with(kSortsAfterPlainNames)) {
        const std::string_view keyA(m_keys.data() + a.keyBegin, a.keyEnd - a.keyBegin);
        if (const int byKey = keyA.compare(keyB.substr(1)); byKey != 0)
            return byKey < 0;
    } else if (const int byName = collator.comparePrimary(nameA, nameB); byName != 0) {
        return byName < 0;
    }
    return collator.tieBreak(nameA, nameB);
}

// Merges the sorted runs of `items`, which end at `runEnds`, and gives their positions in order.
// Many runs are merged in two groups side by side, then the two groups.
std::vector<uint32_t> NaturalKeys::mergedPositions(std::vector<Item> &items,
    const std::vector<size_t> &runEnds, std::vector<Item> interleaved) const
{
    std::vector<Item> scratch = RecycledBuffers<std::vector<Item>>::take();
    scratch.resize(items.size());
    const size_t half = size_t(
        std::lower_bound(runEnds.begin(), runEnds.end(), items.size() / 2) - runEnds.begin());
    if (items.size() < kNamesWorthASecondThread || half + 1 >= runEnds.size()) {
        mergeRuns(items.data(), scratch.data(), runEnds);
    } else {
        const size_t middle = runEnds[half];
        std::vector<size_t> firstEnds(runEnds.begin(), runEnds.begin() + std::ptrdiff_t(half) + 1);
        std::vector<size_t> secondEnds;
        for (size_t run = half + 1; run < runEnds.size(); ++run)
            secondEnds.push_back(runEnds[run] - middle);
        runAlongside([&] { mergeRuns(items.data(), scratch.data(), firstEnds); },
            [&] { mergeRuns(items.data() + middle, scratch.data() + middle, secondEnds); });
        mergeRuns(items.data(), scratch.data(), {middle, items.size()});
    }
    RecycledBuffers<std::vector<Item>>::giveBack(scratch);
    std::vector<uint32_t> positions;
    positions.reserve(items.size() + interleaved.size());
    // The interleaved names in their own order, each set where it belongs among the others:
    // as each comes after the one before, its place is looked for from there on.
    std::sort(interleaved.begin(), interleaved.end(),
        [this](const Item &a, const Item &b) { return before(a, b); });
    auto next = items.cbegin();
    for (const Item &name : interleaved) {
        const auto place = std::partition_point(
            next, items.cend(), [&](const Item &other) { return !beforeOther(name, other); });
        for (; next != place; ++next)
            positions.push_back(next->position);
        positions.push_back(name.position);
    }
    for (; next != items.cend(); ++next)
        positions.push_back(next->position);
    return positions;
}

void NaturalKeys::reserve(size_t names, size_t keyBytes)
{
    if (m_items.capacity() == 0)
        m_items.reserve(names);
    if (m_keys.capacity() == 0)
        m_keys.reserve(keyBytes);
}

std::vector<uint32_t> naturalOrder(size_t count, const NameAt &nameAt)
{
    NaturalKeys keys(nameAt);
    keys.keyUpTo(count);
    return keys.takeOrder();
}

} // namespace ruv
