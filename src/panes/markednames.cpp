#include "markednames.h"

#include "base/filename.h"
#include "itemroles.h"

namespace ruv {

void setMarkedNameApart(QStyleOptionViewItem *option, const QModelIndex &index)
{
    if (!index.data(kMarkedNameRole).toBool())
        return;
    option->font.setItalic(true);
    // Dark magenta: readable on the light list background, and not a colour the style uses.
    option->palette.setColor(QPalette::Text, QColor(0xA0, 0x00, 0x70));
}

void MarkedNameDelegate::initStyleOption(
    QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    setMarkedNameApart(option, index);
}

} // namespace ruv
