// A fast hash of a file's bytes (XXH3, 64 bits), taken as a copy writes them, so that what was
// written can be known again later without keeping the bytes: an undo removes only a copy that
// is still what it wrote.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ruv {

class ContentHash
{
public:
    ContentHash();
    ~ContentHash();
    ContentHash(ContentHash &&) noexcept;
    ContentHash &operator=(ContentHash &&) noexcept;

    // Takes the next `length` bytes of the file.
    void add(const void *data, size_t length);
    // Takes `length` bytes of zeros: a hole, which reads as zeros.
    void addZeros(int64_t length);
    // Takes the bytes of the open file `fd` from `begin` to `end`, read by position; false where
    // they could not all be read.
    bool addFrom(int fd, int64_t begin, int64_t end);
    // How many bytes it has taken.
    int64_t length() const { return m_length; }
    uint64_t digest() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    int64_t m_length = 0;
};

// Takes into `hash` the stretches of the open file `fd` that the kernel copied without us,
// read again on a thread of its own as the copy goes on, so that the reading overlaps the
// copying. Stretches come in the file's order; what lies between them is a hole. Where no thread
// can be started, each is read as it comes.
class HashBehind
{
public:
    HashBehind(int fd, ContentHash &hash);
    ~HashBehind();
    HashBehind(const HashBehind &) = delete;
    HashBehind &operator=(const HashBehind &) = delete;

    void add(int64_t begin, int64_t end);
    // Waits until every stretch given is taken; false where one could not be read.
    bool drain();

private:
    void takeWhatComes();

    int m_fd;
    ContentHash &m_hash;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<int64_t, int64_t>> m_waiting;
    bool m_busy = false, m_stopping = false, m_failed = false;
    std::thread m_thread;
};

// The hash of the whole open file `fd`, read by position from its start (its read position stays
// where it is); nothing where it cannot be read to its end.
std::optional<uint64_t> hashOfFile(int fd);

} // namespace ruv
