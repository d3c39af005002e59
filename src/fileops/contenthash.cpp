/*
 * Feeds a file's bytes in order into a streaming 64-bit XXH3 state, with holes passed in as zeros.
 * HashBehind queues stretches for a worker thread, which fills the gap before each one and reads
 * it back from the descriptor; without a thread, the caller does the same work inside add. The
 * worker uses the hash outside the lock, so its length and digest may be read only after drain.
 * The descriptor and the hash must outlive the HashBehind.
 */
#include "contenthash.h"

#include <unistd.h>

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace ruv {

namespace {

constexpr size_t kChunk = 1 << 20;

} // namespace

struct ContentHash::State
{
    State() { XXH3_64bits_reset(state); }
    ~State() { XXH3_freeState(state); }
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    XXH3_state_t *state = XXH3_createState();
    std::vector<char> buffer;
};

ContentHash::ContentHash()
    : m_state(std::make_unique<State>())
{
}
ContentHash::~ContentHash() = default;
ContentHash::ContentHash(ContentHash &&) noexcept = default;
ContentHash &ContentHash::operator=(ContentHash &&) noexcept = default;

void ContentHash::add(const void *data, size_t length)
{
    XXH3_64bits_update(m_state->state, data, length);
    m_length += int64_t(length);
}

void ContentHash::addZeros(int64_t length)
{
    static const std::vector<char> zeros(kChunk, 0);
    while (length > 0) {
        const size_t part = size_t(std::min<int64_t>(length, int64_t(kChunk)));
        add(zeros.data(), part);
        length -= int64_t(part);
    }
}

bool ContentHash::addFrom(int fd, int64_t begin, int64_t end)
{
    // The first stretch sets the size for later ones, kChunk at most: a first stretch of 4096
    // bytes leaves a 4096-byte buffer.
    std::vector<char> &buffer = m_state->buffer;
    if (buffer.empty())
        buffer.resize(
            size_t(std::min<int64_t>(int64_t(kChunk), std::max<int64_t>(end - begin, 1))));
    for (int64_t at = begin; at < end;) {
        const size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), end - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, at);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ends before `end`, which fails too. What was read until then is
        // already in the hash.
        if (got <= 0)
            return false;
        add(buffer.data(), size_t(got));
        at += got;
    }
    return true;
}

uint64_t ContentHash::digest() const
{
    return XXH3_64bits_digest(m_state->state);
}

HashBehind::HashBehind(int fd, ContentHash &hash)
    : m_fd(fd)
    , m_hash(hash)
{
    try {
        m_thread = std::thread([this] { takeWhatComes(); });
    } catch (const std::system_error &) {
        // Read as they come, on the copy's own thread.
    }
}

HashBehind::~HashBehind()
{
    {
        const std::lock_guard held(m_lock);
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HashBehind::add(int64_t begin, int64_t end)
{
    if (!m_thread.joinable()) {
        // With 4096 bytes taken and a stretch beginning at 8192, 4096 zeros go in first; adjoining
        // stretches add none.
        m_hash.addZeros(begin - m_hash.length());
        m_failed = m_failed || !m_hash.addFrom(m_fd, begin, end);
        return;
    }
    {
        const std::lock_guard held(m_lock);
        m_waiting.emplace_back(begin, end);
    }
    m_changed.notify_all();
}

bool HashBehind::drain()
{
    std::unique_lock held(m_lock);
    // A stretch leaves m_waiting before it is read, so an empty queue alone does not mean done:
    // m_busy covers the one in hand.
    m_changed.wait(held, [&] { return (m_waiting.empty() && !m_busy) || !m_thread.joinable(); });
    return !m_failed;
}

void HashBehind::takeWhatComes()
{
    std::unique_lock held(m_lock);
    for (;;) {
        m_changed.wait(held, [&] { return !m_waiting.empty() || m_stopping; });
        // Stopping counts only once the queue is empty, so destruction waits for the stretches
        // still queued.
        if (m_waiting.empty())
            return; // stopping, all taken
        const auto [begin, end] = m_waiting.front();
        m_waiting.pop_front();
        m_busy = true;
        held.unlock();
        bool read = true;
        // Read without the lock, as only this thread writes m_failed while it runs. After a
        // failure, stretches are still removed but not read, so drain can return.
        if (!m_failed) {
            m_hash.addZeros(begin - m_hash.length());
            read = m_hash.addFrom(m_fd, begin, end);
        }
        held.lock();
        m_failed = m_failed || !read;
        m_busy = false;
        m_changed.notify_all();
    }
}

// Reads until pread gives 0 instead of trusting a size, so an empty file gets the hash of no
// bytes.
std::optional<uint64_t> hashOfFile(int fd)
{
    ContentHash hash;
    std::vector<char> buffer(kChunk);
    for (int64_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return hash.digest();
        hash.add(buffer.data(), size_t(got));
        at += got;
    }
}

} // namespace ruv
