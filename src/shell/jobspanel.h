// The jobs that run beside the window, a row each below the panes: what, from where to where,
// how far (the current file, files and bytes, pace and time left) or what it waits for, with a
// button to pause or go on and one to cancel. Hidden while no job runs. Where the screen has no
// room for every row, the rows scroll; a row cut short shows its whole text as its tooltip.
#pragma once

#include "jobs.h"

#include <QWidget>

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace ruv {

class JobsPanel : public QWidget
{
    Q_OBJECT
public:
    JobsPanel(Jobs &jobs, QWidget *parent);

    // What row `index` says, as its label and a screen reader read it.
    QString rowText(int index) const;
    // The height its rows take, shown or not yet.
    int neededHeight() const;
    // The height of one row and the panel's margins: the least it is given where its rows do
    // not all fit, and scroll.
    int oneRowHeight() const;

signals:
    // The panel was shown or hidden, or changed its height.
    void resized();
    // A row's button had the focus, and its row went, or the button can no longer be pressed:
    // the focus is the window's to place.
    void focusReleased();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The height of a row: its two lines, or its buttons.
    int rowHeight() const;
    // A row for each job, made as it comes and gone as it ends.
    void followJobs();
    QWidget *rowFor(const Jobs::Job &job);
    void updateTexts();

    Jobs &m_jobs;
    QScrollArea *m_scroller; // the rows scroll where the screen has no room for them all
    QVBoxLayout *m_rows;
    QTimer *m_tick;
};

} // namespace ruv
