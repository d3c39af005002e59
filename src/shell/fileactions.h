// How the window's actions on files are told and undone, and those of the buttons between the
// panes that are not copies or moves: delete, a new folder, a rename. Each tells what went wrong
// for the window to tell; a failure while refreshing a pane is told by the pane itself.
#pragma once

#include "base/failure.h"
#include "panes/pane.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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

} // namespace ruv
