#include "copyset.h"

#include "heldfolders.h"
#include "trash.h"

#include "base/filename.h"
#include "base/nativepath.h"
#include "base/volumekind.h"

#include <QHash>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace ruv {

namespace {

// Files a set writes at once on a server's volume: enough that round trips of 40 ms overlap
// into a steady stream, few enough that a server's limits are never near.
constexpr int kFilesInFlight = 8;

// Follows a symbolic link, so the size is that of the file it leads to. On null, `st` must not be
// read.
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
    for (std::shared_ptr<HiddenFolder> &folder : m_hiddenFolders)
        folder = std::make_shared<HiddenFolder>();
    m_heldFolders = std::make_shared<HeldFolders>();
    m_refusals = m_calls.refusals ? m_calls.refusals : std::make_shared<NamingRefusals>();
    m_calls.refusals = m_refusals;
}

std::optional<Failure> CopyBatch::add(WrittenCopy copy)
{
    // Where the flush of the volume ends at its program, each file is flushed by itself, while
    // it is still open.
    const bool flushedByItself = m_durable && rulesFor(copy.directory()).flushEachFile;
    if (flushedByItself) {
        if (const int error = copy.flush())
            return copyTargetFailure(copy.path(), error);
    }
    // A volume's server may count each open file against a limit of its own (smbnetfs).
    if (const int error = copy.closeIfNamed())
        return copyTargetFailure(copy.path(), error);
    m_bytes += copy.size();
    m_openFiles += copy.fd() >= 0; // a file without a name yet stays open until it has one
    m_waiting.push_back(std::move(copy));
    // A file flushed by itself gains nothing by waiting for the others' flush: it is named at
    // once, while the next ones are written.
    if (!flushedByItself && mayWaitForMore())
        return std::nullopt;
    return nameWaiting();
}

bool CopyBatch::mayWaitForMore() const
{
    if (m_waiting.size() >= kMostWaiting || m_bytes >= kMostBytes)
        return false;
    // A few at least, so that a tight limit still names several at once.
    if (m_waiting.size() < kLeastWaiting)
        return true;
    // What the waiting copies hold, and room for the next copy and those being written beside
    // it, each with the most one can hold: its file, its folder and its source's, and a trash.
    const size_t inFlight = m_rules ? size_t(std::max(m_rules->filesInFlight, 1)) : 1;
    return m_openFiles + m_heldFolders->descriptors() + kDescriptorsEach * (inFlight + 1)
        <= spareDescriptors();
}

const WritingRules &CopyBatch::rulesFor(int directory)
{
    if (!m_rules)
        m_rules = writingRulesFor(directory);
    return *m_rules;
}

CopyOptions CopyBatch::memberOptions(
    CopyOptions each, std::function<bool(int64_t done, int64_t total)> progress) const
{
    each.calls.refusals = m_refusals;
    each.heldFolders = m_heldFolders;
    each.commit = nullptr;
    each.checkRoom = false;
    each.progress = std::move(progress);
    return each;
}

CopyOptions CopyBatch::inFlightOptions(
    CopyOptions each, size_t index, std::function<bool(int64_t done, int64_t total)> progress) const
{
    each.hiddenFolder = m_hiddenFolders[index % kHiddenFolders];
    return memberOptions(std::move(each), std::move(progress));
}

size_t CopyBatch::spareDescriptors()
{
    // The program keeps plenty of its own. Asked each time: the limit is the process's, which
    // can change.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return size_t(limit.rlim_cur) - std::min<size_t>(limit.rlim_cur, 64);
}

std::optional<Failure> CopyBatch::nameWaiting()
{
    std::vector<WrittenCopy> waiting;
    waiting.swap(m_waiting);
    m_bytes = 0;
    m_openFiles = 0;
    if (waiting.empty())
        return std::nullopt;
    // The data first (with the names given last time, which no flush has covered yet).
    if (m_durable && m_flushing)
        m_flushing();
    if (m_durable && m_calls.syncfs(waiting.front().directory()) != 0)
        return copyTargetFailure(waiting.front().path(), errno);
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
            return copyTargetFailure(m_unflushedPath, errno);
        if (m_namesOnDisk)
            m_namesOnDisk();
    }
    return std::nullopt;
}

std::optional<Failure> CopyBatch::finish(std::optional<Failure> stoppedBy)
{
    std::optional<Failure> naming = nameAll();
    // The hidden folders go now, before a folder copy gives its folders their own rights: one
    // in a read-only folder could not be removed after. A copy still in flight holds its own
    // until it is gone.
    for (std::shared_ptr<HiddenFolder> &folder : m_hiddenFolders)
        folder.reset();
    if (naming && (!stoppedBy || stoppedBy->error == ECANCELED))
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
    return copyTargetFailure(m_path, 0,
        QStringLiteral("コピーの途中で、別のプログラムがこのフォルダーを削除したか、名前を"
                       "変えたか、移したため、そこで止めました。書き終えたファイルは、"
                       "そのフォルダーの中にだけあります"));
}

WritingRules writingRulesFor(int directory)
{
    const auto kind = volumeKindOf(directory);
    if (!kind)
        return {};
    return {kind->isServed() ? kFilesInFlight : 1, kind->isFuseWithoutDevice()};
}

WritersInFlight::WritersInFlight(
    size_t count, int writers, bool flushEach, std::function<bool()> next, WriteOne write)
    : m_slots(count)
    , m_flushEach(flushEach)
    , m_next(std::move(next))
    , m_write(std::move(write))
    , m_busy(writers)
{
    // Where no more threads can be started (the system's limit reached), the set goes on with
    // those that could; with none, the set's own thread writes each file as it takes it.
    for (int i = 0; i < writers; ++i) {
        try {
            m_threads.emplace_back([this] { writeWhatIsLeft(); });
        } catch (const std::system_error &) {
            const std::lock_guard held(m_lock);
            m_busy -= writers - i;
            break;
        }
    }
}

WritersInFlight::~WritersInFlight()
{
    stop();
}

std::optional<Failure> WritersInFlight::handTo(CopyBatch &batch, TargetInPlace &inPlace,
    const QByteArray &directory, const std::function<void()> &alreadyThere)
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        std::optional<Written> written = take(i);
        if (!written)
            return copyTargetFailure(directory, ECANCELED);
        if (auto *failure = std::get_if<Failure>(&*written)) {
            if (failure->path.isEmpty())
                failure->path = directory;
            return *failure;
        }
        if (auto gone = inPlace.check())
            return gone;
        if (std::holds_alternative<AlreadyThere>(*written))
            alreadyThere();
        else if (auto failure = batch.add(std::move(std::get<WrittenCopy>(*written))))
            return failure;
    }
    return std::nullopt;
}

std::optional<WritersInFlight::Written> WritersInFlight::take(size_t index)
{
    if (m_threads.empty())
        return m_stopping ? std::nullopt : std::optional(writeOne(index));
    std::unique_lock held(m_lock);
    m_ready.wait(held, [&] { return m_slots[index] || m_busy == 0; });
    std::optional<Written> written = std::move(m_slots[index]);
    m_slots[index].reset();
    return written;
}

void WritersInFlight::stop()
{
    m_stopping = true;
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
}

void WritersInFlight::writeWhatIsLeft()
{
    for (;;) {
        // A file taken is always written (or its failure told): the set waits for it.
        const size_t index = m_stopping ? m_slots.size() : m_taken++;
        if (index >= m_slots.size()) {
            leave();
            return;
        }
        std::optional<Written> written = writeOne(index);
        const bool failed = std::holds_alternative<Failure>(*written);
        {
            const std::lock_guard held(m_lock);
            m_slots[index] = std::move(written);
        }
        m_ready.notify_all();
        if (failed)
            m_stopping = true;
    }
}

WritersInFlight::Written WritersInFlight::writeOne(size_t index)
{
    if (m_next && !m_next())
        return copyTargetFailure({}, ECANCELED);
    Written written = m_write(index);
    // Flushed and closed here, so that those round trips overlap too; the set names it.
    if (auto *data = std::get_if<WrittenCopy>(&written)) {
        if (const int error = m_flushEach ? data->flush() : 0)
            return copyTargetFailure(data->path(), error);
        if (const int closed = data->closeIfNamed())
            return copyTargetFailure(data->path(), closed);
    }
    return written;
}

void WritersInFlight::leave()
{
    {
        const std::lock_guard held(m_lock);
        --m_busy;
    }
    m_ready.notify_all();
}

std::optional<Failure> namedTwice(
    const std::vector<CopySetItem> &items, Operation operation, const QByteArray &targetPath)
{
    QHash<QByteArray, size_t> first;
    first.reserve(qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const auto at = first.constFind(items[i].name);
        if (at == first.constEnd()) {
            first.insert(items[i].name, i);
            continue;
        }
        const QString verb
            = operation == Operation::Move ? QStringLiteral("移動") : QStringLiteral("コピー");
        return Failure {operation, joinDirectoryAndName(targetPath, view(items[i].name)), 0,
            QStringLiteral("「%1」と「%2」は、%3先で同じ名前になります。どちらも%3しませんでした。"
                           "一方の名前を変えるか、別々に%3してください")
                .arg(
                    displayName(view(items[*at].source)), displayName(view(items[i].source)), verb),
            PathRole::Target};
    }
    return std::nullopt;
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

CopySetResult copyFileSet(int sourceDirectory, const std::vector<CopySetItem> &items,
    int targetDirectory, const QByteArray &targetPath, const CopySetOptions &options)
{
    if (auto twice = namedTwice(items, Operation::Copy, targetPath))
        return {0, std::move(twice)};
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
    std::atomic<int> writtenFiles {0};
    auto report = [&] {
        set.filesDone = std::max(writtenFiles.load(), batch.named()) + result.alreadyThere;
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
    const WritingRules &rules = batch.rulesFor(targetDirectory);
    const int inFlight = std::min<int>(
        int(items.size()), options.filesInFlight > 0 ? options.filesInFlight : rules.filesInFlight);
    if (inFlight > 1) {
        // The set's figures, as the writers' progress changes them.
        std::mutex figures;
        std::vector<int64_t> doneOf(items.size(), 0);
        auto writeOne = [&](size_t i) -> WritersInFlight::Written {
            CopyOptions each
                = batch.inFlightOptions(options.each, i, [&, i](int64_t done, int64_t total) {
                      const std::lock_guard held(figures);
                      set.bytes += total - sizes[i];
                      sizes[i] = total;
                      set.bytesDone += done - doneOf[i];
                      doneOf[i] = done;
                      set.current = items[i].name;
                      set.filesDone = writtenFiles + result.alreadyThere;
                      return !options.progress || options.progress(set);
                  });
            each.replacedOne = [&result] { ++result.replaced; }; // called as the set names it
            WritersInFlight::Written copy = writeCopy({items[i].source, sourceDirectory},
                {targetDirectory, targetPath, items[i].name}, each);
            const std::lock_guard held(figures);
            set.bytesDone += sizes[i] - doneOf[i];
            doneOf[i] = sizes[i];
            if (std::holds_alternative<WrittenCopy>(copy))
                ++writtenFiles;
            return copy;
        };
        WritersInFlight writers(items.size(), inFlight, options.each.durable && rules.flushEachFile,
            options.next, writeOne);
        auto failure = writers.handTo(batch, inPlace, targetPath, [&] {
            const std::lock_guard held(figures);
            ++result.alreadyThere;
        });
        // No writer goes on past a stop, nor uses the batch's hidden folders as it finishes.
        writers.stop();
        if (failure)
            return stop(*failure);
    } else {
        for (size_t i = 0; i < items.size(); ++i) {
            if (options.next && !options.next())
                return stop(copyTargetFailure(targetPath, ECANCELED));
            if (auto gone = inPlace.check())
                return stop(*gone);
            const int64_t before = set.bytesDone;
            set.current = items[i].name;
            CopyOptions each = batch.memberOptions(options.each, [&](int64_t done, int64_t total) {
                set.bytes += total - sizes[i]; // a file that grew or shrank since it was measured
                sizes[i] = total;
                set.bytesDone = before + done;
                return report();
            });
            each.replacedOne = [&result] { ++result.replaced; };
            auto written = writeCopy({items[i].source, sourceDirectory},
                {targetDirectory, targetPath, items[i].name}, each);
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
