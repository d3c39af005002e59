/*
 * Logs the wall-clock time at which a file list first shows names. An event filter on the list
 * viewports of both panes waits for a paint whose model has finished reading and has rows, takes
 * the time on a later turn of the event loop and then deletes itself.
 */
#include "startuplog.h"

#include "mainwindow.h"
#include "panes/filelistmodel.h"
#include "panes/pane.h"

#include <QEvent>
#include <QListView>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <time.h>

namespace ruv {

namespace {

Q_LOGGING_CATEGORY(lcStartup, "ruv.startup", QtWarningMsg)

// Watches the lists' viewports until one of them paints names of a listing that has landed.
class FirstPaintWatch : public QObject
{
public:
    // The window is the parent, so a watch that never sees a painted name is freed with it.
    explicit FirstPaintWatch(MainWindow &window)
        : QObject(&window)
    {
        for (Pane *pane : {window.leftPane(), window.rightPane()}) {
            pane->fileList()->viewport()->installEventFilter(this);
            m_lists.push_back(pane->fileList());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // False on every path: the filter only looks on, and the lists still get their paint
        // events. m_seen keeps a second paint from logging again before the deletion.
        if (event->type() != QEvent::Paint || m_seen)
            return false;
        for (QListView *list : m_lists) {
            const auto *files = qobject_cast<const FileListModel *>(list->model());
            // An empty folder does not count, so the watch then goes on until a list with names is
            // painted.
            if (list->viewport() == watched && files && !files->isReading()
                && files->rowCount() > 0) {
                m_seen = true;
                // The paint is under way: once it has reached the screen, the loop comes back.
                QTimer::singleShot(0, this, [this] {
                    timespec now {};
                    ::clock_gettime(CLOCK_REALTIME, &now);
                    qCDebug(lcStartup, "first list painted at %lld ns",
                        static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
                    deleteLater();
                });
            }
        }
        return false;
    }

private:
    std::vector<QPointer<QListView>> m_lists;
    bool m_seen = false;
};

} // namespace

void logFirstPaintedList(MainWindow &window)
{
    if (lcStartup().isDebugEnabled())
        new FirstPaintWatch(window);
}

} // namespace ruv
