#include "folderlistview.h"

#include "markednames.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>

namespace ruv {

namespace {

// Indents each row by its depth in the tree and gives it an open or a closed folder.
class TreeRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        row.rect.adjust(kIndent * index.data(FolderListModel::DepthRole).toInt(), 0, 0, 0);
        const QRect indented = row.rect;
        makeRoomForDifferenceMark(&row, index);
        const QStyle *style = row.widget ? row.widget->style() : QApplication::style();
        row.icon = folderIcon(style, index.data(FolderListModel::IsOpenRole).toBool());
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);
        paintDifferenceMark(painter, indented, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        setMarkedNameApart(option, index);
        option->features |= QStyleOptionViewItem::HasDecoration; // room for the folder
    }

private:
    // The folders come from the icon theme, whose first look-up reads the theme's index files:
    // they are fetched when a row is first drawn, not when the rows are measured, and kept.
    const QIcon &folderIcon(const QStyle *style, bool open) const
    {
        // The pointer is null at first and again once the style is destroyed, so a new style at
        // the same address does not get the old one's icons.
        if (style != m_iconsStyle) {
            m_iconsStyle = style;
            m_openFolder = style->standardIcon(QStyle::SP_DirOpenIcon);
            m_closedFolder = style->standardIcon(QStyle::SP_DirClosedIcon);
        }
        return open ? m_openFolder : m_closedFolder;
    }

    static constexpr int kIndent = 10;
    mutable QPointer<const QStyle> m_iconsStyle;
    mutable QIcon m_openFolder, m_closedFolder;
};

} // namespace

FolderListView::FolderListView(FolderListModel *model, QWidget *parent)
    : QListView(parent)
    , m_model(model)
{
    setModel(m_model);
    setItemDelegate(new TreeRowDelegate(this));
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    connect(this, &QListView::doubleClicked, this, &FolderListView::open);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const int row = currentIndex().row();
        m_highlighted = row > m_model->currentRow() ? m_model->pathAt(row) : QByteArray();
        m_highlightedIn = m_model->directory();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &FolderListView::showCurrentRow);
}

void FolderListView::showCurrentRow()
{
    // The same folder read again (it changed on the disk) keeps the folder highlighted in it,
    // where it is still there; another shows the open folder.
    const int kept = !m_highlighted.isEmpty() && m_highlightedIn == m_model->directory()
        ? m_model->rowBelowOpen(m_highlighted)
        : -1;
    const QModelIndex current = m_model->index(kept >= 0 ? kept : m_model->currentRow());
    setCurrentIndex(current);
    scrollTo(current);
}

void FolderListView::keyPressEvent(QKeyEvent *event)
{
    // Without a current row the key goes on to QListView.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && currentIndex().isValid()) {
        open(currentIndex());
        return;
    }
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        openParent();
        return;
    }
    QListView::keyPressEvent(event);
}

void FolderListView::showDropTarget(int row)
{
    if (row == m_dropTarget)
        return;
    m_dropTarget = row;
    viewport()->update();
}

void FolderListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    const QRect target = visualRect(m_model->index(m_dropTarget));
    if (m_dropTarget < 0 || !target.isValid())
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(target.adjusted(1, 1, -1, -1));
}

void FolderListView::openParent()
{
    // The parent is the row just above the directory's own: from row 2 it opens row 1, and at the
    // root, row 0, nothing happens.
    if (m_model->currentRow() > 0)
        open(m_model->index(m_model->currentRow() - 1));
}

void FolderListView::open(const QModelIndex &index)
{
    if (index.isValid())
        emit opened(m_model->pathAt(index.row()));
}

} // namespace ruv
