/*
 * Keeps a column header in the margin above the list's rows, in step with the columns the row
 * delegate paints. Each resize decides anew whether the viewport is wide enough for columns, and
 * the sections take their widths from FileRowDelegate::columnsIn, which the delegate uses too. A
 * click on a section goes out as sortAsked and sorts nothing here; showOrder sets the arrow from
 * the order it is given.
 */
#include "filelistview.h"

#include "markednames.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QStandardItemModel>

namespace ruv {

namespace {

// Indexed by the header's section number, so the order here has to be that of the labels in the
// constructor: section 1 is Size.
constexpr FileOrder::Key kSectionKeys[]
    = {FileOrder::Key::Name, FileOrder::Key::Size, FileOrder::Key::Time};

} // namespace

FileListView::FileListView(QWidget *parent)
    : QListView(parent)
    , m_header(new QHeaderView(Qt::Horizontal, this))
{
    auto *sections = new QStandardItemModel(0, 3, m_header);
    sections->setHorizontalHeaderLabels(
        {QStringLiteral("名前"), QStringLiteral("サイズ"), QStringLiteral("更新日時")});
    m_header->setObjectName(QStringLiteral("fileHeader"));
    m_header->setModel(sections);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(true);
    m_header->setSectionResizeMode(QHeaderView::Fixed);
    m_header->setFocusPolicy(Qt::NoFocus); // the keys sort as well: Ctrl+F3 to Ctrl+F6
    m_header->hide();
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < 3)
            emit sortAsked(kSectionKeys[section]);
    });
    showOrder({});
}

void FileListView::showOrder(const FileOrder &order)
{
    const auto section = std::find(std::begin(kSectionKeys), std::end(kSectionKeys), order.key);
    m_header->setSortIndicatorShown(section != std::end(kSectionKeys));
    if (section != std::end(kSectionKeys))
        m_header->setSortIndicator(int(section - std::begin(kSectionKeys)),
            order.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void FileListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeHeader();
}

void FileListView::placeHeader()
{
    const int width = viewport()->width();
    const bool shown = width >= FileRowDelegate::kColumnsFrom;
    const int height = shown ? m_header->sizeHint().height() : 0;
    // A new margin resizes the viewport, which brings resizeEvent and this method round again;
    // setting it only when it differs ends that.
    if (viewportMargins().top() != height)
        setViewportMargins(0, height, 0, 0);
    m_header->setVisible(shown);
    if (!shown)
        return;
    // Read after the margin is set, since the header goes into the strip just above the viewport's
    // new top.
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - height, area.width(), height);
    const auto columns = FileRowDelegate::columnsIn(QRect(0, 0, area.width(), 1), fontMetrics());
    m_header->resizeSection(0, columns.size.left());
    m_header->resizeSection(1, columns.time.left() - columns.size.left());
    m_header->resizeSection(2, area.width() - columns.time.left());
}

} // namespace ruv
