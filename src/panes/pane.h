// One half of the main window: drive list, directory list, file list, pattern box, path box and
// view button, showing the pane's state and passing the user's requests to it.
#pragma once

#include "base/failure.h"
#include "filelistview.h"
#include "panestate.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string_view>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QWidget;

namespace ruv {

class FolderListView;
class DirectoryWatcher;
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
        const QByteArray &startDirectory);

    QComboBox *driveList() const { return m_driveList; }
    FolderListView *folderList() const { return m_folderList; }
    QListView *fileList() const { return m_fileList; }
    QComboBox *patternBox() const { return m_patternBox; }
    PathBox *pathBox() const { return m_pathBox; }
    QPushButton *viewButton() const { return m_viewButton; }
    PaneState &state() { return m_state; }
    const PaneState &state() const { return m_state; }

    // Whether `widget` is one of the pane's controls or inside one.
    bool holds(const QWidget *widget) const;

    // The directory the file list shows, which the pane's files are named in and copies go to,
    // and the name of its current file (empty if none). Until a listing lands, it may differ
    // from the one asked for (PaneState::requestedDirectory).
    const QByteArray &listedDirectory() const;
    // Which directory that path named when the file list read it.
    DirectoryIdentity directoryIdentity() const;
    std::string_view currentName() const;
    // The names of the files chosen in the file list, in the list's order: the current file
    // alone after a plain click or arrow key, several with Shift or Ctrl.
    std::vector<std::string_view> chosenNames() const;
    // How many rows are chosen, without naming them.
    int chosenCount() const;
    // The folder chosen in the directory list (by a click or the arrow keys): a subfolder of the
    // open folder, or the open folder itself, as the name `name` of the folder `parent`. Nothing
    // where a folder above the open one is highlighted, or the open folder is the root.
    struct ChosenFolder
    {
        QByteArray parent;
        DirectoryIdentity parentIdentity; // unknown for the open folder's parent, not listed
        QByteArray name;
        DirectoryIdentity identity; // known for the open folder
        bool isOpen = false; // the open folder itself
        QByteArray path() const;
    };
    std::optional<ChosenFolder> chosenFolder() const;

    // Lists the directory with the pattern's files and makes the first file current.
    void refresh() { m_state.refresh(); }
    // Forgets the listing, so the next refresh reads the directory again.
    void forgetListing() { m_state.forgetListing(); }
    // Reads the directory again because it changed on the disk, keeping the current file, the
    // chosen ones and an edited path box, where they still are.
    void follow();
    // Reads the directory again after the user's own change in it (a new folder, a new name),
    // and makes `name` current there, in view: the file in the file list, or the folder
    // highlighted in the directory list. Elsewhere, or matched by no pattern, the first file.
    void rereadShowing(const QByteArray &name);
    // Puts the file list in the order a sort key asks for (Ctrl+F3 to Ctrl+F6): that key's own
    // way first, the other way when it is the order already. The current and chosen files stay
    // so, in view.
    void sortBy(FileOrder::Key key);
    // The order's words, as the list's indicator and a screen reader say them: 「新しい順」.
    static QString orderWords(const FileOrder &order);

    // Goes to `path`, as opening it in the directory list does.
    void openDirectory(const QByteArray &path) { m_state.openDirectory(path); }

    // Marks the rows of both lists with what a compare of the panes' folders found (none: no
    // marks); `choosing`, it also chooses the files the other side lacks or holds older, the
    // first of them current and in view, as the user's own choice (the path box names them).
    // `rows`, where given, were found on a worker for the listing shown then; they are found
    // here where the pane has listed its folder anew since.
    void showDifferences(
        const ShownComparison &differences, ComparedRows rows = {}, bool choosing = false);

    // Shows the volumes mounted now in the drive list.
    void setVolumes(std::vector<Volume> volumes);

    // How often the user has pressed a key or a mouse button in the pane: work that ends later
    // reads the pane again and makes its first file current only where the user has not acted
    // since it began.
    int userActions() const { return m_userActions; }

    // The pattern box presets, in the order the drop-down lists them.
    static const QStringList &patternPresets();

signals:
    void failed(const ruv::Failure &failure);
    // Enter or a double click on the file list's current file.
    void fileOpened();
    // The file list was put in another order (a key, or a click on its header).
    void sorted();
    // Files from another application or the other pane were dropped onto the pane's folder
    // `folder` (its own, or a folder row of its directory list): to be copied, or moved.
    void filesDropped(const QByteArrayList &paths, bool move, const QByteArray &folder);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a listing that follows the disk brings back, for the directory it was asked for.
    struct Kept
    {
        QByteArray directory;
        QByteArray current;
        QByteArrayList chosen;
    };

    void fillDriveList();
    void showDriveDetails();
    void showFirstFile();
    // Keeps the current and chosen files for the next listing that follows the disk.
    void keepWhatIsChosen();
    void showOrder();
    // Makes the kept files that are still there current and chosen again.
    void bringBack(const Kept &kept);
    // Makes `name` of the listed directory current, file or folder; false where neither is.
    bool showNamed(const QByteArray &name);
    void selectFile();
    // Takes a drag over the lists, and what it drops.
    bool takeDrag(QObject *watched, QEvent *event);
    // Shows in the path box and the view button what is chosen: the current file `name`, the
    // files `chosen`, whose paths are `paths` where they were found already.
    void showChosen(std::string_view name, const std::vector<std::string_view> &chosen,
        const QByteArrayList *paths = nullptr);

    PaneState m_state;
    QComboBox *m_driveList;
    FolderListView *m_folderList;
    FileListView *m_fileList;
    QComboBox *m_patternBox;
    PathBox *m_pathBox;
    QPushButton *m_viewButton;
    bool m_showingSeveral = false; // the path box lists several chosen files
    bool m_keepingPathBox = false; // the list changes, but not by the user's choice
    DirectoryWatcher *m_watcher;
    std::optional<Kept> m_kept;
    std::optional<std::pair<QByteArray, QByteArray>> m_showing; // a directory, a name in it
    int m_userActions = 0;
    QLabel *m_orderSign; // the order, where it is not the natural one
    bool m_showCurrent = false; // the next listing brings the current file into view
};

} // namespace ruv
