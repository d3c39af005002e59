#include "testfiles.h"

#include "fileops/filecopy.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using ruv::copyFile;
using ruv::CopyOptions;

namespace {

struct stat statOf(const QByteArray &path)
{
    struct stat st
    {
    };
    ::stat(path.constData(), &st);
    return st;
}

CopyOptions method(const QString &name)
{
    CopyOptions options;
    options.chunkBytes = 4096;
    options.allowClone = name == "clone";
    options.allowCopyRange = name != "read/write";
    return options;
}

// Lowers the file size limit for the life of the object, so writes past it fail with EFBIG.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved;
};

} // namespace

class TestFileCopy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { testfiles::removeTree(m_root); }

    void copiesDataModeAndTime_data();
    void copiesDataModeAndTime();
    void replacesAnExistingTarget();
    void replacesASymlinkTargetNotItsFile();
    void refusesTheSameFile_data();
    void refusesTheSameFile();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void failedWriteLeavesTargetIntact_data();
    void failedWriteLeavesTargetIntact();
    void cancelLeavesTargetIntact();

private:
    QByteArray path(const char *relative) const { return m_root + "/" + relative; }
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;
    QByteArray m_data;
};

void TestFileCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    m_root = QFile::encodeName(m_dir->path());
    m_data.clear();
    for (int i = 0; i < 20000; ++i)
        m_data += char('a' + i % 26);
    testfiles::makeDirectory(path("src"));
    testfiles::makeDirectory(path("dst"));
    testfiles::write(path("src/data.bin"), m_data);
}

void TestFileCopy::copiesDataModeAndTime_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("clone first") << "clone";
    QTest::newRow("copy_file_range") << "copy range";
    QTest::newRow("read/write") << "read/write";
}

void TestFileCopy::copiesDataModeAndTime()
{
    QFETCH(QString, method);
    QCOMPARE(::chmod(path("src/data.bin"), 0640), 0);
    const timespec times[2] = {{1'500'000'000, 0}, {1'600'000'000, 123'000'000}};
    QCOMPARE(::utimensat(AT_FDCWD, path("src/data.bin"), times, 0), 0);

    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin"), ::method(method)), std::nullopt);
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);
    const struct stat copied = statOf(path("dst/data.bin"));
    QCOMPARE(copied.st_mode & 07777, 0640u);
    QCOMPARE(copied.st_mtim.tv_sec, 1'600'000'000);
    QCOMPARE(copied.st_mtim.tv_nsec, 123'000'000);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

void TestFileCopy::replacesAnExistingTarget()
{
    testfiles::write(path("dst/data.bin"), "old contents that are longer than nothing");
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

void TestFileCopy::replacesASymlinkTargetNotItsFile()
{
    testfiles::write(path("dst/elsewhere.txt"), "keep me");
    QCOMPARE(::symlink("elsewhere.txt", path("dst/data.bin")), 0);
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    struct stat st;
    QCOMPARE(::lstat(path("dst/data.bin"), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);
    QCOMPARE(testfiles::read(path("dst/elsewhere.txt")), QByteArray("keep me"));
}

void TestFileCopy::refusesTheSameFile_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("same path") << QByteArray("src/data.bin");
    QTest::newRow("same path spelled differently") << QByteArray("src//./data.bin");
    QTest::newRow("hard link") << QByteArray("dst/hard.bin");
    QTest::newRow("symlink to the source") << QByteArray("dst/soft.bin");
    QTest::newRow("through a symlinked directory") << QByteArray("linked-src/data.bin");
}

void TestFileCopy::refusesTheSameFile()
{
    QFETCH(QByteArray, target);
    QCOMPARE(::link(path("src/data.bin"), path("dst/hard.bin")), 0);
    QCOMPARE(::symlink(path("src/data.bin"), path("dst/soft.bin")), 0);
    QCOMPARE(::symlink(path("src"), path("linked-src")), 0);

    const auto failure = copyFile(path("src/data.bin"), m_root + "/" + target);
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("同じファイル"), qPrintable(failure->message()));
    QCOMPARE(testfiles::read(path("src/data.bin")), m_data);
    QCOMPARE(testfiles::namesIn(path("src")), QByteArrayList({"data.bin"}));
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"hard.bin", "soft.bin"}));
}

void TestFileCopy::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO source, no hang")
        << QByteArray("src/pipe.jpg") << QByteArray("dst/pipe.jpg")
        << "通常のファイルではありません";
    QTest::newRow("directory source")
        << QByteArray("src") << QByteArray("dst/src") << "ディレクトリです";
    QTest::newRow("missing source")
        << QByteArray("src/none") << QByteArray("dst/none") << "存在しません";
    QTest::newRow("directory as target")
        << QByteArray("src/data.bin") << QByteArray("dst/taken") << "ディレクトリです";
    QTest::newRow("no target name")
        << QByteArray("src/data.bin") << QByteArray("dst/") << "ディレクトリです";
    QTest::newRow("target directory missing")
        << QByteArray("src/data.bin") << QByteArray("none/data.bin") << "存在しません";
}

void TestFileCopy::refusesWhatIsNotARegularFile()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    QFETCH(QString, reason);
    QCOMPARE(::mkfifo(path("src/pipe.jpg"), 0644), 0);
    testfiles::makeDirectory(path("dst/taken"));
    testfiles::write(path("dst/taken/inside"), "x");

    const auto failure = copyFile(m_root + "/" + source, m_root + "/" + target);
    QVERIFY(failure);
    QVERIFY2(failure->message().contains(reason), qPrintable(failure->message()));
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"taken"}));
    QCOMPARE(testfiles::namesIn(path("dst/taken")), QByteArrayList({"inside"}));
}

void TestFileCopy::failedWriteLeavesTargetIntact_data()
{
    copiesDataModeAndTime_data();
}

void TestFileCopy::failedWriteLeavesTargetIntact()
{
    QFETCH(QString, method);
    const QByteArray old = "the old target";
    testfiles::write(path("dst/data.bin"), old);
    std::optional<ruv::Failure> failure;
    {
        const FileSizeLimit limit(8192);
        failure = copyFile(path("src/data.bin"), path("dst/data.bin"), ::method(method));
    }
    QVERIFY(failure);
    QCOMPARE(failure->error, EFBIG);
    QCOMPARE(failure->path, path("dst/data.bin"));
    QCOMPARE(testfiles::read(path("dst/data.bin")), old);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

void TestFileCopy::cancelLeavesTargetIntact()
{
    const QByteArray old = "the old target";
    testfiles::write(path("dst/data.bin"), old);
    CopyOptions options = method("read/write");
    int calls = 0;
    options.progress = [&](int64_t done, int64_t total) {
        [&] { QVERIFY(done > 0 && done <= total); }();
        return ++calls < 2;
    };
    const auto failure = copyFile(path("src/data.bin"), path("dst/data.bin"), options);
    QVERIFY(failure);
    QCOMPARE(failure->error, ECANCELED);
    QCOMPARE(calls, 2);
    QCOMPARE(testfiles::read(path("dst/data.bin")), old);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

QTEST_GUILESS_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
