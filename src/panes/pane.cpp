#include "pane.h"

#include "base/exchangedfiles.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "base/pictureending.h"
#include "directorywatcher.h"
#include "filelistview.h"
#include "folderlistview.h"
#include "markednames.h"
#include "pathbox.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDropEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSignalBlocker>

#include <algorithm>
#include <initializer_list>
#include <unordered_set>
#include <utility>

namespace ruv {

namespace {

// Editable from the start: its inner line edit then follows it in the focus chain, so that
// Tab and Shift+Tab pass through the box alike. Made editable later, the line edit would join
// the chain at its end and catch Shift+Tab from the first control.
QComboBox *makePatternBox(QWidget *window)
{
    auto *box = new QComboBox(window);
    box->setEditable(true);
    return box;
}

} // namespace

const QStringList &Pane::patternPresets()
{
    static const QStringList presets = {
        QStringLiteral("*.bmp"),
        QStringLiteral("*.jpg;*.jpeg"),
        QStringLiteral("*.gif"),
        QStringLiteral("*.bmp;*.jpg;*.gif"),
        QStringLiteral("*.txt;*.doc"),
        QStringLiteral("*.bat;*.dat"),
        QStringLiteral("*.bak"),
        QStringLiteral("*.j*"),
        QStringLiteral("*.w*;*.1*"),
        QStringLiteral("*.mdb;*.dbf"),
        QStringLiteral("*.*"),
    };
    return presets;
}

Pane::Pane(QWidget *window, const ControlNames &names, std::vector<Volume> volumes,
    const QByteArray &startDirectory)
    : QObject(window)
    , m_state(std::move(volumes), startDirectory)
    , m_driveList(new QComboBox(window))
    , m_folderList(new FolderListView(m_state.folders(), window))
    , m_fileList(new FileListView(window))
    , m_patternBox(makePatternBox(window))
    , m_pathBox(new PathBox(window))
    , m_viewButton(new QPushButton(window))
    , m_watcher(new DirectoryWatcher(this))
{
    m_driveList->setObjectName(QLatin1String(names.drive));
    m_folderList->setObjectName(QLatin1String(names.directories));
    m_fileList->setObjectName(QLatin1String(names.files));
    m_patternBox->setObjectName(QLatin1String(names.pattern));
    m_pathBox->setObjectName(QLatin1String(names.path));
    m_viewButton->setObjectName(QLatin1String(names.view));

    fillDriveList();

    m_fileList->setModel(m_state.files());
    m_fileList->setItemDelegate(new FileRowDelegate(m_fileList));
    m_fileList->setUniformItemSizes(true);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Shift and Ctrl with a click or an arrow choose several files; a plain click or arrow
    // still chooses the one file it lands on.
    m_fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);

    connect(m_fileList, &FileListView::sortAsked, this, &Pane::sortBy);
    m_orderSign = new QLabel(m_fileList);
    m_orderSign->setObjectName(QStringLiteral("orderSign"));
    m_orderSign->setAutoFillBackground(true);
    m_orderSign->setBackgroundRole(QPalette::ToolTipBase);
    m_orderSign->setForegroundRole(QPalette::ToolTipText);
    m_orderSign->setAttribute(Qt::WA_TransparentForMouseEvents);
    showOrder();

    m_patternBox->setInsertPolicy(QComboBox::NoInsert);
    m_patternBox->setCompleter(nullptr); // the list follows exactly what was typed
    m_patternBox->setMaxVisibleItems(int(patternPresets().size()));

    connect(m_driveList, &QComboBox::activated, &m_state, &PaneState::changeDrive);
    connect(&m_state, &PaneState::driveShown, m_driveList, &QComboBox::setCurrentIndex);
    connect(m_driveList, &QComboBox::currentIndexChanged, this, &Pane::showDriveDetails);
    connect(m_folderList, &FolderListView::opened, this, [this](const QByteArray &path) {
        if (path != m_state.requestedDirectory()) // opening the open directory changes nothing
            m_state.openDirectory(path);
    });
    connect(m_patternBox, &QComboBox::editTextChanged, &m_state, &PaneState::setPattern);
    // A pick from the drop-down list. The box also says "activated" when the focus leaves it
    // with a preset's text in it; that is no pick, and must not make the first file current.
    connect(m_patternBox, &QComboBox::activated, this, [this] {
        if (m_patternBox->hasFocus())
            m_state.setPattern(m_patternBox->currentText());
    });
    connect(&m_state, &PaneState::listed, this, &Pane::showFirstFile);
    connect(m_watcher, &DirectoryWatcher::changed, this, &Pane::follow);
    connect(&m_state, &PaneState::failed, this, &Pane::failed);
    // Keys of the file list: Backspace goes up, as in the directory list; Enter views the
    // current file, as the view button does when it is enabled.
    auto *up = new QShortcut(
        QKeySequence(Qt::Key_Backspace), m_fileList, nullptr, nullptr, Qt::WidgetShortcut);
    connect(up, &QShortcut::activated, m_folderList, &FolderListView::openParent);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *open
            = new QShortcut(QKeySequence(key), m_fileList, nullptr, nullptr, Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this, &Pane::fileOpened);
    }
    connect(m_fileList, &QListView::doubleClicked, this, &Pane::fileOpened);
    // Files and folders are dragged out as the desktop's file managers drag them, and taken in
    // from them (see takeDrag).
    for (QAbstractItemView *list :
        std::initializer_list<QAbstractItemView *> {m_fileList, m_folderList}) {
        list->setDragDropMode(QAbstractItemView::DragDrop);
        list->setDefaultDropAction(Qt::CopyAction);
    }
    // Each key or mouse button pressed in the pane's controls is the user acting there.
    for (QWidget *control : std::initializer_list<QWidget *> {
             m_driveList, m_folderList, m_fileList, m_patternBox, m_pathBox}) {
        control->installEventFilter(this);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(control))
            area->viewport()->installEventFilter(this);
    }
    if (m_patternBox->lineEdit())
        m_patternBox->lineEdit()->installEventFilter(this);
    connect(m_fileList->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &Pane::selectFile);
    // Only a change between one file and several: the current file's change has its own say.
    connect(m_fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_showingSeveral || chosenCount() > 1)
            selectFile();
    });
}

void Pane::setVolumes(std::vector<Volume> volumes)
{
    m_state.setVolumes(std::move(volumes));
    fillDriveList();
}

void Pane::fillDriveList()
{
    // Filling the list is no choice of the user's.
    const QSignalBlocker quiet(m_driveList);
    m_driveList->clear();
    const QStringList texts = driveTexts(m_state.volumes());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        m_driveList->addItem(texts[i]);
        m_driveList->setItemData(int(i), m_state.volumes()[size_t(i)].details(), Qt::ToolTipRole);
    }
    m_driveList->setCurrentIndex(m_state.driveIndex());
    showDriveDetails();
}

void Pane::showDriveDetails()
{
    // The box shows a short name; its tooltip, as each row of its list, tells all of it.
    m_driveList->setToolTip(m_driveList->currentData(Qt::ToolTipRole).toString());
}

bool Pane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
        ++m_userActions;
    if (watched == m_fileList && event->type() == QEvent::Resize)
        showOrder();
    if (takeDrag(watched, event))
        return true;
    return QObject::eventFilter(watched, event);
}

bool Pane::takeDrag(QObject *watched, QEvent *event)
{
    const bool ontoFolders = watched == m_folderList->viewport();
    if (!ontoFolders && watched != m_fileList->viewport())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Anything that names files, or may be meant to: what it is not is said on the drop.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!mayNameFiles(*drag->mimeData()))
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        // The folder row it would drop into, framed.
        if (ontoFolders)
            m_folderList->showDropTarget(m_folderList->indexAt(drag->position().toPoint()).row());
        return true;
    }
    case QEvent::DragLeave:
        m_folderList->showDropTarget(-1);
        return true;
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    auto *drop = static_cast<QDropEvent *>(event);
    ++m_userActions;
    m_folderList->showDropTarget(-1);
    QByteArray folder = listedDirectory();
    if (ontoFolders) {
        const QModelIndex row = m_folderList->indexAt(drop->position().toPoint());
        if (row.isValid())
            folder = m_folderList->folderModel()->pathAt(row.row());
    }
    const auto named = filesNamedIn(*drop->mimeData());
    if (const auto *refusal = std::get_if<QString>(&named)) {
        drop->ignore();
        emit failed(Failure {Operation::Paste, folder, 0, *refusal, PathRole::Target});
        return true;
    }
    const QByteArrayList &paths = std::get<ExchangedFiles>(named).paths;
    // Dropped where they lie, as a drag within one list ends: nothing to do.
    if (std::all_of(paths.begin(), paths.end(),
            [&](const QByteArray &path) { return parentDirectory(path) == folder; })) {
        drop->ignore();
        return true;
    }
    // Shift moves and Ctrl copies, as on the desktop; a source that offers only a move, moves.
    const Qt::DropActions offered = drop->possibleActions();
    const bool move = !drop->modifiers().testFlag(Qt::ControlModifier)
        && (drop->modifiers().testFlag(Qt::ShiftModifier)
            || (!offered.testFlag(Qt::CopyAction) && offered.testFlag(Qt::MoveAction)));
    // Told as a copy whatever ruv does: a source told of a move would remove its files itself,
    // perhaps before ruv has copied them.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    emit filesDropped(paths, move, folder);
    return true;
}

bool Pane::holds(const QWidget *widget) const
{
    const QWidget *controls[]
        = {m_driveList, m_folderList, m_fileList, m_patternBox, m_pathBox, m_viewButton};
    return widget
        && std::any_of(std::begin(controls), std::end(controls), [&](const QWidget *control) {
               return control == widget || control->isAncestorOf(widget);
           });
}

const QByteArray &Pane::listedDirectory() const
{
    return m_state.files()->directory();
}

DirectoryIdentity Pane::directoryIdentity() const
{
    return m_state.files()->directoryIdentity();
}

std::string_view Pane::currentName() const
{
    return m_state.files()->nameAt(m_fileList->currentIndex().row());
}

QByteArray Pane::ChosenFolder::path() const
{
    return joinDirectoryAndName(parent, view(name));
}

std::optional<Pane::ChosenFolder> Pane::chosenFolder() const
{
    const FolderListModel *model = m_folderList->folderModel();
    const int row = m_folderList->currentIndex().row();
    if (row < model->currentRow())
        return std::nullopt;
    const QByteArray path = model->pathAt(row);
    const QByteArray parent = parentDirectory(path);
    if (parent.isEmpty())
        return std::nullopt; // the root
    const std::string_view name = lastComponent(path);
    ChosenFolder chosen {parent, {}, QByteArray(name.data(), qsizetype(name.size())), {}};
    if (row == model->currentRow()) {
        chosen.identity = model->identity();
        chosen.isOpen = true;
    } else {
        chosen.parentIdentity = model->identity();
    }
    return chosen;
}

void Pane::keepWhatIsChosen()
{
    const std::string_view current = currentName();
    Kept kept {
        m_state.requestedDirectory(), QByteArray(current.data(), qsizetype(current.size())), {}};
    for (const std::string_view name : chosenNames())
        kept.chosen << QByteArray(name.data(), qsizetype(name.size()));
    m_kept = std::move(kept);
}

void Pane::follow()
{
    keepWhatIsChosen();
    m_state.follow();
}

void Pane::sortBy(FileOrder::Key key)
{
    keepWhatIsChosen();
    m_showCurrent = true;
    m_state.setOrder(m_state.order().askedFor(key));
    showOrder();
    emit sorted();
}

QString Pane::orderWords(const FileOrder &order)
{
    switch (order.key) {
    case FileOrder::Key::Name:
        return order.descending ? QStringLiteral("名前の逆順") : QStringLiteral("名前順");
    case FileOrder::Key::Ending:
        return order.descending ? QStringLiteral("種類の逆順") : QStringLiteral("種類順");
    case FileOrder::Key::Time:
        return order.descending ? QStringLiteral("新しい順") : QStringLiteral("古い順");
    case FileOrder::Key::Size:
        return order.descending ? QStringLiteral("大きい順") : QStringLiteral("小さい順");
    }
    return {};
}

void Pane::showOrder()
{
    const FileOrder &order = m_state.order();
    const QString words = orderWords(order);
    m_fileList->setAccessibleDescription(QStringLiteral("並び順: %1").arg(words));
    m_fileList->showOrder(order);
    // A small sign in the list's lower right corner, over its rows: the natural order has none.
    m_orderSign->setText(QStringLiteral(" %1 %2 ").arg(
        words, order.descending ? QStringLiteral("▼") : QStringLiteral("▲")));
    m_orderSign->resize(m_orderSign->sizeHint());
    const QRect area = m_fileList->viewport()->geometry();
    m_orderSign->move(area.right() - m_orderSign->width(), area.bottom() - m_orderSign->height());
    m_orderSign->setVisible(!order.isNatural());
    m_orderSign->raise();
}

void Pane::rereadShowing(const QByteArray &name)
{
    m_showing.emplace(m_state.requestedDirectory(), name);
    m_state.forgetListing();
    m_state.refresh();
}

bool Pane::showNamed(const QByteArray &name)
{
    const FileListModel *files = m_state.files();
    for (int row = 0; row < files->rowCount(); ++row) {
        if (files->nameAt(row) == view(name)) {
            m_fileList->setCurrentIndex(files->index(row));
            m_fileList->scrollTo(files->index(row));
            return true;
        }
    }
    const FolderListModel *folders = m_state.folders();
    const int row = folders->rowBelowOpen(joinDirectoryAndName(listedDirectory(), view(name)));
    if (row < 0)
        return false;
    m_folderList->setCurrentIndex(folders->index(row));
    m_folderList->scrollTo(folders->index(row));
    return true;
}

void Pane::showFirstFile()
{
    m_pathBox->setShownDirectory(listedDirectory());
    const auto &listing = m_state.files()->listing();
    m_watcher->watch(listedDirectory(),
        listing ? std::optional(listing->stamp()) : std::optional<DirectoryContents::Stamp>(),
        listing && listing->stampIsTrusted());
    // A listing that follows the disk never changes what the path box names: a typed text stays
    // as typed, and a picked file that is gone stays named (a delete then says it is gone). Only
    // the user's own requests make the first file current. What is kept stays for the next
    // listing that follows the disk, which may land after this one.
    if (m_kept && m_kept->directory == listedDirectory() && m_state.listingFollowedTheDisk()) {
        bringBack(*m_kept);
        if (std::exchange(m_showCurrent, false))
            m_fileList->scrollTo(m_fileList->currentIndex());
        return;
    }
    m_showCurrent = false;
    m_kept.reset();
    std::optional<std::pair<QByteArray, QByteArray>> showing;
    showing.swap(m_showing);
    // The file the user just named, or the first file where it is not listed; a folder the
    // user named is highlighted, and the first file current.
    if (showing && showing->first == listedDirectory() && showNamed(showing->second)
        && m_fileList->currentIndex().isValid())
        return;
    if (m_state.files()->rowCount() > 0)
        m_fileList->setCurrentIndex(m_state.files()->index(0));
}

void Pane::bringBack(const Kept &kept)
{
    const FileListModel *files = m_state.files();
    std::unordered_set<std::string_view> wanted;
    for (const QByteArray &name : kept.chosen)
        wanted.insert(view(name));
    int currentRow = -1;
    QItemSelection chosen;
    for (int row = 0; row < files->rowCount(); ++row) {
        const std::string_view name = files->nameAt(row);
        if (name == view(kept.current))
            currentRow = row;
        if (wanted.count(name))
            chosen.select(files->index(row), files->index(row));
    }
    // No change of the user's: the path box keeps what it named, set or typed.
    const QScopedValueRollback keepPathBox(m_keepingPathBox, true);
    QItemSelectionModel *selection = m_fileList->selectionModel();
    if (currentRow >= 0)
        selection->setCurrentIndex(files->index(currentRow), QItemSelectionModel::NoUpdate);
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
}

void Pane::showDifferences(const ShownComparison &differences, ComparedRows rows, bool choosing)
{
    FileListModel *files = m_state.files();
    m_state.folders()->setDifferences(differences);
    if (!differences) {
        files->setDifferences({});
        return;
    }
    // Found for another listing than the one shown: the marks are found as rows are drawn, and
    // a choice here.
    if (rows.listing != files->listing())
        rows = choosing
            ? compareRows(differences, files->directory(), files->listing(), files->rows())
            : ComparedRows {};
    files->setDifferences(differences, std::move(rows.marks));
    if (!choosing || rows.chosenRuns.empty())
        return;
    QItemSelection chosen;
    for (const auto &[first, last] : rows.chosenRuns)
        chosen.select(files->index(first), files->index(last));
    const QModelIndex first = files->index(rows.chosenRuns.front().first);
    {
        // Shown below at once, with the paths already found.
        const QScopedValueRollback quiet(m_keepingPathBox, true);
        QItemSelectionModel *selection = m_fileList->selectionModel();
        selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    }
    showChosen(currentName(), chosenNames(), &rows.chosenPaths);
    m_fileList->scrollTo(first);
}

std::vector<std::string_view> Pane::chosenNames() const
{
    // By the selection's ranges, in the list's order: a large choice is a few ranges of many
    // rows, not a row each.
    QItemSelection ranges = m_fileList->selectionModel()->selection();
    std::sort(ranges.begin(), ranges.end(),
        [](const QItemSelectionRange &a, const QItemSelectionRange &b) {
            return a.top() < b.top();
        });
    std::vector<std::string_view> names;
    names.reserve(size_t(chosenCount()));
    int last = -1; // ranges may overlap: each row once
    for (const QItemSelectionRange &range : ranges) {
        for (int row = std::max(range.top(), last + 1); row <= range.bottom(); ++row) {
            if (const std::string_view name = m_state.files()->nameAt(row); !name.empty())
                names.push_back(name);
        }
        last = std::max(last, range.bottom());
    }
    return names;
}

int Pane::chosenCount() const
{
    int count = 0;
    for (const QItemSelectionRange &range : m_fileList->selectionModel()->selection())
        count += range.height();
    return count;
}

void Pane::selectFile()
{
    if (m_keepingPathBox)
        return;
    showChosen(currentName(), chosenNames());
}

void Pane::showChosen(
    std::string_view name, const std::vector<std::string_view> &chosen, const QByteArrayList *paths)
{
    // A pick made while the list is read again to follow the disk is what the new list brings
    // back, not what was current when the reading began.
    if (m_kept && m_kept->directory == listedDirectory()) {
        m_kept->current = QByteArray(name.data(), qsizetype(name.size()));
        m_kept->chosen.clear();
        for (const std::string_view each : chosen)
            m_kept->chosen << QByteArray(each.data(), qsizetype(each.size()));
    }
    m_showingSeveral = chosen.size() > 1;
    if (m_showingSeveral) {
        QByteArrayList joined;
        if (!paths) {
            for (const std::string_view each : chosen)
                joined << joinDirectoryAndName(listedDirectory(), each);
        }
        m_pathBox->setNativePaths(paths ? *paths : joined, directoryIdentity());
    } else if (!name.empty()) {
        m_pathBox->setNativePath(
            joinDirectoryAndName(listedDirectory(), name), directoryIdentity());
    }
    if (!name.empty())
        m_viewButton->setEnabled(hasPictureEnding(name));
}

} // namespace ruv
