#include "heldfolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace ruv {

namespace {

// Drops what no copy holds any more, so that a tree of many folders keeps no entry of each.
template<typename Held>
void dropUnheld(std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Held>> &held)
{
    std::erase_if(held, [](const auto &entry) { return entry.second.expired(); });
}

} // namespace

std::shared_ptr<const FileDescriptor> HeldFolders::folder(int directory)
{
    struct stat st;
    if (::fstat(directory, &st) != 0)
        return std::make_shared<const FileDescriptor>();
    const std::lock_guard lock(m_lock);
    const Key key {st.st_dev, st.st_ino};
    if (auto held = m_folders[key].lock())
        return held;
    dropUnheld(m_folders);
    auto held = std::make_shared<const FileDescriptor>(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (held->isOpen())
        m_folders[key] = held;
    return held;
}

std::variant<std::shared_ptr<const Trash>, Failure> HeldFolders::trashFor(
    int directory, const QByteArray &directoryPath)
{
    struct stat st;
    if (::fstat(directory, &st) != 0)
        return Failure {Operation::Delete, directoryPath, errno, {}};
    // Found once for a folder, under the lock: two copies into it at once make one trash.
    const std::lock_guard lock(m_lock);
    const Key key {st.st_dev, st.st_ino};
    if (auto held = m_trashes[key].lock())
        return held;
    dropUnheld(m_trashes);
    auto found = Trash::forDirectory(directory, directoryPath);
    if (auto *none = std::get_if<Failure>(&found))
        return std::move(*none);
    auto held = std::make_shared<const Trash>(std::move(std::get<Trash>(found)));
    m_trashes[key] = held;
    return held;
}

size_t HeldFolders::descriptors() const
{
    const std::lock_guard lock(m_lock);
    size_t count = 0;
    for (const auto &[key, folder] : m_folders)
        count += !folder.expired();
    for (const auto &[key, trash] : m_trashes) {
        if (const auto held = trash.lock())
            count += size_t(held->descriptors());
    }
    return count;
}

} // namespace ruv
