#include "pictureloader.h"

#include "picturebudget.h"

#include "base/filedescriptor.h"
#include "base/nativepath.h"
#include "base/pictureending.h"

#include <QFile>
#include <QImageReader>

#include <unistd.h>

#include <cerrno>

namespace ruv {

namespace {

// The picture's file, read as the decoder asks for it: stopped at the next read once the picture
// is no longer wanted, and telling while it waits for the volume.
class ControlledFile : public QFile
{
public:
    explicit ControlledFile(LoadControl *control)
        : m_control(control)
    {
    }

protected:
    qint64 readData(char *data, qint64 length) override
    {
        if (!m_control)
            return QFile::readData(data, length);
        // Said before the stop is looked at: whoever stops the load then sees either that it
        // waits for the file, or that it stops.
        m_control->waitingForTheFile = true;
        if (m_control->stop) {
            m_control->waitingForTheFile = false;
            return -1;
        }
        const qint64 got = QFile::readData(data, length);
        m_control->waitingForTheFile = false;
        return m_control->stop ? -1 : got;
    }

private:
    LoadControl *m_control;
};

} // namespace

namespace {

// With no `format`, the file's first bytes say it.
QImage loadAs(const char *format, const QByteArray &path, QSize size,
    std::optional<Failure> &failure, LoadControl *control, bool keepShape, bool byContent = false)
{
    auto fail = [&](int error, const QString &reason = {}) {
        failure = Failure {Operation::Preview, path, error, reason};
        return QImage();
    };
    if (!format && !byContent)
        return fail(0, QStringLiteral("画像の種類が分かりません"));

    if (control) {
        control->waitingForTheFile = true; // as in ControlledFile::readData
        if (control->stop) {
            control->waitingForTheFile = false;
            return {};
        }
    }
    OpenedFile opened = openRegularFile(path);
    if (control)
        control->waitingForTheFile = false;
    if (!opened.isOpen())
        return opened.notRegular ? fail(0, QStringLiteral("通常のファイルではありません"))
                                 : fail(opened.error);
    if (!format) {
        char start[16];
        const ssize_t got = ::pread(opened.fd.get(), start, sizeof start, 0);
        if (got < 0)
            return fail(errno);
        format = pictureFormatOfContent(std::string_view(start, size_t(got)));
        if (!format)
            return fail(0,
                QStringLiteral("表示できる画像ではありません（JPEG・PNG・GIF・BMP・ICO の"
                               "どれでもありません）"));
    }
    ControlledFile file(control);
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return fail(EIO);
    opened.fd.release();

    QString refusal;
    QImage image = decodePicture(file, format, size, &refusal, keepShape);
    if (control && control->stop)
        return {};
    if (image.isNull()) {
        return fail(0,
            !refusal.isEmpty() ? refusal
                               : QStringLiteral("%1 形式の画像として読み込めません")
                                     .arg(QString::fromLatin1(format).toUpper()));
    }
    return image;
}

// Within `bound` in the picture's own shape, turned as it shows. Out of line: inlined, GCC 12
// takes the optionals of its caller for uninitialised.
[[gnu::noinline]] QSize shapedWithin(QSize declared, QSize bound, QImageReader &reader)
{
    if (!declared.isValid())
        return bound;
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    return (turned ? declared.transposed() : declared)
        .scaled(bound, Qt::KeepAspectRatio)
        .expandedTo(QSize(1, 1));
}

} // namespace

QImage loadPicture(const QByteArray &path, QSize size, std::optional<Failure> &failure,
    LoadControl *control, PictureKnownBy knownBy)
{
    if (knownBy == PictureKnownBy::Content)
        return loadAs(nullptr, path, size, failure, control, false, true);
    return loadAs(pictureFormatFor(lastComponent(path)), path, size, failure, control, false);
}

QImage loadThumbnail(const QByteArray &path, QSize bound, std::optional<Failure> &failure)
{
    return loadAs(
        pictureFormatForAnyCase(lastComponent(path)), path, bound, failure, nullptr, true);
}

QImage decodePicture(
    QIODevice &device, const char *format, QSize size, QString *refusal, bool keepShape)
{
    // Measured before decoding: the reader's own allocation limit covers only the final picture,
    // not what the decoder holds on the way.
    const std::optional<JpegFrame> jpeg
        = qstrcmp(format, "jpeg") == 0 ? readJpegFrame(device) : std::nullopt;
    const std::optional<IconPictures> icon
        = qstrcmp(format, "ico") == 0 ? readIconPictures(device) : std::nullopt;
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const std::optional<QSize> bitmap
        = qstrcmp(format, "bmp") == 0 ? readBitmapSize(device) : std::nullopt;
    const QSize declared = jpeg ? QSize(jpeg->width, jpeg->height)
        : icon                  ? icon->largest
        : bitmap                ? *bitmap
                                : reader.size();
    if (keepShape)
        size = shapedWithin(declared, size, reader);
    const int64_t needed = icon ? icon->decodingBytes : decodingBytes(declared, size, jpeg);
    if (needed > kPictureMemoryBudget) {
        if (refusal) {
            *refusal = QStringLiteral("画像が大きすぎます (%1×%2 ピクセル、表示に約 %3 MB "
                                      "必要、上限 %4 MB)")
                           .arg(declared.width())
                           .arg(declared.height())
                           .arg(needed >> 20)
                           .arg(kPictureMemoryBudget >> 20);
        }
        return {};
    }
    // Upright as the camera meant it (a phone's portrait photo says "turn me" in its EXIF).
    // Turned a quarter, the stored picture is scaled to the box on its side, so that turning
    // it gives the box's size.
    reader.setAutoTransform(true);
    const bool quarterTurn
        = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(quarterTurn ? size.transposed() : size);
    QImage image = reader.read();
    if (!image.isNull() && image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace ruv
