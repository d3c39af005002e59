// Two open files compared byte for byte. Files on two volumes are read at once, so that the pair
// takes the time of the slower side rather than the sum of both: a photo on a stick beside its
// source on a disk.
#pragma once

#include <cstdint>
#include <functional>

namespace ruv {

struct ByteComparison
{
    enum class Outcome
    {
        Same,
        Differ, // at `at`, or one ends there where the other goes on
        Unreadable, // a read failed at `at`
        Stopped, // by the caller, after `at` bytes
    };
    Outcome outcome = Outcome::Same;
    int64_t at = 0;
};

// Reads both files from their starts by position (the files' own offsets stay where they are),
// in large reads, and stops at the first difference. `going`, where given, hears the bytes
// compared so far after each read and stops the comparison by returning false.
ByteComparison compareBytes(int a, int b, const std::function<bool(int64_t)> &going = {});

} // namespace ruv
