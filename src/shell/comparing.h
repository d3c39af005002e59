// The compare of the folders the two panes show: run as a job, shown as marks on both panes'
// rows, with each pane's choice set to what the other side lacks or holds older, and followed
// as the disk changes until a pane opens another folder.
#pragma once

#include "fileactions.h"

#include "base/async.h"
#include "listing/treecomparison.h"
#include "panes/differencemarks.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace ruv {

class Jobs;
class Pane;

class FolderComparing : public QObject
{
    Q_OBJECT
public:
    FolderComparing(Pane &left, Pane &right, Jobs &jobs, QObject *parent = nullptr);

    // Compares the panes' folders as a job; `finished` gets the line of what it found.
    // `byContent`: files that agree in size and time are read on both sides too.
    void start(const Finished &finished, bool byContent = false);
    // The compare the panes show, or null.
    const std::shared_ptr<const TreeComparison> &shown() const { return m_shown; }
    // Takes the marks away.
    void drop();

    // What the line says of a compare: the counts, and what 同期 would do each way.
    static QString line(const TreeComparison &comparison);

private:
    // `rows`: each pane's, found with the compare; `choosing`: each pane chooses what the other
    // side lacks or holds older.
    void show(std::shared_ptr<const TreeComparison> comparison, ComparedRows (&&rows)[2] = {},
        bool choosing = false);
    // A pane that lists its folder anew: compared again where it is the compared one, the
    // marks dropped where it moved to another.
    void listed(int side);
    void compareAgain();

    Pane *m_panes[2];
    Jobs &m_jobs;
    std::shared_ptr<const TreeComparison> m_shown;
    const void *m_seenListing[2] = {nullptr, nullptr}; // the listings the compare last saw
    QTimer m_again; // gathers a burst of changes into one compare
    LatestJob m_comparingAgain;
};

} // namespace ruv
