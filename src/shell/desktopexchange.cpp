// How ruv trades files with the desktop around it: drag and drop, the file clipboard, opening a
// file in its application, and the context menu of each list.
#include "mainwindow.h"

#include "actionjobs.h"
#include "fileactions.h"
#include "picturepreview.h"
#include "receivedfiles.h"

#include "base/async.h"
#include "base/exchangedfiles.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "fileops/fileopening.h"
#include "panes/folderlistview.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>

namespace ruv {

namespace {

// The files a list has chosen: the file list's chosen files, or the folder the directory list
// has highlighted (the open one, or one in it).
QByteArrayList chosenIn(const Pane &pane, const QAbstractItemView *list)
{
    // An empty list means that nothing is chosen, and the callers test for that before they act or
    // enable a menu item.
    QByteArrayList paths;
    // This list gives at most one path. Any other list passed in is read as the file list.
    if (list == pane.folderList()) {
        if (const auto folder = pane.chosenFolder())
            paths << folder->path();
        return paths;
    }
    // The pane gives bare names, so each is joined to the listed directory: "a.txt" listed in
    // /home/x becomes /home/x/a.txt.
    for (const std::string_view name : pane.chosenNames())
        paths << joinDirectoryAndName(pane.listedDirectory(), name);
    return paths;
}

// Runs what a key of `owner` does, as if it were pressed there.
void pressKey(QObject *owner, const QKeySequence &key)
{
    // findChildren looks through all descendants, so a shortcut that belongs to a list can be
    // found from the window as well. The first enabled match runs and ends the search; with no
    // match nothing happens.
    for (QShortcut *shortcut : owner->findChildren<QShortcut *>()) {
        if (shortcut->key() == key && shortcut->isEnabled()) {
            // Emitting the signal runs the connected code without a key event, so it does not
            // matter which widget has the focus.
            emit shortcut->activated();
            return;
        }
    }
}

// The shortcut belongs to `list` and is destroyed with it. WidgetShortcut lets it act only while
// the list itself has the focus, and the connection ends when `context` is destroyed.
void onKey(QWidget *list, const QKeySequence &key, QObject *context, std::function<void()> then)
{
    auto *shortcut = new QShortcut(key, list, nullptr, nullptr, Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, context, std::move(then));
}

} // namespace

// Wires both panes alike. It must run once, after both panes exist: a second run would give each
// list two shortcuts for one key, which Qt treats as ambiguous and does not activate.
void MainWindow::addDesktopExchange()
{
    for (Pane *pane : {m_left, m_right}) {
        Pane *other = pane == m_left ? m_right : m_left;
        connect(pane, &Pane::fileOpened, this, [this, pane] { openCurrentFile(*pane); });
        connect(pane, &Pane::filesDropped, this,
            [this, pane, other](const QByteArrayList &paths, bool move, const QByteArray &folder) {
                // Captures by copy, because `paths` and `folder` are references from the signal.
                // The files go to the folder the signal names, whereas a paste goes to the listed
                // directory.
                changeFiles([=, this](const Finished &finished) {
                    startTransferOfFiles(paths, move, *pane, folder, *other, *m_jobs, finished);
                });
            });
        const std::initializer_list<QAbstractItemView *> lists
            = {pane->fileList(), pane->folderList()};
        for (QAbstractItemView *list : lists) {
            // The desktop's clipboard keys, in the lists alone: the path and pattern boxes keep
            // them for their text.
            onKey(
                list, QKeySequence::Copy, this, [=, this] { putOnClipboard(*pane, list, false); });
            onKey(list, QKeySequence::Cut, this, [=, this] { putOnClipboard(*pane, list, true); });
            onKey(list, QKeySequence::Paste, this, [=, this] { pasteInto(*pane); });
            list->setContextMenuPolicy(Qt::CustomContextMenu);
            // The position arrives in the coordinates of the list's viewport, which is what
            // showContextMenu maps from.
            connect(list, &QWidget::customContextMenuRequested, this,
                [=, this](const QPoint &at) { showContextMenu(*pane, list, at); });
            // From the keyboard, at the current row.
            for (const QKeySequence &key :
                {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
                onKey(list, key, this, [=, this] {
                    // With no current row the rectangle is invalid and the menu opens at the
                    // viewport's top left corner. A row at y 40 that is 20 high puts the menu at y
                    // 59, the row's last line of pixels.
                    const QRect row = list->visualRect(list->currentIndex());
                    showContextMenu(*pane, list, row.isValid() ? row.bottomLeft() : QPoint(0, 0));
                });
            }
        }
    }
}

// Cutting moves nothing yet: the mark travels with the paths, and pasteInto meets it again as
// `files.cut`. With nothing chosen the clipboard keeps what it held.
void MainWindow::putOnClipboard(Pane &pane, QAbstractItemView *list, bool cut)
{
    const QByteArrayList paths = chosenIn(pane, list);
    if (paths.isEmpty()) {
        showDone(QStringLiteral("クリップボードへ送るファイルを選んでください"));
        return;
    }
    // The clipboard takes ownership of the data, so release() gives it up here.
    QGuiApplication::clipboard()->setMimeData(mimeDataOfFiles(paths, cut).release());
    showDone(cut ? QStringLiteral("%1を切り取りました。貼り付けた先へ移動します（Ctrl+V）")
                       .arg(filesCalled(paths))
                 : QStringLiteral("%1をクリップボードにコピーしました。貼り付けた先へコピーします"
                                  "（Ctrl+V）")
                       .arg(filesCalled(paths)));
}

// Pastes into the listed directory, even when the key was pressed in the folder list.
void MainWindow::pasteInto(Pane &pane)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *held = clipboard->mimeData();
    // Null data gets its message in the same variant that filesNamedIn returns, so an empty
    // clipboard and an unusable one are refused in one place.
    const auto named = held ? filesNamedIn(*held) : QStringLiteral("クリップボードは空です");
    if (const auto *refusal = std::get_if<QString>(&named)) {
        reportFailure(
            Failure {Operation::Paste, pane.listedDirectory(), 0, *refusal, PathRole::Target});
        return;
    }
    const ExchangedFiles files = std::get<ExchangedFiles>(named);
    Pane &other = &pane == m_left ? *m_right : *m_left;
    changeFiles([&, this](const Finished &finished) {
        startTransferOfFiles(
            files.paths, files.cut, pane, pane.listedDirectory(), other, *m_jobs, finished);
    });
    // What was cut is pasted once, as the desktop has it: a second paste would find it gone.
    if (files.cut)
        clipboard->clear();
}

// Looks at the file on a worker, then chooses back on the event loop: a picture is previewed, a
// program is refused, and anything else goes to openWithDesktop on a second worker.
void MainWindow::openCurrentFile(Pane &pane)
{
    const std::string_view name = pane.currentName();
    if (name.empty())
        return;
    // `name` is only a view, so the path and the label are built from it now. The callbacks run
    // later, when the pane may have another current file.
    const QByteArray path = joinDirectoryAndName(pane.listedDirectory(), name);
    const QString called = QStringLiteral("「%1」").arg(displayName(name));
    deliver(runOnItsOwnThread([path] { return lookAtFile(path); }), this,
        [this, &pane, path, called](std::variant<FileLook, Failure> looked) {
            if (const auto *failure = std::get_if<Failure>(&looked)) {
                reportFailure(*failure);
                return;
            }
            const FileLook look = std::get<FileLook>(looked);
            // Tested before isProgram, so a file that counts as both is previewed and not refused.
            if (look.pictureFormat) {
                auto report = [this](const Failure &failure) { reportFailure(failure); };
                if (auto failure
                    = previewPicture(pane, *m_preview, report, PictureKnownBy::Content))
                    report(*failure);
                return;
            }
            if (look.isProgram) {
                reportFailure(Failure {Operation::Open, path, 0,
                    QStringLiteral("プログラム（実行するファイル）です。ruv はプログラムを起動"
                                   "しません。起動するときは、端末かデスクトップから起動して"
                                   "ください")});
                return;
            }
            showDone(QStringLiteral("%1を開いています…").arg(called));
            deliver(runOnItsOwnThread([path] { return openWithDesktop(path); }), this,
                [this, called](std::optional<Failure> failure) {
                    if (failure) {
                        // Clears the line saying that the file is being opened before the failure
                        // is told.
                        showDone({});
                        reportFailure(*failure);
                        return;
                    }
                    showDone(QStringLiteral("%1をアプリケーションで開きました").arg(called));
                });
        });
}

// Builds a new menu for each request, with `at` in viewport coordinates. The items call the same
// functions, shortcuts, action and buttons as the rest of the window, so a change to those reaches
// the menu too.
void MainWindow::showContextMenu(Pane &pane, QAbstractItemView *list, const QPoint &at)
{
    const bool files = list == pane.fileList();
    auto *menu = new QMenu(this);
    // popup() returns at once and nothing here keeps the menu, so it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("contextMenu"));
    // Each item names its key after a tab, which the menu shows in its own column.
    auto add = [menu](const QString &text, const QKeySequence &key, auto then) {
        // The key is only text, as in "…(&C)" + tab + "F5". Giving it to the action as a real
        // shortcut would add a second owner for a key that already has one.
        QAction *action = menu->addAction(
            key.isEmpty() ? text : text + u'\t' + key.toString(QKeySequence::NativeText));
        connect(action, &QAction::triggered, menu, then);
        return action;
    };
    // Worked out once, as the menu opens, to enable the items. The clipboard items read the choice
    // again when triggered.
    const bool chosen = !chosenIn(pane, list).isEmpty();
    add(QStringLiteral("開く(&O)"), files ? QKeySequence(Qt::Key_Enter) : QKeySequence(),
        [this, &pane, files] {
            if (files)
                openCurrentFile(pane);
            else if (const auto folder = pane.chosenFolder())
                pane.openDirectory(folder->path());
        })
        ->setEnabled(chosen);
    menu->addSeparator();
    add(QStringLiteral("もう一方へコピー(&C)"), QKeySequence(Qt::Key_F5), [this] {
        pressKey(this, QKeySequence(Qt::Key_F5));
    })->setEnabled(chosen);
    add(QStringLiteral("もう一方へ移動(&M)"), QKeySequence(Qt::Key_F6), [this] {
        // Found by object name: if no action is called "move", the item silently does nothing.
        if (auto *moving = findChild<QAction *>(QStringLiteral("move")))
            moving->trigger();
    })->setEnabled(chosen);
    add(QStringLiteral("名前の変更(&R)"), QKeySequence(Qt::Key_F2), [this] {
        pressKey(this, QKeySequence(Qt::Key_F2));
    })->setEnabled(chosen);
    if (files) {
        add(QStringLiteral("ゴミ箱へ移動(&D)"), QKeySequence(), [this, &pane] {
            // The left pane's button is Command2 and the right pane's is Command6. Both must exist
            // under these names, as the result is used without a test.
            findChild<QPushButton *>(&pane == m_left ? "Command2" : "Command6")->click();
        })->setEnabled(chosen);
    }
    // Stays enabled with nothing chosen, as pasting does: both act on a folder and need no chosen
    // file.
    add(QStringLiteral("新しいフォルダー(&N)"), QKeySequence(Qt::Key_F7),
        [this] { pressKey(this, QKeySequence(Qt::Key_F7)); });
    menu->addSeparator();
    add(QStringLiteral("クリップボードへコピー(&Y)"), QKeySequence::Copy, [this, &pane, list] {
        putOnClipboard(pane, list, false);
    })->setEnabled(chosen);
    add(QStringLiteral("切り取り(&X)"), QKeySequence::Cut, [this, &pane, list] {
        putOnClipboard(pane, list, true);
    })->setEnabled(chosen);
    add(QStringLiteral("貼り付け(&P)"), QKeySequence::Paste, [this, &pane] { pasteInto(pane); });
    add(QStringLiteral("パスをコピー(&A)"), QKeySequence(), [this, &pane, list] {
        const QByteArrayList paths = chosenIn(pane, list);
        QStringList lines;
        for (const QByteArray &path : paths)
            lines << displayName(view(path));
        // Puts plain text on the clipboard, one path to a line, and not files as putOnClipboard
        // does.
        QGuiApplication::clipboard()->setText(lines.join(u'\n'));
        showDone(
            QStringLiteral("%1のパスをクリップボードにコピーしました").arg(filesCalled(paths)));
    })->setEnabled(chosen);
    if (files) {
        // Runs the shortcut that FileTips adds to its list, so the search starts at the list and
        // not at the window.
        add(QStringLiteral("情報(&I)"), QKeySequence::WhatsThis, [list] {
            pressKey(list, QKeySequence::WhatsThis);
        })->setEnabled(chosen);
    }
    menu->popup(list->viewport()->mapToGlobal(at));
}

} // namespace ruv
