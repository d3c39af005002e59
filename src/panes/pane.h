// One half of the main window: drive list, directory list, file list, pattern box, path box and
// view button, and the handlings that keep them in step.
#pragma once

#include "directorylisting.h"
#include "failure.h"
#include "volumes.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <string_view>

class QComboBox;
class QListView;
class QPushButton;
class QWidget;

namespace ruv {

class DirectoryList;
class FileListModel;
class PathBox;

class Pane : public QObject
{
    Q_OBJECT
public:
    // Object names of the pane's six controls.
    struct ControlNames
    {
        const char *drive, *directories, *files, *pattern, *path, *view;
    };
    using FailureReporter = std::function<void(const Failure &)>;

    // The controls are made as children of `window`; the window places them.
    Pane(QWidget *window, const ControlNames &names, std::vector<Volume> volumes,
        const QByteArray &startDirectory, FailureReporter reportFailure);

    QComboBox *driveList() const { return m_driveList; }
    DirectoryList *directoryList() const { return m_directoryList; }
    QListView *fileList() const { return m_fileList; }
    QComboBox *patternBox() const { return m_patternBox; }
    PathBox *pathBox() const { return m_pathBox; }
    QPushButton *viewButton() const { return m_viewButton; }

    // The directory the file list shows and the name of its current file (empty if none).
    const QByteArray &directory() const;
    std::string_view currentName() const;

    // Lists the directory with the pattern's files and makes the first file current. Returns
    // false when the directory could not be read: the failure is reported and the pane shows
    // the nearest directory above it that can be read.
    bool refresh();
    // Forgets the listing, so the next refresh reads the directory again.
    void reread();

    // The pattern box presets, in the order the drop-down lists them.
    static const QStringList &patternPresets();

private:
    void changeDrive(int index);
    void selectFile();
    void recoverFromUnreadable(const QByteArray &directory, int error);
    void setRootFor(const QByteArray &directory);

    std::vector<Volume> m_volumes;
    QComboBox *m_driveList;
    DirectoryList *m_directoryList;
    QListView *m_fileList;
    FileListModel *m_fileModel;
    QComboBox *m_patternBox;
    PathBox *m_pathBox;
    QPushButton *m_viewButton;

    FailureReporter m_reportFailure;
    DirectoryCache m_cache;
    QByteArray m_root; // mount point of the drive shown
    QHash<QByteArray, QByteArray> m_lastVisited; // mount point -> directory, this run
};

} // namespace ruv
