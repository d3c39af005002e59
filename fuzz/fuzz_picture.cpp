// The preview's decoding: bytes in, a picture of the box's size or a clean failure out.
// The first byte picks the format, as the file's ending would.
#include "pictures/pictureloader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv); // image format plugins are found through it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const formats[] = {"bmp", "ico", "jpeg", "gif"};
    const char *format = formats[data[0] % 4];
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize box(303, 231);
    const QImage image = ruv::decodePicture(buffer, format, box);
    if (!image.isNull() && image.size() != box)
        std::abort();
    return 0;
}
