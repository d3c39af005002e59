#include "fileorder.h"

#include "base/filedescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace ruv {

namespace {

// What follows a name's last dot, in lower case for ASCII; nothing for a name without one, or
// one whose only dot starts it (.bashrc).
std::string endingOf(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string ending(name.substr(dot + 1));
    for (char &c : ending) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return ending;
}

constexpr int64_t kUnknown = std::numeric_limits<int64_t>::min(); // sorts as the oldest, smallest

int64_t factOf(int directory, const char *name, FileOrder::Key key)
{
    struct stat status;
    if (::fstatat(directory, name, &status, 0) != 0)
        return kUnknown;
    return key == FileOrder::Key::Size
        ? int64_t(status.st_size)
        : int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// Sorts `items` by the unsigned key `keyOf` gives, least significant byte first, each pass
// stable: equal keys keep the order the items came in. A byte that all keys share costs one
// count and no move.
template<typename Item, typename Key> void radixSort(std::vector<Item> &items, Key keyOf, int bytes)
{
    std::vector<Item> other(items.size());
    for (int byte = 0; byte < bytes; ++byte) {
        const int shift = 8 * byte;
        size_t counts[256] = {};
        for (const Item &item : items)
            ++counts[(keyOf(item) >> shift) & 0xFF];
        if (std::find(std::begin(counts), std::end(counts), items.size()) != std::end(counts))
            continue;
        size_t start = 0;
        for (size_t &count : counts)
            start += std::exchange(count, start);
        for (const Item &item : items)
            other[counts[(keyOf(item) >> shift) & 0xFF]++] = item;
        items.swap(other);
    }
}

} // namespace

struct FactsWhileReading::Shared
{
    // One batch of the listing: its names, copied, since the listing's own grow as it reads.
    struct Batch
    {
        std::string names; // each followed by a NUL
        std::vector<Fact> facts; // the entries' offsets, and the facts once asked
    };

    FileDescriptor directory;
    FileOrder::Key key;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> batches; // in the order read; never moved once added
    size_t nextToAsk = 0, names = 0;
    bool ended = false;
    std::vector<std::thread> threads;

    void ask(Batch &batch) const
    {
        const char *name = batch.names.c_str();
        for (Fact &fact : batch.facts) {
            fact.value = factOf(directory.get(), name, key);
            name += std::strlen(name) + 1;
        }
    }
    void serve()
    {
        for (;;) {
            Batch *batch = nullptr;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return ended || nextToAsk < batches.size(); });
                if (nextToAsk == batches.size())
                    return;
                batch = &batches[nextToAsk++];
            }
            ask(*batch);
        }
    }
};

FactsWhileReading::FactsWhileReading(const QByteArray &directory, FileOrder::Key key)
    : m_shared(std::make_unique<Shared>())
{
    m_shared->directory
        = FileDescriptor(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    m_shared->key = key;
}

FactsWhileReading::~FactsWhileReading()
{
    finish();
}

void FactsWhileReading::take(
    const DirectoryContents &listing, std::span<const DirectoryContents::Entry> entries)
{
    // In small batches, however large the reads: each thread takes one at a time.
    constexpr size_t kBatch = 512;
    std::vector<Shared::Batch> batches;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i % kBatch == 0)
            batches.emplace_back();
        batches.back().names.append(listing.name(entries[i]));
        batches.back().names.push_back('\0');
        batches.back().facts.push_back({entries[i].offset, kUnknown});
    }
    Shared &shared = *m_shared;
    const std::lock_guard lock(shared.mutex);
    shared.names += entries.size();
    for (Shared::Batch &batch : batches)
        shared.batches.push_back(std::move(batch));
    // Threads only for a folder worth them: a small one is asked at the end, in turn.
    constexpr size_t kThreadsFrom = 4096;
    if (shared.threads.empty() && shared.names >= kThreadsFrom && shared.directory.isOpen()) {
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 12u);
        for (unsigned t = 0; t < count; ++t) {
            try {
                shared.threads.emplace_back([&shared] { shared.serve(); });
            } catch (const std::system_error &) {
                break; // those there are, or this thread at the end
            }
        }
    }
    shared.changed.notify_all();
}

DirectoryContents::BatchRead FactsWhileReading::batchRead()
{
    return [this](const DirectoryContents &listing, size_t first, size_t end) {
        take(listing, std::span(listing.filesAsRead()).subspan(first, end - first));
    };
}

std::vector<FactsWhileReading::Fact> FactsWhileReading::finish()
{
    Shared &shared = *m_shared;
    {
        const std::lock_guard lock(shared.mutex);
        shared.ended = true;
        shared.changed.notify_all();
    }
    for (std::thread &thread : shared.threads)
        thread.join();
    shared.threads.clear();
    std::vector<Fact> facts;
    if (!shared.directory.isOpen())
        return facts;
    for (; shared.nextToAsk < shared.batches.size(); ++shared.nextToAsk)
        shared.ask(shared.batches[shared.nextToAsk]);
    for (Shared::Batch &batch : shared.batches)
        facts.insert(facts.end(), batch.facts.begin(), batch.facts.end());
    shared.batches.clear();
    shared.nextToAsk = 0;
    return facts;
}

void orderFiles(std::vector<DirectoryContents::Entry> &entries, const DirectoryContents &listing,
    const QByteArray &directory, FileOrder order, const std::vector<FactsWhileReading::Fact> &known)
{
    if (order.isNatural() || entries.size() < 2)
        return;
    if (order.key == FileOrder::Key::Name) {
        std::reverse(entries.begin(), entries.end());
        return;
    }
    // Sorted as positions in the natural order, so that ties keep it whichever way the key goes.
    std::vector<uint32_t> positions(entries.size());
    std::iota(positions.begin(), positions.end(), 0u);
    if (order.key == FileOrder::Key::Ending) {
        std::vector<std::string> endings;
        endings.reserve(entries.size());
        for (const DirectoryContents::Entry entry : entries)
            endings.push_back(endingOf(listing.name(entry)));
        std::stable_sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
            return order.descending ? endings[b] < endings[a] : endings[a] < endings[b];
        });
    } else {
        std::vector<int64_t> facts(entries.size(), kUnknown);
        if (known.size() == listing.files().size()) {
            // Asked as the listing was read, in the order read: the entries are found among them
            // by their offsets, which grow in that order, walked in step.
            std::vector<std::pair<uint32_t, uint32_t>> byOffset(entries.size());
            for (uint32_t i = 0; i < entries.size(); ++i)
                byOffset[i] = {entries[i].offset, i};
            radixSort(
                byOffset, [](const std::pair<uint32_t, uint32_t> &item) { return item.first; }, 4);
            auto fact = known.begin();
            for (const auto &[offset, index] : byOffset) {
                while (fact != known.end() && fact->offset < offset)
                    ++fact;
                if (fact != known.end() && fact->offset == offset)
                    facts[index] = fact->value;
            }
        } else {
            // A listing reused unchanged: asked now, as its files may have changed in place.
            FactsWhileReading asked(directory, order.key);
            asked.take(listing, entries);
            const std::vector<FactsWhileReading::Fact> got = asked.finish();
            for (size_t i = 0; i < got.size(); ++i)
                facts[i] = got[i].value;
        }
        // Each fact beside its position, sorted stably by the fact: ties keep the natural order.
        struct Keyed
        {
            int64_t fact;
            uint32_t position;
        };
        std::vector<Keyed> keyed(entries.size());
        for (uint32_t i = 0; i < keyed.size(); ++i)
            keyed[i] = {facts[i], i};
        // Signed facts as unsigned keys in the same order, or the other way round.
        const uint64_t flip = order.descending ? ~(uint64_t(1) << 63) : uint64_t(1) << 63;
        radixSort(
            keyed, [flip](const Keyed &item) { return uint64_t(item.fact) ^ flip; }, 8);
        for (size_t i = 0; i < keyed.size(); ++i)
            positions[i] = keyed[i].position;
    }
    std::vector<DirectoryContents::Entry> ordered;
    ordered.reserve(entries.size());
    for (const uint32_t position : positions)
        ordered.push_back(entries[position]);
    entries = std::move(ordered);
}

} // namespace ruv
