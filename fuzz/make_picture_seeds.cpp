// Writes tiny pictures of each format the preview reads, each behind the byte that picks its
// format in fuzz_picture. Usage: make_picture_seeds FOLDER
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QImage picture(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, qRgba(x * 50, y * 100, 200, 255 - x * 20));
    struct Seed
    {
        char formatByte;
        const char *format, *name;
    };
    for (const Seed &seed :
        {Seed {0, "bmp", "tiny.bmp"}, Seed {1, "ico", "tiny.ico"}, Seed {2, "jpeg", "tiny.jpg"}}) {
        QByteArray bytes(1, seed.formatByte);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, seed.format);
        bytes += buffer.data();
        QFile file(folder + "/" + seed.name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    // Progressive JPEG: the decoder keeps every coefficient until the last scan. Once as it is,
    // once declaring 20000 x 20000 in its frame header, which must be refused before decoding.
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(picture);
    }
    QByteArray bomb = progressive;
    const qsizetype frame = bomb.indexOf("\xff\xc2");
    if (frame < 0)
        return 1;
    for (int i = 0; i < 4; ++i)
        bomb[frame + 5 + i] = char(QByteArray::fromHex("4e204e20").at(i));
    for (const auto &[name, bytes] :
        {std::pair {"progressive.jpg", progressive}, std::pair {"progressive-bomb.jpg", bomb}}) {
        QFile file(folder + "/" + name);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QByteArray(1, 2) + bytes) != bytes.size() + 1)
            return 1;
    }
    // Qt reads GIF but does not write it: a 1x1 red one, by hand.
    QFile gif(folder + "/tiny.gif");
    if (!gif.open(QIODevice::WriteOnly))
        return 1;
    gif.write(QByteArray(1, 3)
        + QByteArray::fromHex("47494638396101000100800000ff000000000021f904000000"
                              "00002c00000000010001000002024401003b"));
    return 0;
}
