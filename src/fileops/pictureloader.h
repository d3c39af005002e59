// Loads a picture for the preview box.
#pragma once

#include "panes/failure.h"

#include <QImage>

#include <optional>

namespace ruv {

// Reads the picture at `path` as the format its name's ending says (never guessed from the
// content) and returns it stretched to exactly `size`, decoded at a reduced scale where the
// format allows. Sets `failure` and returns a null image when it cannot.
QImage loadPicture(const QByteArray &path, QSize size, std::optional<Failure> &failure);

} // namespace ruv
