#include "treecopier.h"

#include "actionjournal.h"
#include "naming.h"
#include "trash.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ruv {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// S_IFREG, S_IFDIR or S_IFLNK as the directory tells an entry's type; S_IFIFO for the FIFOs,
// sockets and devices that are skipped alike; 0 where the directory does not tell.
mode_t typeOf(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_UNKNOWN:
        return 0;
    default:
        return S_IFIFO;
    }
}

// The entry's type, asked of the file system where the directory did not tell it.
mode_t typeOf(int directory, const DirectoryEntry &entry, struct stat &st)
{
    if (const mode_t type = typeOf(entry.type); type != 0)
        return type;
    return ::fstatat(directory, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        ? st.st_mode & S_IFMT
        : 0;
}

} // namespace

void measureTree(int directory, TreeMeasure &measure)
{
    int error = 0;
    for (const DirectoryEntry &entry : entriesOf(directory, error)) {
        struct stat st;
        const mode_t type = typeOf(directory, entry, st);
        if (type == S_IFDIR) {
            const FileDescriptor sub(::openat(directory, entry.name.constData(), kOpenFolder));
            if (sub.isOpen())
                measureTree(sub.get(), measure);
        } else if (type == S_IFREG) {
            // Looked at already where the directory did not tell the type.
            if (entry.type != DT_UNKNOWN
                && ::fstatat(directory, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            ++measure.files;
            measure.bytes = addBytes(measure.bytes, st.st_size);
            measure.room = addBytes(measure.room, roomOf(st));
        } else if (type == S_IFLNK) {
            ++measure.files;
        }
    }
}

bool isAtOrBelow(int directory, const struct stat &folder)
{
    FileDescriptor at(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    for (int depth = 0; at.isOpen() && depth < 4096; ++depth) {
        struct stat here, up;
        if (::fstat(at.get(), &here) != 0)
            return false;
        if (here.st_dev == folder.st_dev && here.st_ino == folder.st_ino)
            return true;
        FileDescriptor parent(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent.isOpen() || ::fstat(parent.get(), &up) != 0
            || (up.st_dev == here.st_dev && up.st_ino == here.st_ino))
            return false; // the root
        at = std::move(parent);
    }
    return false;
}

bool TreeChoice::takesFile(const TreeComparison::Entry &entry) const
{
    return mirror ? !isTheSame(entry.state)
                  : entry.state == FileState::OnlyHere || entry.state == FileState::NewerHere;
}

const TreeComparison::Folder *TreeChoice::below(const TreeComparison::Entry &entry) const
{
    if (entry.folder < 0)
        return nullptr;
    const TreeComparison::Folder &folder = comparison->folders[size_t(entry.folder)];
    return entry.state == FileState::OnlyHere || folder.differs ? &folder : nullptr;
}

TreeMeasure TreeChoice::measure() const
{
    TreeMeasure whole;
    std::vector<const TreeComparison::Folder *> waiting {&comparison->top()};
    while (!waiting.empty()) {
        const TreeComparison::Folder *folder = waiting.back();
        waiting.pop_back();
        for (const auto &entry : folder->entries[side]) {
            if (folder == &comparison->top() && !only.empty() && folder->name(side, entry) != only)
                continue;
            if (entry.isFolder) {
                if (const TreeComparison::Folder *next = below(entry))
                    waiting.push_back(next);
            } else if (takesFile(entry)) {
                ++whole.files;
                if (!entry.isLink) {
                    whole.bytes = addBytes(whole.bytes, entry.size);
                    whole.room = addBytes(whole.room, entry.size);
                }
            }
        }
    }
    return whole;
}

TreeCopier::TreeCopier(const CopySetOptions &options, const TreeMeasure &whole)
    : m_options(options)
    , m_whole(whole)
    , m_batch(options.each)
{
}

std::optional<Failure> TreeCopier::copyAndNameTree(int from, const QByteArray &fromPath, int into,
    const QByteArray &intoPath, const QByteArray &name, mode_t mode)
{
    m_inPlace.emplace(into, intoPath);
    return nameAndFinish(
        copyFolderInto(from, fromPath, into, intoPath, name, name, mode, nullptr), into, intoPath);
}

std::optional<Failure> TreeCopier::copyAndNameChosen(int from, const QByteArray &fromPath, int into,
    const QByteArray &intoPath, const TreeChoice &choice)
{
    m_choice = &choice;
    m_inPlace.emplace(into, intoPath);
    return nameAndFinish(
        fillFolder(from, fromPath, into, intoPath, {}, false, &choice.comparison->top()), into,
        intoPath);
}

std::optional<Failure> TreeCopier::nameAndFinish(
    std::optional<Failure> stoppedBy, int top, const QByteArray &topPath)
{
    std::optional<Failure> failure = m_batch.finish(std::move(stoppedBy));
    // Folders get their own rights once their files have their names, the deepest first, so
    // that each is still open to us as it is reached. Each is found again from the top: a
    // descriptor held for each would run out on a large tree.
    for (const auto &[relative, rights] : m_rightsLater) {
        if (const int error = setRights(top, relative, rights); error != 0 && !failure)
            failure = copyTargetFailure(joinDirectoryAndName(topPath, view(relative)), error);
    }
    report();
    return failure;
}

// Gives the folder at the relative path below `top` its `rights`; 0 or the errno.
int TreeCopier::setRights(int top, const QByteArray &relative, mode_t rights)
{
    const FileDescriptor folder(openFolderBelow(top, relative));
    if (!folder.isOpen())
        return errno;
    return ::fchmod(folder.get(), rights) == 0 ? 0 : errno;
}

std::optional<Failure> TreeCopier::copyFolderInto(int from, const QByteArray &fromPath, int into,
    const QByteArray &intoPath, const QByteArray &name, const QByteArray &relative, mode_t mode,
    const TreeComparison::Folder *compared)
{
    const QByteArray path = joinDirectoryAndName(intoPath, view(name));
    // Writable for us while it is filled; its own rights once it is full.
    const bool made = ::mkdirat(into, name.constData(), mode | S_IRWXU) == 0;
    if (!made && errno != EEXIST)
        return copyTargetFailure(path, errno);
    FileDescriptor folder(::openat(into, name.constData(), kOpenFolder));
    if (!folder.isOpen()) // a file or a link has that name
        return copyTargetFailure(path, errno == ELOOP ? ENOTDIR : errno);
    if (made && m_options.each.journal)
        m_options.each.journal->madeFolder(into, intoPath, name);

    if (auto failed = fillFolder(from, fromPath, folder.get(), path, relative, made, compared))
        return failed;
    if (made && (mode & S_IRWXU) != S_IRWXU) {
        struct stat st;
        if (::fstat(folder.get(), &st) != 0)
            return copyTargetFailure(path, errno);
        m_rightsLater.emplace_back(relative, st.st_mode & 07777 & ~(S_IRWXU & ~mode));
    }
    return std::nullopt;
}

std::optional<Failure> TreeCopier::fillFolder(int from, const QByteArray &fromPath, int folder,
    const QByteArray &path, const QByteArray &relative, bool made,
    const TreeComparison::Folder *compared)
{
    int error = 0;
    // The folder's files, written several at once where the volume is a server's, go
    // before what else it holds.
    std::vector<QByteArray> files;
    const std::vector<DirectoryEntry> entries = entriesOf(from, error);
    // Each looked at once (on a remote source, a round trip), with why it could not be.
    std::vector<std::pair<mode_t, int>> types;
    // What a compare chose: the entries it compared and took, by their bytes.
    std::vector<const TreeComparison::Entry *> chosen;
    for (const DirectoryEntry &entry : entries) {
        const TreeComparison::Entry *compare = nullptr;
        if (compared) {
            compare = compared->find(m_choice->side, view(entry.name));
            if (compare && !compare->isFolder && !m_choice->takesFile(*compare))
                compare = nullptr;
            if (compare && compared == &m_choice->comparison->top() && !m_choice->only.empty()
                && view(entry.name) != m_choice->only)
                compare = nullptr;
        }
        struct stat st;
        mode_t type = compared && !compare ? mode_t(S_IFSOCK) : typeOf(from, entry, st);
        // What changed its type since the compare is in no plan.
        if (compare && (type == S_IFDIR) != compare->isFolder)
            compare = nullptr;
        chosen.push_back(compare);
        types.emplace_back(type, type == 0 ? errno : 0);
        if (type == S_IFREG)
            files.push_back(entry.name);
    }
    if (auto failed = writeFilesOf(from, fromPath, {folder, path, {}, made}, files))
        return failed;
    for (size_t i = 0; i < entries.size(); ++i) {
        const DirectoryEntry &entry = entries[i];
        const QByteArray source = joinDirectoryAndName(fromPath, view(entry.name));
        struct stat st;
        const auto [type, unknown] = types[i];
        std::optional<Failure> failed;
        if (compared && !chosen[i]) {
            continue; // not compared, or not chosen
        } else if (type == S_IFREG) {
            continue; // copied above
        } else if (type == S_IFDIR) {
            const TreeComparison::Folder *below = compared ? m_choice->below(*chosen[i]) : nullptr;
            if (compared && !below)
                continue;
            const FileDescriptor sub(::openat(from, entry.name.constData(), kOpenFolder));
            if (!sub.isOpen() || ::fstat(sub.get(), &st) != 0)
                return copySourceFailure(source, errno);
            failed = copyFolderInto(sub.get(), source, folder, path, entry.name,
                relative.isEmpty() ? entry.name : relative + '/' + entry.name, st.st_mode, below);
        } else if (type == S_IFLNK) {
            failed = copyLink(from, source, folder, path, entry.name);
        } else if (type == 0) {
            return copySourceFailure(source, unknown);
        } else {
            ++m_skipped;
        }
        if (failed)
            return failed;
    }
    if (error != 0)
        return copySourceFailure(fromPath, error);
    return std::nullopt;
}

// Writes the file `source` of `from` into its hidden file and hands it to the batch, which
// flushes and names it with the others.
std::optional<Failure> TreeCopier::writeIntoBatch(
    int from, const QByteArray &source, const CopyTarget &target)
{
    if (!goesOn() || !report())
        return copyTargetFailure(target.path(), ECANCELED);
    if (auto gone = m_inPlace->check())
        return gone;
    const int64_t before = m_done.bytesDone;
    CopyOptions each = m_batch.memberOptions(m_options.each, [&](int64_t done, int64_t) {
        m_done.bytesDone = before + done;
        return report();
    });
    each.replacedOne = [this] { ++m_replaced; };
    CopySource listed(source, from);
    listed.listedAsFile = true;
    m_done.current = target.name;
    auto written = writeCopy(listed, target, each);
    if (auto *failed = std::get_if<Failure>(&written))
        return *failed;
    if (std::holds_alternative<AlreadyThere>(written)) {
        ++m_alreadyThere;
        return std::nullopt;
    }
    ++m_written;
    return m_batch.add(std::move(std::get<WrittenCopy>(written)));
}

// Writes `names`, the files of `from` (at `fromPath`), into the folder of `into` (its name
// left empty) and hands them to the batch: one after another, or several at once onto a
// server's volume.
std::optional<Failure> TreeCopier::writeFilesOf(int from, const QByteArray &fromPath,
    const CopyTarget &into, const std::vector<QByteArray> &names)
{
    auto targetOf = [&](const QByteArray &name) {
        CopyTarget target = into;
        target.name = name;
        return target;
    };
    const WritingRules &rules = m_batch.rulesFor(into.directoryFd);
    const int inFlight
        = m_options.filesInFlight > 0 ? m_options.filesInFlight : rules.filesInFlight;
    if (inFlight <= 1 || names.size() < 2) {
        for (const QByteArray &name : names) {
            const QByteArray source = joinDirectoryAndName(fromPath, view(name));
            if (auto failed = writeIntoBatch(from, source, targetOf(name)))
                return failed;
        }
        return std::nullopt;
    }
    if (!report())
        return copyTargetFailure(into.directoryPath, ECANCELED);
    std::vector<int64_t> doneOf(names.size(), 0);
    auto writeOne = [&](size_t i) -> WritersInFlight::Written {
        CopyOptions each
            = m_batch.inFlightOptions(m_options.each, i, [&, i](int64_t done, int64_t) {
                  const std::lock_guard held(m_figures);
                  m_done.bytesDone += done - doneOf[i];
                  doneOf[i] = done;
                  m_done.current = names[i];
                  return report();
              });
        each.replacedOne = [this] { ++m_replaced; }; // as the batch names it
        CopySource listed(joinDirectoryAndName(fromPath, view(names[i])), from);
        listed.listedAsFile = true;
        WritersInFlight::Written written = writeCopy(listed, targetOf(names[i]), each);
        const std::lock_guard held(m_figures);
        if (std::holds_alternative<WrittenCopy>(written))
            ++m_written;
        return written;
    };
    WritersInFlight writers(names.size(), inFlight, m_options.each.durable && rules.flushEachFile,
        m_options.next, writeOne);
    return writers.handTo(m_batch, *m_inPlace, into.directoryPath, [this] {
        const std::lock_guard held(m_figures);
        ++m_alreadyThere;
    });
}

// As the single file's rule: what has the name goes to the trash first.
std::optional<Failure> TreeCopier::copyLink(int from, const QByteArray &source, int into,
    const QByteArray &intoPath, const QByteArray &name)
{
    const QByteArray path = joinDirectoryAndName(intoPath, view(name));
    if (!goesOn() || !report())
        return copyTargetFailure(path, ECANCELED);
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(from, name.constData(), target, sizeof target - 1);
    if (length < 0)
        return copySourceFailure(source, errno);
    target[length] = '\0';
    QByteArray replaced; // its name in the trash
    if (::symlinkat(target, into, name.constData()) != 0) {
        if (errno != EEXIST)
            return copyTargetFailure(path, errno);
        // A folder is never replaced by what is not one, as a file is not.
        struct stat there;
        if (::fstatat(into, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            return copyTargetFailure(path, errno);
        if (S_ISDIR(there.st_mode))
            return copyTargetFailure(path, EISDIR);
        if (isAnotherCase(into, name))
            return copyTargetFailure(path, 0, takenNameReason(into, name));
        // The same link already: left as it is.
        char had[PATH_MAX];
        const ssize_t hadLength = S_ISLNK(there.st_mode)
            ? ::readlinkat(into, name.constData(), had, sizeof had - 1)
            : -1;
        if (hadLength == length && std::memcmp(had, target, size_t(length)) == 0) {
            ++m_alreadyThere;
            report();
            return std::nullopt;
        }
        auto trash = Trash::forDirectory(into, intoPath);
        if (auto *none = std::get_if<Failure>(&trash))
            return *none;
        if (const int error = std::get<Trash>(trash).take(into, view(name), &replaced))
            return copyTargetFailure(path, error);
        if (::symlinkat(target, into, name.constData()) != 0)
            return copyTargetFailure(path, errno);
        ++m_replaced;
    }
    if (m_options.each.journal)
        m_options.each.journal->copied(into, intoPath, name, replaced, {S_IFLNK, length, 0});
    struct stat link;
    if (m_options.each.named && ::fstatat(from, name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0)
        m_options.each.named({from, parentDirectory(source), name, link, intoPath, name});
    ++m_links;
    report();
    return std::nullopt;
}

bool TreeCopier::report()
{
    CopySetProgress whole = m_done;
    // Files count as they are written (a batch names them later, all at once): never fewer
    // than are named.
    whole.filesDone = m_links + m_written + m_alreadyThere;
    whole.files = m_whole.files;
    whole.bytes = std::max(m_whole.bytes, m_done.bytesDone);
    return !m_options.progress || m_options.progress(whole);
}

} // namespace ruv
