// What decoding a picture would take, read from its header alone.
#include "pictures/picturebudget.h"

#include <QBuffer>
#include <QTest>

using namespace ruv;

namespace {

// A JPEG that stops after its frame header, with an APP segment before it as cameras write, and
// after that, when `scanComponents` is set, the header of a first scan of that many components.
QByteArray jpegHeader(
    uint8_t frameMarker, int width, int height, QList<uint8_t> sampling, int scanComponents = 0)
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
    if (scanComponents > 0) {
        bytes += QByteArray::fromHex("ffc4000300"); // a table segment between, as encoders write
        bytes += QByteArray::fromHex("ffda");
        const int scanLength = 6 + 2 * scanComponents;
        for (int value : {scanLength >> 8, scanLength & 255, scanComponents})
            bytes += char(value);
        for (int i = 0; i < scanComponents; ++i) {
            bytes += char(i + 1);
            bytes += char(0);
        }
        bytes += QByteArray::fromHex("003f00");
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
        << jpegHeader(0xC0, 6000, 4000, yuv420, 3) << QSize() << true;
    QTest::newRow("24 MP photo, progressive 4:2:0")
        << jpegHeader(0xC2, 6000, 4000, yuv420) << QSize() << true;
    QTest::newRow("24 MP photo, progressive 4:4:4")
        << jpegHeader(0xC2, 6000, 4000, yuv444) << QSize() << true;
    QTest::newRow("20000 x 20000, sequential: decoded at 1/8")
        << jpegHeader(0xC0, 20000, 20000, yuv444, 3) << QSize() << true;
    // The decoder may find a scan header where the estimate did not: it counts the worst.
    QTest::newRow("20000 x 20000, sequential, no scan header found")
        << jpegHeader(0xC0, 20000, 20000, yuv444) << QSize() << false;
    QTest::newRow("20000 x 20000, progressive")
        << jpegHeader(0xC2, 20000, 20000, yuv444) << QSize() << false;
    QTest::newRow("20000 x 20000, sequential, one interleaved scan: decoded at 1/8")
        << jpegHeader(0xC0, 20000, 20000, yuv420, 3) << QSize() << true;
    // Bytes that are no marker before the scan header, which the decoder skips to find it.
    QByteArray damaged = jpegHeader(0xC0, 20000, 20000, yuv420, 1);
    damaged.insert(damaged.indexOf("\xff\xc4"), QByteArray("\x12\xff\x00\x34", 4));
    QTest::newRow("20000 x 20000, one scan per component, after damage")
        << damaged << QSize() << false;
    // One scan per component keeps every coefficient, as a progressive frame does.
    QTest::newRow("20000 x 20000, sequential, one scan per component")
        << jpegHeader(0xC0, 20000, 20000, yuv420, 1) << QSize() << false;
    QTest::newRow("CMYK 16000 x 16000, sequential, one scan per component")
        << jpegHeader(0xC0, 16000, 16000, {0x11, 0x11, 0x11, 0x11}, 1) << QSize() << false;
    QTest::newRow("16000 x 16000, arithmetic coding, one scan per component")
        << jpegHeader(0xC9, 16000, 16000, yuv420, 1) << QSize() << false;
    QTest::newRow("24 MP photo, sequential, one scan per component")
        << jpegHeader(0xC0, 6000, 4000, yuv420, 1) << QSize() << true;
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
