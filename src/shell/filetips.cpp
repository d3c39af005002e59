/*
 * Answers tooltip requests for a file list with the row's text and, for a picture, a thumbnail.
 * Requests from the mouse, the key or a refresh all reach eventFilter as a ToolTip event on the
 * viewport. A thumbnail is decoded on a worker, so the text appears alone first; when the image
 * arrives, showAgain repeats the request at the remembered position. Only the latest picture is
 * kept.
 */
#include "filetips.h"

#include "panes/filelistmodel.h"

#include "base/nativepath.h"
#include "base/pictureending.h"
#include "pictures/pictureloader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QListView>
#include <QShortcut>
#include <QToolTip>

namespace ruv {

FileTips::FileTips(QListView *list)
    : QObject(list)
    , m_list(list)
{
    // Tooltip events for the rows go to the viewport, not to the list itself.
    list->viewport()->installEventFilter(this);
    auto *facts
        = new QShortcut(QKeySequence::WhatsThis, list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(facts, &QShortcut::activated, this, [this] {
        if (const QModelIndex current = m_list->currentIndex(); current.isValid())
            showFor(current);
    });
    if (auto *files = qobject_cast<FileListModel *>(list->model())) {
        // After a reset the remembered position may lie on a different file, so it is not asked
        // about again.
        connect(files, &QAbstractItemModel::modelReset, this, [this] { m_asked = false; });
        connect(files, &QAbstractItemModel::dataChanged, this, &FileTips::showAgain);
    }
}

void FileTips::showFor(const QModelIndex &row)
{
    const QRect rect = m_list->visualRect(row);
    // The centre decides which row is meant; the bottom left corner is where the tip appears.
    QHelpEvent event(
        QEvent::ToolTip, rect.center(), m_list->viewport()->mapToGlobal(rect.bottomLeft()));
    QCoreApplication::sendEvent(m_list->viewport(), &event);
}

QImage FileTips::thumbnailOf(const QByteArray &path)
{
    if (!pictureFormatForAnyCase(lastComponent(path)))
        return {}; // no picture: nothing to decode
    if (path == m_path)
        return m_thumbnail; // null while it decodes
    if (m_decoding.isWaiting())
        return {}; // another picture is on its way: one decode at a time
    // Stored before decoding starts, so repeated requests do not start it again. A picture that
    // fails to decode stays null and shows its text alone.
    m_path = path;
    m_thumbnail = {};
    m_decoding.deliver(runOnItsOwnThread([path] {
        std::optional<Failure> failure;
        return loadThumbnail(path, kBound, failure);
    }),
        this, [this](QImage thumbnail) {
            m_thumbnail = std::move(thumbnail);
            showAgain();
        });
    return {};
}

void FileTips::showAgain()
{
    // A late thumbnail must not bring back a tip that has already gone.
    if (!m_asked || !QToolTip::isVisible())
        return;
    QHelpEvent event(QEvent::ToolTip, m_position, m_globalPosition);
    QCoreApplication::sendEvent(m_list->viewport(), &event);
}

bool FileTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = m_list->indexAt(help->pos());
    const auto *files = qobject_cast<const FileListModel *>(m_list->model());
    m_asked = index.isValid() && files;
    if (!m_asked)
        return false;
    m_position = help->pos();
    m_globalPosition = help->globalPos();
    const QString text = index.data(Qt::ToolTipRole).toString();
    const QImage thumbnail
        = thumbnailOf(joinDirectoryAndName(files->directory(), files->nameAt(index.row())));
    if (thumbnail.isNull()) {
        QToolTip::showText(help->globalPos(), text, m_list->viewport(), m_list->visualRect(index));
        return true;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    thumbnail.save(&buffer, "PNG");
    // The image is embedded as PNG data because the tip takes only text. The row's text is
    // escaped, so a "<" in a file name is shown and not read as markup.
    const QString html
        = QStringLiteral("<p style='white-space:pre'>%1</p><img src='data:image/png;base64,%2'>")
              .arg(text.toHtmlEscaped(), QString::fromLatin1(png.toBase64()));
    QToolTip::showText(help->globalPos(), html, m_list->viewport(), m_list->visualRect(index));
    return true;
}

} // namespace ruv
