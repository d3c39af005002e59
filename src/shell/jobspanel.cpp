#include "jobspanel.h"

#include "jobs.h"

#include "base/filename.h"
#include "base/readablesize.h"
#include "fileops/copyprogress.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ruv {

namespace {

// How often the rows say how far their jobs have got: as often as the eye reads them.
constexpr int kShownEveryMs = 250;
// The job a row's button stands for.
constexpr char kJobId[] = "jobId";

QString progressText(const Jobs &jobs, const Jobs::Job &job)
{
    if (!job.running) {
        const Jobs::Job *first = jobs.awaitedBy(job.id);
        return first ? QStringLiteral("待機中: 同じボリュームへの%1が終わるのを待っています")
                           .arg(first->what)
                     : QStringLiteral("待機中");
    }
    const JobProgress &progress = *job.progress;
    // The cancel came as the job gave its result its place (a rename, which a slow volume takes
    // its time over).
    if (progress.cancelCameTooLate)
        return QStringLiteral("完了の直前のため、取り消せません。完了を待っています…");
    if (progress.isCancelled())
        return QStringLiteral("取り消しています…");
    QStringList parts;
    if (progress.files > 1)
        parts << QStringLiteral("%1 / %2 個").arg(progress.filesDone).arg(progress.files);
    const int64_t done = progress.done, total = progress.total;
    if (job.inBytes && total > 0) {
        parts << QStringLiteral("%1 / %2").arg(readableSize(done), readableSize(total));
        // A paused job shows no pace nor time left: they would stand still.
        const QString pace = progress.flushing || progress.isPaused()
            ? QString()
            : copyPaceText(done, total, progress.runningTime().count() - progress.flushMeasuredMs,
                progress.lastFlushMs);
        if (progress.flushing)
            parts << QStringLiteral("ディスクに書き込んでいます…");
        else if (!pace.isEmpty())
            parts << pace;
    } else if (!job.inBytes && total > 0) {
        parts << QStringLiteral("%1 / %2 個").arg(done).arg(total);
    } else if (progress.compared > 0) {
        parts << QStringLiteral("比べています: %1 個").arg(progress.compared);
    }
    if (progress.isPaused())
        parts.prepend(QStringLiteral("一時停止中"));
    const QByteArray current = progress.current();
    if (!current.isEmpty())
        parts << QStringLiteral("いま: %1").arg(displayName(view(current)));
    // Nothing measured yet: the volume has not answered the first question.
    if (parts.isEmpty())
        return QStringLiteral("応答を待っています…");
    return parts.join(QStringLiteral("、"));
}

int percentOf(const Jobs::Job &job)
{
    const int64_t total = job.progress->total;
    return total > 0 ? int(std::min<int64_t>(100, job.progress->done * 100 / total)) : 0;
}

} // namespace

JobsPanel::JobsPanel(Jobs &jobs, QWidget *parent)
    : QWidget(parent)
    , m_jobs(jobs)
    , m_scroller(new QScrollArea(this))
    , m_rows(new QVBoxLayout(new QWidget))
    , m_tick(new QTimer(this))
{
    setObjectName(QStringLiteral("jobs"));
    setAccessibleName(QStringLiteral("実行中の処理"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroller);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(true);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setWidget(m_rows->parentWidget());
    m_scroller->setAutoFillBackground(false);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_rows->parentWidget()->setAutoFillBackground(false);
    // The rows' texts are cut to the width they have: told again as it changes (the window
    // grows, a scroll bar comes or goes).
    m_rows->parentWidget()->installEventFilter(this);
    m_rows->setContentsMargins(6, 2, 6, 4);
    m_rows->setSpacing(2);
    m_tick->setInterval(kShownEveryMs);
    connect(m_tick, &QTimer::timeout, this, &JobsPanel::updateTexts);
    connect(&m_jobs, &Jobs::changed, this, &JobsPanel::followJobs);
    followJobs();
}

QWidget *JobsPanel::rowFor(const Jobs::Job &job)
{
    auto *row = new QWidget(m_rows->parentWidget());
    row->setProperty(kJobId, job.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(row);
    label->setObjectName(QStringLiteral("jobText"));
    label->setTextFormat(Qt::PlainText);
    // Two lines, each cut short in its middle where it is too long: a long path never widens
    // the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setFixedHeight(2 * label->fontMetrics().lineSpacing() + 2);
    layout->addWidget(label, 1);
    auto *pause = new QPushButton(row);
    pause->setObjectName(QStringLiteral("jobPause"));
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), row);
    cancel->setObjectName(QStringLiteral("jobCancel"));
    layout->addWidget(pause);
    layout->addWidget(cancel);
    const std::shared_ptr<JobProgress> progress = job.progress;
    const int id = job.id;
    connect(pause, &QPushButton::clicked, this, [this, progress] {
        if (progress->isPaused())
            progress->resume();
        else
            progress->pause();
        updateTexts();
    });
    connect(cancel, &QPushButton::clicked, this, [this, progress, cancel, id] {
        // A button that can no longer be pressed gives the focus back to the window, not to
        // the next control down its chain.
        if (cancel->hasFocus())
            emit focusReleased();
        cancel->setEnabled(false);
        // Too late: the copy is taking its name, and ends as if not cancelled.
        if (!m_jobs.cancel(id))
            progress->cancelCameTooLate = true;
        updateTexts();
    });
    return row;
}

void JobsPanel::followJobs()
{
    QWidget *focused = QApplication::focusWidget();
    const bool focusHere = focused && isAncestorOf(focused);
    const std::vector<Jobs::Job> &all = m_jobs.all();
    // The row of a job that has ended goes; later, not now: this may run inside a click of one
    // of its own buttons. Its button with the focus gives it to the panel meanwhile, so that it
    // does not move down the window's chain as the row goes.
    bool focusedRowWent = false;
    for (int i = m_rows->count() - 1; i >= 0; --i) {
        QWidget *row = m_rows->itemAt(i)->widget();
        const int id = row->property(kJobId).toInt();
        if (std::any_of(
                all.begin(), all.end(), [id](const Jobs::Job &job) { return job.id == id; }))
            continue;
        if (focusHere && row->isAncestorOf(focused)) {
            m_scroller->setFocus();
            focusedRowWent = true;
        }
        delete m_rows->takeAt(i);
        row->hide();
        row->deleteLater();
    }
    // A new job's row takes its place among the others; the rows of the others stay as they
    // are. Jobs keep their order, and new ones come after.
    for (size_t i = 0; i < all.size(); ++i) {
        const QLayoutItem *item = m_rows->itemAt(int(i));
        if (item && item->widget()->property(kJobId).toInt() == all[i].id)
            continue;
        QWidget *row = rowFor(all[i]);
        m_rows->insertWidget(int(i), row);
        row->show(); // now, not once the event loop runs: the focus may be asked of it
    }
    updateTexts();
    setVisible(!m_jobs.isIdle());
    if (m_jobs.isIdle())
        m_tick->stop();
    else
        m_tick->start();
    emit resized();
    // Its job has ended, or its button cannot be pressed now: the focus is the window's.
    if (focusedRowWent || (focusHere && !focused->isEnabled()))
        emit focusReleased();
}

int JobsPanel::neededHeight() const
{
    if (m_jobs.isIdle())
        return 0;
    const int rows = int(m_jobs.all().size());
    return oneRowHeight() + (rows - 1) * (rowHeight() + m_rows->spacing());
}

int JobsPanel::oneRowHeight() const
{
    if (m_jobs.isIdle())
        return 0;
    const QMargins margins = m_rows->contentsMargins();
    return margins.top() + margins.bottom() + rowHeight();
}

bool JobsPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rows->parentWidget() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &JobsPanel::updateTexts); // once the rows have their width
    return QWidget::eventFilter(watched, event);
}

int JobsPanel::rowHeight() const
{
    const int lines = 2 * fontMetrics().lineSpacing() + 2;
    const int buttons = QPushButton(QStringLiteral("キャンセル")).sizeHint().height();
    return std::max(lines, buttons);
}

QString JobsPanel::rowText(int index) const
{
    const std::vector<Jobs::Job> &all = m_jobs.all();
    if (index < 0 || size_t(index) >= all.size())
        return {};
    const Jobs::Job &job = all[size_t(index)];
    const QString head = job.running && job.inBytes
        ? QStringLiteral("%1 %2%: ").arg(job.what).arg(percentOf(job))
        : job.what + QStringLiteral(": ");
    return head + QStringLiteral("%1 → %2\n").arg(job.from, job.to) + progressText(m_jobs, job);
}

void JobsPanel::updateTexts()
{
    const std::vector<Jobs::Job> &all = m_jobs.all();
    for (int i = 0; i < m_rows->count() && size_t(i) < all.size(); ++i) {
        QWidget *row = m_rows->itemAt(i)->widget();
        const Jobs::Job &job = all[size_t(i)];
        auto *label = row->findChild<QLabel *>(QStringLiteral("jobText"));
        const QString text = rowText(i);
        QStringList shown;
        for (const QString &line : text.split(u'\n'))
            shown << label->fontMetrics().elidedText(line, Qt::ElideMiddle, label->width());
        if (label->text() != shown.join(u'\n')) {
            label->setText(shown.join(u'\n'));
            label->setAccessibleName(text); // whole, for a screen reader
            // And whole where it is cut short, for the eye.
            label->setToolTip(label->text() != text ? text : QString());
        }
        auto *pause = row->findChild<QPushButton *>(QStringLiteral("jobPause"));
        pause->setText(
            job.progress->isPaused() ? QStringLiteral("再開") : QStringLiteral("一時停止"));
        pause->setEnabled(job.running && !job.progress->isCancelled());
    }
}

} // namespace ruv
