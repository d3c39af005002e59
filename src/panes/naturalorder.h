// The order of names in the lists: case ignored, numbers by value ("a2" before "a10"), and
// Japanese as in a dictionary (あ beside ア, full-width numbers by value). Each name gets a sort
// key once, compared as bytes: no collation runs per comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ruv {

// The positions 0..count-1 of the names that `nameAt` gives, in natural order. Names of
// printable ASCII alone get a quick key of our own, the others keys of Japanese collation
// (ICU). The quick keys order ASCII names exactly as the collation does, so that a directory's
// ASCII names keep their order whatever else it holds.
std::vector<uint32_t> naturalOrder(
    size_t count, const std::function<std::string_view(size_t)> &nameAt);

// Whether `name` is printable ASCII alone, which the quick key covers.
bool isPlainName(std::string_view name);

// Appends the quick sort key of a plain name to `key`.
void appendPlainKey(std::string_view name, std::string &key);

} // namespace ruv
