// One pane without its widgets: the drive, the directory and the pattern it is on, the models
// of its directory tree and file list, and the reading that fills them. The widgets show this
// state and pass the user's requests to it; nothing else holds the pane's directory.
#pragma once

#include "base/failure.h"
#include "directoryreader.h"
#include "filelistmodel.h"
#include "folderlistmodel.h"
#include "volumes.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

namespace ruv {

class PaneState : public QObject
{
    Q_OBJECT
public:
    PaneState(
        std::vector<Volume> volumes, const QByteArray &startDirectory, QObject *parent = nullptr);

    const std::vector<Volume> &volumes() const { return m_volumes; }
    // The drive the pane is on, as an index into volumes(), or -1.
    int driveIndex() const;
    // The directory asked for last, while it is being read too. What the file list shows, and
    // what the pane acts on, may still be the one before (Pane::listedDirectory).
    const QByteArray &requestedDirectory() const { return m_directory; }
    const QString &pattern() const { return m_pattern; }
    const FileOrder &order() const { return m_order; }
    FileListModel *files() const { return m_files; }
    FolderListModel *folders() const { return m_folders; }
    bool isReading() const { return m_reader.isReading(); }
    // Whether the listing shown last came from follow(), not from a request of the user's.
    bool listingFollowedTheDisk() const { return m_following; }

    // Lists the directory's files that match the pattern. The list shows what it showed until
    // the listing lands (`listed`), or the failure is known (`failed`, and the pane goes up to
    // a readable directory); a listing that takes a while shows a sign that it reads meanwhile
    // (`readingStarted`).
    void refresh();
    // Forgets the listing, so the next refresh reads the directory again.
    void forgetListing() { m_cache.invalidate(); }
    // Reads the directory again because it changed on the disk: the list shows what it showed
    // until the new listing lands, without waiting for it or a sign that it reads.
    void follow();
    // Goes to `path` and lists it, as refresh() does.
    void openDirectory(const QByteArray &path);
    // Takes `pattern` and lists the directory with it.
    void setPattern(const QString &pattern);
    // Takes `order` and lists the directory in it, as a listing that follows the disk lands:
    // the pane keeps what is current and chosen.
    void setOrder(FileOrder order);
    // Goes to the directory last shown on that drive in this run, else to its root. A drive
    // that cannot be read changes nothing, silently.
    void changeDrive(int index);

    // Takes the volumes mounted now. When the pane's own drive has gone, the pane moves to the
    // volume that now holds its directory, and lists it again; a directory that went with the
    // drive sends it quietly up to one that is there.
    void setVolumes(std::vector<Volume> volumes);

    // Work to run on the reading worker after each listing (DirectoryReader::setListedHook).
    void setListedHook(DirectoryReader::ListedHook hook)
    {
        m_reader.setListedHook(std::move(hook));
    }

    // How long a listing may take before the file list shows that it is reading: long enough
    // that a local directory lands before, so that the list does not flicker.
    void setReadingSignDelay(std::chrono::milliseconds delay);

signals:
    // The file list shows the directory's matching files now.
    void listed();
    // The listing takes a while: the file list shows that it is reading.
    void readingStarted();
    // The pane moved to another drive by itself (to a readable directory above a failed one).
    void driveShown(int index);
    void failed(const ruv::Failure &failure);

private:
    enum class Purpose
    {
        Show, // report a failure, then go up
        Recover, // a failure was reported: go up silently
        ChangeDrive, // a failure changes nothing
    };
    void startReading(const QByteArray &path, Purpose purpose);
    void showReadingSign();
    void takeReadResult(DirectoryReader::Result result, Purpose purpose);
    void failedToRead(const QByteArray &path, int error, Purpose purpose);
    void showListing(DirectoryReader::Result result);
    void setRootFor(const QByteArray &directory);

    std::vector<Volume> m_volumes;
    QByteArray m_root; // mount point of the drive shown
    QByteArray m_directory;
    QString m_pattern;
    FileOrder m_order; // for this run: nothing is kept
    QHash<QByteArray, QByteArray> m_lastVisited; // mount point -> directory, this run
    QByteArray m_driveFallback; // a drive change's root, tried when its last directory fails
    FileListModel *m_files;
    FolderListModel *m_folders;
    DirectoryCache m_cache;
    DirectoryReader m_reader;
    Purpose m_pendingPurpose = Purpose::Show;
    QByteArray m_pendingPath;
    QTimer m_readingSign;
    bool m_following = false; // the read on its way is follow()'s
};

} // namespace ruv
