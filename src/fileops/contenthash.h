// A fast hash of a file's bytes (XXH3, 64 bits), taken as a copy writes them, so that what was
// written can be known again later without keeping the bytes: an undo removes only a copy that
// is still what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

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

// The hash of the whole open file `fd`, read by position from its start (its read position stays
// where it is); nothing where it cannot be read to its end.
std::optional<uint64_t> hashOfFile(int fd);

} // namespace ruv
