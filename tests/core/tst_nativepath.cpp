#include "panes/filename.h"
#include "panes/nativepath.h"

#include <QTest>

class TestNativePath : public QObject
{
    Q_OBJECT
private slots:
    void join_data();
    void join();
    void parent_data();
    void parent();
    void displayName_data();
    void displayName();
};

void TestNativePath::join_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("root gives a single slash")
        << QByteArray("/") << QByteArray("a.txt") << QByteArray("/a.txt");
    QTest::newRow("directory") << QByteArray("/home/u") << QByteArray("a.txt")
                               << QByteArray("/home/u/a.txt");
    QTest::newRow("no name: the directory and a slash")
        << QByteArray("/home/u") << QByteArray() << QByteArray("/home/u/");
    QTest::newRow("bytes kept") << QByteArray("/d") << QByteArray("caf\xe9")
                                << QByteArray("/d/caf\xe9");
}

void TestNativePath::join()
{
    QFETCH(QByteArray, directory);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(ruv::joinDirectoryAndName(directory, ruv::view(name)), expected);
}

void TestNativePath::parent_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("root has none") << QByteArray("/") << QByteArray();
    QTest::newRow("top level") << QByteArray("/home") << QByteArray("/");
    QTest::newRow("deeper") << QByteArray("/home/u") << QByteArray("/home");
    QTest::newRow("doubled and trailing slashes")
        << QByteArray("//home//u/") << QByteArray("/home");
}

void TestNativePath::parent()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    QCOMPARE(ruv::parentDirectory(path), expected);
}

void TestNativePath::displayName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ASCII") << QByteArray("a.txt") << QString("a.txt");
    QTest::newRow("Japanese") << QByteArray("写真.jpg") << QString("写真.jpg");
    QTest::newRow("invalid byte escaped") << QByteArray("caf\xe9.txt") << QString("caf\\xE9.txt");
    QTest::newRow("truncated sequence") << QByteArray("\xe5\x86") << QString("\\xE5\\x86");
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QString("\\xC0\\xAF");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QString("\\xED\\xA0\\x80");
}

void TestNativePath::displayName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ruv::displayName(ruv::view(bytes)), expected);
}

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_nativepath.moc"
