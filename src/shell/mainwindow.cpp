#include "mainwindow.h"

#include "aboutwindow.h"
#include "appearance.h"
#include "comparing.h"

#include "fileactions.h"
#include "filetips.h"
#include "focusmarks.h"
#include "jobs.h"
#include "jobspanel.h"
#include "namedialog.h"
#include "windowlayout.h"

#include "base/async.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "fileops/actionjournal.h"
#include "fileops/filecopy.h"
#include "fileops/temporaryfile.h"
#include "panes/folderlistview.h"
#include "panes/freespace.h"
#include "panes/pathbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace ruv {

namespace {

constexpr int kWindowLeft = 945;
constexpr int kWindowTop = 1155;

// The last name in each set is the pane's view button, which is why Command4 and Command7 are not
// made with addButton below.
constexpr Pane::ControlNames kLeftNames {"Drive1", "Dir1", "File1", "Combo1", "Text1", "Command4"};
constexpr Pane::ControlNames kRightNames {"Drive2", "Dir2", "File2", "Combo2", "Text2", "Command7"};

} // namespace

MainWindow::MainWindow(std::vector<Volume> volumes, const QByteArray &leftStart,
    const QByteArray &rightStart, QWidget *parent)
    : QMainWindow(parent)
    , m_client(new QWidget(this))
{
    setObjectName(QStringLiteral("mainmenu"));
    setWindowTitle(QStringLiteral("メインメニュー"));
    m_client->setObjectName(QStringLiteral("client"));
    m_client->installEventFilter(this); // its controls are placed as it is resized
    m_client->setAutoFillBackground(true);
    m_client->setPalette(onBackground(m_client->palette()));
    // The jobs that run beside the window show below the panes, while there are any.
    m_jobs = new Jobs(this);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("body"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The panes take what the window has, but the height the panel below them needs.
    layout->addWidget(m_client, 1);
    m_jobsPanel = new JobsPanel(*m_jobs, body);
    layout->addWidget(m_jobsPanel);
    setCentralWidget(body);
    connect(m_jobsPanel, &JobsPanel::resized, this, &MainWindow::fitToContents);
    // The focus a job's row gives up goes back to the file list the user was in last.
    connect(m_jobsPanel, &JobsPanel::focusReleased, this,
        [this] { (m_lastPane ? m_lastPane : m_left)->fileList()->setFocus(); });

    m_left = new Pane(m_client, kLeftNames, volumes, leftStart);
    m_right = new Pane(
        m_client, kRightNames, std::move(volumes), rightStart.isEmpty() ? leftStart : rightStart);
    for (Pane *pane : {m_left, m_right}) {
        connect(pane, &Pane::failed, this, &MainWindow::reportFailure);
        new FileTips(pane->fileList());
        // A copy killed before it named its file left it hidden there: gone as the folder shows.
        pane->state().setListedHook([](const QByteArray &path, const DirectoryContents &listing) {
            removeLeftTemporaries(path, listing);
        });
    }
    m_comparing = new FolderComparing(*m_left, *m_right, *m_jobs, this);
    m_followingFocus
        = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
              for (Pane *pane : {m_left, m_right}) {
                  if (pane->holds(now))
                      m_lastPane = pane;
              }
          });
    m_left->viewButton()->setText(QStringLiteral("左のファイル確認"));
    m_right->viewButton()->setText(QStringLiteral("右のファイル確認"));

    // Each drive's free space shows as it lands.
    updateFreeSpace();

    m_scratch = new QPlainTextEdit(m_client);
    m_scratch->setObjectName(QStringLiteral("Text3"));
    m_scratch->hide();

    // What the last action did, in a line between the panes above their buttons: it stays until
    // the next action, a screen reader hears it change, and it never takes the focus.
    m_doneLine = new QLabel(m_client);
    m_doneLine->setObjectName(QStringLiteral("doneLine"));
    m_doneLine->setWordWrap(true);
    m_doneLine->setTextFormat(Qt::PlainText);
    m_doneLine->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    showDone({});

    m_preview = new QLabel(m_client);
    m_preview->setObjectName(QStringLiteral("Image1"));
    m_preview->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_preview->setLineWidth(1);
    m_preview->setScaledContents(true); // stretched to the box, whatever size the window has

    addCommands();
    addDesktopExchange();

    placeControls();
    move(pixels(kWindowLeft), pixels(kWindowTop));
    fitToContents();
    load();
}

MainWindow::~MainWindow()
{
    // The marks follow the focus, which moves as the controls go: they go first, and so does
    // the record of the pane that had it.
    delete m_focusMarks;
    m_focusMarks = nullptr;
    disconnect(m_followingFocus);
}

void MainWindow::setVolumes(std::vector<Volume> volumes)
{
    // Must read the pane's old list before showVolumes replaces it, or the known figures would be
    // lost.
    keepKnownFreeSpace(volumes, m_left->state().volumes());
    showVolumes(volumes);
    updateFreeSpace();
}

void MainWindow::showVolumes(const std::vector<Volume> &volumes)
{
    m_left->setVolumes(volumes);
    m_right->setVolumes(volumes);
}

void MainWindow::updateFreeSpace()
{
    for (const Volume &volume : m_left->state().volumes()) {
        QPointer<QObject> &coming = m_freeSpaceComing[volume.mountPoint];
        if (coming)
            continue;
        coming = deliver(probeFreeSpace(volume.mountPoint), this,
            [this, mountPoint = volume.mountPoint](
                qint64 freeBytes) { showFreeSpace(mountPoint, freeBytes); });
    }
}

void MainWindow::showFreeSpace(const QByteArray &mountPoint, qint64 freeBytes)
{
    // Works on a copy and hands it to the panes only if a figure differs, so an unchanged answer
    // does not set the lists again. An answer for a volume that has since gone matches nothing and
    // is dropped.
    std::vector<Volume> volumes = m_left->state().volumes();
    bool changed = false;
    for (Volume &volume : volumes) {
        if (volume.mountPoint == mountPoint && volume.freeBytes != freeBytes) {
            volume.freeBytes = freeBytes;
            changed = true;
        }
    }
    if (changed)
        showVolumes(volumes);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Done on the first show only: the size of the frame is not known before it, and a window
    // hidden and shown again stays where the user moved it.
    if (!m_placed && screen()) {
        m_placed = true;
        placeWithin(screen()->availableGeometry());
    }
}

void MainWindow::placeWithin(const QRect &available)
{
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize around = QSize(0, minimumHeight() - m_least.height()) + frame; // menu and panel
    const QSize room = available.size(), designed = m_layout.designedSize() + around;
    if (designed.width() <= room.width() && designed.height() > room.height()
        && (m_layout.smallestSize() + around).height() <= room.height()) {
        // Too low a screen for the designed size: the window takes the screen's height, and
        // the lists and the preview give up what it lacks.
        m_least.setHeight(room.height() - around.height());
        fitToContents();
    } else if (designed.width() > room.width() || designed.height() > room.height()) {
        // Too small even for that: the client keeps its size and place, and scrolls.
        if (!qobject_cast<QScrollArea *>(centralWidget())) {
            auto *scroller = new QScrollArea;
            scroller->setObjectName(QStringLiteral("clientScroller"));
            scroller->setFrameShape(QFrame::NoFrame);
            scroller->setWidgetResizable(true);
            QWidget *body = takeCentralWidget();
            body->setMinimumSize(m_least.width(), m_least.height() + m_jobsPanel->height());
            scroller->setWidget(body);
            setCentralWidget(scroller);
        }
        setMinimumSize(0, 0);
        resize((size() + frame).boundedTo(room) - frame);
    }
    const QSize outer = size() + frame;
    QPoint topLeft(pixels(kWindowLeft), pixels(kWindowTop));
    topLeft.setX(std::clamp(topLeft.x(), available.left(), available.right() + 1 - outer.width()));
    topLeft.setY(std::clamp(topLeft.y(), available.top(), available.bottom() + 1 - outer.height()));
    move(topLeft);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        layOutClient();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent *event)
{
    // A theme changed while ruv runs (a desktop turned dark): the window has its new palette,
    // and its cyan and the lists' marks are made again from it.
    if (event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, this, &MainWindow::followTheme); // once its children have it too
    QMainWindow::changeEvent(event);
}

void MainWindow::followTheme()
{
    m_client->setPalette(QPalette());
    m_client->setPalette(onBackground(m_client->palette()));
    if (m_focusMarks)
        m_focusMarks->followTheme();
}

void MainWindow::layOutClient()
{
    const QSize client = m_client->size();
    for (const ControlPlace &place : WindowLayout::controls()) {
        if (auto *control
            = m_client->findChild<QWidget *>(QLatin1String(place.name), Qt::FindDirectChildrenOnly))
            control->setGeometry(m_layout.place(place, client));
    }
    m_doneLine->setGeometry(m_layout.place(WindowLayout::doneLine(), client));
    if (m_focusMarks)
        m_focusMarks->follow();
}

void MainWindow::addKey(const QKeySequence &key, const std::function<void()> &handling)
{
    // A QShortcut on the window works wherever in the window the focus is, so handlers that act on
    // one pane ask focusedPane first.
    auto *shortcut = new QShortcut(key, this);
    connect(shortcut, &QShortcut::activated, this, handling);
}

Finished MainWindow::named(const NameDialog::Answer &answer)
{
    return [this, answer](std::optional<Failure> failure, Told told) {
        done(told);
        answer(std::move(failure)); // the dialog tells a failure, and stays to mend the name
    };
}

void MainWindow::askName(const QString &title, const QString &prompt, const QString &name,
    const Pane &pane, std::function<void(const QByteArray &, NameDialog::Answer)> use)
{
    NameDialog dialog(this, title, prompt, name, displayName(view(pane.listedDirectory())),
        std::move(use), [this](const Failure &failure) { reportFailure(failure); });
    dialog.exec();
}

void MainWindow::renameInPane(Pane &pane)
{
    // The folder chosen in the directory list, when it has the focus: the open one (the pane
    // then follows it to its new name), or one in it.
    QByteArray from;
    bool openFolder = false;
    if (pane.folderList()->hasFocus()) {
        const std::optional<Pane::ChosenFolder> chosen = pane.chosenFolder();
        if (!chosen)
            return; // a folder above the open one
        from = chosen->name;
        openFolder = chosen->isOpen;
    } else {
        const std::string_view current = pane.currentName();
        from = QByteArray(current.data(), qsizetype(current.size()));
    }
    if (from.isEmpty())
        return;
    const QString shown = displayName(view(from));
    askName(QStringLiteral("名前の変更"), QStringLiteral("新しい名前:"), shown, pane,
        [this, &pane, from, shown, openFolder](
            const QByteArray &to, const NameDialog::Answer &answer) {
            // Unchanged, the text may stand for bytes that are no text: it renames nothing.
            if (to == shown.toUtf8()) {
                answer(std::nullopt);
                return;
            }
            if (openFolder)
                renameOpenFolder(pane, to, *m_jobs, named(answer));
            else
                renameIn(pane, from, to, *m_jobs, named(answer));
        });
}

Pane *MainWindow::focusedPane() const
{
    QWidget *focus = QApplication::focusWidget();
    for (Pane *pane : {m_left, m_right}) {
        if (pane->holds(focus))
            return pane;
    }
    return nullptr;
}

QPushButton *MainWindow::addButton(const char *name, const QString &caption)
{
    // The parent has to be the client area itself, because placeControls searches only its direct
    // children. F5 finds the copy buttons by the same name.
    auto *button = new QPushButton(caption, m_client);
    button->setObjectName(QLatin1String(name));
    return button;
}

void MainWindow::placeControls()
{
    // The buttons as wide as their captions need in the font of the day, and never narrower
    // than drawn.
    int buttonWidth = 0;
    for (const QPushButton *button : m_client->findChildren<QPushButton *>())
        buttonWidth = std::max(buttonWidth, button->sizeHint().width());
    m_layout = WindowLayout(buttonWidth);
    m_least = m_layout.designedSize();
    QWidget *previous = nullptr;
    for (const ControlPlace &place : WindowLayout::controls()) {
        auto *control
            = m_client->findChild<QWidget *>(QLatin1String(place.name), Qt::FindDirectChildrenOnly);
        Q_ASSERT(control);
        const QString spoken = QString::fromUtf8(place.accessibleName);
        control->setAccessibleName(spoken);
        // On Linux a screen reader reads a combo box by its value ("/", "*.*"): the description
        // says what it is, and the pattern box's line edit, which takes the focus, is named too.
        if (auto *box = qobject_cast<QComboBox *>(control)) {
            box->setAccessibleDescription(spoken);
            if (box->lineEdit())
                box->lineEdit()->setAccessibleName(spoken);
        }
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
    std::vector<QWidget *> marked;
    std::vector<QAbstractItemView *> lists;
    for (const Pane *pane : {m_left, m_right}) {
        for (QWidget *control : std::initializer_list<QWidget *> {pane->driveList(),
                 pane->folderList(), pane->fileList(), pane->patternBox(), pane->pathBox()})
            marked.push_back(control);
        lists.push_back(pane->folderList());
        lists.push_back(pane->fileList());
    }
    m_focusMarks = new FocusMarks(m_client, std::move(marked), std::move(lists));
    m_client->resize(m_least);
    layOutClient();
}

void MainWindow::load()
{
    for (Pane *pane : {m_left, m_right}) {
        {
            // Adding items to an empty box would make the first one its text; each change of
            // the text would list the directory again.
            const QSignalBlocker quiet(pane->patternBox());
            pane->patternBox()->addItems(Pane::patternPresets());
            // Choosing no entry also clears the edit text, so the text is set after it.
            pane->patternBox()->setCurrentIndex(-1);
            pane->patternBox()->setEditText(QStringLiteral("*.*"));
        }
        // The blocked signals told the pane nothing, so the pattern is handed over here, once for
        // each pane.
        pane->state().setPattern(pane->patternBox()->currentText());
    }
}

void MainWindow::reportFailure(const Failure &failure)
{
    if (m_reporter) {
        m_reporter(failure);
        return;
    }
    showMessage(QMessageBox::Critical, failure.message());
}

void MainWindow::showMessage(QMessageBox::Icon icon, const QString &text)
{
    QWidget *over = QApplication::activeModalWidget();
    auto *box
        = new QMessageBox(icon, QStringLiteral("ruv"), text, QMessageBox::Ok, over ? over : this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    // It takes the keys, as a message does: Enter or Esc closes it.
    box->raise();
    box->activateWindow();
}

void MainWindow::showDone(const QString &line)
{
    m_doneLine->setText(line);
    // Its name carries the line, so that a screen reader, told of the change, reads it.
    const QString what = QStringLiteral("直前の操作");
    m_doneLine->setAccessibleName(line.isEmpty() ? what : what + QStringLiteral(": ") + line);
}

QString MainWindow::doneLine() const
{
    return m_doneLine->text();
}

void MainWindow::done(const Told &told)
{
    QString line = told.line;
    // Recorded before a notice's box, whose wait lets other jobs end.
    if (told.journal) {
        const QStringList dropped = m_undoable.add(told.journal, told.line);
        if (!dropped.isEmpty())
            line += (line.isEmpty() ? QString() : QStringLiteral("。"))
                + noLongerUndoableLine(dropped, UndoHistory::kMostBytes);
    }
    if (!line.isEmpty())
        showDone(line);
    updateUndo();
    if (!told.notice.isEmpty())
        tell(told.notice);
}

// Actions that changed nothing (a failure first, a cancel at once) are no undo's business; one
// whose job still runs may yet change something.
void MainWindow::updateUndo()
{
    m_undoable.dropUnchanged();
    m_undo->setEnabled(!m_undoable.isEmpty());
}

void MainWindow::undoLast()
{
    updateUndo();
    if (m_undoable.isEmpty())
        return;
    showDone({});
    const std::shared_ptr<ActionJournal> journal = m_undoable.last();
    takeBackAction(journal, *m_left, *m_right, *m_jobs,
        [this, journal](std::optional<Failure> failure, Told told, bool forget) {
            if (forget)
                m_undoable.remove(journal);
            if (failure)
                reportFailure(*failure);
            else
                showDone(told.line);
            updateUndo();
            updateFreeSpace();
        });
}

void MainWindow::fitToContents()
{
    // A window that scrolls on a small screen keeps its size; the panel scrolls with the rest.
    if (qobject_cast<QScrollArea *>(centralWidget()))
        return;
    // A window at its least size follows the panel; one the user made larger keeps its size.
    const bool atLeast = !isMaximized() && !isFullScreen() && height() <= minimumHeight()
        && width() <= minimumWidth();
    // The panel takes the room its rows need, but never more than the screen has left under
    // the window's least size: beyond that its rows scroll.
    int panel = m_jobsPanel->neededHeight();
    if (const QScreen *shown = screen()) {
        const int frame = frameGeometry().height() - geometry().height();
        const int room = shown->availableGeometry().height() - frame
            - menuBar()->sizeHint().height() - m_least.height();
        panel = std::min(panel, std::max(room, m_jobsPanel->oneRowHeight()));
    }
    m_jobsPanel->setFixedHeight(panel);
    const int menu = menuBar()->sizeHint().height();
    setMinimumSize(m_least.width(), menu + m_least.height() + panel);
    if (atLeast || !m_placed)
        resize(minimumSize());
}

void MainWindow::tell(const QString &notice)
{
    if (m_noticeReporter) {
        m_noticeReporter(notice);
        return;
    }
    showMessage(QMessageBox::Information, notice);
}

AboutWindow *MainWindow::aboutWindow() const
{
    return m_about;
}

void MainWindow::showAbout()
{
    // The guarded pointer is null before the first use and again after the window has been
    // deleted, so either case makes a new one; otherwise the existing window is raised.
    if (!m_about)
        m_about = new AboutWindow(this);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Each job stops as it can, and removes what it half wrote; ending waits a moment for it.
    m_jobs->cancelAll();
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    if (m_about)
        m_about->close(); // it ends with the main window, in whatever state it is
    for (QMessageBox *box : findChildren<QMessageBox *>())
        box->close();
    emit closed();
}

} // namespace ruv
