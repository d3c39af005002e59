// Figures of a volume's size as statvfs gives them, in bytes.
#pragma once

#include <cstdint>
#include <limits>

namespace ruv {

// The bytes of `blocks` blocks of `blockSize` bytes. A FUSE volume may give any figures: a
// product past what 64 signed bits hold is held at the largest they do.
inline int64_t bytesOfBlocks(uint64_t blocks, uint64_t blockSize)
{
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(blocks, blockSize, &bytes)
        || bytes > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return int64_t(bytes);
}

// `a` + `b` of such figures, held at the largest 64 signed bits hold.
inline int64_t addBytes(int64_t a, int64_t b)
{
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

} // namespace ruv
