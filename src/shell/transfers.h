// Copying and moving across the panes: F5 and F6, of files and of folders.
#pragma once

#include "fileactions.h"

class QPlainTextEdit;

namespace ruv {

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

} // namespace ruv
