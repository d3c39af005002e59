/*
 * Serves a directory's files as list rows, or a sign while the directory is being read. Names come
 * straight from the listing, while sizes and times are read on worker threads when a view first
 * asks: data() answers with what is known, and dataChanged makes the view ask again once the rest
 * lands. These caches are keyed by row number, so each change of contents empties them and drops
 * the reads under way.
 */
#include "filelistmodel.h"

#include "base/exchangedfiles.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "itemroles.h"

#include <QMimeData>
#include <QTimer>

#include <algorithm>

namespace ruv {

// `rows` must be entries of `listing`, as names are looked up through it. The comparison set
// earlier stays, and its marks are worked out anew for the new rows.
void FileListModel::setContents(const QByteArray &directory,
    std::shared_ptr<const DirectoryContents> listing, std::vector<DirectoryContents::Entry> rows)
{
    beginResetModel();
    m_reading = false;
    m_directory = directory;
    m_listing = std::move(listing);
    m_rows = std::move(rows);
    m_rowDifferences.clear();
    m_facts.clear();
    // Without the drop, a late answer would be stored under a row number that now means another
    // file.
    m_factsOnTheirWay.drop();
    m_columns.clear();
    m_columnsAsked.clear();
    m_columnsOnTheirWay.drop();
    endResetModel();
}

void FileListModel::clear(const QByteArray &directory)
{
    showNothing(directory, false);
}

void FileListModel::showReading(const QByteArray &directory)
{
    showNothing(directory, true);
}

void FileListModel::showNothing(const QByteArray &directory, bool reading)
{
    beginResetModel();
    m_reading = reading;
    m_directory = directory;
    m_listing.reset();
    m_rows.clear();
    m_rowDifferences.clear();
    m_facts.clear();
    m_factsOnTheirWay.drop();
    m_columns.clear();
    m_columnsAsked.clear();
    m_columnsOnTheirWay.drop();
    endResetModel();
}

// Marks worked out beforehand are taken if there is one for each row. Otherwise they are
// discarded, and differenceAt computes them when first asked.
void FileListModel::setDifferences(ShownComparison differences, std::vector<RowDifference> marks)
{
    m_differences = std::move(differences);
    m_rowDifferences
        = marks.size() == m_rows.size() ? std::move(marks) : std::vector<RowDifference>();
    // With no rows, index(0) would be invalid and there is no range to announce.
    if (shownRows() > 0)
        emit dataChanged(index(0), index(shownRows() - 1),
            {kDifferenceRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

RowDifference FileListModel::differenceAt(int row) const
{
    if (!m_differences || m_reading || row < 0 || size_t(row) >= m_rows.size())
        return RowDifference::None;
    // Filled for all rows at once on the first request. Past the range check there is at least one
    // row, so an empty vector can only mean not yet computed.
    if (m_rowDifferences.empty())
        m_rowDifferences = rowMarks(m_differences, *m_listing, m_rows);
    return m_rowDifferences[size_t(row)];
}

QString FileListModel::readingText()
{
    return QStringLiteral("読み込み中…");
}

// Empty for a row out of range and while reading; askFacts and mimeData take that as no file.
std::string_view FileListModel::nameAt(int row) const
{
    if (m_reading || row < 0 || size_t(row) >= m_rows.size())
        return {};
    return m_listing->name(m_rows[size_t(row)]);
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownRows();
}

QModelIndex FileListModel::index(int row, int column, const QModelIndex &parent) const
{
    return row >= 0 && row < shownRows() && column == 0 && !parent.isValid() ? createIndex(row, 0)
                                                                             : QModelIndex();
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    // The reading sign is no file: it cannot be made current.
    if (m_reading)
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index)
        | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (m_reading)
        return role == Qt::DisplayRole ? readingText() : QVariant();
    const std::string_view name = nameAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return displayName(name);
    case Qt::ToolTipRole:
        return toolTip(index.row());
    case Qt::AccessibleDescriptionRole: {
        // What a screen reader reads with the name, as it asks for it: read as a tooltip's are,
        // one row at a time, so that reading every row's starts no probe for each.
        askFacts(index.row());
        // Looked up after asking, so a first request usually finds nothing and returns the
        // difference words alone; the dataChanged sent on landing brings the reader back.
        const auto facts = m_facts.find(index.row());
        QStringList said {differenceWords(differenceAt(index.row()))};
        if (facts != m_facts.end())
            said << facts->second;
        said.removeAll(QString());
        return said.join(QStringLiteral("、"));
    }
    case kDifferenceRole:
        return int(differenceAt(index.row()));
    case kMarkedNameRole: {
        bool marked = false;
        displayName(name, &marked);
        return marked;
    }
    case NativeNameRole:
        return QByteArray(name.data(), qsizetype(name.size()));
    case kColumnFactsRole: {
        // Known, or on its way (an empty list until it lands).
        if (const auto known = m_columns.find(index.row()); known != m_columns.end())
            return known->second;
        // The empty entry marks the row as asked, so a repaint before the facts land does not
        // queue it twice.
        m_columns[index.row()] = {};
        m_columnsAsked.push_back(index.row());
        if (!m_columnsScheduled) {
            // The rows a paint asks for, gathered into one batch once it is done.
            m_columnsScheduled = true;
            QMetaObject::invokeMethod(const_cast<FileListModel *>(this),
                &FileListModel::readAskedColumns, Qt::QueuedConnection);
        }
        return QStringList();
    }
    default:
        return {};
    }
}

void FileListModel::askFacts(int row) const
{
    const std::string_view name = nameAt(row);
    // One probe at a time: on a volume that does not answer, a hover over each row would hold
    // a thread each.
    if (name.empty() || m_facts.count(row) || m_factsOnTheirWay.isWaiting())
        return;
    auto *self = const_cast<FileListModel *>(this); // a cache of facts, filled as they land
    m_factsOnTheirWay.deliver(runOnItsOwnThread([path = joinDirectoryAndName(m_directory, name)] {
        return readFileFacts(path);
    }),
        self, [self, row](const std::optional<FileFacts> &facts) {
            // A file that could not be asked is stored as an empty string, which stops further
            // probes of it until the contents change.
            self->m_facts[row] = facts ? describeFileFacts(*facts) : QString();
            const QModelIndex at = self->index(row);
            emit self->dataChanged(at, at, {Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
        });
}

void FileListModel::readAskedColumns()
{
    m_columnsScheduled = false;
    // A reset may have emptied the queue between the scheduling and this call.
    if (m_columnsAsked.empty() || !m_listing)
        return;
    if (m_columnsOnTheirWay.isWaiting() || *m_columnsReading) {
        // One batch at a time: the rows wait for the one under way (or one dropped that still
        // waits on its volume), and are asked for again a moment later.
        m_columnsScheduled = true;
        QTimer::singleShot(100, this, &FileListModel::readAskedColumns);
        return;
    }
    std::vector<int> rows;
    rows.swap(m_columnsAsked);
    // Sorted so that the first and last bound the range announced on landing: rows asked as 7, 3,
    // 5 announce 3 to 7.
    std::sort(rows.begin(), rows.end());
    std::vector<QByteArray> names;
    for (const int row : rows) {
        const std::string_view name = nameAt(row);
        // Copies the bytes, so the worker does not depend on a listing that a reset may let go.
        names.emplace_back(name.data(), qsizetype(name.size()));
    }
    *m_columnsReading = true;
    m_columnsOnTheirWay.deliver(
        runOnItsOwnThread(
            [directory = m_directory, names = std::move(names), reading = m_columnsReading] {
                // The worker itself lowers the flag after this read, so that it also falls for a
                // batch whose delivery was dropped by a reset.
                auto facts = readFactsIn(directory, names);
                *reading = false;
                return facts;
            }),
        this, [this, rows](const std::vector<std::optional<FileFacts>> &facts) {
            for (size_t i = 0; i < rows.size(); ++i) {
                // Two empty strings mean read without success, unlike the empty list of a row
                // still on its way.
                m_columns[rows[i]] = facts[i]
                    ? QStringList {columnSize(*facts[i]), columnTime(*facts[i])}
                    : QStringList {QString(), QString()};
            }
            emit dataChanged(index(rows.front()), index(rows.back()), {kColumnFactsRole});
            // Rows painted while this batch was out were only queued, so they are taken up now.
            if (!m_columnsAsked.empty())
                readAskedColumns();
        });
}

// Builds the text from the name, then the facts if they have landed, the difference and the note
// on a marked name, each on a new line. Asking here starts the probe that completes a later
// tooltip.
QString FileListModel::toolTip(int row) const
{
    bool marked = false;
    QString text = displayName(nameAt(row), &marked);
    askFacts(row);
    if (const auto facts = m_facts.find(row); facts != m_facts.end() && !facts->second.isEmpty())
        text += u'\n' + facts->second;
    if (const QString words = differenceWords(differenceAt(row)); !words.isEmpty())
        text += u'\n' + words;
    return marked ? text + u'\n' + markedNameExplanation() : text;
}

Qt::DropActions FileListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QMimeData *FileListModel::mimeData(const QModelIndexList &indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex &index : indexes)
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end()); // in the list's order, whatever order they were picked in
    QByteArrayList paths;
    for (const int row : rows) {
        if (const std::string_view name = nameAt(row); !name.empty())
            paths << joinDirectoryAndName(m_directory, name);
    }
    // Null when no picked row names a file; otherwise ownership passes to the caller.
    return paths.isEmpty() ? nullptr : mimeDataOfFiles(paths).release();
}

} // namespace ruv
