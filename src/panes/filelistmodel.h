// The names of a file list: a directory's files that match the pane's pattern, in natural order.
#pragma once

#include "base/async.h"
#include "differencemarks.h"
#include "filefacts.h"
#include "listing/directorycontents.h"

#include <QAbstractListModel>

#include <atomic>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace ruv {

class FileListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        NativeNameRole = Qt::UserRole + 1
    };

    using QAbstractListModel::QAbstractListModel;

    // Shows `rows`, the files of `listing` (read from `directory`) that the pattern matches, in
    // order (see DirectoryContents::matching).
    void setContents(const QByteArray &directory, std::shared_ptr<const DirectoryContents> listing,
        std::vector<DirectoryContents::Entry> rows);
    // Shows nothing, for a directory that could not be read.
    void clear(const QByteArray &directory);
    // Shows one row that says the directory is being read, and no files.
    void showReading(const QByteArray &directory);
    bool isReading() const { return m_reading; }
    static QString readingText();

    const QByteArray &directory() const { return m_directory; }
    // The listing the rows come from: null while reading or after a failure.
    const std::shared_ptr<const DirectoryContents> &listing() const { return m_listing; }
    // Which directory the rows were read from; not known while reading or after a failure.
    DirectoryIdentity directoryIdentity() const
    {
        return m_listing ? m_listing->identity() : DirectoryIdentity();
    }
    std::string_view nameAt(int row) const;
    const std::vector<DirectoryContents::Entry> &rows() const { return m_rows; }

    // Marks each row with what a compare of the panes' folders found of it (none: no marks).
    // They stay as the list is read again, until they are set anew.
    // `marks`, where given, are each row's, found for the rows shown now (rowMarks).
    void setDifferences(ShownComparison differences, std::vector<RowDifference> marks = {});
    const ShownComparison &differences() const { return m_differences; }
    RowDifference differenceAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    // Without the virtual calls of the general one: the view asks for every row's index when it
    // lays out a large list.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // What a drag of the rows carries: their paths, in the desktop's forms.
    Qt::DropActions supportedDragActions() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    // The files, or the one row that says the directory is being read.
    int shownRows() const { return m_reading ? 1 : int(m_rows.size()); }
    void showNothing(const QByteArray &directory, bool reading);
    QString toolTip(int row) const;
    // Starts reading the row's size and time, on a worker, one row at a time: they go into its
    // tooltip and its accessible description when they land (dataChanged).
    void askFacts(int row) const;

    QByteArray m_directory;
    std::shared_ptr<const DirectoryContents> m_listing;
    std::vector<DirectoryContents::Entry> m_rows;
    bool m_reading = false;
    ShownComparison m_differences;
    // Each row's mark, found for all rows at the first need: painting asks for a few, a compare's
    // choice for every one.
    mutable std::vector<RowDifference> m_rowDifferences;
    // Size and time of the rows whose tooltip was asked for, read off the event loop: a row
    // whose facts are still on their way shows its name alone until they land.
    mutable std::map<int, QString> m_facts;
    mutable LatestJob m_factsOnTheirWay;

    // Starts reading the columns' facts of the rows asked for since the last reading, in one
    // batch on a worker; never while another batch still runs (on a volume that does not
    // answer, one thread waits, not one for each look at the list).
    void readAskedColumns();
    // The rows' size and time as they landed, and an empty list for each on its way.
    mutable std::map<int, QStringList> m_columns;
    mutable std::vector<int> m_columnsAsked;
    mutable bool m_columnsScheduled = false;
    LatestJob m_columnsOnTheirWay;
    std::shared_ptr<std::atomic<bool>> m_columnsReading = std::make_shared<std::atomic<bool>>();
};

} // namespace ruv
