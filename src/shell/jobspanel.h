// The jobs that run beside the window, a row each below the panes: what, from where to where,
// how far (the current file, files and bytes, pace and time left) or what it waits for, with a
// button to pause or go on and one to cancel. Hidden while no job runs.
#pragma once

#include <QWidget>

class QTimer;
class QVBoxLayout;

namespace ruv {

class Jobs;

class JobsPanel : public QWidget
{
    Q_OBJECT
public:
    JobsPanel(Jobs &jobs, QWidget *parent);

    // What row `index` says, as its label and a screen reader read it.
    QString rowText(int index) const;
    // The height its rows take, shown or not yet.
    int neededHeight() const;

signals:
    // The panel was shown or hidden, or changed its height.
    void resized();

private:
    void rebuild();
    void updateTexts();

    Jobs &m_jobs;
    QVBoxLayout *m_rows;
    QTimer *m_tick;
};

} // namespace ruv
