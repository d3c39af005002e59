// The preview box between the panes: a picture file stretched over it.
#pragma once

#include "base/failure.h"
#include "panes/pane.h"
#include "pictures/pictureloader.h"

#include <functional>
#include <optional>

class QLabel;

namespace ruv {

// Shows the pane's current file stretched over `box` once it is decoded, or hands its failure
// to `reportFailure`, unless another preview came first. Returns what fails at once: no file.
// The view button knows a picture by its name's ending, F3 and Enter by its first bytes.
std::optional<Failure> previewPicture(const Pane &pane, QLabel &box,
    std::function<void(const Failure &)> reportFailure,
    PictureKnownBy knownBy = PictureKnownBy::Ending);

} // namespace ruv
