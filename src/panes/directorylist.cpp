/*
 * Shows a tree as a flat list: the model supplies one row per folder with its depth and open
 * state, and the delegate turns these into an indent and an icon. Double click and Enter both end
 * in open(), which only emits the row's path. After each model reset the view selects the model's
 * current row again.
 */
#include "directorylist.h"

#include "markednames.h"

#include <QKeyEvent>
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
        // The option is const, so a copy is shifted: at depth 3 the row starts 30 pixels in.
        QStyleOptionViewItem indented = option;
        indented.rect.adjust(kIndent * index.data(DirectoryTreeModel::DepthRole).toInt(), 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Follows the base call, which fills the option from the model.
        setMarkedNameApart(option, index);
        const QStyle *style = option->widget ? option->widget->style() : nullptr;
        if (style) {
            option->icon = style->standardIcon(index.data(DirectoryTreeModel::IsOpenRole).toBool()
                    ? QStyle::SP_DirOpenIcon
                    : QStyle::SP_DirClosedIcon);
            // Without this flag the style draws no icon.
            option->features |= QStyleOptionViewItem::HasDecoration;
        }
    }

private:
    static constexpr int kIndent = 10;
};

} // namespace

DirectoryList::DirectoryList(DirectoryTreeModel *model, QWidget *parent)
    : QListView(parent)
    , m_model(model)
{
    setModel(m_model);
    setItemDelegate(new TreeRowDelegate(this));
    setUniformItemSizes(true);
    setIconSize(QSize(16, 16));
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    connect(this, &QListView::doubleClicked, this, &DirectoryList::open);
    // Connected after setModel() so that it runs after the view's own reset handling, which clears
    // the current index.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DirectoryList::showCurrentRow);
}

void DirectoryList::showCurrentRow()
{
    const QModelIndex current = m_model->index(m_model->currentRow());
    setCurrentIndex(current);
    scrollTo(current);
}

void DirectoryList::keyPressEvent(QKeyEvent *event)
{
    // With no current row, Enter goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && currentIndex().isValid()) {
        open(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void DirectoryList::open(const QModelIndex &index)
{
    if (index.isValid())
        emit opened(m_model->pathAt(index.row()));
}

} // namespace ruv
