// Files that come from elsewhere, dropped or pasted into a pane's folder.
#pragma once

#include "fileactions.h"

#include <QByteArrayList>

namespace ruv {

// Copies, or with `move` moves, the files and folders at `paths` (dropped from another
// application or the other pane, or pasted) into `folder`, which the pane `target` shows or
// lists, as a job told and undone as F5's and F6's are. A file already in that folder is refused.
void startTransferOfFiles(const QByteArrayList &paths, bool move, Pane &target,
    const QByteArray &folder, Pane &other, Jobs &jobs, const Finished &finished);

} // namespace ruv
