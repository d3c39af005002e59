// Large buffers that a listing gives back when it goes, for the next listing to fill. Their pages
// stay in memory, so that a refresh of a large directory does not fault fresh pages in for every
// name it reads. Each kind keeps at most 16 MiB, enough for the buffers of a few hundred thousand
// names, so that a huge directory left behind does not hold its memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace ruv {

template<typename Buffer> class RecycledBuffers
{
public:
    // An empty buffer, with the room of the largest one given back if there is one.
    static Buffer take()
    {
        Shared &shared = instance();
        const std::lock_guard lock(shared.mutex);
        const auto largest = std::max_element(shared.kept.begin(), shared.kept.end(), byRoom);
        if (largest == shared.kept.end())
            return {};
        Buffer buffer = std::move(*largest);
        shared.kept.erase(largest);
        return buffer;
    }

    // Keeps the room of `buffer` for a later take(), if it is worth keeping.
    static void giveBack(Buffer &buffer)
    {
        const size_t bytes = room(buffer);
        if (bytes < kSmallest || bytes > kBudget)
            return;
        buffer.clear();
        Shared &shared = instance();
        const std::lock_guard lock(shared.mutex);
        // Within the budget, the largest are worth keeping.
        std::sort(shared.kept.begin(), shared.kept.end(), byRoom);
        size_t kept = bytes;
        for (const Buffer &other : shared.kept)
            kept += room(other);
        while (kept > kBudget && !shared.kept.empty() && room(shared.kept.front()) < bytes) {
            kept -= room(shared.kept.front());
            shared.kept.erase(shared.kept.begin());
        }
        if (kept <= kBudget)
            shared.kept.push_back(std::move(buffer));
    }

private:
    static constexpr size_t kSmallest = 256 * 1024; // below this, malloc keeps pages anyway
    static constexpr size_t kBudget = 16 * 1024 * 1024; // of each kind of buffer

    static size_t room(const Buffer &buffer)
    {
        return buffer.capacity() * sizeof(typename Buffer::value_type);
    }
    static bool byRoom(const Buffer &a, const Buffer &b) { return a.capacity() < b.capacity(); }

    struct Shared
    {
        std::mutex mutex;
        std::vector<Buffer> kept;
    };
    static Shared &instance()
    {
        static Shared *const shared = new Shared; // never destroyed: listings may go after it
        return *shared;
    }
};

} // namespace ruv
