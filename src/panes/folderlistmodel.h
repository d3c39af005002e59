// The rows of a directory list: the directory's ancestors from its drive's root down, the
// directory itself, then its subdirectories.
#pragma once

#include "differencemarks.h"
#include "listing/directorycontents.h"

#include <QAbstractListModel>

#include <cstdint>

#include <memory>
#include <vector>

namespace ruv {

class FolderListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        PathRole = Qt::UserRole + 1, // QByteArray, the row's native path
        DepthRole, // int, how far the row is indented
        IsOpenRole, // bool, true for the directory and its ancestors
    };

    using QAbstractListModel::QAbstractListModel;

    // `listing` is that of `directory`; only its subdirectories are used.
    void setDirectory(const QByteArray &root, const QByteArray &directory,
        std::shared_ptr<const DirectoryContents> listing);

    const QByteArray &root() const { return m_root; }
    const QByteArray &directory() const { return m_directory; }
    const std::shared_ptr<const DirectoryContents> &listing() const { return m_listing; }
    // Which directory `directory()` named when it was read.
    DirectoryIdentity identity() const
    {
        return m_listing ? m_listing->identity() : DirectoryIdentity();
    }
    int currentRow() const { return int(m_ancestors.size()) - 1; }
    // Whether the folders whose names start with "." (a stick's .Trash-1000, ~/.cache) are
    // listed; by default they are not, as the desktop's file managers do.
    void setShowsHidden(bool shows);
    bool showsHidden() const { return m_showsHidden; }
    QByteArray pathAt(int row) const;
    // The row of the subfolder at `path`, below the open folder; -1 where it is not listed.
    int rowBelowOpen(const QByteArray &path) const;

    // Marks the open folder and those below it where a compare of the panes' folders found
    // what differs (none: no marks); they stay until set anew.
    void setDifferences(ShownComparison differences);
    RowDifference differenceAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // What a drag of the rows carries: their paths, in the desktop's forms.
    Qt::DropActions supportedDragActions() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

private:
    QByteArray m_root;
    QByteArray m_directory;
    std::vector<QByteArray> m_ancestors; // root first, the directory itself last
    std::shared_ptr<const DirectoryContents> m_listing;
    std::vector<uint32_t> m_shown; // the listing's directories listed, by their index there
    bool m_showsHidden = false;
    ShownComparison m_differences;
};

} // namespace ruv
