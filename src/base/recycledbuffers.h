// Large buffers that a listing gives back when it goes, for the next listing to fill. Their pages
// stay in memory, so that a refresh of a large directory does not fault fresh pages in for every
// name it reads. Only a few buffers of each kind are kept, none larger than a cap, so that a huge
// directory left behind does not hold its memory.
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
        const size_t bytes = buffer.capacity() * sizeof(typename Buffer::value_type);
        if (bytes < kSmallest || bytes > kLargest)
            return;
        buffer.clear();
        Shared &shared = instance();
        const std::lock_guard lock(shared.mutex);
        if (shared.kept.size() < kKept) {
            shared.kept.push_back(std::move(buffer));
            return;
        }
        // Full: the largest are worth keeping.
        const auto smallest = std::min_element(shared.kept.begin(), shared.kept.end(), byRoom);
        if (smallest->capacity() < buffer.capacity())
            *smallest = std::move(buffer);
    }

private:
    static constexpr size_t kSmallest = 256 * 1024; // below this, malloc keeps pages anyway
    static constexpr size_t kLargest = 16 * 1024 * 1024;
    static constexpr size_t kKept = 4; // a listing and its sorting in each pane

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
