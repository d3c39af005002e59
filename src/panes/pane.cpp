#include "pane.h"

#include "directorylist.h"
#include "filedescriptor.h"
#include "filelistmodel.h"
#include "markednames.h"
#include "nativepath.h"
#include "pathbox.h"
#include "pictureending.h"
#include "wildcardpattern.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <fcntl.h>
#include <unistd.h>

namespace ruv {

namespace {

bool isReadableDirectory(const QByteArray &path)
{
    return FileDescriptor(openDirectory(path)).isOpen();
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
    const QByteArray &startDirectory, FailureReporter reportFailure)
    : QObject(window)
    , m_volumes(std::move(volumes))
    , m_driveList(new QComboBox(window))
    , m_directoryList(new DirectoryList(window))
    , m_fileList(new QListView(window))
    , m_fileModel(new FileListModel(this))
    , m_patternBox(new QComboBox(window))
    , m_pathBox(new PathBox(window))
    , m_viewButton(new QPushButton(window))
    , m_reportFailure(std::move(reportFailure))
{
    m_driveList->setObjectName(QLatin1String(names.drive));
    m_directoryList->setObjectName(QLatin1String(names.directories));
    m_fileList->setObjectName(QLatin1String(names.files));
    m_patternBox->setObjectName(QLatin1String(names.pattern));
    m_pathBox->setObjectName(QLatin1String(names.path));
    m_viewButton->setObjectName(QLatin1String(names.view));

    for (const Volume &volume : m_volumes)
        m_driveList->addItem(volume.displayText());
    setRootFor(startDirectory);
    m_directoryList->setPath(startDirectory);

    m_fileList->setModel(m_fileModel);
    m_fileList->setItemDelegate(new MarkedNameDelegate(m_fileList));
    m_fileList->setUniformItemSizes(true);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);

    m_patternBox->setEditable(true);
    m_patternBox->setInsertPolicy(QComboBox::NoInsert);
    m_patternBox->setCompleter(nullptr); // the list follows exactly what was typed
    m_patternBox->setMaxVisibleItems(int(patternPresets().size()));

    connect(m_driveList, &QComboBox::activated, this, &Pane::changeDrive);
    connect(m_directoryList, &DirectoryList::pathChanged, this, &Pane::refresh);
    connect(m_patternBox, &QComboBox::editTextChanged, this, &Pane::refresh);
    connect(m_patternBox, &QComboBox::activated, this, &Pane::refresh);
    connect(m_fileList->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &Pane::selectFile);
}

const QByteArray &Pane::directory() const
{
    return m_fileModel->directory();
}

std::string_view Pane::currentName() const
{
    return m_fileModel->nameAt(m_fileList->currentIndex().row());
}

bool Pane::refresh()
{
    const QByteArray directory = m_directoryList->path();
    int error = 0;
    const auto listing = m_cache.listing(directory, error);
    if (!listing) {
        recoverFromUnreadable(directory, error);
        return false;
    }
    m_lastVisited.insert(m_root, directory);
    m_directoryList->showDirectory(m_root, directory, listing);
    m_fileModel->setContents(directory, listing, WildcardPattern(m_patternBox->currentText()));
    if (m_fileModel->rowCount() > 0)
        m_fileList->setCurrentIndex(m_fileModel->index(0));
    return true;
}

void Pane::reread()
{
    m_cache.invalidate();
}

void Pane::recoverFromUnreadable(const QByteArray &directory, int error)
{
    m_reportFailure({QStringLiteral("ディレクトリの読み込み"), directory, error, {}});
    for (QByteArray up = parentDirectory(directory); !up.isEmpty(); up = parentDirectory(up)) {
        if (isReadableDirectory(up)) {
            if (!isSameOrBelow(up, m_root))
                setRootFor(up);
            m_directoryList->setPath(up);
            return;
        }
    }
    // Not even "/" can be read: show nothing rather than a stale list.
    m_fileModel->clear(directory);
}

void Pane::setRootFor(const QByteArray &directory)
{
    const int index = volumeIndexFor(m_volumes, directory);
    m_root = index >= 0 ? m_volumes[size_t(index)].mountPoint : QByteArrayLiteral("/");
    m_driveList->setCurrentIndex(index);
}

void Pane::changeDrive(int index)
{
    if (index < 0 || size_t(index) >= m_volumes.size())
        return;
    // A drive that cannot be read changes nothing but the drive list, silently.
    const QByteArray &mountPoint = m_volumes[size_t(index)].mountPoint;
    QByteArray target = m_lastVisited.value(mountPoint, mountPoint);
    if (!isReadableDirectory(target)) {
        target = mountPoint;
        if (!isReadableDirectory(target))
            return;
    }
    m_root = mountPoint;
    m_directoryList->setPath(target);
}

void Pane::selectFile()
{
    const std::string_view name = currentName();
    if (name.empty())
        return;
    m_pathBox->setNativePath(joinDirectoryAndName(m_fileModel->directory(), name));
    m_viewButton->setEnabled(hasPictureEnding(name));
}

} // namespace ruv
