// Takes back what an action did, as its journal wrote it down: what it moved to the trash comes
// back under its name, the copies it made go (for good where their source still holds the same
// bytes, else to the trash) and what they replaced comes back, a name it gave is given back, a
// folder it made goes when it is empty.
#pragma once

#include "actionjournal.h"

#include "base/failure.h"

#include <QByteArrayList>

#include <functional>
#include <optional>

namespace ruv {

struct TakeBackResult
{
    int givenBack = 0; // files that came back from the trash to their names
    int copiesTrashed = 0; // copies that went to the trash: their source is gone or differs
    int copiesRemoved = 0; // copies removed for good, their source holding the same bytes
    int replacedBack = 0; // of those, how many had replaced a file, which came back
    int renamedBack = 0;
    int movedBack = 0; // files and folders moved back where they were
    int foldersRemoved = 0;
    // Folders the action made that now hold what it did not put there: they stay.
    QByteArrayList foldersLeft;
    // Why nothing was done, or (ECANCELED) where it stopped: the steps not taken back stay in the
    // journal, to be taken back another time.
    std::optional<Failure> failure;
    // Nothing can take the action back any more (what it left was changed or removed since): the
    // journal is of no more use.
    bool impossible = false;
    int steps() const
    {
        return givenBack + copiesTrashed + copiesRemoved + renamedBack + movedBack + foldersRemoved;
    }
};

// Checks every step first, and takes back none unless it can take back all: each name to be given
// back is free, each file to come back is still in the trash, each copy to go is still as it was
// made, each folder can be opened as the one the action acted in. Steps go in the reverse of the
// order they were done. A step that fails on the way (another program took a name meanwhile)
// brings back what was taken back before it, but for files moved back across volumes (copied
// back, and removed at the target), which stay back. `progress` is asked before each step, with
// the steps done and all of them; false stops there, what was taken back staying so.
TakeBackResult takeBack(
    ActionJournal &journal, const std::function<bool(int done, int total)> &progress = {});

} // namespace ruv
