// What the buttons between the panes do: copy across, delete, preview. Each returns what went
// wrong, for the window to tell; a failure while refreshing a pane is told by the pane itself.
#pragma once

#include "base/failure.h"
#include "panes/pane.h"
#include "pictures/pictureloader.h"

#include <QString>
#include <QStringList>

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

class Jobs;

// How a job tells the window it has ended, on the event loop: its failure (none when it went, or
// was cancelled) and what it did. Refused at once, an action tells so before it returns.
using Finished = std::function<void(std::optional<Failure> failure, Told told)>;

// Starts a job of `jobs`, which runs beside the window, that copies the source pane's path box
// file into the target pane's directory, under the name of the source pane's current file;
// `scratch` shows the target path while it runs.
void startCopyAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs, const Finished &finished);

// Starts a job that copies the folder highlighted in the source pane's directory list, with
// everything under it, into the target pane's directory; told with a notice of the files it
// could not copy as files.
void startFolderCopyAcross(Pane &source, Pane &target, Jobs &jobs, const Finished &finished);

// Start jobs that move what the copies above copy, from the source pane to the target pane's
// folder: by a rename within one volume, else by a copy and then the removal of each source
// whose copy is on the disk.
void startMoveAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, Jobs &jobs, const Finished &finished);
void startFolderMoveAcross(Pane &source, Pane &target, Jobs &jobs, const Finished &finished);

// Copies, or with `move` moves, the files and folders at `paths` (dropped from another
// application or the other pane, or pasted) into `folder`, which the pane `target` shows or
// lists, as a job told and undone as F5's and F6's are. A file already in that folder is refused.
void startTransferOfFiles(const QByteArrayList &paths, bool move, Pane &target,
    const QByteArray &folder, Pane &other, Jobs &jobs, const Finished &finished);

// Moves the file(s) the pane's path box names to the trash, or with `permanently` (after asking)
// deletes them for good.
void deleteNamedFiles(Pane &pane, bool permanently, Jobs &jobs, const Finished &finished);

// Makes the folder `name` in the pane's directory, or gives its file or folder `from` the name
// `to` (never over one that exists), on a worker; then lists the pane again.
void makeFolderIn(Pane &pane, const QByteArray &name, Jobs &jobs, const Finished &finished);
void renameIn(
    Pane &pane, const QByteArray &from, const QByteArray &to, Jobs &jobs, const Finished &finished);
// Gives the folder the pane has open the name `to` in its parent, while it is still that folder,
// then opens it under its new name.
void renameOpenFolder(Pane &pane, const QByteArray &to, Jobs &jobs, const Finished &finished);

// Takes back what `journal` wrote down of an action, whole or not at all, as a job; both panes
// show it after. `forget` says the action can never be taken back now, or has been whole.
using TakenBack = std::function<void(std::optional<Failure> failure, Told told, bool forget)>;
void takeBackAction(const std::shared_ptr<ActionJournal> &journal, Pane &left, Pane &right,
    Jobs &jobs, const TakenBack &finished);

// What the line adds when the undo history, to stay within `mostBytes`, let the oldest actions
// go (their lines `dropped`, oldest first): that they can no longer be undone.
QString noLongerUndoableLine(const QStringList &dropped, size_t mostBytes);

// Shows the pane's current file stretched over `box` once it is decoded, or hands its failure
// to `reportFailure`, unless another preview came first. Returns what fails at once: no file.
// The view button knows a picture by its name's ending, F3 and Enter by its first bytes.
std::optional<Failure> previewPicture(const Pane &pane, QLabel &box,
    std::function<void(const Failure &)> reportFailure,
    PictureKnownBy knownBy = PictureKnownBy::Ending);

} // namespace ruv
