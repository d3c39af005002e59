// A pane's file list: a list of names that, wide enough to show each file's size and time in
// columns, shows a header above them too, whose click sorts by a column and whose arrow shows
// the order.
#pragma once

#include "listing/fileorder.h"

#include <QListView>

class QHeaderView;

namespace ruv {

class FileListView : public QListView
{
    Q_OBJECT
public:
    explicit FileListView(QWidget *parent = nullptr);

    // Puts the header's arrow on the column `order` sorts by (none for the ending's order).
    void showOrder(const FileOrder &order);
    QHeaderView *header() const { return m_header; }

signals:
    // A click on a column's header asked for its order.
    void sortAsked(ruv::FileOrder::Key key);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows the header where the rows show columns, its sections over them.
    void placeHeader();

    QHeaderView *m_header;
};

} // namespace ruv
