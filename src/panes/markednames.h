// Sets names apart whose display text carries marks for bytes that are not text or characters
// that cannot be seen, so that they cannot be taken for a plain name that looks the same.
#pragma once

#include <QStyledItemDelegate>

namespace ruv {

// Shows a marked name in italics and in a colour of its own.
void setMarkedNameApart(QStyleOptionViewItem *option, const QModelIndex &index);

class MarkedNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace ruv
