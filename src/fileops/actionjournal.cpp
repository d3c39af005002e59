#include "actionjournal.h"

#include "base/nativepath.h"

#include <utility>

namespace ruv {

ActionJournal::Look ActionJournal::Look::of(const struct stat &st)
{
    return {st.st_mode & S_IFMT, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
        st.st_mode & 07777, int32_t(st.st_mtim.tv_nsec)};
}

bool ActionJournal::Look::matches(const struct stat &st) const
{
    if ((st.st_mode & S_IFMT) != type)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    const int64_t apart = int64_t(st.st_mtim.tv_sec) - modifiedSeconds;
    return st.st_size == size && apart >= -2 && apart <= 2;
}

int ActionJournal::folderIndex(const QByteArray &directoryPath)
{
    std::vector<Folder> &folders = m_written.folders;
    // Most actions act in one folder, or in one after another: the last is the one to look at.
    int index = int(folders.size()) - 1;
    for (; index >= 0 && folders[size_t(index)].path != directoryPath; --index) { }
    if (index >= 0)
        return index;
    folders.push_back({directoryPath, {}});
    return int(folders.size()) - 1;
}

int ActionJournal::folderIndex(int directory, const QByteArray &directoryPath)
{
    const int index = folderIndex(directoryPath);
    // A folder known by its path alone (a copy's source) is known as a whole once acted in.
    Folder &folder = m_written.folders[size_t(index)];
    struct stat st;
    if (!folder.identity.isKnown() && ::fstat(directory, &st) == 0) {
        folder.identity = {st.st_dev, st.st_ino};
        auto known = m_volumes.find(st.st_dev);
        if (known == m_volumes.end())
            known = m_volumes.emplace(st.st_dev, volumeIdentityOf(directory)).first;
        folder.volume = known->second;
    }
    return index;
}

void ActionJournal::add(int directory, const QByteArray &directoryPath, Step step)
{
    const std::lock_guard lock(m_mutex);
    step.folder = folderIndex(directory, directoryPath);
    m_written.steps.push_back(std::move(step));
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
    m_written.steps.push_back(std::move(step));
}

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
    m_written.steps.push_back({Kind::Moved, folderIndex(directory, directoryPath), name,
        replacedTrashedName, Look::of(st), from, fromName});
}

void ActionJournal::movedAcross(int fromDirectory, const QByteArray &fromPath,
    const QByteArray &fromName, int directory, const QByteArray &directoryPath,
    const QByteArray &name, const struct stat &source)
{
    const std::lock_guard lock(m_mutex);
    const int from = folderIndex(fromDirectory, fromPath);
    m_written.steps.push_back({Kind::MovedAcross, folderIndex(directory, directoryPath), name, {},
        Look::of(source), from, fromName});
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
    m_written.steps.push_back({Kind::RemovedAsSame, folderIndex(directory, directoryPath), name, {},
        look, from, fromName});
}

void ActionJournal::removedFolder(
    int directory, const QByteArray &directoryPath, const QByteArray &name, mode_t rights)
{
    add(directory, directoryPath, {Kind::RemovedFolder, 0, name, {}, {S_IFDIR, rights, 0}});
}

bool ActionJournal::hold()
{
    const std::lock_guard lock(m_mutex);
    return !std::exchange(m_held, true);
}

void ActionJournal::release()
{
    const std::lock_guard lock(m_mutex);
    m_held = false;
}

bool ActionJournal::isEmpty() const
{
    const std::lock_guard lock(m_mutex);
    return m_written.steps.empty();
}

ActionJournal::Written ActionJournal::written() const
{
    const std::lock_guard lock(m_mutex);
    return m_written;
}

void ActionJournal::forget(const std::vector<bool> &undone)
{
    const std::lock_guard lock(m_mutex);
    std::vector<Step> kept;
    for (size_t i = 0; i < m_written.steps.size(); ++i) {
        if (i >= undone.size() || !undone[i])
            kept.push_back(std::move(m_written.steps[i]));
    }
    m_written.steps = std::move(kept);
}

} // namespace ruv
