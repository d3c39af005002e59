/*
 * Turns a copy's byte counts and elapsed milliseconds into the text for its pace. Speed and time
 * left both rest on the average since the start, so a sudden change of pace shows only gradually.
 */
#include "copyprogress.h"

#include "base/readablesize.h"

namespace ruv {

namespace {

// Whole seconds, minutes and hours, as a person says them: "約 1 時間 5 分", "約 40 秒".
QString remainingText(int64_t seconds)
{
    // At least 1, so that an unfinished copy never shows 0 seconds.
    if (seconds < 60)
        return QStringLiteral("約 %1 秒").arg(std::max<int64_t>(seconds, 1));
    if (seconds < 3600)
        return QStringLiteral("約 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("約 %1 時間 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

int64_t copyTimeLeft(int64_t done, int64_t total, int64_t elapsedMs, int64_t lastFlushMs)
{
    const double msPerByte = double(elapsedMs) / double(std::max<int64_t>(done, 1));
    // With 50 of 200 bytes done in 1000 ms and a 300 ms flush: 150 * 20 + 300 = 3300 ms, shown as
    // 3 seconds.
    return int64_t(double(std::max<int64_t>(total - done, 0)) * msPerByte) + lastFlushMs;
}

QString copyPaceText(int64_t done, int64_t total, int64_t elapsedMs, int64_t lastFlushMs)
{
    if (done <= 0 || elapsedMs < 500)
        return {};
    const double bytesPerSecond = double(done) * 1000.0 / double(elapsedMs);
    const QString speed = QStringLiteral("%1/秒").arg(readableSize(int64_t(bytesPerSecond)));
    if (total <= done)
        return speed;
    const int64_t left = (copyTimeLeft(done, total, elapsedMs, lastFlushMs) + 500) / 1000;
    return QStringLiteral("%1、残り %2").arg(speed, remainingText(left));
}

} // namespace ruv
