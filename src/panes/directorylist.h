// The directory list: a tree of the current directory's ancestors and subdirectories. A click
// only highlights a row; a double click or Enter opens it, which changes the path.
#pragma once

#include "directorytreemodel.h"

#include <QListView>

namespace ruv {

class DirectoryList : public QListView
{
    Q_OBJECT
public:
    explicit DirectoryList(QWidget *parent = nullptr);

    const QByteArray &path() const { return m_path; }
    // Sets the path and raises pathChanged, as opening a row does.
    void setPath(const QByteArray &path);

    // Shows `directory` (whose listing is `listing`) below `root`.
    void showDirectory(const QByteArray &root, const QByteArray &directory,
        const std::shared_ptr<const DirectoryListing> &listing);
    DirectoryTreeModel *treeModel() const { return m_model; }

signals:
    void pathChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(const QModelIndex &index);

    DirectoryTreeModel *m_model;
    QByteArray m_path;
    std::shared_ptr<const DirectoryListing> m_shownListing;
};

} // namespace ruv
