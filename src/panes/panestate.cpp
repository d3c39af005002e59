#include "panestate.h"

#include "base/nativepath.h"

namespace ruv {

PaneState::PaneState(std::vector<Volume> volumes, const QByteArray &startDirectory, QObject *parent)
    : QObject(parent)
    , m_volumes(std::move(volumes))
    , m_directory(startDirectory)
    , m_files(new FileListModel(this))
    , m_folders(new FolderListModel(this))
    , m_reader(this)
{
    setRootFor(startDirectory);
    m_readingSign.setSingleShot(true);
    m_readingSign.setInterval(std::chrono::milliseconds(100));
    connect(&m_readingSign, &QTimer::timeout, this, &PaneState::showReadingSign);
    connect(&m_reader, &DirectoryReader::landed, this,
        [this](const std::shared_ptr<DirectoryReader::Result> &result) {
            m_readingSign.stop();
            takeReadResult(std::move(*result), m_pendingPurpose);
        });
}

void PaneState::setReadingSignDelay(std::chrono::milliseconds delay)
{
    m_readingSign.setInterval(delay);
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
    forgetListing();
    // The volume left: a folder that went with it is no failure, the pane goes up quietly.
    startReading(m_directory, Purpose::Recover);
}

void PaneState::refresh()
{
    startReading(m_directory, Purpose::Show);
}

void PaneState::follow()
{
    forgetListing();
    // A request of the user's on its way stays the user's.
    m_following = !m_reader.isReading() || m_following;
    m_pendingPurpose = Purpose::Show;
    m_pendingPath = m_directory;
    m_reader.read(m_directory, m_cache, m_pattern, m_order);
}

void PaneState::openDirectory(const QByteArray &path)
{
    m_directory = path;
    startReading(path, Purpose::Show);
}

void PaneState::setPattern(const QString &pattern)
{
    m_pattern = pattern;
    refresh();
}

void PaneState::setOrder(FileOrder order)
{
    m_order = order;
    // The listing held serves: only its order changes.
    m_following = !m_reader.isReading() || m_following;
    m_pendingPurpose = Purpose::Show;
    m_pendingPath = m_directory;
    m_reader.read(m_directory, m_cache, m_pattern, m_order);
}

void PaneState::changeDrive(int index)
{
    // The drive shown already is no change.
    if (index < 0 || size_t(index) >= m_volumes.size() || index == driveIndex())
        return;
    const QByteArray &mountPoint = m_volumes[size_t(index)].mountPoint;
    m_driveFallback = mountPoint;
    startReading(m_lastVisited.value(mountPoint, mountPoint), Purpose::ChangeDrive);
}

void PaneState::startReading(const QByteArray &path, Purpose purpose)
{
    m_pendingPurpose = purpose;
    m_pendingPath = path;
    m_following = false;
    m_reader.read(path, m_cache, m_pattern, m_order);
    if (!m_readingSign.isActive())
        m_readingSign.start();
}

void PaneState::showReadingSign()
{
    if (!m_reader.isReading() || (m_files->isReading() && m_files->directory() == m_pendingPath))
        return;
    // The way up stays open while the directory is read.
    if (m_pendingPurpose != Purpose::ChangeDrive && m_folders->directory() != m_pendingPath)
        m_folders->setDirectory(m_root, m_pendingPath, nullptr);
    m_files->showReading(m_pendingPath);
    emit readingStarted();
}

void PaneState::takeReadResult(DirectoryReader::Result result, Purpose purpose)
{
    m_cache = result.cache;
    if (result.error != 0) {
        failedToRead(result.path, result.error, purpose);
        return;
    }
    if (purpose == Purpose::ChangeDrive)
        m_root = m_driveFallback;
    else if (!isSameOrBelow(result.path, m_root))
        setRootFor(result.path);
    m_directory = result.path;
    showListing(std::move(result));
}

void PaneState::failedToRead(const QByteArray &path, int error, Purpose purpose)
{
    if (purpose == Purpose::ChangeDrive) {
        if (path != m_driveFallback)
            startReading(m_driveFallback, Purpose::ChangeDrive);
        // Neither can be read: back to what the pane showed before, which a slow attempt may
        // have replaced with its reading sign.
        else if (m_files->isReading())
            startReading(m_directory, Purpose::Recover);
        return;
    }
    const QByteArray up = parentDirectory(path);
    if (up.isEmpty()) {
        // Not even "/" can be read: show nothing rather than a stale list.
        m_files->clear(path);
    } else {
        m_directory = up;
        startReading(up, Purpose::Recover);
    }
    // Told once the pane has moved on: a message box's own event loop may bring a landed listing
    // or a mount change, which must find the pane whole.
    if (purpose == Purpose::Show)
        emit failed({Operation::ReadDirectory, path, error, {}});
}

void PaneState::showListing(DirectoryReader::Result result)
{
    m_lastVisited.insert(m_root, result.path);
    // The tree is set again only when it changes, so that its view keeps its scroll position.
    if (m_folders->root() != m_root || m_folders->directory() != result.path
        || m_folders->listing() != result.listing)
        m_folders->setDirectory(m_root, result.path, result.listing);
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
