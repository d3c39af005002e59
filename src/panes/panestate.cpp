#include "panestate.h"

#include "base/nativepath.h"

namespace ruv {

PaneState::PaneState(std::vector<Volume> volumes, const QByteArray &startDirectory, QObject *parent)
    : QObject(parent)
    , m_volumes(std::move(volumes))
    , m_directory(startDirectory)
    , m_files(new FileListModel(this))
    , m_tree(new DirectoryTreeModel(this))
    , m_reader(this)
{
    setRootFor(startDirectory);
    connect(&m_reader, &DirectoryReader::landed, this,
        [this](const DirectoryReader::Result &result) { apply(result, m_pendingPurpose); });
}

int PaneState::driveIndex() const
{
    for (size_t i = 0; i < m_volumes.size(); ++i) {
        if (m_volumes[i].mountPoint == m_root)
            return int(i);
    }
    return -1;
}

void PaneState::setVolumes(std::vector<Volume> volumes)
{
    m_volumes = std::move(volumes);
    if (const int index = driveIndex(); index >= 0) {
        emit driveShown(index);
        return;
    }
    setRootFor(m_directory);
    reread();
    // The volume left: a folder that went with it is no failure, the pane goes up quietly.
    read(m_directory, Purpose::Recover);
}

PaneState::Outcome PaneState::refresh()
{
    return read(m_directory, Purpose::Show);
}

void PaneState::follow()
{
    reread();
    if (auto result = m_reader.read(m_directory, m_cache, m_pattern, std::chrono::milliseconds(0)))
        apply(std::move(*result), Purpose::Show);
    else
        m_pendingPurpose = Purpose::Show;
}

PaneState::Outcome PaneState::openDirectory(const QByteArray &path)
{
    m_directory = path;
    return read(path, Purpose::Show);
}

void PaneState::setPattern(const QString &pattern)
{
    m_pattern = pattern;
    refresh();
}

void PaneState::changeDrive(int index)
{
    // The drive shown already is no change.
    if (index < 0 || size_t(index) >= m_volumes.size() || index == driveIndex())
        return;
    const QByteArray &mountPoint = m_volumes[size_t(index)].mountPoint;
    m_driveFallback = mountPoint;
    read(m_lastVisited.value(mountPoint, mountPoint), Purpose::ChangeDrive);
}

PaneState::Outcome PaneState::read(const QByteArray &path, Purpose purpose)
{
    if (auto result = m_reader.read(path, m_cache, m_pattern, m_patience))
        return apply(std::move(*result), purpose);
    m_pendingPurpose = purpose;
    // The way up stays open while the directory is read.
    if (purpose != Purpose::ChangeDrive && m_tree->directory() != path)
        m_tree->setDirectory(m_root, path, nullptr);
    m_files->showReading(path);
    emit readingStarted();
    return Outcome::Reading;
}

PaneState::Outcome PaneState::apply(DirectoryReader::Result result, Purpose purpose)
{
    m_cache = result.cache;
    if (result.error != 0)
        return failedToRead(result.path, result.error, purpose);
    if (purpose == Purpose::ChangeDrive)
        m_root = m_driveFallback;
    else if (!isSameOrBelow(result.path, m_root))
        setRootFor(result.path);
    m_directory = result.path;
    show(std::move(result));
    return Outcome::Shown;
}

PaneState::Outcome PaneState::failedToRead(const QByteArray &path, int error, Purpose purpose)
{
    if (purpose == Purpose::ChangeDrive) {
        if (path != m_driveFallback)
            return read(m_driveFallback, Purpose::ChangeDrive);
        // Neither can be read: back to what the pane showed before, which a slow attempt may
        // have replaced with its reading sign.
        if (m_files->isReading())
            read(m_directory, Purpose::Recover);
        return Outcome::Failed;
    }
    const QByteArray up = parentDirectory(path);
    if (up.isEmpty()) {
        // Not even "/" can be read: show nothing rather than a stale list.
        m_files->clear(path);
    } else {
        m_directory = up;
        read(up, Purpose::Recover);
    }
    // Told once the pane has moved on: a message box's own event loop may bring a landed listing
    // or a mount change, which must find the pane whole.
    if (purpose == Purpose::Show)
        emit failed({Operation::ReadDirectory, path, error, {}});
    return Outcome::Failed;
}

void PaneState::show(DirectoryReader::Result result)
{
    m_lastVisited.insert(m_root, result.path);
    // The tree is set again only when it changes, so that its view keeps its scroll position.
    if (m_tree->root() != m_root || m_tree->directory() != result.path
        || m_tree->listing() != result.listing)
        m_tree->setDirectory(m_root, result.path, result.listing);
    m_files->setContents(result.path, result.listing, std::move(result.files));
    emit listed();
}

void PaneState::setRootFor(const QByteArray &directory)
{
    const int index = volumeIndexFor(m_volumes, directory);
    m_root = index >= 0 ? m_volumes[size_t(index)].mountPoint : QByteArrayLiteral("/");
    emit driveShown(index);
}

} // namespace ruv
