/*
 * Reads one folder of a compare into a sorted list of entries and finds out whether that folder
 * matches names regardless of case. The names lie end to end in one string, into which the entries
 * point by offset and length. Lookups try the exact name first, then, in a blind folder, an index
 * of folded names. What a volume answers about case is kept in rules shared under a lock, so that
 * later folders of it need not ask again.
 */
#include "comparedside.h"

#include "base/filename.h"

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>

namespace ruv {

namespace {

std::u32string foldedKey(std::string_view name)
{
    // No character takes less than a byte, so the byte count is room enough; the resize then cuts
    // the key to the characters decoded.
    std::u32string key(name.size(), U'\0');
    key.resize(size_t(decodeName(name, key.data())));
    for (char32_t &c : key)
        c = foldCase(c);
    return key;
}

// A name with an ASCII letter, in the other case.
std::optional<std::string> otherCase(std::string_view name)
{
    std::string flipped(name);
    bool changed = false;
    for (char &c : flipped) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
            changed = true;
        } else if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
            changed = true;
        }
    }
    // "Read.me" gives "rEAD.ME"; "2024" has no letter to flip and gives nothing, so it cannot
    // serve to test a folder.
    return changed ? std::optional(flipped) : std::nullopt;
}

} // namespace

int32_t ComparedSide::landingOf(std::string_view name) const
{
    // The exact name goes first, so that of "a" and "A" held together each finds itself and not
    // its twin.
    const auto exact = std::lower_bound(entries.begin(), entries.end(), name,
        [this](const TreeComparison::Entry &entry, std::string_view n) {
            return this->name(entry) < n;
        });
    if (exact != entries.end() && this->name(*exact) == name)
        return int32_t(exact - entries.begin());
    if (!blind)
        return -1;
    const std::u32string key = foldedKey(name);
    const auto found = std::lower_bound(folded.begin(), folded.end(), key,
        [](const auto &item, const std::u32string &k) { return item.first < k; });
    // Equal keys are sorted by index, so among twins in case the first in byte order is found.
    return found != folded.end() && found->first == key ? found->second : -1;
}

void CaseRules::knowVolume(dev_t device, const VolumeKind &kind)
{
    const std::lock_guard lock(m_lock);
    // emplace leaves a volume already known as it is, with any answer learnt for it.
    m_volumes.emplace(device, Volume {kind.isCaseBlindByFolder(), {}});
}

std::optional<bool> CaseRules::known(int directory, dev_t &device)
{
    struct stat st;
    if (::fstat(directory, &st) != 0)
        return std::nullopt;
    device = st.st_dev;
    std::unique_lock lock(m_lock);
    auto found = m_volumes.find(device);
    if (found == m_volumes.end()) {
        // A volume mounted inside the tree: asked what it is, once.
        lock.unlock();
        // Asked without the lock, so other threads need not wait for the volume. If one of them
        // enters the device meanwhile, emplace keeps that entry, and `found` is set anew either
        // way.
        const std::optional<VolumeKind> kind = volumeKindOf(directory);
        lock.lock();
        found = m_volumes.emplace(device, Volume {kind && kind->isCaseBlindByFolder(), {}}).first;
    }
    // Stays without a value until learn() is called for the device, which tells the caller to
    // probe.
    if (!found->second.perFolder)
        return found->second.blind;
    lock.unlock();
    unsigned flags = 0;
    // Here case is a flag of each folder, so the answer is read every time and not stored for the
    // volume.
    return ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
}

void CaseRules::learn(dev_t device, bool blind)
{
    const std::lock_guard lock(m_lock);
    m_volumes[device].blind = blind;
}

// Returns 0 or an errno. `side` must come in empty, as names and folded keys are appended to it.
int readComparedSide(int directory, bool inheritedBlind, CaseRules &rules, ComparedSide &side)
{
    int error = 0;
    const std::vector<DirectoryEntry> listed = entriesOf(directory, error);
    if (error != 0)
        return error;
    std::vector<TreeComparison::Entry> unsorted;
    unsorted.reserve(listed.size());
    for (const DirectoryEntry &item : listed) {
        const std::string_view name = view(item.name);
        // An entry keeps its name's length in 16 bits.
        if (isLeftOutOfCompare(name) || name.size() > UINT16_MAX)
            continue;
        TreeComparison::Entry entry;
        unsigned char type = item.type;
        struct stat st;
        // A listed folder needs no stat, since only its name is kept; files and links need their
        // time and size, and an unknown type has to be asked.
        if (type == DT_UNKNOWN || type == DT_REG || type == DT_LNK) {
            if (::fstatat(directory, item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone since it was listed
                return errno;
            }
            type = S_ISREG(st.st_mode) ? DT_REG
                : S_ISDIR(st.st_mode)  ? DT_DIR
                : S_ISLNK(st.st_mode)  ? DT_LNK
                                       : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            entry.isFolder = true;
        } else if (type == DT_REG || type == DT_LNK) {
            entry.isLink = type == DT_LNK;
            entry.seconds = int64_t(st.st_mtim.tv_sec);
            entry.size = int64_t(st.st_size);
            if (entry.isLink) {
                char target[PATH_MAX];
                const ssize_t length
                    = ::readlinkat(directory, item.name.constData(), target, sizeof target);
                if (length < 0)
                    return errno;
                // A link's size holds a hash of its target, so links to different targets differ
                // in size even where the paths are equally long.
                entry.size = int64_t(std::hash<std::string_view> {}({target, size_t(length)}));
            }
        } else {
            continue; // FIFOs, sockets and devices: no copy takes them
        }
        entry.offset = uint32_t(side.names.size());
        entry.length = uint16_t(name.size());
        side.names.append(name);
        unsorted.push_back(entry);
    }
    // landingOf searches by halves and relies on this byte order.
    std::sort(unsorted.begin(), unsorted.end(),
        [&side](const auto &a, const auto &b) { return side.name(a) < side.name(b); });
    side.entries = std::move(unsorted);

    // Whether the folder finds a name in another case, as its volume answered, or asked of it by
    // a name it holds in one case only. A folder with no such name takes its parent's answer.
    dev_t device = 0;
    const std::optional<bool> known = rules.known(directory, device);
    side.blind = known.value_or(inheritedBlind);
    for (size_t i = 0; !known && i < side.entries.size(); ++i) {
        const auto flipped = otherCase(side.name(side.entries[i]));
        // A flipped name the folder itself holds proves nothing, as the stat would find that other
        // entry. `folded` is still empty here, so only exact names count.
        if (!flipped || side.landingOf(*flipped) >= 0)
            continue;
        struct stat st;
        side.blind = ::fstatat(directory, flipped->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        rules.learn(device, side.blind);
        // One name settles it for the folder and, through learn(), for the volume.
        break;
    }
    if (side.blind) {
        side.folded.reserve(side.entries.size());
        // The index refers to positions in `entries`, so it is built only after they are sorted.
        for (size_t i = 0; i < side.entries.size(); ++i)
            side.folded.emplace_back(foldedKey(side.name(side.entries[i])), int32_t(i));
        std::sort(side.folded.begin(), side.folded.end());
    }
    return 0;
}

} // namespace ruv
