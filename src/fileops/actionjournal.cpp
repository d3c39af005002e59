#include "actionjournal.h"

#include <utility>

namespace ruv {

ActionJournal::Look ActionJournal::Look::of(const struct stat &st)
{
    return {st.st_mode & S_IFMT, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec)};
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

void ActionJournal::add(int directory, const QByteArray &directoryPath, Step step)
{
    const std::lock_guard lock(m_mutex);
    std::vector<Folder> &folders = m_written.folders;
    // Most actions act in one folder, or in one after another: the last is the one to look at.
    int index = int(folders.size()) - 1;
    for (; index >= 0 && folders[size_t(index)].path != directoryPath; --index) { }
    if (index < 0) {
        DirectoryIdentity identity;
        struct stat st;
        if (::fstat(directory, &st) == 0)
            identity = {st.st_dev, st.st_ino};
        folders.push_back({directoryPath, identity});
        index = int(folders.size()) - 1;
    }
    step.folder = index;
    m_written.steps.push_back(std::move(step));
}

void ActionJournal::trashed(int directory, const QByteArray &directoryPath, const QByteArray &name,
    const QByteArray &trashedName, const struct stat &st)
{
    add(directory, directoryPath, {Kind::Trashed, 0, name, trashedName, Look::of(st)});
}

void ActionJournal::copied(int directory, const QByteArray &directoryPath, const QByteArray &name,
    const QByteArray &replacedTrashedName, Look look)
{
    add(directory, directoryPath, {Kind::Copied, 0, name, replacedTrashedName, look});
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

void ActionJournal::forgetLast(size_t count)
{
    const std::lock_guard lock(m_mutex);
    std::vector<Step> &steps = m_written.steps;
    steps.resize(steps.size() - std::min(count, steps.size()));
}

} // namespace ruv
