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
    auto stop = [&](Failure failure) {
        if (set.files > 1)
            failure.completed = QStringLiteral("%1 個中 %2 個をコピーしました。")
                                    .arg(set.files)
                                    .arg(result.copied);
        result.failure = std::move(failure);
        return result;
    };
    if (set.files > 1) {
        if (auto refused = checkRoom(targetDirectory, targetPath, room))
            return stop(*refused);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (options.next && !options.next())
            return stop(Failure {Operation::Copy, targetPath, ECANCELED, {}, PathRole::Target});
        const int64_t before = set.bytesDone;
        CopyOptions each = options.each;
        each.progress = [&](int64_t done, int64_t total) {
            set.bytes += total - sizes[i]; // a file that grew or shrank since it was measured
            sizes[i] = total;
            set.bytesDone = before + done;
            return !options.progress || options.progress(set);
        };
        if (auto failure = copyFile({items[i].source, sourceDirectory},
                {targetDirectory, targetPath, items[i].name}, each))
            return stop(*failure);
        ++result.copied;
        set.filesDone = result.copied;
        set.bytesDone = before + sizes[i];
        if (options.progress)
            options.progress(set);
    }
    return result;
}

} // namespace ruv
