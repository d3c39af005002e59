// Case-insensitive natural order ("a2" before "a10") as a byte string per name, so that a list
// sorts with plain byte comparisons: keys are made once per read, never per comparison.
#pragma once

#include <string>
#include <string_view>

namespace ruv {

// Appends the sort key of `name` (native bytes) to `key`.
void appendNaturalKey(std::string_view name, std::string &key);

} // namespace ruv
