// The main window: two panes, the buttons between them, the preview box and the menu.
#pragma once

#include "fileactions.h"
#include "jobs.h"
#include "namedialog.h"
#include "windowlayout.h"

#include "base/failure.h"
#include "fileops/undohistory.h"
#include "panes/pane.h"

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
class QAction;
class QKeySequence;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ruv {

class AboutWindow;
class FocusMarks;
class FolderComparing;
class ActionJournal;
class JobsPanel;
struct Told;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The panes start in `leftStart` and `rightStart` (the left one's when empty); `volumes` fill
    // the drive lists.
    MainWindow(std::vector<Volume> volumes, const QByteArray &leftStart,
        const QByteArray &rightStart = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    Pane *leftPane() const { return m_left; }
    Pane *rightPane() const { return m_right; }

    // Where failures go; by default a message box. Tests record them instead.
    void setFailureReporter(Pane::FailureReporter reporter) { m_reporter = std::move(reporter); }
    void reportFailure(const Failure &failure);
    // Where news of work that went well goes (what a folder's copy left out); by default a
    // message box.
    void setNoticeReporter(std::function<void(const QString &)> reporter)
    {
        m_noticeReporter = std::move(reporter);
    }
    void tell(const QString &notice);
    // Shows in the window's line what the last action did (nothing: empty).
    void showDone(const QString &line);
    QString doneLine() const;
    // Takes back the last action that is not taken back yet (Ctrl+Z).
    void undoLast();
    // The jobs that run beside the window.
    Jobs &jobs() const { return *m_jobs; }
    // The compare of the panes' folders, which their rows show.
    FolderComparing &comparing() const { return *m_comparing; }

    // Shows the volumes mounted now in both drive lists. A volume whose free space is not known
    // yet keeps the figure shown, until its own lands (showFreeSpace).
    void setVolumes(std::vector<Volume> volumes);
    // Asks the drives again for their free space, after a copy or a delete has changed it.
    void updateFreeSpace();
    // Shows a volume's free space as it lands.
    void showFreeSpace(const QByteArray &mountPoint, qint64 freeBytes);

    // Puts the window at its designed place, moved as little as needed to lie inside
    // `available`. On a screen too low for the designed size the window takes the screen's
    // height, its lists and preview shorter; on one too small even for that, the client area
    // scrolls inside a window that fits, so that every control can still be reached.
    void placeWithin(const QRect &available);

    // Shows the About window, making it first if it does not exist, and brings it to the front.
    void showAbout();
    AboutWindow *aboutWindow() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showVolumes(const std::vector<Volume> &volumes);
    void load();
    void placeControls();
    // The buttons, the menus and the keys, each bound to what it does.
    void addCommands();
    QPushButton *addButton(const char *name, const QString &caption);
    void addKey(const QKeySequence &key, const std::function<void()> &handling);
    // Starts an action that changes files: its end is told, kept for Ctrl+Z, and its failure
    // shown.
    void changeFiles(const std::function<void(const Finished &)> &action);
    // Drag and drop, the file clipboard, opening a file, and the lists' context menus.
    void addDesktopExchange();
    // What Enter and a double click do with the pane's current file: a picture shows in the
    // preview box, any other file opens in the desktop's application for it.
    void openCurrentFile(Pane &pane);
    // Puts the files chosen in `list` of the pane on the clipboard, to be copied where they are
    // pasted, or with `cut` moved.
    void putOnClipboard(Pane &pane, QAbstractItemView *list, bool cut);
    // Copies, or moves after a cut, the files the clipboard names into the pane's folder.
    void pasteInto(Pane &pane);
    // The verbs that act on what the list has chosen, at `at` in its viewport.
    void showContextMenu(Pane &pane, QAbstractItemView *list, const QPoint &at);
    // The pane that holds the focus, or null.
    Pane *focusedPane() const;
    // Asks for a name until `use` takes it or the user cancels.
    void askName(const QString &title, const QString &prompt, const QString &name, const Pane &pane,
        std::function<void(const QByteArray &, NameDialog::Answer)> use);
    // How a name's change that the dialog asked for ends: told, and answered to the dialog.
    Finished named(const NameDialog::Answer &answer);
    void renameInPane(Pane &pane);
    // Shows `text` in a message box that waits for nothing: the window stays the user's to
    // close (its close box, 終了 and Ctrl+Q end ruv with the box open, and cancel the jobs), and
    // jobs that end meanwhile are told in their turn. Over the dialog that is open, if any.
    void showMessage(QMessageBox::Icon icon, const QString &text);
    // Tells what an action did, and keeps its journal for Ctrl+Z.
    void done(const Told &told);
    void updateUndo();
    // Takes the height the jobs below the panes need, or gives it back.
    void fitToContents();
    // Places the controls in the client area at the size it has now.
    void layOutClient();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Takes the colours again from a theme that changed while ruv runs.
    void followTheme();

    QWidget *m_client;
    Pane *m_left;
    Pane *m_right;
    QLabel *m_preview;
    QLabel *m_doneLine; // what the last action did
    QPlainTextEdit *m_scratch;
    Pane::FailureReporter m_reporter;
    std::function<void(const QString &)> m_noticeReporter;
    QPointer<AboutWindow> m_about;
    QAction *m_undo;
    Jobs *m_jobs;
    JobsPanel *m_jobsPanel;
    FolderComparing *m_comparing = nullptr; // made with the panes
    // What each action since the start changed, the last at the back.
    UndoHistory m_undoable;
    // The free space on its way for each volume: one a volume, however often it is asked, so
    // that a probe stuck in a volume that does not answer gathers no more.
    QHash<QByteArray, QPointer<QObject>> m_freeSpaceComing;
    bool m_placed = false;
    WindowLayout m_layout;
    QSize m_least; // the client area's least size: the designed one, or a small screen's
    FocusMarks *m_focusMarks = nullptr;
    Pane *m_lastPane = nullptr; // the pane that had the focus last
    QMetaObject::Connection m_followingFocus;
};

} // namespace ruv
