/*
 * Turns the steps of an action into one run of packed bytes and back. The recording methods take
 * the mutex, look up or add the folders concerned, and hand a Step to append(), which writes it at
 * the end of m_packed. PackedReader decodes the same fields in the same order for written(),
 * forEachStep() and forget(), so the two layouts have to change together. Steps refer to folders
 * by their index in m_folders, which grows but is never reordered or trimmed here.
 */
#include "actionjournal.h"

#include "base/nativepath.h"

#include <cstring>
#include <utility>

namespace ruv {

// The hash is left unset, since a stat cannot supply it; removedAsSame() adds it afterwards.
ActionJournal::Look ActionJournal::Look::of(const struct stat &st)
{
    return {st.st_mode & S_IFMT, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
        st.st_mode & 07777, int32_t(st.st_mtim.tv_nsec)};
}

// Rights, nanoseconds and the hash are not compared. For anything but a regular file the type
// alone decides, so a folder still matches after its contents have changed its time.
bool ActionJournal::Look::matches(const struct stat &st) const
{
    if ((st.st_mode & S_IFMT) != type)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    // With 1001 recorded and 1000 on disk, apart is -1 and the file matches; with 1004 on disk it
    // is 3 and does not.
    const int64_t apart = int64_t(st.st_mtim.tv_sec) - modifiedSeconds;
    return st.st_size == size && apart >= -2 && apart <= 2;
}

namespace {

// A packed step begins with a byte that holds its kind and says which of its parts follow; then
// its folder, name, look and source, numbers in as few bytes as they need (LEB128).
enum : uint8_t
{
    kKindBits = 0x07,
    kHasOther = 0x08,
    kHashed = 0x10,
    kHasSource = 0x20, // the folder and the name it came from follow
    kSourceNameIsName = 0x40, // which it kept: not written twice
};
// Three bits hold 0 to 7 and RemovedAsSame, the last kind, is 7, so a further kind needs a wider
// head.
static_assert(int(ActionJournal::Kind::RemovedAsSame) <= kKindBits);

// Writes seven bits at a time, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02. The loop tests at its end so that zero still takes one byte.
void putNumber(std::vector<char> &out, uint64_t value)
{
    do {
        const uint8_t low = value & 0x7f;
        value >>= 7;
        out.push_back(char(low | (value != 0 ? 0x80 : 0)));
    } while (value != 0);
}

// Folds the sign into the lowest bit, so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. Written as plain unsigned numbers, negative ones would take ten bytes each.
void putSigned(std::vector<char> &out, int64_t value)
{
    putNumber(out, (uint64_t(value) << 1) ^ uint64_t(value >> 63));
}

// The length goes first, so a name may hold any byte and needs no terminator.
void putBytes(std::vector<char> &out, const QByteArray &bytes)
{
    putNumber(out, uint64_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads in place without owning the bytes, so the vector must neither change nor go away
// meanwhile. It relies on append() having written whole steps: only number() looks for the end as
// it reads.
class PackedReader
{
public:
    explicit PackedReader(const std::vector<char> &packed)
        : m_at(packed.data())
        , m_end(packed.data() + packed.size())
    {
    }
    bool atEnd() const { return m_at >= m_end; }
    uint8_t byte() { return uint8_t(*m_at++); }
    uint64_t number()
    {
        uint64_t value = 0;
        for (int shift = 0; m_at < m_end; shift += 7) {
            const uint8_t next = byte();
            value |= uint64_t(next & 0x7f) << shift;
            if (!(next & 0x80))
                break;
        }
        return value;
    }
    // Undoes putSigned(): 3 gives 1 ^ -1, which is -2.
    int64_t signedNumber()
    {
        const uint64_t value = number();
        return int64_t(value >> 1) ^ -int64_t(value & 1);
    }
    QByteArray bytes()
    {
        const auto size = qsizetype(number());
        const QByteArray read(m_at, size);
        m_at += size;
        return read;
    }
    // Copied out with memcpy because the hash may start at any address, aligned or not.
    uint64_t fixed64()
    {
        uint64_t value;
        std::memcpy(&value, m_at, sizeof value);
        m_at += sizeof value;
        return value;
    }

    ActionJournal::Step step()
    {
        const uint8_t head = byte();
        // Braces evaluate their initializers from left to right, which keeps number() and bytes()
        // in the order of the packed fields. Parentheses would not promise that.
        ActionJournal::Step step {
            ActionJournal::Kind(head & kKindBits), int(number()), bytes(), {}, {}};
        if (head & kHasOther)
            step.other = bytes();
        ActionJournal::Look &look = step.look;
        // The file type sits above the low twelve bits, so it is packed without them: a regular
        // file's 0100000 is stored as 8, in one byte.
        look.type = mode_t(number() << 12);
        look.size = signedNumber();
        look.modifiedSeconds = signedNumber();
        look.rights = mode_t(number());
        look.modifiedNanoseconds = int32_t(number());
        if (head & kHashed) {
            look.hashed = true;
            look.contentHash = fixed64();
        }
        if (head & kHasSource) {
            step.fromFolder = int(number());
            step.fromName = head & kSourceNameIsName ? step.name : bytes();
        }
        return step;
    }

private:
    const char *m_at, *m_end;
};

} // namespace

// Expects the mutex to be held and step.folder to be a valid index. A negative fromFolder means
// that there is no source, and fromName is then dropped.
void ActionJournal::append(const Step &step)
{
    std::vector<char> &out = m_packed;
    const bool hasSource = step.fromFolder >= 0;
    const bool sameName = hasSource && step.fromName == step.name;
    out.push_back(char(uint8_t(step.kind) | (step.other.isEmpty() ? 0 : kHasOther)
        | (step.look.hashed ? kHashed : 0) | (hasSource ? kHasSource : 0)
        | (sameName ? kSourceNameIsName : 0)));
    putNumber(out, uint64_t(step.folder));
    putBytes(out, step.name);
    if (!step.other.isEmpty())
        putBytes(out, step.other);
    putNumber(out, uint64_t(step.look.type) >> 12);
    putSigned(out, step.look.size);
    putSigned(out, step.look.modifiedSeconds);
    putNumber(out, step.look.rights);
    putNumber(out, uint64_t(uint32_t(step.look.modifiedNanoseconds)));
    if (step.look.hashed) {
        // The hash is stored as eight raw bytes, since a large 64-bit value would take up to ten
        // in the variable form.
        char hash[sizeof step.look.contentHash];
        std::memcpy(hash, &step.look.contentHash, sizeof hash);
        out.insert(out.end(), hash, hash + sizeof hash);
    }
    if (hasSource) {
        putNumber(out, uint64_t(step.fromFolder));
        if (!sameName)
            putBytes(out, step.fromName);
    }
    ++m_steps;
}

// A folder added here has no identity yet; the overload that takes an open directory fills it in.
int ActionJournal::folderIndex(const QByteArray &directoryPath)
{
    if (const auto known = m_folderIndex.constFind(directoryPath); known != m_folderIndex.cend())
        return *known;
    m_folders.push_back({directoryPath, {}});
    const int index = int(m_folders.size()) - 1;
    m_folderIndex.insert(directoryPath, index);
    return index;
}

int ActionJournal::folderIndex(int directory, const QByteArray &directoryPath)
{
    // This comes before the reference is taken, as it may grow m_folders and move its elements.
    const int index = folderIndex(directoryPath);
    // A folder known by its path alone (a copy's source) is known as a whole once acted in.
    Folder &folder = m_folders[size_t(index)];
    struct stat st;
    // When fstat fails the identity stays unknown, and the next step in this folder tries again.
    // Once known, it is not replaced.
    if (!folder.identity.isKnown() && ::fstat(directory, &st) == 0) {
        folder.identity = {st.st_dev, st.st_ino};
        auto known = m_volumes.find(st.st_dev);
        if (known == m_volumes.end())
            known = m_volumes.emplace(st.st_dev, volumeIdentityOf(directory)).first;
        folder.volume = known->second;
    }
    return index;
}

// Fills in step.folder, which callers pass as 0. The helpers it calls do not lock, as the mutex
// cannot be taken twice by one thread.
void ActionJournal::add(int directory, const QByteArray &directoryPath, Step step)
{
    const std::lock_guard lock(m_mutex);
    step.folder = folderIndex(directory, directoryPath);
    append(step);
}

void ActionJournal::trashed(int directory, const QByteArray &directoryPath, const QByteArray &name,
    const QByteArray &trashedName, const struct stat &st)
{
    add(directory, directoryPath, {Kind::Trashed, 0, name, trashedName, Look::of(st)});
}

void ActionJournal::copied(int directory, const QByteArray &directoryPath, const QByteArray &name,
    const QByteArray &replacedTrashedName, Look look, const QByteArray &sourcePath)
{
    const std::lock_guard lock(m_mutex);
    Step step {
        Kind::Copied, folderIndex(directory, directoryPath), name, replacedTrashedName, look};
    if (!sourcePath.isEmpty()) {
        step.fromFolder = folderIndex(parentDirectory(sourcePath));
        const std::string_view last = lastComponent(sourcePath);
        step.fromName = QByteArray(last.data(), qsizetype(last.size()));
    }
    append(step);
}

// The new name goes into `name` and the old one into `other`.
void ActionJournal::renamed(int directory, const QByteArray &directoryPath, const QByteArray &from,
    const QByteArray &to, const struct stat &st)
{
    add(directory, directoryPath, {Kind::Renamed, 0, to, from, Look::of(st)});
}

void ActionJournal::madeFolder(
    int directory, const QByteArray &directoryPath, const QByteArray &name)
{
    add(directory, directoryPath, {Kind::MadeFolder, 0, name, {}, {S_IFDIR, 0, 0}});
}

void ActionJournal::moved(int fromDirectory, const QByteArray &fromPath, const QByteArray &fromName,
    int directory, const QByteArray &directoryPath, const QByteArray &name,
    const QByteArray &replacedTrashedName, const struct stat &st)
{
    const std::lock_guard lock(m_mutex);
    const int from = folderIndex(fromDirectory, fromPath);
    append({Kind::Moved, folderIndex(directory, directoryPath), name, replacedTrashedName,
        Look::of(st), from, fromName});
}

void ActionJournal::movedAcross(int fromDirectory, const QByteArray &fromPath,
    const QByteArray &fromName, int directory, const QByteArray &directoryPath,
    const QByteArray &name, const struct stat &source)
{
    const std::lock_guard lock(m_mutex);
    const int from = folderIndex(fromDirectory, fromPath);
    append({Kind::MovedAcross, folderIndex(directory, directoryPath), name, {}, Look::of(source),
        from, fromName});
}

void ActionJournal::removedAsSame(int fromDirectory, const QByteArray &fromPath,
    const QByteArray &fromName, int directory, const QByteArray &directoryPath,
    const QByteArray &name, const struct stat &source, uint64_t contentHash)
{
    const std::lock_guard lock(m_mutex);
    const int from = folderIndex(fromDirectory, fromPath);
    Look look = Look::of(source);
    look.hashed = true;
    look.contentHash = contentHash;
    append({Kind::RemovedAsSame, folderIndex(directory, directoryPath), name, {}, look, from,
        fromName});
}

void ActionJournal::removedFolder(
    int directory, const QByteArray &directoryPath, const QByteArray &name, mode_t rights)
{
    add(directory, directoryPath, {Kind::RemovedFolder, 0, name, {}, {S_IFDIR, rights, 0}});
}

// m_held starts out true, so hold() fails on a new journal until release() has been called once.
bool ActionJournal::hold()
{
    const std::lock_guard lock(m_mutex);
    return !std::exchange(m_held, true);
}

void ActionJournal::release()
{
    const std::lock_guard lock(m_mutex);
    m_held = false;
    m_packed.shrink_to_fit();
}

bool ActionJournal::isEmpty() const
{
    return stepCount() == 0;
}

size_t ActionJournal::stepCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_steps;
}

// Counts capacities rather than sizes, since spare room takes memory too.
size_t ActionJournal::heldBytes() const
{
    const std::lock_guard lock(m_mutex);
    // A folder's path is shared by its index; each entry of the index costs about a node.
    size_t bytes = sizeof *this + m_packed.capacity() + m_folders.capacity() * sizeof(Folder)
        + size_t(m_folderIndex.size()) * (sizeof(QByteArray) + 2 * sizeof(int));
    for (const Folder &folder : m_folders)
        bytes += size_t(folder.path.capacity()) + 2 * sizeof(void *);
    return bytes;
}

ActionJournal::Written ActionJournal::written() const
{
    const std::lock_guard lock(m_mutex);
    Written written {m_folders, {}};
    written.steps.reserve(m_steps);
    for (PackedReader reader(m_packed); !reader.atEnd();)
        written.steps.push_back(reader.step());
    return written;
}

std::vector<ActionJournal::Folder> ActionJournal::folders() const
{
    const std::lock_guard lock(m_mutex);
    return m_folders;
}

// `visit` runs with the mutex held, so it must not call back into the journal.
void ActionJournal::forEachStep(const std::function<void(const Step &)> &visit) const
{
    const std::lock_guard lock(m_mutex);
    for (PackedReader reader(m_packed); !reader.atEnd();)
        visit(reader.step());
}

// The marks go by position, in the order written() gives the steps. Steps beyond the end of
// `undone` are kept: with three steps and {true, false}, only the first goes.
void ActionJournal::forget(const std::vector<bool> &undone)
{
    const std::lock_guard lock(m_mutex);
    // The old bytes are moved out first because append() refills m_packed and counts m_steps anew
    // while the reader is still at work.
    const std::vector<char> packed = std::exchange(m_packed, {});
    m_steps = 0;
    size_t index = 0;
    for (PackedReader reader(packed); !reader.atEnd(); ++index) {
        const Step step = reader.step();
        if (index >= undone.size() || !undone[index])
            append(step);
    }
    m_packed.shrink_to_fit();
}

} // namespace ruv
