#include "treesync.h"

#include "actionjournal.h"
#include "naming.h"
#include "trash.h"
#include "treecopier.h"

#include "base/filename.h"
#include "base/nativepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <variant>

namespace ruv {

namespace {

using Side = TreeComparison::Side;

QByteArray pathBelow(const QByteArray &root, const QByteArray &relative)
{
    return relative.isEmpty() ? root : joinDirectoryAndName(root, view(relative));
}

// What a mirror of `from` changes in the other side's compared `folder` before it copies: what
// nothing of `from` claims goes to the trash; what has the name of its source in another case
// (on a volume blind to case) takes the source's name, so that a copy then replaces it as any
// other, and a mirror's names are the source's.
struct Clearing
{
    std::vector<const TreeComparison::Entry *> removed;
    std::vector<std::pair<const TreeComparison::Entry *, std::string_view>> renamed;
    bool isEmpty() const { return removed.empty() && renamed.empty(); }
};
Clearing clearingOf(const TreeComparison::Folder &folder, Side from)
{
    const Side to = TreeComparison::other(from);
    Clearing clearing;
    if (!folder.present[to] || !folder.paired[from])
        return clearing;
    for (const auto &entry : folder.entries[to]) {
        if (!entry.claimed)
            clearing.removed.push_back(&entry);
    }
    for (const auto &entry : folder.entries[from]) {
        if (entry.partner < 0)
            continue;
        const auto &onto = folder.entries[to][size_t(entry.partner)];
        // Where the source holds the name as it is too (twins in case, which a volume blind to
        // case cannot hold both of), that one keeps it; the copy of the other is refused.
        if (folder.name(from, entry) != folder.name(to, onto)
            && !folder.find(from, folder.name(to, onto)))
            clearing.renamed.emplace_back(&onto, folder.name(from, entry));
    }
    return clearing;
}

class Removal
{
public:
    Removal(const TreeComparison &comparison, Side from, const CopySetOptions &options,
        TreeSyncResult &result)
        : m_comparison(comparison)
        , m_to(TreeComparison::other(from))
        , m_options(options)
        , m_result(result)
    {
    }

    // Clears `folder` of the other side, below its open top, as `clearing` says.
    std::optional<Failure> inFolder(
        int top, const TreeComparison::Folder &folder, const Clearing &clearing)
    {
        const QByteArray path = pathBelow(m_comparison.root[m_to], folder.path[m_to]);
        const FileDescriptor directory(openFolderBelow(top, folder.path[m_to]));
        if (!directory.isOpen())
            return Failure {Operation::Synchronise, path, errno, {}};
        for (const auto &[entry, sourceName] : clearing.renamed) {
            const std::string_view name = folder.name(m_to, *entry);
            const QByteArray from(name.data(), qsizetype(name.size()));
            const QByteArray to(sourceName.data(), qsizetype(sourceName.size()));
            struct stat st;
            if (::fstatat(directory.get(), from.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
                || S_ISDIR(st.st_mode) != entry->isFolder)
                continue; // gone or another since the compare: the copy meets it as it is
            if (const int error = renameWithoutReplacing(directory.get(), from, to))
                return Failure {
                    Operation::Synchronise, joinDirectoryAndName(path, name), error, {}};
            if (m_options.each.journal)
                m_options.each.journal->renamed(directory.get(), path, from, to, st);
        }
        if (clearing.removed.empty())
            return std::nullopt;
        auto trash = Trash::forDirectory(directory.get(), path);
        if (auto *none = std::get_if<Failure>(&trash)) {
            none->operation = Operation::Synchronise;
            return *none;
        }
        for (const TreeComparison::Entry *entry : clearing.removed) {
            if (m_options.next && !m_options.next())
                return Failure {Operation::Synchronise, path, ECANCELED, {}};
            const std::string_view name = folder.name(m_to, *entry);
            const std::string named(name);
            struct stat st;
            if (::fstatat(directory.get(), named.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone already
                return Failure {
                    Operation::Synchronise, joinDirectoryAndName(path, name), errno, {}};
            }
            if (S_ISDIR(st.st_mode) != entry->isFolder)
                continue; // another since the compare: in no plan
            QByteArray trashed;
            if (const int error = std::get<Trash>(trash).take(directory.get(), name, &trashed))
                return Failure {
                    Operation::Synchronise, joinDirectoryAndName(path, name), error, {}};
            if (m_options.each.journal)
                m_options.each.journal->trashed(directory.get(), path,
                    QByteArray(name.data(), qsizetype(name.size())), trashed, st);
            ++m_result.removed;
            if (!m_removedIn.isOpen())
                m_removedIn = FileDescriptor(::fcntl(directory.get(), F_DUPFD_CLOEXEC, 0));
        }
        return std::nullopt;
    }

    // A folder of the volume whose trash took them, for its measure; -1 where none did.
    FileDescriptor removedIn() { return std::move(m_removedIn); }

private:
    const TreeComparison &m_comparison;
    const Side m_to;
    const CopySetOptions &m_options;
    TreeSyncResult &m_result;
    FileDescriptor m_removedIn;
};

} // namespace

TreeSyncResult copyDifferences(const TreeComparison &comparison, Side from, bool mirror,
    const CopySetOptions &options, const QByteArray &only)
{
    const Side to = TreeComparison::other(from);
    TreeSyncResult result;
    FileDescriptor tops[2];
    for (const Side side : {from, to}) {
        tops[side] = FileDescriptor(
            openSameDirectory(comparison.root[side], comparison.rootIdentity[side]));
        if (!tops[side].isOpen()) {
            result.failure = directoryFailure(Operation::Synchronise, comparison.root[side], errno,
                side == from ? PathRole::Source : PathRole::Target);
            return result;
        }
    }
    const TreeChoice choice {&comparison, from, mirror, view(only)};
    const TreeMeasure whole = choice.measure();
    if (auto refused = checkRoom(tops[to].get(), comparison.root[to], whole.room)) {
        result.failure = std::move(refused);
        return result;
    }
    if (mirror) {
        Removal removal(comparison, from, options, result);
        for (const TreeComparison::Folder &folder : comparison.folders) {
            const Clearing clearing = clearingOf(folder, from);
            if (clearing.isEmpty())
                continue;
            if (auto failed = removal.inFolder(tops[to].get(), folder, clearing)) {
                result.failure = std::move(failed);
                break;
            }
        }
        if (const FileDescriptor in = removal.removedIn(); in.isOpen())
            result.volumeTrash = heldInVolumeTrash(in.get());
        if (result.failure)
            return result;
        for (const TreeComparison::Folder &folder : comparison.folders) {
            for (const auto &entry : folder.entries[from])
                result.replacedNewer
                    += !entry.isFolder && entry.partner >= 0 && entry.state == FileState::OlderHere;
        }
    }
    TreeCopier copier(options, whole);
    result.failure = copier.copyAndNameChosen(
        tops[from].get(), comparison.root[from], tops[to].get(), comparison.root[to], choice);
    result.copied = copier.copied();
    result.alreadyThere = copier.alreadyThere();
    result.replaced = copier.replaced();
    result.bytes = whole.bytes;
    if (result.replaced > 0)
        result.volumeTrash = heldInVolumeTrash(tops[to].get());
    if (result.failure)
        result.failure->completed = copiedSoFar(whole.files, result.copied, result.alreadyThere);
    return result;
}

} // namespace ruv
