/*
 * Answers the tooltip events of the list's viewport: the row under the pointer gives a path, the
 * path a small picture, and text and picture go out together as HTML. The last path keeps its
 * picture, so resting on the same file again decodes nothing.
 */
#include "thumbnailtips.h"

#include "filelistmodel.h"

#include "base/nativepath.h"
#include "fileops/pictureloader.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QListView>
#include <QToolTip>

namespace ruv {

ThumbnailTips::ThumbnailTips(QListView *list)
    : QObject(list)
    , m_list(list)
{
    list->viewport()->installEventFilter(this);
}

QImage ThumbnailTips::thumbnailOf(const QByteArray &path)
{
    // A finished decode is taken in before the paths are compared: it belongs to m_path, perhaps
    // not to the file asked for now, and would otherwise hold up the next one.
    if (m_decoding && m_decoding->isDone()) {
        m_thumbnail = m_decoding->take();
        m_decoding.reset();
    }
    // A null result is an answer too: it is not decoded again while its path is the last one.
    if (path == m_path && !m_decoding)
        return m_thumbnail;
    if (m_decoding)
        return {}; // another picture is on its way: one decode at a time
    m_path = path;
    m_thumbnail = {};
    m_decoding = std::make_shared<BackgroundJob<QImage>>([path] {
        std::optional<Failure> failure;
        return loadThumbnail(path, kBound, failure);
    });
    if (!m_decoding->waitFor(kShortWait))
        return {};
    m_thumbnail = m_decoding->take();
    m_decoding.reset();
    return m_thumbnail;
}

bool ThumbnailTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = m_list->indexAt(help->pos());
    const auto *files = qobject_cast<const FileListModel *>(m_list->model());
    if (!index.isValid() || !files)
        return false;
    const QString text = index.data(Qt::ToolTipRole).toString();
    const QImage thumbnail
        = thumbnailOf(joinDirectoryAndName(files->directory(), files->nameAt(index.row())));
    if (thumbnail.isNull())
        return false; // the list shows its plain tooltip
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    thumbnail.save(&buffer, "PNG");
    // Escaping keeps a name with < or & from being read as markup, and filling both places in one
    // arg() call leaves a "%2" in the name alone.
    const QString html
        = QStringLiteral("<p style='white-space:pre'>%1</p><img src='data:image/png;base64,%2'>")
              .arg(text.toHtmlEscaped(), QString::fromLatin1(png.toBase64()));
    QToolTip::showText(help->globalPos(), html, m_list->viewport(), m_list->visualRect(index));
    return true;
}

} // namespace ruv
