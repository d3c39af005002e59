// The directory list: a tree of the current directory's ancestors and subdirectories. A click
// only highlights a row; a double click or Enter opens it, Backspace opens the parent.
#pragma once

#include "folderlistmodel.h"

#include <QListView>

namespace ruv {

class FolderListView : public QListView
{
    Q_OBJECT
public:
    FolderListView(FolderListModel *model, QWidget *parent = nullptr);
    FolderListModel *folderModel() const { return m_model; }
    // Opens the parent of the open directory, the row above it; at the root, nothing.
    void openParent();
    // Frames the row a drag would drop into (-1: none), without choosing it.
    void showDropTarget(int row);
    int dropTarget() const { return m_dropTarget; }

signals:
    // The user opened the directory at `path`.
    void opened(const QByteArray &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void open(const QModelIndex &index);
    void showCurrentRow();

    FolderListModel *m_model;
    // The folder highlighted below the open one as the list is read again, and where.
    QByteArray m_highlighted, m_highlightedIn;
    int m_dropTarget = -1;
};

} // namespace ruv
