/*
 * Turns a picture file into a preview image: the format comes from the name's ending, the opened
 * file is handed to a QFile, and the decoding step brings the pixels to the size asked for.
 */
#include "pictureloader.h"

#include "panes/filedescriptor.h"
#include "panes/nativepath.h"
#include "panes/pictureending.h"

#include <QFile>
#include <QImageReader>

namespace ruv {

QImage loadPicture(const QByteArray &path, QSize size, std::optional<Failure> &failure)
{
    auto fail = [&](int error, const QString &reason = {}) {
        failure = Failure {previewOperation(), path, error, reason};
        return QImage();
    };
    const char *format = pictureFormatFor(lastComponent(path));
    if (!format)
        return fail(0, QStringLiteral("画像の種類が分かりません"));

    OpenedFile opened = openRegularFile(path);
    if (!opened.isOpen())
        return opened.notRegular ? fail(0, QStringLiteral("通常のファイルではありません"))
                                 : fail(opened.error);
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return fail(EIO);
    // From here the QFile closes the descriptor (AutoCloseHandle), so `opened` must let go of it,
    // or it would be closed twice.
    opened.fd.release();

    QImage image = decodePicture(file, format, size);
    if (image.isNull()) {
        return fail(0,
            QStringLiteral("%1 形式の画像として読み込めません")
                .arg(QString::fromLatin1(format).toUpper()));
    }
    return image;
}

QImage decodePicture(QIODevice &device, const char *format, QSize size)
{
    QImageReader reader(&device, format);
    // Holds the reader to `format`: PNG data under a JPEG name fails instead of being decoded as
    // PNG.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(size);
    QImage image = reader.read();
    // A format that cannot scale while decoding arrives at full size, say 4000x3000 for 400x300,
    // and is stretched here.
    if (!image.isNull() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace ruv
