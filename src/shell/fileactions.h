// What the buttons between the panes do: copy across, delete, preview. Each returns what went
// wrong, for the window to tell; a failure while refreshing a pane is told by the pane itself.
#pragma once

#include "base/failure.h"
#include "panes/pane.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;

namespace ruv {

class ActionJournal;

// What the window tells of an action that went (or was cancelled): a line that says what was
// done, shown where the user looks until the next action, a notice that must be read first, and
// the journal of what it changed, which Ctrl+Z takes back (none for what cannot be).
struct Told
{
    QString line;
    QString notice;
    std::shared_ptr<ActionJournal> journal;
};

// Copies the source pane's path box file into the target pane's directory, under the name of
// the source pane's current file; `scratch` shows the target path while the copy runs. A copy
// that takes a while shows a progress dialog with a cancel button. What it did goes to `told`.
std::optional<Failure> copyAcross(Pane &source, Pane &target, QPlainTextEdit &scratch, Told &told);

// Copies the folder highlighted in the source pane's directory list, with everything under it,
// into the target pane's directory. What it did goes to `told`, with a notice of the files it
// could not copy as files.
std::optional<Failure> copyFolderAcross(Pane &source, Pane &target, Told &told);

// Move what the copies above copy, from the source pane to the target pane's folder: by a rename
// within one volume, else by a copy and then the removal of each source whose copy is on the
// disk.
std::optional<Failure> moveAcross(Pane &source, Pane &target, QPlainTextEdit &scratch, Told &told);
std::optional<Failure> moveFolderAcross(Pane &source, Pane &target, Told &told);

// Moves the file(s) the pane's path box names to the trash, or with `permanently` deletes them
// for good, then refreshes the pane. What it did goes to `told`.
std::optional<Failure> deleteNamedFiles(Pane &pane, bool permanently, Told &told);

// Makes the folder `name` in the pane's directory, or gives its file or folder `from` the name
// `to` (never over one that exists), then refreshes the pane. What it did goes to `told`.
std::optional<Failure> makeFolderIn(Pane &pane, const QByteArray &name, Told &told);
std::optional<Failure> renameIn(
    Pane &pane, const QByteArray &from, const QByteArray &to, Told &told);

// Takes back what `journal` wrote down of an action, whole or not at all, then refreshes both
// panes. What it did goes to `told.line`; `forget` is set when the action can never be taken
// back now, or has been whole.
std::optional<Failure> takeBackAction(const std::shared_ptr<ActionJournal> &journal, Pane &left,
    Pane &right, Told &told, bool &forget);

// Shows the pane's current file stretched over `box` once it is decoded, or hands its failure
// to `reportFailure`, unless another preview came first. Returns what fails at once: no file.
std::optional<Failure> previewPicture(
    const Pane &pane, QLabel &box, std::function<void(const Failure &)> reportFailure);

// How the copy reports progress: chunk size, and how long a copy runs before its dialog shows.
// Tests shrink both.
void setCopyProgressTuning(int64_t chunkBytes, int showAfterMs);

} // namespace ruv
