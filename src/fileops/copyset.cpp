#include "copyset.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace ruv {

namespace {

struct stat *statOf(int sourceDirectory, const QByteArray &source, struct stat &st)
{
    const int found = sourceDirectory == AT_FDCWD
        ? ::stat(source.constData(), &st)
        : ::fstatat(sourceDirectory, std::string(lastComponent(source)).c_str(), &st, 0);
    return found == 0 ? &st : nullptr;
}

} // namespace

CopyBatch::CopyBatch(bool durable, const CopySystemCalls &calls)
    : m_durable(durable)
    , m_calls(calls)
{
}

std::optional<Failure> CopyBatch::add(WrittenCopy copy)
{
    m_bytes += copy.size();
    m_waiting.push_back(std::move(copy));
    if (m_waiting.size() < kMostWaiting && m_bytes < kMostBytes)
        return std::nullopt;
    return nameAll();
}

std::optional<Failure> CopyBatch::nameAll()
{
    std::vector<WrittenCopy> waiting;
    waiting.swap(m_waiting);
    m_bytes = 0;
    if (waiting.empty())
        return std::nullopt;
    auto flushFailure = [&] {
        return Failure {Operation::Copy, waiting.front().path(), errno, {}, PathRole::Target};
    };
    if (m_durable && m_calls.syncfs(waiting.front().directory()) != 0)
        return flushFailure();
    for (WrittenCopy &copy : waiting) {
        if (auto failure = copy.takeName(false))
            return failure;
        ++m_named;
    }
    if (m_durable && m_calls.syncfs(waiting.front().directory()) != 0)
        return flushFailure();
    return std::nullopt;
}

CopySetResult copyFiles(int sourceDirectory, const std::vector<CopySetItem> &items,
    int targetDirectory, const QByteArray &targetPath, const CopySetOptions &options)
{
    CopySetProgress set;
    set.files = int(items.size());
    std::vector<int64_t> sizes;
    int64_t room = 0;
    for (const CopySetItem &item : items) {
        struct stat st;
        // A source that cannot be looked at fails at its turn, with its own message.
        const bool known = statOf(sourceDirectory, item.source, st) && S_ISREG(st.st_mode);
        sizes.push_back(known ? int64_t(st.st_size) : 0);
        set.bytes += sizes.back();
        room += known ? std::min<int64_t>(st.st_size, int64_t(st.st_blocks) * 512) : 0;
    }

    CopySetResult result;
    CopyBatch batch(options.each.durable, options.each.calls);
    auto stop = [&](Failure failure) {
        // What was complete is named; a failure to name it is the one to tell.
        if (auto naming = batch.nameAll(); naming && failure.error == ECANCELED)
            failure = *naming;
        result.copied = batch.named();
        if (set.files > 1)
            failure.completed = QStringLiteral("%1 個中 %2 個をコピーしました。")
                                    .arg(set.files)
                                    .arg(result.copied);
        result.failure = std::move(failure);
        return result;
    };
    auto report = [&] {
        set.filesDone = batch.named();
        return !options.progress || options.progress(set);
    };
    if (set.files == 1) { // one file flushes only itself, and can be cancelled until it is named
        CopyOptions each = options.each;
        each.progress = [&](int64_t done, int64_t total) {
            set.bytes = total;
            set.bytesDone = done;
            return report();
        };
        if (auto failure = copyFile({items[0].source, sourceDirectory},
                {targetDirectory, targetPath, items[0].name}, each)) {
            result.failure = std::move(failure);
            return result;
        }
        result.copied = 1;
        set.filesDone = 1;
        set.bytesDone = sizes[0];
        if (options.progress)
            options.progress(set);
        return result;
    }
    if (auto refused = checkRoom(targetDirectory, targetPath, room))
        return stop(*refused);
    for (size_t i = 0; i < items.size(); ++i) {
        if (options.next && !options.next())
            return stop(Failure {Operation::Copy, targetPath, ECANCELED, {}, PathRole::Target});
        const int64_t before = set.bytesDone;
        CopyOptions each = options.each;
        each.commit = nullptr;
        each.checkRoom = false; // measured for the whole set
        each.progress = [&](int64_t done, int64_t total) {
            set.bytes += total - sizes[i]; // a file that grew or shrank since it was measured
            sizes[i] = total;
            set.bytesDone = before + done;
            return report();
        };
        auto written = writeCopy(
            {items[i].source, sourceDirectory}, {targetDirectory, targetPath, items[i].name}, each);
        if (auto *failure = std::get_if<Failure>(&written))
            return stop(*failure);
        set.bytesDone = before + sizes[i];
        if (auto failure = batch.add(std::move(std::get<WrittenCopy>(written))))
            return stop(*failure);
        report();
    }
    if (auto failure = batch.nameAll())
        return stop(*failure);
    result.copied = batch.named();
    report();
    return result;
}

} // namespace ruv
