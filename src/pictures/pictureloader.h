// Loads a picture for the preview box.
#pragma once

#include "base/failure.h"

#include <QImage>

class QIODevice;

#include <atomic>
#include <optional>

namespace ruv {

// Between a load on a worker and whoever asked for it.
struct LoadControl
{
    // Set by the caller when the picture is no longer wanted: the load ends at its next read,
    // with no picture and no failure, and frees what the decoder held.
    std::atomic<bool> stop {false};
    // Set by the load while it opens or reads the file: a load that stays so for long waits for
    // a volume that does not answer, not for the processor.
    std::atomic<bool> waitingForTheFile {false};
};

// How a picture's format is known: by its name's ending, exactly as the view button has it
// (never guessed from the content), or by its first bytes, whatever its name.
enum class PictureKnownBy
{
    Ending,
    Content,
};

// Reads the picture at `path` as that format and returns it stretched to exactly `size`,
// decoded at a reduced scale where the format allows. Sets `failure` and returns a null image
// when it cannot.
QImage loadPicture(const QByteArray &path, QSize size, std::optional<Failure> &failure,
    LoadControl *control = nullptr, PictureKnownBy knownBy = PictureKnownBy::Ending);

// A small picture of the file at `path` for its tooltip, within `bound` and in its own shape:
// any case of a picture ending will do (a camera's IMG_0001.JPG). Within the same budget.
QImage loadThumbnail(const QByteArray &path, QSize bound, std::optional<Failure> &failure);

// The decoding step of loadPicture: `device` read as `format` alone, stretched to `size` (with
// `keepShape`, within it in the picture's own shape). Returns a null image when the data is not
// a readable picture of that format, or when decoding it would take more memory than one
// preview may; then `refusal` says so.
QImage decodePicture(QIODevice &device, const char *format, QSize size, QString *refusal = nullptr,
    bool keepShape = false);

} // namespace ruv
