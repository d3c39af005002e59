#include "markednames.h"

#include "base/filename.h"
#include "base/readablesize.h"
#include "itemroles.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace ruv {

void setMarkedNameApart(QStyleOptionViewItem *option, const QModelIndex &index)
{
    if (!index.data(kMarkedNameRole).toBool())
        return;
    option->font.setItalic(true);
    // Dark magenta: readable on the light list background, and not a colour the style uses.
    option->palette.setColor(QPalette::Text, QColor(0xA0, 0x00, 0x70));
}

QColor differenceColour(RowDifference difference)
{
    // Mid tones, seen on light and on dark lists alike; each its own hue.
    switch (difference) {
    case RowDifference::None:
        return {};
    case RowDifference::Same:
        return QColor(0xA0, 0xA0, 0xA0); // grey: compared, and nothing to do
    case RowDifference::SameBytes:
        return QColor(0x60, 0x60, 0x60); // dark grey: read on both sides, and the same
    case RowDifference::OnlyHere:
        return QColor(0x2E, 0x9E, 0x44); // green: to be copied over there
    case RowDifference::NewerHere:
        return QColor(0x1E, 0x78, 0xE0); // blue
    case RowDifference::OlderHere:
        return QColor(0xE0, 0x80, 0x10); // orange
    case RowDifference::SizeDiffers:
    case RowDifference::BytesDiffer:
        return QColor(0xD0, 0x30, 0x30); // red: neither side is plainly the newer
    case RowDifference::DiffersBelow:
        return QColor(0x90, 0x60, 0xD0); // violet
    }
    return {};
}

namespace {

// Wide enough to be seen beside a name.
int markWidth(const QRect &row)
{
    return std::max(4, row.height() / 5);
}

} // namespace

void makeRoomForDifferenceMark(QStyleOptionViewItem *option, const QModelIndex &index)
{
    // Every compared row, marked or the same, so that the names stay in line.
    if (RowDifference(index.data(kDifferenceRole).toInt()) != RowDifference::None)
        option->rect.setLeft(option->rect.left() + markWidth(option->rect) + 3);
}

void paintDifferenceMark(QPainter *painter, const QRect &rect, const QModelIndex &index)
{
    const QColor colour = differenceColour(RowDifference(index.data(kDifferenceRole).toInt()));
    if (colour.isValid())
        painter->fillRect(
            QRect(rect.left() + 1, rect.top() + 1, markWidth(rect), rect.height() - 2), colour);
}

void MarkedNameDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    paintDifferenceMark(painter, option.rect, index);
}

void MarkedNameDelegate::initStyleOption(
    QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    setMarkedNameApart(option, index);
    makeRoomForDifferenceMark(option, index);
}

int FileRowDelegate::sizeColumnWidth(const QFontMetrics &metrics)
{
    // The widest text of each unit stands at one of its ends: 999 バイト, 999.9 kB and the
    // 1000.0 kB that rounding may give before MB takes over.
    int widest = 0;
    for (qint64 power = 1; power <= std::numeric_limits<qint64>::max() / 10; power *= 10) {
        for (const qint64 bytes : {power - 1, power, power * 10 - 1})
            widest = std::max(widest, metrics.horizontalAdvance(readableSize(bytes)));
    }
    return widest;
}

FileRowDelegate::Columns FileRowDelegate::columnsIn(const QRect &row, const QFontMetrics &metrics)
{
    const int gap = metrics.averageCharWidth() * 2;
    Columns columns;
    columns.time = row.adjusted(0, 0, -gap / 2, 0);
    columns.time.setLeft(
        columns.time.right() - metrics.horizontalAdvance(QStringLiteral("2026-12-31 23:59")));
    columns.size = columns.time;
    columns.size.setRight(columns.time.left() - gap);
    columns.size.setLeft(columns.size.right() - sizeColumnWidth(metrics));
    columns.name = row;
    columns.name.setRight(columns.size.left() - gap);
    return columns;
}

void FileRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (option.rect.width() < kColumnsFrom) {
        MarkedNameDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QFontMetrics metrics(row.font);
    // Measured once for the list's font and width rather than for every row drawn.
    if (m_measuredFont != row.font || m_measuredWidth != row.rect.width()) {
        m_measuredFont = row.font;
        m_measuredWidth = row.rect.width();
        m_columns = columnsIn(QRect(0, 0, row.rect.width(), 1), metrics);
    }
    // The row as the style draws it (its selection, its focus), with the name in what the
    // columns leave.
    const QString name = row.text;
    const QRect whole = row.rect;
    const QStyle *style = row.widget ? row.widget->style() : QApplication::style();
    row.text = metrics.elidedText(name, row.textElideMode, m_columns.name.width());
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);
    paintDifferenceMark(painter, option.rect, index);

    const QStringList columns = index.data(kColumnFactsRole).toStringList();
    if (columns.size() != 2)
        return;
    const QPalette::ColorGroup group = !(row.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (row.state & QStyle::State_Active)                                ? QPalette::Active
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setFont(row.font);
    painter->setPen(row.palette.color(
        group, row.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const auto placed = [&](QRect column) {
        return QRect(whole.left() + column.left(), whole.top(), column.width(), whole.height());
    };
    const QRect size = placed(m_columns.size), time = placed(m_columns.time);
    painter->drawText(size, Qt::AlignRight | Qt::AlignVCenter, columns[0]);
    painter->drawText(time, Qt::AlignLeft | Qt::AlignVCenter, columns[1]);
    painter->restore();
}

} // namespace ruv
