/*
 * Compares two directory trees and records, folder by folder, what each side holds that the other
 * lacks or has differently. compareTrees opens both roots, has the threads of TreeCompare read and
 * match the folders, lets compareContents read file pairs byte by byte if asked to, and last
 * carries differences up to the parents. All folders lie in one vector, the top at index 0 and
 * subfolders appended as they are found, so a child's index is higher than its parent's. Entries
 * are tied by index too: partner points into the other side's entries, folder into that vector.
 */
#include "treecomparison.h"

#include "comparedside.h"

#include "base/filename.h"
#include "base/nativepath.h"
#include "base/samebytes.h"
#include "base/volumekind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ruv {

namespace {

// Folders read at once where every question is a round trip to a server.
constexpr int kServedFoldersAtOnce = 8;

QByteArray below(const QByteArray &path, std::string_view name)
{
    // The top folder's path is empty, so its children get no leading slash: "" and "a" give "a",
    // then "a" and "b" give "a/b". Paths stay relative to the root's descriptor.
    QByteArray joined = path;
    if (!joined.isEmpty())
        joined += '/';
    joined.append(name.data(), qsizetype(name.size()));
    return joined;
}

FileState stateOf(
    const TreeComparison::Entry &here, const TreeComparison::Entry &there, bool coarse)
{
    // Two links of one size count as the same whatever their times.
    if (here.isLink && there.isLink && here.size == there.size)
        return FileState::Same;
    // Size is looked at only where the times agree. With sizes equal but times 100 and 103
    // seconds, the result is OlderHere. A link against a file with agreeing times is SizeDiffers
    // even at equal sizes.
    if (timesAgree(here.seconds, there.seconds, coarse)) {
        return here.size == there.size && here.isLink == there.isLink ? FileState::Same
                                                                      : FileState::SizeDiffers;
    }
    return here.seconds > there.seconds ? FileState::NewerHere : FileState::OlderHere;
}

// Walks both trees with several threads that share one stack of folders. A worker takes an index
// under the lock, reads and matches that folder without it, then takes the lock again to count the
// entries and queue the subfolders.
class TreeCompare
{
public:
    TreeCompare(
        TreeComparison &result, const int (&roots)[2], bool coarse, const CompareOptions &options)
        : m_result(result)
        , m_roots(roots)
        , m_coarse(coarse)
        , m_options(options)
    {
    }

    // What the compared folders' volumes are, asked once already.
    void knowVolume(dev_t device, const VolumeKind &kind) { m_caseRules.knowVolume(device, kind); }

    std::optional<Failure> run(int threads)
    {
        // The top goes in before any other thread starts, so this needs no lock. It is paired both
        // ways, and its paths are empty.
        TreeComparison::Folder top;
        top.present[0] = top.present[1] = true;
        top.paired[0] = top.paired[1] = true;
        m_result.folders.push_back(std::move(top));
        m_blind.push_back({false, false});
        m_waiting.push_back(0);
        std::vector<std::thread> workers;
        // Counts from 1 because the calling thread is a worker too: 8 threads means 7 started
        // here.
        for (int i = 1; i < threads; ++i) {
            try {
                workers.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break; // those that could start, and this one, do the work
            }
        }
        work();
        for (std::thread &worker : workers)
            worker.join();
        // Read without the lock, since all other workers have been joined.
        return m_failure;
    }

private:
    void work()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            // An empty stack does not mean the end: a busy worker may still queue subfolders.
            // While one reads the top, m_waiting is empty and m_busy is 1, so the others wait. The
            // walk is over when both are empty and 0.
            m_ready.wait(lock, [this] { return !m_waiting.empty() || m_busy == 0 || m_stop; });
            if (m_stop || (m_waiting.empty() && m_busy == 0))
                break;
            const int32_t index = m_waiting.back();
            m_waiting.pop_back();
            // Raised under the same lock as the pop, so that no other worker finds the stack empty
            // and nobody busy in between.
            ++m_busy;
            TreeComparison::Folder folder;
            {
                // What the reading needs is copied out, as other workers may append to the vector
                // once the lock is released, which can move its elements and leave this reference
                // dangling.
                const TreeComparison::Folder &shell = m_result.folders[size_t(index)];
                for (int side = 0; side < 2; ++side) {
                    folder.path[side] = shell.path[side];
                    folder.present[side] = shell.present[side];
                    folder.paired[side] = shell.paired[side];
                }
                folder.parent = shell.parent;
            }
            const std::array<bool, 2> blind = m_blind[size_t(index)];
            lock.unlock();
            ComparedSide sides[2];
            std::optional<Failure> failure = compareFolder(folder, blind, sides);
            const bool goesOn = !failure && keepGoing(folder);
            lock.lock();
            // Falls before the subfolders are queued, but the lock is held until the next wait, so
            // the others see both changes together.
            --m_busy;
            if (!goesOn) {
                // The first failure is kept and later ones dropped. With no failure here, progress
                // asked to stop, which is reported as ECANCELED.
                if (!m_failure)
                    m_failure = failure
                        ? failure
                        : Failure {Operation::Compare, m_result.root[0], ECANCELED, {}};
                m_stop = true;
                // Wakes the workers asleep on m_ready so that they see m_stop; run() joins them
                // and would otherwise wait for them.
                m_ready.notify_all();
                break;
            }
            // Must come before the move below: it fills in this folder's names and entries and
            // reads its paths. It also appends to the vector, so the element is looked up by index
            // afterwards.
            addFolders(index, folder, sides);
            m_result.folders[size_t(index)] = std::move(folder);
            m_ready.notify_all();
        }
    }

    bool keepGoing(const TreeComparison::Folder &folder)
    {
        const int files = m_files += int(folder.entries[0].size() + folder.entries[1].size());
        // Runs outside m_lock on whichever worker read the folder, so progress must bear calls
        // from several threads at once. Without a progress function the work goes on.
        return !m_options.progress || m_options.progress(files);
    }

    std::optional<Failure> compareFolder(
        TreeComparison::Folder &folder, const std::array<bool, 2> &blind, ComparedSide (&sides)[2])
    {
        // Both sides are read before any matching, as each side's names are looked up in the
        // other's entries. A side that is not present stays empty. One folder that cannot be read
        // fails the whole comparison.
        for (int side = 0; side < 2; ++side) {
            if (!folder.present[side])
                continue;
            const FileDescriptor directory(openFolderBelow(m_roots[side], folder.path[side]));
            const int error = directory.isOpen()
                ? readComparedSide(directory.get(), blind[size_t(side)], m_caseRules, sides[side])
                : errno;
            if (error != 0) {
                const QByteArray path = folder.path[side].isEmpty()
                    ? m_result.root[side]
                    : joinDirectoryAndName(m_result.root[side], view(folder.path[side]));
                return Failure {Operation::Compare, path, error, {}};
            }
        }
        // Each side looks for its own landing, because landing need not be mutual: a name here may
        // land on an entry there that itself lands elsewhere or nowhere.
        for (int s = 0; s < 2; ++s) {
            const auto side = TreeComparison::Side(s);
            const int o = TreeComparison::other(side);
            ComparedSide &here = sides[s];
            ComparedSide &there = sides[o];
            const bool lands = folder.paired[s] && folder.present[o];
            for (auto &entry : here.entries) {
                entry.state = FileState::OnlyHere;
                if (!lands)
                    continue;
                const int32_t landing = there.landingOf(here.name(entry));
                if (landing < 0)
                    continue;
                auto &onto = there.entries[size_t(landing)];
                if (onto.isFolder != entry.isFolder)
                    continue; // a file against a folder: each only on its side
                // An index into the other side's entries, so neither list may be reordered from
                // here on. The claim is marked on the other side's entry, where addFolders reads
                // it.
                entry.partner = landing;
                onto.claimed = true;
                // A folder pair counts as the same for now; its contents are compared as a folder
                // of their own, and compareTrees marks the parents afterwards.
                entry.state = entry.isFolder ? FileState::Same : stateOf(entry, onto, m_coarse);
            }
        }
        for (int side = 0; side < 2; ++side) {
            for (const auto &entry : sides[side].entries)
                folder.differs = folder.differs || entry.state != FileState::Same;
        }
        return std::nullopt;
    }

    // Files are counted, folders queued for reading, with the lock held.
    void addFolders(int32_t index, TreeComparison::Folder &folder, ComparedSide (&sides)[2])
    {
        for (int side = 0; side < 2; ++side) {
            TreeComparison::Counts &counts = m_result.counts[side];
            const int other = TreeComparison::other(TreeComparison::Side(side));
            for (const auto &entry : sides[side].entries) {
                // Nothing from the other side lands on this entry. Say the right alone has a
                // folder X holding a folder Y and a file f: X counts as one folder to remove and f
                // as one file, but Y is not counted, since X is not paired.
                if (!entry.claimed) {
                    if (!entry.isFolder)
                        ++counts.filesToRemove;
                    else if (folder.paired[other])
                        ++counts.foldersToRemove; // not inside one that goes whole
                }
                if (entry.isFolder)
                    continue;
                switch (entry.state) {
                case FileState::Same:
                case FileState::SameBytes:
                    // Goes on to the next entry, past the bytes to copy below; the other states
                    // break out of the switch and reach them.
                    ++counts.same;
                    continue;
                case FileState::BytesDiffer:
                    ++counts.bytesDiffer;
                    break;
                case FileState::OnlyHere:
                    ++counts.onlyHere;
                    break;
                case FileState::NewerHere:
                    ++counts.newerHere;
                    break;
                case FileState::OlderHere:
                    ++counts.olderHere;
                    break;
                case FileState::SizeDiffers:
                    ++counts.sizeDiffers;
                    break;
                }
                if (!entry.isLink)
                    counts.bytesToCopy += entry.size;
            }
        }
        auto &left = sides[0].entries;
        auto &right = sides[1].entries;
        std::vector<bool> rightTaken(right.size(), false);
        // Each folder of the left with what it lands on at the right (a pair), then the right's
        // folders that no pair took: each entry is in one folder's comparison only.
        for (auto &entry : left) {
            if (!entry.isFolder)
                continue;
            TreeComparison::Entry *onto
                = entry.partner >= 0 ? &right[size_t(entry.partner)] : nullptr;
            // Whether the right folder lands back on this very left one; the pointer difference is
            // the left entry's index.
            const bool backToo = onto && onto->partner == int32_t(&entry - left.data());
            if (onto)
                rightTaken[size_t(entry.partner)] = true;
            entry.folder = addFolder(index, folder, sides, &entry, onto, backToo);
            if (onto) {
                onto->folder = entry.folder;
                if (!backToo) {
                    // Landed on but not landing back, the right folder has no counterpart of its
                    // own. The folder's differs flag was worked out from the earlier states, so it
                    // is set again here.
                    onto->partner = -1;
                    onto->state = FileState::OnlyHere;
                    folder.differs = true;
                }
            }
        }
        for (size_t i = 0; i < right.size(); ++i) {
            auto &entry = right[i];
            if (!entry.isFolder || rightTaken[i])
                continue;
            if (entry.partner >= 0) {
                // Lands on a left folder that landed elsewhere (twins in case): only here.
                entry.partner = -1;
                entry.state = FileState::OnlyHere;
                folder.differs = true;
            }
            entry.folder = addFolder(index, folder, sides, nullptr, &entry, false);
        }
        // Done last, as addFolder still reads names out of the sides. The entries keep their
        // indices when moved, so partner stays valid.
        for (int side = 0; side < 2; ++side) {
            folder.names[side] = std::move(sides[side].names);
            folder.entries[side] = std::move(sides[side].entries);
        }
        m_ready.notify_all();
    }

    // Appends a subfolder that is still to be read and queues it; call it with m_lock held. The
    // parent must not be a reference into m_result.folders, which can move as it grows.
    int32_t addFolder(int32_t parent, const TreeComparison::Folder &folder,
        ComparedSide (&sides)[2], const TreeComparison::Entry *left,
        const TreeComparison::Entry *right, bool rightLands)
    {
        TreeComparison::Folder child;
        child.parent = parent;
        const TreeComparison::Entry *of[2] = {left, right};
        std::array<bool, 2> blind {sides[0].blind, sides[1].blind};
        for (int side = 0; side < 2; ++side) {
            if (!of[side])
                continue;
            child.present[side] = true;
            child.path[side] = below(folder.path[side], sides[side].name(*of[side]));
        }
        // Pairing is inherited: below a folder that does not land on the other side, nothing does.
        child.paired[0] = left && right && folder.paired[0];
        child.paired[1] = left && right && rightLands && folder.paired[1];
        // The same index serves m_result.folders and m_blind, so the two must grow together.
        const auto index = int32_t(m_result.folders.size());
        m_result.folders.push_back(std::move(child));
        m_blind.push_back(blind);
        m_waiting.push_back(index);
        return index;
    }

    TreeComparison &m_result;
    const int (&m_roots)[2];
    const bool m_coarse;
    const CompareOptions &m_options;
    // Guards the folders and counts of m_result, and the stack, blind flags, busy count, stop flag
    // and failure below.
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::vector<int32_t> m_waiting; // the last first: the tree is walked deep, not wide
    std::vector<std::array<bool, 2>> m_blind; // what each folder takes where it cannot tell
    int m_busy = 0;
    bool m_stop = false;
    std::atomic<int> m_files {0};
    std::optional<Failure> m_failure;
    // Used by the workers outside m_lock while they read; what compareTrees knows of the volumes
    // is put in before they start.
    CaseRules m_caseRules;
};

// Whether two open files hold the same bytes, read from the medium: each's cached pages dropped
// first. Nothing where either cannot be read, or `going` stopped the reading.
std::optional<bool> sameBytes(int a, int b, const std::function<bool(int64_t)> &going)
{
    ::posix_fadvise(a, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(b, 0, 0, POSIX_FADV_DONTNEED);
    switch (compareBytes(a, b, going).outcome) {
    case ByteComparison::Outcome::Same:
        return true;
    case ByteComparison::Outcome::Differ:
        return false;
    case ByteComparison::Outcome::Unreadable:
    case ByteComparison::Outcome::Stopped:
        break;
    }
    // Stopped or unreadable, a pair gives no answer. compareContents ends after a stop only when
    // progress says no again before the next pair.
    return std::nullopt;
}

// Reads on both sides the pairs of files that agree in size and time, and marks each the same by
// its bytes or not; a stop keeps what was found. A pair that cannot be read stays as it was.
void compareContents(TreeComparison &result, const int (&roots)[2], const CompareOptions &options)
{
    result.byContent = true;
    int files = result.counts[0].differing() + result.counts[0].same;
    for (TreeComparison::Folder &folder : result.folders) {
        // Without the left landing on the right, no left entry here has a partner to read.
        if (!folder.present[0] || !folder.present[1] || !folder.paired[0])
            continue;
        const FileDescriptor left(openFolderBelow(roots[0], folder.path[0]));
        const FileDescriptor right(openFolderBelow(roots[1], folder.path[1]));
        if (!left.isOpen() || !right.isOpen())
            continue;
        for (auto &entry : folder.entries[0]) {
            if (entry.isFolder || entry.isLink || entry.state != FileState::Same)
                continue;
            if (options.progress && !options.progress(++files))
                return;
            // The partner is a valid index here: a left file is Same only after it has landed on
            // something.
            auto &onto = folder.entries[1][size_t(entry.partner)];
            const std::string here(folder.name(TreeComparison::Left, entry));
            const std::string there(folder.name(TreeComparison::Right, onto));
            const OpenedFile a = openListedFile(left.get(), here.c_str());
            const OpenedFile b = openListedFile(right.get(), there.c_str());
            // A stop is heard within a large pair too; the pair is then left as it was.
            const auto going
                = [&](int64_t) { return !options.progress || options.progress(files); };
            const std::optional<bool> same = a.isOpen() && b.isOpen()
                ? sameBytes(a.fd.get(), b.fd.get(), going)
                : std::nullopt;
            if (!same)
                continue;
            ++result.readPairs;
            const FileState state = *same ? FileState::SameBytes : FileState::BytesDiffer;
            entry.state = state;
            // Where the right file lands on another left entry, or on none, its own state and
            // counts are left alone.
            const bool back = onto.partner == int32_t(&entry - folder.entries[0].data());
            if (back)
                onto.state = state;
            if (*same)
                continue;
            folder.differs = true;
            // The pair was counted as the same, so it moves from one count to the other, and its
            // size, equal on both sides, joins the bytes to copy. Pairs with the same bytes need
            // no change, as they count as same already.
            for (int side = 0; side < (back ? 2 : 1); ++side) {
                --result.counts[side].same;
                ++result.counts[side].bytesDiffer;
                result.counts[side].bytesToCopy += entry.size;
            }
        }
    }
    result.readWhole = true;
}

} // namespace

const TreeComparison::Entry *TreeComparison::Folder::find(Side side, std::string_view name) const
{
    const auto &list = entries[side];
    // A binary search, so the entries must be in byte order of their names. The match is exact,
    // case included.
    const auto found = std::lower_bound(list.begin(), list.end(), name,
        [&](const Entry &entry, std::string_view n) { return this->name(side, entry) < n; });
    return found != list.end() && this->name(side, *found) == name ? &*found : nullptr;
}

const TreeComparison::Folder *TreeComparison::folderAt(Side side, std::string_view relative) const
{
    const Folder *at = &top();
    while (!relative.empty()) {
        // For "a/b" this looks up "a" in the top, then "b" in the folder found. An empty path
        // gives the top itself, and a file on the way gives null.
        const size_t slash = relative.find('/');
        const Entry *entry = at->find(side, relative.substr(0, slash));
        if (!entry || !entry->isFolder || entry->folder < 0)
            return nullptr;
        at = &folders[size_t(entry->folder)];
        // The last part needs its own case: npos + 1 wraps to 0, and substr(0) would give the same
        // name again.
        relative
            = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    }
    return at;
}

bool timesAgree(int64_t a, int64_t b, bool coarse)
{
    const int64_t apart = a > b ? a - b : b - a;
    // With coarse times, 100 and 102 seconds agree and 100 and 103 do not; otherwise the seconds
    // must be equal.
    return apart <= (coarse ? 2 : 0);
}

bool isLeftOutOfCompare(std::string_view name)
{
    // ".Trash-1000" is left out, ".Trashed" is not. The names match in exactly this case.
    return name == ".Trash" || name.starts_with(".Trash-") || name.starts_with(".ruv-tmp-")
        || name == "$RECYCLE.BIN" || name == "RECYCLER" || name == "System Volume Information";
}

CompareResult compareTrees(const QByteArray &left, DirectoryIdentity leftIdentity,
    const QByteArray &right, DirectoryIdentity rightIdentity, const CompareOptions &options)
{
    auto result = std::make_shared<TreeComparison>();
    result->root[0] = left;
    result->root[1] = right;
    FileDescriptor opened[2];
    const QByteArray *paths[2] = {&left, &right};
    const DirectoryIdentity identities[2] = {leftIdentity, rightIdentity};
    for (int side = 0; side < 2; ++side) {
        opened[side] = FileDescriptor(openSameDirectory(*paths[side], identities[side]));
        struct stat st;
        if (!opened[side].isOpen() || ::fstat(opened[side].get(), &st) != 0)
            return {nullptr, directoryFailure(Operation::Compare, *paths[side], errno)};
        result->rootIdentity[side] = {st.st_dev, st.st_ino};
    }
    // Borrowed from opened, which must stay alive until both the walk and the reading of contents
    // are done.
    const int roots[2] = {opened[0].get(), opened[1].get()};
    const std::optional<VolumeKind> kinds[2] = {volumeKindOf(roots[0]), volumeKindOf(roots[1])};
    // One volume of that kind is enough. A volume whose kind could not be found counts as not of
    // it.
    auto either = [&](bool (VolumeKind::*is)() const) {
        return (kinds[0] && (*kinds[0].*is)()) || (kinds[1] && (*kinds[1].*is)());
    };
    const bool coarse = either(&VolumeKind::keepsCoarseTimes);
    int threads = options.foldersAtOnce;
    if (threads <= 0)
        threads = either(&VolumeKind::isServed) ? kServedFoldersAtOnce : 2;
    TreeCompare compare(*result, roots, coarse, options);
    for (int side = 0; side < 2; ++side) {
        if (kinds[side])
            compare.knowVolume(result->rootIdentity[side].device, *kinds[side]);
    }
    // A failed or cancelled walk gives no tree at all, whereas a stop during compareContents keeps
    // the tree with what was found.
    if (auto failure = compare.run(threads))
        return {nullptr, std::move(failure)};
    if (options.byContent)
        compareContents(*result, roots, options);
    // A folder differs where anything below it does; each comes after the folder that holds it.
    for (size_t i = result->folders.size(); i-- > 1;) {
        // Going from the last folder down to index 1 settles each folder before its parent is
        // reached, so one pass carries a difference to the top. Index 0 has no parent and is not
        // visited. This must follow compareContents, which marks only the folder that holds the
        // pair.
        if (result->folders[i].differs)
            result->folders[size_t(result->folders[i].parent)].differs = true;
    }
    return {std::move(result), std::nullopt};
}

} // namespace ruv
