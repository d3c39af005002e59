#include "picturebudget.h"

#include <QIODevice>

#include <cstdlib>

namespace ruv {

namespace {

struct Reader
{
    QIODevice &device;
    bool byte(uint8_t &out)
    {
        char c;
        if (!device.getChar(&c))
            return false;
        out = uint8_t(c);
        return true;
    }
    bool word(int &out)
    {
        uint8_t high, low;
        if (!byte(high) || !byte(low))
            return false;
        out = high << 8 | low;
        return true;
    }
};

bool isFrameHeader(uint8_t marker)
{
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressive(uint8_t marker)
{
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

int64_t blocks(int64_t pixels, int factor, int maxFactor)
{
    const int64_t samples = (pixels * factor + maxFactor - 1) / maxFactor;
    return (samples + 7) / 8;
}

std::optional<JpegFrame> parseFrame(Reader &in, uint8_t marker)
{
    int length, width, height;
    uint8_t precision, count;
    if (!in.word(length) || !in.byte(precision) || !in.word(height) || !in.word(width)
        || !in.byte(count) || count == 0)
        return std::nullopt;
    int factors[256][2];
    int maxH = 1, maxV = 1;
    for (int i = 0; i < count; ++i) {
        uint8_t id, sampling, table;
        if (!in.byte(id) || !in.byte(sampling) || !in.byte(table))
            return std::nullopt;
        factors[i][0] = std::max(1, sampling >> 4);
        factors[i][1] = std::max(1, sampling & 15);
        maxH = std::max(maxH, factors[i][0]);
        maxV = std::max(maxV, factors[i][1]);
    }
    JpegFrame frame {width, height, isProgressive(marker), 0, count};
    for (int i = 0; i < count; ++i) {
        // A block is 64 coefficients of 2 bytes; the decoder rounds each component up to whole
        // blocks of its sampling.
        frame.coefficientBytes
            += blocks(width, factors[i][0], maxH) * blocks(height, factors[i][1], maxV) * 128;
    }
    return frame;
}

// The unsigned number of `length` bytes at `at`, least significant first (icons, bitmaps).
uint32_t littleEndian(const QByteArray &bytes, int at, int length)
{
    uint32_t value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

// The 32-bit number at `at`, most significant first (PNG).
uint32_t bigEndian(const QByteArray &bytes, int at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

} // namespace

std::optional<JpegFrame> readJpegFrame(QIODevice &device)
{
    const qint64 start = device.pos();
    Reader in {device};
    std::optional<JpegFrame> frame;
    int scanComponents = 0; // none found
    uint8_t b0, b1;
    if (in.byte(b0) && in.byte(b1) && b0 == 0xFF && b1 == 0xD8) {
        // The next marker past any bytes that are not one, as the decoder finds it: it skips
        // what a damaged file holds between segments, and so must this.
        auto nextMarker = [&](uint8_t &marker) {
            for (uint8_t c = 0;;) {
                while (c != 0xFF) {
                    if (!in.byte(c))
                        return false;
                }
                while (c == 0xFF) {
                    if (!in.byte(c))
                        return false;
                }
                if (c != 0) { // 0xFF 0x00 is a byte of data, not a marker
                    marker = c;
                    return true;
                }
            }
        };
        for (uint8_t marker = 0; nextMarker(marker);) {
            if (!frame && isFrameHeader(marker)) {
                const qint64 segment = device.pos();
                frame = parseFrame(in, marker);
                int length;
                if (!frame || !device.seek(segment) || !in.word(length)
                    || !device.seek(segment + length))
                    break;
                continue;
            }
            if (frame && marker == 0xDA) {
                // The first scan: one that holds fewer than all components makes the decoder
                // keep every coefficient until the last, as a progressive frame does.
                int length;
                uint8_t components;
                if (in.word(length) && in.byte(components))
                    scanComponents = components;
                break;
            }
            if (marker == 0xD9 || marker == 0xDA) // end of picture, or scan data before a frame
                break;
            if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
                continue; // markers without a length
            int length;
            if (!in.word(length) || length < 2 || !device.seek(device.pos() + length - 2))
                break;
        }
    }
    device.seek(start);
    if (frame) {
        // Without a scan header found, the decoder may still find one where this did not:
        // count the worst.
        frame->wholeImageBuffered
            = frame->progressive || scanComponents == 0 || scanComponents < frame->components;
        if (!frame->wholeImageBuffered)
            frame->coefficientBytes = 0;
    }
    return frame;
}

std::optional<IconPictures> readIconPictures(QIODevice &device)
{
    const qint64 start = device.pos();
    std::optional<IconPictures> icon;
    const QByteArray header = device.read(6);
    const int type = header.size() == 6 ? int(littleEndian(header, 2, 2)) : 0;
    if (header.size() == 6 && littleEndian(header, 0, 2) == 0 && (type == 1 || type == 2)) {
        icon = IconPictures();
        const int count = int(littleEndian(header, 4, 2));
        const QByteArray directory = device.read(16 * qint64(count));
        for (int i = 0; i < count && (i + 1) * 16 <= directory.size(); ++i) {
            // The directory's own size, 0 meaning 256, unless the picture says otherwise.
            int64_t width = uint8_t(directory[i * 16]), height = uint8_t(directory[i * 16 + 1]);
            width = width ? width : 256;
            height = height ? height : 256;
            int64_t bytesPerPixel = 4;
            const uint32_t offset = littleEndian(directory, i * 16 + 12, 4);
            QByteArray picture;
            if (device.seek(start + offset))
                picture = device.read(26);
            if (picture.size() >= 26 && picture.startsWith("\x89PNG\r\n\x1a\n")) {
                width = bigEndian(picture, 16);
                height = bigEndian(picture, 20);
                // 16 bits a sample decode as 8 bytes a pixel, then convert to 4.
                if (uint8_t(picture[24]) == 16)
                    bytesPerPixel = 12;
            } else if (picture.size() >= 12 && littleEndian(picture, 0, 4) >= 40) {
                // A bitmap's header: its height counts the mask below the picture too.
                width = std::abs(int64_t(int32_t(littleEndian(picture, 4, 4))));
                height = std::abs(int64_t(int32_t(littleEndian(picture, 8, 4)))) / 2;
            }
            // Far past any budget already, and the product cannot overflow.
            width = std::min<int64_t>(width, 1 << 24);
            height = std::min<int64_t>(height, 1 << 24);
            const int64_t bytes = width * height * bytesPerPixel;
            if (bytes >= icon->decodingBytes) {
                icon->decodingBytes = bytes;
                icon->largest = QSize(int(width), int(height));
            }
        }
    }
    device.seek(start);
    return icon;
}

std::optional<QSize> readBitmapSize(QIODevice &device)
{
    const qint64 start = device.pos();
    const QByteArray header = device.read(26);
    device.seek(start);
    if (header.size() < 26 || !header.startsWith("BM"))
        return std::nullopt;
    auto little = [&](int at, int length) { return littleEndian(header, at, length); };
    const uint32_t headerSize = little(14, 4);
    if (headerSize == 12) // OS/2's, of 16-bit sides
        return QSize(int(little(18, 2)), int(little(20, 2)));
    if (headerSize < 40)
        return std::nullopt;
    // The height is negative for a picture stored top down.
    const int64_t width = std::abs(int64_t(int32_t(little(18, 4))));
    const int64_t height = std::abs(int64_t(int32_t(little(22, 4))));
    return QSize(int(std::min<int64_t>(width, 1 << 24)), int(std::min<int64_t>(height, 1 << 24)));
}

int64_t decodingBytes(QSize declared, QSize box, const std::optional<JpegFrame> &jpeg)
{
    int64_t width = std::max(0, declared.width());
    int64_t height = std::max(0, declared.height());
    int64_t held = 0;
    if (jpeg) {
        held = jpeg->coefficientBytes;
        for (int scale = 8; scale > 1; scale /= 2) {
            if (width / scale >= box.width() && height / scale >= box.height()) {
                width = (width + scale - 1) / scale;
                height = (height + scale - 1) / scale;
                break;
            }
        }
    }
    return held + width * height * 4;
}

} // namespace ruv
