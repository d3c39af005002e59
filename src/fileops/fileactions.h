// What the buttons between the panes do: copy across, delete, preview.
#pragma once

#include "panes/pane.h"

#include <cstdint>

class QLabel;
class QPlainTextEdit;

namespace ruv {

// Copies the source pane's path box file into the target pane's directory, under the name of
// the source pane's current file; `scratch` shows the target path while the copy runs. A copy
// that takes a while shows a progress dialog with a cancel button.
void copyAcross(
    Pane &source, Pane &target, QPlainTextEdit &scratch, const Pane::FailureReporter &report);

// Deletes the file(s) the pane's path box names, then refreshes the pane.
void deleteNamedFiles(Pane &pane, const Pane::FailureReporter &report);

// Shows the pane's current file stretched over `box`.
void previewPicture(const Pane &pane, QLabel &box, const Pane::FailureReporter &report);

// How the copy reports progress: chunk size, and how long a copy runs before its dialog shows.
// Tests shrink both.
void setCopyProgressTuning(int64_t chunkBytes, int showAfterMs);

} // namespace ruv
