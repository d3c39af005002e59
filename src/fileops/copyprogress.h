// What a progress dialog says of a copy's pace: how fast it goes and how long it still takes.
#pragma once

#include <QString>

#include <cstdint>

namespace ruv {

// How long a copy of `total` bytes that did `done` in `elapsedMs` still takes, in ms: the bytes
// left at the pace so far, and `lastFlushMs`, the flush at the end where it was foreseen.
int64_t copyTimeLeft(int64_t done, int64_t total, int64_t elapsedMs, int64_t lastFlushMs = 0);

// "12.3 MB/秒、残り 約 1 分 20 秒" for `done` of `total` bytes after `elapsedMs`; empty until
// the pace can be told (the first half second, or nothing done yet).
QString copyPaceText(int64_t done, int64_t total, int64_t elapsedMs, int64_t lastFlushMs = 0);

} // namespace ruv
