/*
 * Keeps the rows in two stretches: the ancestors' full paths, then indexes into the listing for
 * the subdirectories shown. setDirectory rebuilds both in one model reset, and pathAt turns a row
 * back into a path for the texts, the marks and a drag. Marks are looked up by folder name when
 * asked for, not stored per row, so they outlast a reset.
 */
#include "folderlistmodel.h"

#include "base/exchangedfiles.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "itemroles.h"

#include <QMimeData>

#include <algorithm>
#include <cctype>

namespace ruv {

namespace {

// Hidden as the desktop's file managers hide them: a name that starts with a dot (".cache", a
// stick's ".Trash-1000"), and the trash folders Windows leaves on a stick, whatever their case
// (FAT and exFAT do not keep it).
bool isHiddenFolder(std::string_view name)
{
    // Only `name` is lowered, so `other` has to be given in lower case: "$RECYCLE.BIN" matches
    // "$recycle.bin". The cast is there because tolower is undefined for most negative values,
    // which a plain char above 127 can be.
    auto sameLetters = [name](std::string_view other) {
        return name.size() == other.size()
            && std::equal(name.begin(), name.end(), other.begin(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    return (!name.empty() && name.front() == '.') || sameLetters("$recycle.bin")
        || sameLetters("recycler");
}

} // namespace

void FolderListModel::setDirectory(const QByteArray &root, const QByteArray &directory,
    std::shared_ptr<const DirectoryContents> listing)
{
    // Comes before the members change: FolderListView answers modelAboutToBeReset by asking pathAt
    // for the highlighted row, which must still find the old rows.
    beginResetModel();
    m_root = root;
    m_directory = directory;
    m_listing = std::move(listing);
    m_ancestors.clear();
    // Climbs towards the root: "/m/a/b" under root "/m" gathers "/m/a/b", "/m/a" and "/m", which
    // the reverse below turns root first. A directory outside the root becomes the one row
    // gathered.
    for (QByteArray path = directory; !path.isEmpty(); path = parentDirectory(path)) {
        m_ancestors.push_back(path);
        if (path == root || !isSameOrBelow(path, root))
            break;
    }
    std::reverse(m_ancestors.begin(), m_ancestors.end());
    m_shown.clear();
    if (m_listing) {
        const auto directories = m_listing->directories();
        for (size_t i = 0; i < directories.size(); ++i) {
            const std::string_view name = m_listing->name(directories[i]);
            if (m_showsHidden || !isHiddenFolder(name))
                m_shown.push_back(uint32_t(i));
        }
    }
    endResetModel();
}

void FolderListModel::setShowsHidden(bool shows)
{
    if (shows == m_showsHidden)
        return;
    m_showsHidden = shows;
    // Filters the listing already held; it is passed by value, so the move in there empties a
    // copy.
    setDirectory(m_root, m_directory, m_listing);
}

QByteArray FolderListModel::pathAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (size_t(row) < m_ancestors.size())
        return m_ancestors[size_t(row)];
    // With three ancestors, row 4 is m_shown[1]. m_listing is not null here, as m_shown is filled
    // only from a listing.
    const auto entry = m_listing->directories()[m_shown[size_t(row) - m_ancestors.size()]];
    return joinDirectoryAndName(m_directory, m_listing->name(entry));
}

int FolderListModel::rowBelowOpen(const QByteArray &path) const
{
    // Starts past the open folder, so an ancestor's path gives -1, as does a folder left out as
    // hidden.
    for (int row = currentRow() + 1; row < rowCount(); ++row) {
        if (pathAt(row) == path)
            return row;
    }
    return -1;
}

void FolderListModel::setDifferences(ShownComparison differences)
{
    m_differences = std::move(differences);
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1),
            {kDifferenceRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

RowDifference FolderListModel::differenceAt(int row) const
{
    if (row < currentRow() || row >= rowCount())
        return RowDifference::None;
    if (row == currentRow())
        return m_differences.ofOpenFolder();
    return m_differences.ofFolder(lastComponent(pathAt(row)));
}

int FolderListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_ancestors.size() + m_shown.size());
}

QVariant FolderListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const size_t row = size_t(index.row());
    const bool isAncestor = row < m_ancestors.size();
    switch (role) {
    case Qt::DisplayRole: {
        // The root shows its whole path, the drive it stands for; other rows their own name.
        const QByteArray path = pathAt(int(row));
        return displayName(row == 0 ? view(path) : lastComponent(path));
    }
    case Qt::ToolTipRole: {
        bool marked = false;
        // Converts the whole path, so a marked ancestor brings the explanation even where the
        // row's own name has no marks.
        QString text = displayName(view(pathAt(int(row))), &marked);
        if (marked)
            text += u'\n' + markedNameExplanation();
        if (const QString words = differenceWords(differenceAt(int(row))); !words.isEmpty())
            text += u'\n' + words;
        return text;
    }
    case Qt::AccessibleDescriptionRole:
        return differenceWords(differenceAt(int(row)));
    case kDifferenceRole:
        return int(differenceAt(int(row)));
    // Has to convert the same text as DisplayRole, or the flag would not fit the name shown.
    case kMarkedNameRole: {
        bool marked = false;
        const QByteArray path = pathAt(int(row));
        displayName(row == 0 ? view(path) : lastComponent(path), &marked);
        return marked;
    }
    case PathRole:
        return pathAt(int(row));
    case DepthRole:
        // With three ancestors these stand at 0, 1 and 2, and the subfolders all at 3.
        return isAncestor ? int(row) : int(m_ancestors.size());
    case IsOpenRole:
        return isAncestor;
    default:
        return {};
    }
}

Qt::ItemFlags FolderListModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index)
        | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

Qt::DropActions FolderListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QMimeData *FolderListModel::mimeData(const QModelIndexList &indexes) const
{
    QByteArrayList paths;
    for (const QModelIndex &index : indexes) {
        if (const QByteArray path = pathAt(index.row()); !path.isEmpty() && path != "/")
            paths << path;
    }
    // On null the view starts no drag; otherwise release() hands the object over to the caller.
    return paths.isEmpty() ? nullptr : mimeDataOfFiles(paths).release();
}

} // namespace ruv
