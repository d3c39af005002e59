#include "pictureloader.h"

#include "panes/nativepath.h"
#include "panes/pictureending.h"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // Look before opening: a FIFO named like a picture would otherwise block the open.
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(
            S_ISDIR(st.st_mode) ? EISDIR : 0, QStringLiteral("通常のファイルではありません"));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(errno);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(EIO);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(0, QStringLiteral("通常のファイルではありません"));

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
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(size);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace ruv
