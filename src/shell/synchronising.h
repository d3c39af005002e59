// What the compare of the panes' folders makes possible: copying just what one side lacks or
// holds older, and making one folder match the other (同期).
#pragma once

#include "fileactions.h"

#include "listing/treecomparison.h"

#include <QByteArray>

#include <memory>

namespace ruv {

class Jobs;

// Starts a job that copies from `source`, the compare's side `from`, into the other pane's folder
// what the compare found missing there or older, below the folder `only` of the compared one
// (empty: all of it); nothing that is newer there.
void startCopyOfDifferences(std::shared_ptr<const TreeComparison> comparison,
    TreeComparison::Side from, Pane &source, Pane &target, const QByteArray &only, Jobs &jobs,
    const Finished &finished);

// Starts 同期: a job that compares the panes' folders again and makes the target pane's match the
// source's (the side `from`), as one action that one Ctrl+Z takes back. `shown` is the compare
// the line told, where there is one: a disk changed since is said.
void startSynchronise(std::shared_ptr<const TreeComparison> shown, TreeComparison::Side from,
    Pane &source, Pane &target, Jobs &jobs, const Finished &finished);

} // namespace ruv
