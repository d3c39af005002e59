// Loads a picture for the preview box.
#pragma once

#include "base/failure.h"

#include <QImage>

class QIODevice;

#include <optional>

namespace ruv {

// Reads the picture at `path` as the format its name's ending says (never guessed from the
// content) and returns it stretched to exactly `size`, decoded at a reduced scale where the
// format allows. Sets `failure` and returns a null image when it cannot.
QImage loadPicture(const QByteArray &path, QSize size, std::optional<Failure> &failure);

// The decoding step of loadPicture: `device` read as `format` alone, stretched to `size`.
// Returns a null image when the data is not a readable picture of that format, or when decoding
// it would take more memory than one preview may; then `refusal` says so.
QImage decodePicture(QIODevice &device, const char *format, QSize size, QString *refusal = nullptr);

} // namespace ruv
