// What decoding a picture would take, read from its header alone.
#include "fileops/picturebudget.h"

#include <QBuffer>
#include <QTest>

using namespace ruv;

namespace {

// A JPEG that stops after its frame header, with an APP segment before it as cameras write.
QByteArray jpegHeader(uint8_t frameMarker, int width, int height, QList<uint8_t> sampling)
{
    QByteArray bytes = QByteArray::fromHex("ffd8ffe000104a46494600010101004800480000");
    bytes += char(0xff);
    bytes += char(frameMarker);
    const int length = 8 + 3 * int(sampling.size());
    for (int value : {length >> 8, length & 255, 8, height >> 8, height & 255, width >> 8,
             width & 255, int(sampling.size())})
        bytes += char(value);
    for (int i = 0; i < sampling.size(); ++i) {
        bytes += char(i + 1);
        bytes += char(sampling[i]);
        bytes += char(0);
    }
    return bytes;
}

} // namespace

class TestPictureBudget : public QObject
{
    Q_OBJECT
private slots:
    void withinTheBudget_data();
    void withinTheBudget();
    void notAJpegHasNoFrame();
};

void TestPictureBudget::withinTheBudget_data()
{
    QTest::addColumn<QByteArray>("jpeg"); // empty: not a JPEG, just `declared`
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<bool>("withinBudget");
    const QList<uint8_t> yuv420 = {0x22, 0x11, 0x11};
    const QList<uint8_t> yuv444 = {0x11, 0x11, 0x11};
    QTest::newRow("24 MP photo, sequential")
        << jpegHeader(0xC0, 6000, 4000, yuv420) << QSize() << true;
    QTest::newRow("24 MP photo, progressive 4:2:0")
        << jpegHeader(0xC2, 6000, 4000, yuv420) << QSize() << true;
    QTest::newRow("24 MP photo, progressive 4:4:4")
        << jpegHeader(0xC2, 6000, 4000, yuv444) << QSize() << true;
    QTest::newRow("20000 x 20000, sequential: decoded at 1/8")
        << jpegHeader(0xC0, 20000, 20000, yuv444) << QSize() << true;
    QTest::newRow("20000 x 20000, progressive")
        << jpegHeader(0xC2, 20000, 20000, yuv444) << QSize() << false;
    QTest::newRow("grey 20000 x 20000, progressive")
        << jpegHeader(0xC2, 20000, 20000, {0x11}) << QSize() << false;
    QTest::newRow("bitmap of 65535 x 65535") << QByteArray() << QSize(65535, 65535) << false;
    QTest::newRow("GIF of 6000 x 4000") << QByteArray() << QSize(6000, 4000) << true;
}

void TestPictureBudget::withinTheBudget()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QSize, declared);
    QFETCH(bool, withinBudget);
    std::optional<JpegFrame> frame;
    if (!jpeg.isEmpty()) {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::ReadOnly);
        frame = readJpegFrame(buffer);
        QVERIFY(frame);
        QCOMPARE(buffer.pos(), 0); // left for the decoder where it was
        declared = QSize(frame->width, frame->height);
    }
    QCOMPARE(decodingBytes(declared, {303, 231}, frame) <= kPictureMemoryBudget, withinBudget);
}

void TestPictureBudget::notAJpegHasNoFrame()
{
    for (QByteArray bytes : {QByteArray(), QByteArray("GIF89a"),
             QByteArray::fromHex("ffd8ffe0ffff"), jpegHeader(0xC2, 10, 10, {0x11}).left(24)}) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(!readJpegFrame(buffer));
    }
}

QTEST_GUILESS_MAIN(TestPictureBudget)
#include "tst_picturebudget.moc"
