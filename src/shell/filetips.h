// A file list's tooltips, on hover and on Shift+F1 (what's this?) for the current file: the name
// with its size and time, and for a picture a small picture of the file, so that a camera's
// IMG_0001.JPG (which the view button does not show: its ending is upper-case) can be seen. Facts
// and pictures are read on workers, pictures one at a time within the preview's budget; a tooltip
// still open when they land is shown again with them.
#pragma once

#include "base/async.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPoint>

class QListView;
class QModelIndex;

namespace ruv {

class FileTips : public QObject
{
public:
    explicit FileTips(QListView *list);

    static constexpr QSize kBound {160, 120};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The picture of `path`, when it is decoded; starts decoding it when nothing else decodes.
    QImage thumbnailOf(const QByteArray &path);
    // Shows the tooltip of `row`, as a hover over it would.
    void showFor(const QModelIndex &row);
    void showAgain();

    QListView *m_list;
    QByteArray m_path; // whose picture m_thumbnail is, or is being decoded
    QImage m_thumbnail;
    LatestJob m_decoding;
    // Where the open tooltip was asked for, in the viewport and on the screen.
    bool m_asked = false;
    QPoint m_position, m_globalPosition;
};

} // namespace ruv
