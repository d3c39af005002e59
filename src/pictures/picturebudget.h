// How much memory decoding a picture takes, read from its header before anything is decoded,
// so that a small file that declares a huge picture is refused instead of taking the machine's
// memory.
#pragma once

#include <QSize>

#include <cstdint>
#include <optional>

class QIODevice;

namespace ruv {

// What one preview may take to decode. A 24-megapixel photo needs about 100 MiB at most (a
// progressive JPEG keeps all its coefficients: 2 bytes per sample), so this leaves it room.
constexpr int64_t kPictureMemoryBudget = int64_t(256) << 20;

// The JPEG's frame as its header declares it.
struct JpegFrame
{
    int width = 0;
    int height = 0;
    bool progressive = false;
    // Bytes of the decoder's coefficient buffers: all of them when the decoder keeps the whole
    // image until the last scan, none to speak of when it decodes as it reads.
    int64_t coefficientBytes = 0;
    int components = 0;
    // Whether the decoder keeps the whole image: for a progressive frame, and for a sequential
    // one whose first scan holds fewer than all components (one scan per component).
    bool wholeImageBuffered = false;
};

// Reads the JPEG's markers up to its first scan header without decoding, and puts the device
// back where it was. Returns nothing when no frame header is found.
std::optional<JpegFrame> readJpegFrame(QIODevice &device);

// The largest picture an icon file really holds: its directory's sizes say nothing of the
// pictures themselves, which can be PNG files or bitmaps of any size.
struct IconPictures
{
    QSize largest;
    int64_t decodingBytes = 0; // of the picture that takes most
};

// Reads the icon's directory and the header of each picture in it without decoding, and puts the
// device back where it was. Returns nothing when it is not an icon file.
std::optional<IconPictures> readIconPictures(QIODevice &device);

// The size a bitmap's header declares, read without decoding; the device is put back where it
// was. Qt's reader gives no size at all for a bitmap past its own limit, which would leave the
// budget blind to it.
std::optional<QSize> readBitmapSize(QIODevice &device);

// Bytes that decoding takes at the least: what the decoder holds besides the picture, and the
// picture at full size, or, where the decoder scales while it decodes (JPEG, by up to 1/8), at
// the smallest size it can decode to that still covers `box`.
int64_t decodingBytes(QSize declared, QSize box, const std::optional<JpegFrame> &jpeg);

} // namespace ruv
