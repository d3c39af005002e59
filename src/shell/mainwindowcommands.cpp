// What each button, menu item and key of the main window does.
#include "mainwindow.h"

#include "comparing.h"
#include "fileactions.h"
#include "jobs.h"
#include "namedialog.h"
#include "picturepreview.h"
#include "synchronising.h"
#include "transfers.h"

#include "panes/folderlistmodel.h"
#include "panes/folderlistview.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

namespace ruv {

namespace {

// What F5 and F6 say in a directory list whose highlighted row is above the open folder.
const QString kNoFolderChosen = QStringLiteral(
    "%1するフォルダーを、開いているフォルダーかその中のフォルダーから選んでください");

} // namespace

void MainWindow::changeFiles(const std::function<void(const Finished &)> &action)
{
    // Copies, moves and deletes run as jobs beside the window; as each ends, it says what it did
    // and the drives show what they have free.
    showDone({});
    action([this](std::optional<Failure> failure, Told told) {
        // What a failed set copied before it stopped can be taken back too. It is recorded as
        // its job ends, before its message box: jobs that end while the box is open come after
        // it in the undo's order.
        done(told);
        updateFreeSpace();
        if (failure)
            reportFailure(*failure);
    });
}

void MainWindow::addCommands()
{
    auto bind = [this](QPushButton *button, auto handling) {
        connect(button, &QPushButton::clicked, this, handling);
    };
    auto changingFiles = [this](auto action) { return [this, action] { changeFiles(action); }; };
    QPushButton *copyRight = addButton("Command1", QStringLiteral("左から右へコピー"));
    QPushButton *copyLeft = addButton("Command5", QStringLiteral("右から左へコピー"));
    bind(copyRight, changingFiles([this](const Finished &finished) {
        startCopyAcross(*m_left, *m_right, *m_scratch, *m_jobs, finished);
    }));
    bind(copyLeft, changingFiles([this](const Finished &finished) {
        startCopyAcross(*m_right, *m_left, *m_scratch, *m_jobs, finished);
    }));
    const QString copyTip
        = QStringLiteral("%1 (F5)\n選んだファイルを%2のフォルダーへコピーします。\n"
                         "Shift+クリック・Ctrl+クリック・Ctrl+A で複数のファイルを選べます。\n"
                         "ディレクトリ一覧で F5: 選んだフォルダーを中身ごとコピーします。\n"
                         "F6: コピーのかわりに移動します（編集メニューの「移動」）。\n"
                         "Ctrl+Tab: もう一方のペインへ移ります");
    copyRight->setToolTip(copyTip.arg(copyRight->text(), QStringLiteral("右")));
    copyLeft->setToolTip(copyTip.arg(copyLeft->text(), QStringLiteral("左")));
    // A click moves to the trash; Shift+click deletes for good, as Shift+Delete does on the
    // desktop.
    auto deletion = [this, changingFiles](Pane *pane) {
        return changingFiles([this, pane](const Finished &finished) {
            deleteNamedFiles(*pane,
                QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier), *m_jobs,
                finished);
        });
    };
    const QString deleteTip
        = QStringLiteral("クリック: パス欄のファイルをゴミ箱へ移します\n"
                         "Shift+クリック: ゴミ箱を使わずに完全に削除します（先に確かめます）");
    QPushButton *deleteLeft = addButton("Command2", QStringLiteral("左のファイル削除"));
    QPushButton *deleteRight = addButton("Command6", QStringLiteral("右のファイル削除"));
    bind(deleteLeft, deletion(m_left));
    bind(deleteRight, deletion(m_right));
    for (QPushButton *button : {deleteLeft, deleteRight})
        button->setToolTip(deleteTip);
    auto preview = [this](Pane *pane) {
        return [this, pane] {
            auto report = [this](const Failure &failure) { reportFailure(failure); };
            if (const std::optional<Failure> failure = previewPicture(*pane, *m_preview, report))
                report(*failure);
        };
    };
    bind(m_left->viewButton(), preview(m_left));
    bind(m_right->viewButton(), preview(m_right));
    for (QPushButton *view : {m_left->viewButton(), m_right->viewButton()})
        view->setToolTip(view->text()
            + QStringLiteral("\n選んだ画像（名前が .jpg .gif .bmp .ico で終わるもの）を中央の枠に"
                             "表示します。\nF3 とファイル一覧の Enter は、中身で画像と分かれば"
                             "大文字の .JPG や .PNG も表示します"));
    bind(addButton("Command3", QStringLiteral("終了")), [this] { close(); });

    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    fileMenu->setObjectName(QStringLiteral("taskfile"));
    QAction *quit = fileMenu->addAction(QStringLiteral("終了(&Q)"));
    quit->setObjectName(QStringLiteral("endall"));
    connect(quit, &QAction::triggered, this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut); // from a message box that is open too
    QMenu *editMenu = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    editMenu->setObjectName(QStringLiteral("taskedit"));
    m_undo = editMenu->addAction(QStringLiteral("元に戻す(&U)"));
    m_undo->setObjectName(QStringLiteral("undo"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_undo->setToolTip(
        QStringLiteral("直前のコピー・削除・名前の変更・フォルダーの作成を元に戻します"));
    connect(m_undo, &QAction::triggered, this, &MainWindow::undoLast);
    updateUndo();
    editMenu->addSeparator();
    // F6 moves what F5 copies, from the pane that has the focus, as the two-pane tools do.
    QAction *moving = editMenu->addAction(QStringLiteral("移動(&M)"));
    moving->setObjectName(QStringLiteral("move"));
    moving->setShortcut(QKeySequence(Qt::Key_F6));
    moving->setToolTip(QStringLiteral(
        "フォーカスのあるペインで選んだファイル（ディレクトリ一覧では選んだフォルダー）を、"
        "もう一方のペインのフォルダーへ移動します"));
    connect(moving, &QAction::triggered, this, [this, changingFiles] {
        Pane *pane = focusedPane();
        if (!pane)
            return;
        Pane &other = pane == m_left ? *m_right : *m_left;
        if (pane->folderList()->hasFocus()) {
            if (!pane->chosenFolder())
                showDone(kNoFolderChosen.arg(QStringLiteral("移動")));
            else
                changingFiles([this, pane, &other](const Finished &finished) {
                    startFolderMoveAcross(*pane, other, *m_jobs, finished);
                })();
            return;
        }
        changingFiles([this, pane, &other](const Finished &finished) {
            startMoveAcross(*pane, other, *m_scratch, *m_jobs, finished);
        })();
    });
    // What differs between the two panes' folders, marked on their rows; each pane's choice
    // becomes what the other side lacks or holds older, so that F5 copies just that.
    QAction *comparing = editMenu->addAction(QStringLiteral("フォルダーを比較(&C)"));
    comparing->setObjectName(QStringLiteral("compare"));
    comparing->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F2));
    comparing->setToolTip(QStringLiteral(
        "左右のフォルダーを、中のフォルダーも含めて名前・大きさ・更新日時で比べ、"
        "違うファイルに印を付けます。相手にないものと相手のほうが古いものが選ばれます"));
    connect(comparing, &QAction::triggered, this,
        changingFiles([this](const Finished &finished) { m_comparing->start(finished); }));
    // The same, with what agrees in size and time read on both sides, from the disks.
    QAction *reading = editMenu->addAction(QStringLiteral("内容で比較(&N)"));
    reading->setObjectName(QStringLiteral("compareContents"));
    reading->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
    reading->setToolTip(QStringLiteral(
        "「フォルダーを比較」と同じように比べ、大きさと更新日時が同じファイルは両方をディスク"
        "から読んで、中身まで同じか確かめます"));
    connect(reading, &QAction::triggered, this,
        changingFiles([this](const Finished &finished) { m_comparing->start(finished, true); }));
    // The other pane's folder made to match the focused one's, as one job and one undo.
    QAction *mirroring = editMenu->addAction(QStringLiteral("同期(&S)"));
    mirroring->setObjectName(QStringLiteral("synchronise"));
    mirroring->setToolTip(QStringLiteral(
        "もう一方のペインのフォルダーを、フォーカスのあるペインのフォルダーと同じにします。"
        "違うファイルをコピーし、こちらにないものはゴミ箱へ移します。Ctrl+Z で元に戻せます"));
    connect(mirroring, &QAction::triggered, this, [this, changingFiles] {
        Pane *pane = focusedPane();
        if (!pane) {
            showDone(QStringLiteral("同期の元にするペインの一覧をクリックしてから、もう一度"
                                    "「同期」を選んでください"));
            return;
        }
        changingFiles([this, pane](const Finished &finished) {
            startSynchronise(m_comparing->shown(),
                pane == m_left ? TreeComparison::Left : TreeComparison::Right, *pane,
                pane == m_left ? *m_right : *m_left, *m_jobs, finished);
        })();
    });
    // Copies read each file back from its medium before it takes its name: a stick that lies
    // about its size, or a failing card, is found before a file is called copied.
    editMenu->addSeparator();
    QAction *readingBack = editMenu->addAction(QStringLiteral("照合してコピー(&V)"));
    readingBack->setObjectName(QStringLiteral("verify"));
    readingBack->setCheckable(true);
    readingBack->setToolTip(QStringLiteral(
        "コピーと移動のたびに、書いたファイルをディスクから読み返し、コピー元と同じか確かめて"
        "から名前を付けます。読み返す分だけ時間がかかります"));
    connect(readingBack, &QAction::toggled, m_jobs, &Jobs::setReadsBack);
    // Keys of the focused pane: F5 copies from it and F3 views its file, as its buttons do (a
    // disabled button does nothing); Ctrl+Tab goes to the other pane's file list (F6 moves, and
    // Tab keeps its order). Delete asks no question, so no single key deletes.
    // In a directory list, F5 copies the folder highlighted there.
    addKey(Qt::Key_F5, [this, changingFiles] {
        Pane *pane = focusedPane();
        if (!pane)
            return;
        if (pane->folderList()->hasFocus()) {
            const auto chosen = pane->chosenFolder();
            Pane &other = pane == m_left ? *m_right : *m_left;
            // After a compare, a folder of the compared one copies what the other side lacks
            // or holds older below it, the compared one itself all of that.
            const auto &compared = m_comparing->shown();
            const auto side = pane == m_left ? TreeComparison::Left : TreeComparison::Right;
            if (chosen && compared
                && (chosen->isOpen ? chosen->path() : chosen->parent) == compared->root[side]) {
                changingFiles([this, pane, &other, compared, side, chosen](const Finished &done) {
                    startCopyOfDifferences(compared, side, *pane, other,
                        chosen->isOpen ? QByteArray() : chosen->name, *m_jobs, done);
                })();
            } else if (!chosen) {
                showDone(kNoFolderChosen.arg(QStringLiteral("コピー")));
            } else {
                changingFiles([this, pane, &other](const Finished &finished) {
                    startFolderCopyAcross(*pane, other, *m_jobs, finished);
                })();
            }
            return;
        }
        findChild<QPushButton *>(pane == m_left ? "Command1" : "Command5")->click();
    });
    // F3 knows a picture by its first bytes, so that a camera's IMG_0001.JPG shows too.
    addKey(Qt::Key_F3, [this] {
        Pane *pane = focusedPane();
        if (!pane)
            return;
        auto report = [this](const Failure &failure) { reportFailure(failure); };
        if (auto failure = previewPicture(*pane, *m_preview, report, PictureKnownBy::Content))
            report(*failure);
    });
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Tab),
        [this] { (focusedPane() == m_left ? m_right : m_left)->fileList()->setFocus(); });
    // F7 makes a folder in the focused pane's directory, F2 renames its current file, or the
    // folder highlighted in its directory list.
    addKey(Qt::Key_F7, [this] {
        if (Pane *pane = focusedPane())
            askName(QStringLiteral("新しいフォルダー"), QStringLiteral("フォルダー名:"),
                QStringLiteral("新しいフォルダー"), *pane,
                [this, pane](const QByteArray &name, const NameDialog::Answer &answer) {
                    makeFolderIn(*pane, name, *m_jobs, named(answer));
                });
    });
    addKey(Qt::Key_F2, [this] {
        if (Pane *pane = focusedPane())
            renameInPane(*pane);
    });
    // The focused pane's file list sorted as the two-pane tools have it: by name, ending, time or
    // size; the same key again turns the order round.
    const std::pair<Qt::Key, FileOrder::Key> sortKeys[]
        = {{Qt::Key_F3, FileOrder::Key::Name}, {Qt::Key_F4, FileOrder::Key::Ending},
            {Qt::Key_F5, FileOrder::Key::Time}, {Qt::Key_F6, FileOrder::Key::Size}};
    for (const auto &[key, sortKey] : sortKeys) {
        addKey(QKeySequence(Qt::CTRL | key), [this, sortKey] {
            if (Pane *pane = focusedPane())
                pane->sortBy(sortKey);
        });
    }
    for (Pane *pane : {m_left, m_right}) {
        connect(pane, &Pane::sorted, this, [this, pane] {
            showDone(QStringLiteral("%1のファイル一覧を%2に並べました")
                         .arg(pane == m_left ? QStringLiteral("左") : QStringLiteral("右"),
                             Pane::orderWords(pane->state().order())));
        });
    }
    // Hidden folders (".cache", a stick's ".Trash-1000") show, or hide again, in both directory
    // lists, as Ctrl+H does in the desktop's file managers.
    addKey(QKeySequence(Qt::CTRL | Qt::Key_H), [this] {
        for (Pane *pane : {m_left, m_right}) {
            FolderListModel *folders = pane->folderList()->folderModel();
            folders->setShowsHidden(!folders->showsHidden());
        }
    });
    // Both lists read again, for volumes whose changes the panes cannot watch (F5 copies).
    addKey(QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        m_left->follow();
        m_right->follow();
    });
    QAction *help = menuBar()->addAction(QStringLiteral("HELP"));
    help->setObjectName(QStringLiteral("HELPTEXT"));
    connect(help, &QAction::triggered, this, &MainWindow::showAbout);
}

} // namespace ruv
