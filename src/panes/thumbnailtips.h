// The file list's tooltips for pictures: beside the name, size and time, a small picture of
// the file, so that a camera's IMG_0001.JPG (which the view button does not show: its ending is
// upper-case) can be seen. Decoded on a worker, one at a time, within the preview's budget; a
// picture that takes longer shows in the tooltip the next time.
#pragma once

#include "base/backgroundjob.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <memory>

class QListView;

namespace ruv {

class ThumbnailTips : public QObject
{
public:
    explicit ThumbnailTips(QListView *list);

    static constexpr QSize kBound {160, 120};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The picture of `path`, when it is decoded; starts decoding it when nothing else decodes.
    QImage thumbnailOf(const QByteArray &path);

    QListView *m_list;
    QByteArray m_path; // whose picture m_thumbnail is, or is being decoded
    QImage m_thumbnail;
    std::shared_ptr<BackgroundJob<QImage>> m_decoding;
};

} // namespace ruv
