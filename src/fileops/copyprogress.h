// What a progress dialog says of a copy's pace: how fast it goes and how long it still takes.
#pragma once

#include <QString>

#include <cstdint>

namespace ruv {

// "12.3 MB/秒、残り 約 1 分 20 秒" for `done` of `total` bytes after `elapsedMs`; empty until
// the pace can be told (the first half second, or nothing done yet).
QString copyPaceText(int64_t done, int64_t total, int64_t elapsedMs);

} // namespace ruv
