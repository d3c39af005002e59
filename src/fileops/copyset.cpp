#include "copyset.h"

#include "trash.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ruv {

namespace {

// Files a set writes at once on a server's volume: enough that round trips of 40 ms overlap
// into a steady stream, few enough that a server's limits are never near.
constexpr int kFilesInFlight = 8;

struct stat *statOf(int sourceDirectory, const QByteArray &source, struct stat &st)
{
    const int found = sourceDirectory == AT_FDCWD
        ? ::stat(source.constData(), &st)
        : ::fstatat(sourceDirectory, std::string(lastComponent(source)).c_str(), &st, 0);
    return found == 0 ? &st : nullptr;
}

} // namespace

CopyBatch::CopyBatch(const CopyOptions &options)
    : m_durable(options.durable)
    , m_calls(options.calls)
    , m_flushing(options.flushing)
    , m_namesOnDisk(options.namesOnDisk)
{
}

std::optional<Failure> CopyBatch::add(WrittenCopy copy)
{
    // Where the flush of the volume ends at its program, each file is flushed by itself, while
    // it is still open.
    if (m_durable && !m_flushEach)
        m_flushEach = flushesOnlyFileByFile(copy.directory());
    if (m_durable && *m_flushEach) {
        if (const int error = copy.flush())
            return Failure {Operation::Copy, copy.path(), error, {}, PathRole::Target};
    }
    // A volume's server may count each open file against a limit of its own (smbnetfs).
    if (const int error = copy.closeIfNamed())
        return Failure {Operation::Copy, copy.path(), error, {}, PathRole::Target};
    m_bytes += copy.size();
    m_waiting.push_back(std::move(copy));
    if (m_waiting.size() < mostWaiting() && m_bytes < kMostBytes)
        return std::nullopt;
    return nameWaiting();
}

CopyOptions CopyBatch::memberOptions(
    CopyOptions each, std::function<bool(int64_t done, int64_t total)> progress)
{
    each.commit = nullptr;
    each.checkRoom = false;
    each.progress = std::move(progress);
    return each;
}

size_t CopyBatch::mostWaiting()
{
    // Each waiting copy holds up to two descriptors; leave the program plenty of its own. Asked
    // each time: the limit is the process's, which can change.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMostWaiting;
    const size_t spare = size_t(limit.rlim_cur) - std::min<size_t>(limit.rlim_cur, 64);
    return std::clamp<size_t>(spare / 4, 8, kMostWaiting);
}

std::optional<Failure> CopyBatch::nameWaiting()
{
    std::vector<WrittenCopy> waiting;
    waiting.swap(m_waiting);
    m_bytes = 0;
    if (waiting.empty())
        return std::nullopt;
    // The data first (with the names given last time, which no flush has covered yet).
    if (m_durable && m_flushing)
        m_flushing();
    if (m_durable && m_calls.syncfs(waiting.front().directory()) != 0)
        return Failure {Operation::Copy, waiting.front().path(), errno, {}, PathRole::Target};
    if (m_durable && m_flushAt.isOpen() && m_namesOnDisk)
        m_namesOnDisk(); // the names given last time, with the data
    // A descriptor of the volume that outlives the copies, which close theirs.
    m_flushAt = FileDescriptor(::fcntl(waiting.front().directory(), F_DUPFD_CLOEXEC, 0));
    m_unflushedPath = waiting.front().path();
    for (WrittenCopy &copy : waiting) {
        if (auto failure = copy.takeName(false))
            return failure;
        ++m_named;
    }
    if (!m_durable && m_namesOnDisk)
        m_namesOnDisk();
    return std::nullopt;
}

std::optional<Failure> CopyBatch::nameAll()
{
    if (auto failure = nameWaiting())
        return failure;
    // Then the names, once for all.
    if (m_durable && m_flushAt.isOpen()) {
        const FileDescriptor flushAt = std::move(m_flushAt);
        if (m_calls.syncfs(flushAt.get()) != 0)
            return Failure {Operation::Copy, m_unflushedPath, errno, {}, PathRole::Target};
        if (m_namesOnDisk)
            m_namesOnDisk();
    }
    return std::nullopt;
}

std::optional<Failure> CopyBatch::finish(std::optional<Failure> stoppedBy)
{
    if (auto naming = nameAll(); naming && (!stoppedBy || stoppedBy->error == ECANCELED))
        return naming;
    return stoppedBy;
}

TargetInPlace::TargetInPlace(int directory, QByteArray path)
    : m_directory(directory)
    , m_path(std::move(path))
{
}

std::optional<Failure> TargetInPlace::check()
{
    const Clock::time_point now = Clock::now();
    if (now < m_nextLook)
        return std::nullopt;
    m_nextLook = now + std::chrono::seconds(1);
    struct stat open, named;
    if (::fstat(m_directory, &open) != 0)
        return std::nullopt; // the next write says what is wrong with the volume
    if (!m_identity.isKnown())
        m_identity = {open.st_dev, open.st_ino};
    const bool gone = open.st_nlink == 0
        || (::stat(m_path.constData(), &named) != 0
                ? errno == ENOENT || errno == ENOTDIR
                : DirectoryIdentity {named.st_dev, named.st_ino} != m_identity);
    if (!gone)
        return std::nullopt;
    return Failure {Operation::Copy, m_path, 0,
        QStringLiteral("コピーの途中で、別のプログラムがこのフォルダーを削除したか、名前を"
                       "変えたか、移したため、そこで止めました。書き終えたファイルは、"
                       "そのフォルダーの中にだけあります"),
        PathRole::Target};
}

namespace {

constexpr decltype(statfs::f_type) kFuse = 0x65735546, kSmb2 = 0xFE534D42, kCifs = 0xFF534D42;

// The type of the volume of `directory`, and whether it lies on a block device; nothing when
// it cannot be asked.
std::optional<std::pair<decltype(statfs::f_type), bool>> volumeOf(int directory)
{
    struct statfs volume;
    struct stat st;
    if (::fstatfs(directory, &volume) != 0 || ::fstat(directory, &st) != 0)
        return std::nullopt;
    return std::pair {volume.f_type, ::major(st.st_dev) != 0};
}

} // namespace

int filesInFlightFor(int directory)
{
    const auto volume = volumeOf(directory);
    if (!volume)
        return 1;
    const auto [type, onABlockDevice] = *volume;
    const bool served = type == kFuse || type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC
        || type == kSmb2 || type == kCifs;
    // A FUSE volume on a block device (exfat-fuse, ntfs-3g: a stick) is no server's.
    return served && !onABlockDevice ? kFilesInFlight : 1;
}

bool flushesOnlyFileByFile(int directory)
{
    const auto volume = volumeOf(directory);
    return volume && volume->first == kFuse && !volume->second;
}

QString copiedSoFar(int files, int copied, int alreadyThere)
{
    if (alreadyThere == 0)
        return QStringLiteral("%1 個中 %2 個をコピーしました。").arg(files).arg(copied);
    return QStringLiteral("%1 個中 %2 個をコピーし、%3 個はすでに同じものがありました。")
        .arg(files)
        .arg(copied)
        .arg(alreadyThere);
}

CopySetResult copyFiles(int sourceDirectory, const std::vector<CopySetItem> &items,
    int targetDirectory, const QByteArray &targetPath, const CopySetOptions &options)
{
    CopySetProgress set;
    set.files = int(items.size());
    std::vector<int64_t> sizes;
    std::vector<struct stat> sources(items.size());
    int64_t room = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        struct stat &st = sources[i];
        // A source that cannot be looked at fails at its turn, with its own message.
        const bool known = statOf(sourceDirectory, items[i].source, st) && S_ISREG(st.st_mode);
        if (!known)
            st.st_mode = 0;
        sizes.push_back(known ? int64_t(st.st_size) : 0);
        set.bytes = addBytes(set.bytes, sizes.back());
        room = addBytes(room, known ? roomOf(st) : 0);
    }
    // A set that seems not to fit may be one copied again: a target that may hold its bytes
    // already takes no more room. Looked at only then, since each look may be a round trip.
    auto roomOfWhatDiffers = [&] {
        int64_t differs = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            struct stat there;
            if (sources[i].st_mode == 0
                || (::fstatat(
                        targetDirectory, items[i].name.constData(), &there, AT_SYMLINK_NOFOLLOW)
                        == 0
                    && mayHoldTheSameBytes(sources[i], there)))
                continue;
            differs = addBytes(differs, roomOf(sources[i]));
        }
        return differs;
    };

    CopySetResult result;
    CopyBatch batch(options.each);
    auto stop = [&](Failure failure) {
        // What was complete is named.
        result.failure = batch.finish(std::move(failure));
        result.copied = batch.named();
        if (set.files > 1)
            result.failure->completed = copiedSoFar(set.files, result.copied, result.alreadyThere);
        return result;
    };
    // Files count as they are written: a batch names them later, all at once.
    int writtenFiles = 0;
    auto report = [&] {
        set.filesDone = std::max(writtenFiles, batch.named()) + result.alreadyThere;
        return !options.progress || options.progress(set);
    };
    if (set.files == 1) { // one file flushes only itself, and can be cancelled until it is named
        CopyOptions each = options.each;
        each.alreadyThere = [&] { ++result.alreadyThere; };
        each.replacedOne = [&] { ++result.replaced; };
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
        result.copied = 1 - result.alreadyThere;
        if (result.replaced > 0)
            result.volumeTrash = heldInVolumeTrash(targetDirectory);
        set.filesDone = 1;
        set.bytesDone = sizes[0];
        if (options.progress)
            options.progress(set);
        return result;
    }
    if (!hasRoomFor(targetDirectory, room)) {
        if (auto refused = checkRoom(targetDirectory, targetPath, roomOfWhatDiffers()))
            return stop(*refused);
    }
    TargetInPlace inPlace(targetDirectory, targetPath);
    const int inFlight = std::min<int>(int(items.size()),
        options.filesInFlight > 0 ? options.filesInFlight : filesInFlightFor(targetDirectory));
    if (inFlight > 1) {
        // The set's figures, as the writers' progress changes them.
        std::mutex figures;
        std::vector<int64_t> doneOf(items.size(), 0);
        std::atomic<int> written {0};
        const bool flushEach = options.each.durable && flushesOnlyFileByFile(targetDirectory);
        auto writeOne = [&](size_t i) -> WritersInFlight::Written {
            CopyOptions each
                = CopyBatch::memberOptions(options.each, [&, i](int64_t done, int64_t total) {
                      const std::lock_guard held(figures);
                      set.bytes += total - sizes[i];
                      sizes[i] = total;
                      set.bytesDone += done - doneOf[i];
                      doneOf[i] = done;
                      set.current = items[i].name;
                      set.filesDone = written + result.alreadyThere;
                      return !options.progress || options.progress(set);
                  });
            each.replacedOne = [&result] { ++result.replaced; }; // called as the set names it
            WritersInFlight::Written copy = writeCopy({items[i].source, sourceDirectory},
                {targetDirectory, targetPath, items[i].name}, each);
            const std::lock_guard held(figures);
            set.bytesDone += sizes[i] - doneOf[i];
            doneOf[i] = sizes[i];
            if (std::holds_alternative<WrittenCopy>(copy))
                ++written;
            return copy;
        };
        WritersInFlight writers(items.size(), inFlight, flushEach, options.next, writeOne);
        for (size_t i = 0; i < items.size(); ++i) {
            std::optional<WritersInFlight::Written> copy = writers.take(i);
            if (!copy)
                return stop(Failure {Operation::Copy, targetPath, ECANCELED, {}, PathRole::Target});
            if (auto *failure = std::get_if<Failure>(&*copy)) {
                if (failure->path.isEmpty())
                    failure->path = targetPath;
                return stop(*failure);
            }
            if (auto gone = inPlace.check())
                return stop(*gone);
            if (std::holds_alternative<AlreadyThere>(*copy)) {
                const std::lock_guard held(figures);
                ++result.alreadyThere;
            } else if (auto failure = batch.add(std::move(std::get<WrittenCopy>(*copy)))) {
                return stop(*failure);
            }
        }
        writers.stop();
        if (auto failure = batch.nameAll())
            return stop(*failure);
        result.copied = batch.named();
        if (result.replaced > 0)
            result.volumeTrash = heldInVolumeTrash(targetDirectory);
        set.filesDone = set.files;
        if (options.progress)
            options.progress(set);
        return result;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (options.next && !options.next())
            return stop(Failure {Operation::Copy, targetPath, ECANCELED, {}, PathRole::Target});
        if (auto gone = inPlace.check())
            return stop(*gone);
        const int64_t before = set.bytesDone;
        set.current = items[i].name;
        CopyOptions each = CopyBatch::memberOptions(options.each, [&](int64_t done, int64_t total) {
            set.bytes += total - sizes[i]; // a file that grew or shrank since it was measured
            sizes[i] = total;
            set.bytesDone = before + done;
            return report();
        });
        each.replacedOne = [&result] { ++result.replaced; };
        auto written = writeCopy(
            {items[i].source, sourceDirectory}, {targetDirectory, targetPath, items[i].name}, each);
        if (auto *failure = std::get_if<Failure>(&written))
            return stop(*failure);
        set.bytesDone = before + sizes[i];
        if (std::holds_alternative<AlreadyThere>(written)) {
            ++result.alreadyThere;
        } else {
            ++writtenFiles;
            if (auto failure = batch.add(std::move(std::get<WrittenCopy>(written))))
                return stop(*failure);
        }
        report();
    }
    if (auto failure = batch.nameAll())
        return stop(*failure);
    result.copied = batch.named();
    if (result.replaced > 0)
        result.volumeTrash = heldInVolumeTrash(targetDirectory);
    report();
    return result;
}

} // namespace ruv
