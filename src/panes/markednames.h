// Sets names apart whose display text carries marks for bytes that are not text or characters
// that cannot be seen, so that they cannot be taken for a plain name that looks the same.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QStyledItemDelegate>

#include "differencemarks.h"

namespace ruv {

// Shows a marked name in italics and in a colour of its own.
void setMarkedNameApart(QStyleOptionViewItem *option, const QModelIndex &index);

// The colour of a compare's mark (kDifferenceRole), seen beside the list's text on a light or a
// dark background; none for a row that was not compared.
QColor differenceColour(RowDifference difference);
// A compared row leaves room at its left for its mark, which paintDifferenceMark then draws as a
// bar at the left of the row's whole `rect`: beside the selection's highlight, which would hide a
// background.
void makeRoomForDifferenceMark(QStyleOptionViewItem *option, const QModelIndex &index);
void paintDifferenceMark(QPainter *painter, const QRect &rect, const QModelIndex &index);

class MarkedNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// A file list's rows: the name alone at the designed width, and where the list is wide enough,
// each file's size and time in columns at the right, filled in as they are read (they never
// hold up the list; a sort by them reads them itself).
class FileRowDelegate : public MarkedNameDelegate
{
public:
    using MarkedNameDelegate::MarkedNameDelegate;

    // The width from which a row shows its columns.
    static constexpr int kColumnsFrom = 360;

    // The width that holds any size the size column can show, in the list's font.
    static int sizeColumnWidth(const QFontMetrics &metrics);
    // Where a row of `row`'s place shows its name, size and time, in `metrics`' font.
    struct Columns
    {
        QRect name, size, time;
    };
    static Columns columnsIn(const QRect &row, const QFontMetrics &metrics);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    mutable QFont m_measuredFont;
    mutable int m_measuredWidth = -1;
    mutable Columns m_columns;
};

} // namespace ruv
