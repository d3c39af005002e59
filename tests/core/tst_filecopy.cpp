#include "copybypath.h"
#include "fixture.h"
#include "fusevolumes.h"
#include "mountedvolumes.h"

#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "fileops/copyprogress.h"
#include "fileops/filecopy.h"
#include "fileops/temporaryfile.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <acl/libacl.h>
#include <csignal>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>

using ruv::copyFile;
using ruv::CopyOptions;

namespace {

// Follows symlinks, so a test about a link itself has to call lstat. If stat fails, the zeroed
// struct comes back and nothing is reported here; mode and size then read as 0.
struct stat statOf(const QByteArray &path)
{
    struct stat st
    {
    };
    ::stat(path.constData(), &st);
    return st;
}

// Turns a row's name into options. "clone" sets both flags, "read/write" clears both, and any
// other name allows only copy_file_range, which is why "copy range" and "copy_file_range" mean the
// same. With chunks of 4096 bytes the 20000 bytes of data.bin make four full chunks and one of
// 3616, enough for a test to step in between.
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
        // By default SIGXFSZ ends the process at the first write past the limit; ignored, it lets
        // the write return EFBIG. It stays ignored after the object is gone, as only the limit is
        // put back.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        // Only the soft limit is lowered: a process without privileges could not raise a hard
        // limit again in the destructor.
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
    void cleanup() { m_tree.remove(); }

    void paceText_data();
    void paceText();

    void copiesDataModeAndTime_data();
    void copiesDataModeAndTime();
    void replacesAnExistingTarget();
    void replacesASymlinkTargetNotItsFile();
    void aFileThatComesMeanwhileIsNeverWrittenOver();
    void aReplacedFileIsKeptWhereNoUndoWorks();
    void aNameTakenDuringTheCopyIsKept_data();
    void aNameTakenDuringTheCopyIsKept();
    void refusesTheSameFile_data();
    void refusesTheSameFile();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void failedWriteLeavesTargetIntact_data();
    void failedWriteLeavesTargetIntact();
    void cancelLeavesTargetIntact();
    void givesAccessAsCpDoes_data();
    void givesAccessAsCpDoes();
    void keepsExtendedAttributes();
    void attributesTheTargetRefusesFailTheCopy();
    void neverCopiesFileCapabilities();
    void keepsHoles();
    void looksForHolesOnlyWhereThereCanBeSome();
    void sourceChangedDuringTheCopy_data();
    void sourceChangedDuringTheCopy();
    void refusesARelativeSource();
    void readsTheKernelsFilesToTheirEnd_data();
    void readsTheKernelsFilesToTheirEnd();
    void followsItsDirectoryWhenItIsRenamed();
    void killedCopyLeavesNothing();
    void namedTemporaryFileNeverOutlivesAFailure();
    void leftTemporariesOfEndedCopiesAreRemoved();
    void aCancelledCopyStaysGoneWhereClosingUploads();
    void learnsTheLastFlushWhereTheVolumeKeepsTheData();
    void ontoAnExfatStick();
    void onRemoteVolumes_data();
    void onRemoteVolumes();
    void messagesNameThePathAndHelp_data();
    void messagesNameThePathAndHelp();

private:
    // Gives absolute paths, which a source has to be: see refusesARelativeSource().
    QByteArray path(const char *relative) const { return m_tree.root() + "/" + relative; }
    fixture::Tree m_tree;
    QByteArray m_data;
};

void TestFileCopy::init()
{
    m_tree.make();
    m_data.clear();
    // The alphabet repeats every 26 bytes, which does not divide 4096: the second chunk begins
    // with 'o', not 'a'. Chunks that were swapped or written twice would therefore show in a
    // comparison.
    for (int i = 0; i < 20000; ++i)
        m_data += char('a' + i % 26);
    testfiles::makeDirectory(path("src"));
    testfiles::makeDirectory(path("dst"));
    testfiles::write(path("src/data.bin"), m_data);
}

// These rows also drive failedWriteLeavesTargetIntact(), so a new method added here is tried there
// too.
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
    // 0640 passes a umask of 022 unchanged, so the umask does not blur the check. The modification
    // time has a fraction of 123 ms, which shows that nanoseconds are carried over and not just
    // whole seconds.
    QCOMPARE(::chmod(path("src/data.bin"), 0640), 0);
    const timespec times[2] = {{1'500'000'000, 0}, {1'600'000'000, 123'000'000}};
    QCOMPARE(::utimensat(AT_FDCWD, path("src/data.bin"), times, 0), 0);

    // The fetched variable hides the function of the same name, hence the leading colons.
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
    // Camera names repeat: the photo that had the name waits in the trash, recorded as where it
    // was, and a second replacement keeps both.
    const QByteArray old = "old contents that are longer than nothing";
    testfiles::write(path("dst/data.bin"), old);
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/data.bin"), old);
    // The trash keeps a small text file beside each entry. Its Path line holds the original place
    // percent-encoded, with the slashes left as they are.
    const QByteArray info = testfiles::read(m_tree.trashFiles() + "/../info/data.bin.trashinfo");
    QVERIFY2(info.contains("\nPath=" + path("dst/data.bin").toPercentEncoding("/") + "\n"),
        info.constData());

    // This round replaces the copy made by the first one. What joins the trash as data.bin.2 is
    // therefore m_data, while the first entry keeps both its name and its contents.
    testfiles::write(path("src/data.bin"), "newest");
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    QCOMPARE(testfiles::namesIn(m_tree.trashFiles()), QByteArrayList({"data.bin", "data.bin.2"}));
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/data.bin.2"), m_data);

    // Where no trash can be made, the copy is refused and the old file keeps its name.
    const QByteArray trash = qgetenv("XDG_DATA_HOME") + "/Trash";
    // A plain file in the trash's place stops the directory from being made even for root, whom
    // permission bits would not hold back.
    testfiles::removeTree(trash);
    testfiles::write(trash, "a file where the trash would go");
    testfiles::write(path("src/data.bin"), "not copied");
    const auto refused = copyFile(path("src/data.bin"), path("dst/data.bin"));
    QVERIFY(refused);
    QVERIFY2(refused->message().contains("ゴミ箱へ移せない"), qPrintable(refused->message()));
    QCOMPARE(testfiles::read(path("dst/data.bin")), QByteArray("newest"));
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

// Replacing acts on the name and not on what it leads to: the link goes to the trash as a link, a
// regular file takes its name, and elsewhere.txt keeps its contents.
void TestFileCopy::replacesASymlinkTargetNotItsFile()
{
    testfiles::write(path("dst/elsewhere.txt"), "keep me");
    QCOMPARE(::symlink("elsewhere.txt", path("dst/data.bin")), 0);
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    // lstat is needed here: stat would follow the link and report a regular file even if nothing
    // had been replaced.
    struct stat st;
    QCOMPARE(::lstat(path("dst/data.bin"), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);
    QCOMPARE(testfiles::read(path("dst/elsewhere.txt")), QByteArray("keep me"));
    QCOMPARE(::lstat(m_tree.trashFiles() + "/data.bin", &st), 0); // the link itself
    QVERIFY(S_ISLNK(st.st_mode));
}

// Each row reaches the source's file by another way. Comparing the two path strings would catch
// the first row at most, so the test holds only if the files themselves are compared.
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

    const auto failure = copyFile(path("src/data.bin"), m_tree.root() + "/" + target);
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("同じファイル"), qPrintable(failure->message()));
    // Opening the target for writing would have emptied the source, as they are one file, so the
    // contents are checked as well as the refusal.
    QCOMPARE(testfiles::read(path("src/data.bin")), m_data);
    QCOMPARE(testfiles::namesIn(path("src")), QByteArrayList({"data.bin"}));
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"hard.bin", "soft.bin"}));
}

void TestFileCopy::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("listed"); // the source's directory listed it as a file
    // Opening a FIFO for reading waits until somebody writes to it. A copy that opened it in the
    // plain way would hang here instead of failing.
    QTest::newRow("FIFO source, no hang")
        << QByteArray("src/pipe.jpg") << QByteArray("dst/pipe.jpg")
        << "通常のファイルではありません" << false;
    // A folder's copy opens what its directory listed as a file at once: what was swapped in
    // since is refused all the same, a link without being followed.
    QTest::newRow("listed as a file, now a FIFO")
        << QByteArray("src/pipe.jpg") << QByteArray("dst/pipe.jpg")
        << "通常のファイルではありません" << true;
    // The link leads to data.bin, a regular file that would copy well if the link were followed.
    // The refusal thus proves that it was not.
    QTest::newRow("listed as a file, now a link")
        << QByteArray("src/link.bin") << QByteArray("dst/link.bin")
        << "通常のファイルではありません" << true;
    QTest::newRow("directory source")
        << QByteArray("src") << QByteArray("dst/src") << "ディレクトリです" << false;
    QTest::newRow("missing source")
        << QByteArray("src/none") << QByteArray("dst/none") << "存在しません" << false;
    QTest::newRow("directory as target")
        << QByteArray("src/data.bin") << QByteArray("dst/taken") << "ディレクトリです" << false;
    // The path ends in a slash and so names the directory itself, with no file name after it.
    QTest::newRow("no target name")
        << QByteArray("src/data.bin") << QByteArray("dst/") << "ディレクトリです" << false;
    QTest::newRow("target directory missing")
        << QByteArray("src/data.bin") << QByteArray("none/data.bin") << "存在しません" << false;
}

void TestFileCopy::refusesWhatIsNotARegularFile()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    QFETCH(QString, reason);
    QFETCH(bool, listed);
    QCOMPARE(::mkfifo(path("src/pipe.jpg"), 0644), 0);
    QCOMPARE(::symlink("data.bin", path("src/link.bin")), 0);
    testfiles::makeDirectory(path("dst/taken"));
    testfiles::write(path("dst/taken/inside"), "x");

    // Rows with "listed" set go the way of a folder's copy: the source comes with its open
    // directory, and the target is a directory descriptor plus the name "copy". The other rows
    // pass two plain paths.
    const ruv::FileDescriptor sourceDirectory(::open(path("src"), O_RDONLY | O_DIRECTORY));
    ruv::CopySource from(m_tree.root() + "/" + source, listed ? sourceDirectory.get() : AT_FDCWD);
    from.listedAsFile = listed;
    const QByteArray to = m_tree.root() + "/" + target;
    // In the row without a target directory this open fails, but that row uses the plain paths and
    // never touches the descriptor.
    const ruv::FileDescriptor targetDirectory(
        ::open(ruv::parentDirectory(to), O_RDONLY | O_DIRECTORY));
    const auto failure = listed
        ? copyFile(from, {targetDirectory.get(), ruv::parentDirectory(to), "copy"})
        : copyFile(from.path, to);
    QVERIFY(failure);
    QVERIFY2(failure->message().contains(reason), qPrintable(failure->message()));
    // Nothing may be added in any row, neither the target's own name nor "copy", and the directory
    // in the way keeps what is inside it.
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
        // The limit is two chunks of 4096 bytes, so a copy that goes chunk by chunk fails part way
        // and not at its start. The block around it lifts the limit before the checks and the next
        // row write files of their own.
        const FileSizeLimit limit(8192);
        failure = copyFile(path("src/data.bin"), path("dst/data.bin"), ::method(method));
    }
    QVERIFY(failure);
    QCOMPARE(failure->error, EFBIG);
    // A failed write names the target. A source that changed names the source instead, as
    // sourceChangedDuringTheCopy() expects.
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
        // QVERIFY returns without a value when it fails, which does not compile in a lambda that
        // returns bool. The inner lambda gives it a void function to leave; the failure is still
        // recorded.
        [&] { QVERIFY(done > 0 && done <= total); }();
        // The first call goes on (1 < 2) and the second cancels. That the count is still 2
        // afterwards shows that the callback is not asked again once it has said no.
        return ++calls < 2;
    };
    const auto failure = copyFile(path("src/data.bin"), path("dst/data.bin"), options);
    QVERIFY(failure);
    QCOMPARE(failure->error, ECANCELED);
    QCOMPARE(calls, 2);
    QCOMPARE(testfiles::read(path("dst/data.bin")), old);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

void TestFileCopy::givesAccessAsCpDoes_data()
{
    QTest::addColumn<mode_t>("mode");
    QTest::addColumn<QString>("acl"); // the source's; empty: none beyond the mode
    QTest::addColumn<QString>("targetAcl"); // of a target that exists already; empty: none
    QTest::addColumn<QString>("defaultAcl"); // of the target's directory; empty: none
    QTest::addColumn<QString>("expectedAcl"); // the copy's, mode included
    // The test sets the umask to 022, so 0666 becomes 0644; the stick's 0777 becomes 0755 in the
    // same way.
    QTest::newRow("the umask is taken")
        << mode_t(0666) << QString() << QString() << QString() << "u::rw-,g::r--,o::r--";
    // A USB stick shows every file as 0777: a key copied off it is no one else's to write.
    QTest::newRow("off an exFAT stick")
        << mode_t(0777) << QString() << QString() << QString() << "u::rwx,g::r-x,o::r-x";
    QTest::newRow("setuid and setgid cleared")
        << mode_t(06755) << QString() << QString() << QString() << "u::rwx,g::r-x,o::r-x";
    // With an ACL the group bits are its mask: copied as group bits alone they would give the
    // owning group write access that only the named user had.
    QTest::newRow("a source's access ACL")
        << mode_t(0640) << "u::rw-,u:nobody:rw-,g::r--,m::rw-,o::---" << QString() << QString()
        << "u::rw-,g::r--,o::---";
    // The default ACL is cut down by the source's 0644: the owner's rwx becomes rw-, and the mask
    // r-x becomes r--. The named user's entry still reads r-x, but the mask limits what it grants.
    // The umask plays no part where a default ACL exists.
    QTest::newRow("the directory's default ACL")
        << mode_t(0644) << QString() << QString() << "u::rwx,u:nobody:r-x,g::r-x,m::r-x,o::---"
        << "u::rw-,u:nobody:r-x,g::r-x,m::r--,o::---";
    // The file that is replaced decides: its 0600 stays, although the source has 0644.
    QTest::newRow("a replaced target's mode") << mode_t(0644) << QString() << "u::rw-,g::---,o::---"
                                              << QString() << "u::rw-,g::---,o::---";
    QTest::newRow("a replaced target's ACL")
        << mode_t(0644) << QString() << "u::rw-,u:nobody:r--,g::---,m::r--,o::---" << QString()
        << "u::rw-,u:nobody:r--,g::---,m::r--,o::---";
}

void TestFileCopy::givesAccessAsCpDoes()
{
    QFETCH(mode_t, mode);
    QFETCH(QString, acl);
    QFETCH(QString, targetAcl);
    QFETCH(QString, defaultAcl);
    QFETCH(QString, expectedAcl);
    // The rows count on this umask. The guard puts the old one back on every way out, including
    // the early returns that a failed check or a skip makes.
    const mode_t savedUmask = ::umask(022);
    auto restoreUmask = qScopeGuard([&] { ::umask(savedUmask); });
    // Returns false both for text that cannot be parsed and for an ACL that the file system
    // refuses. Null text results are caught before they reach acl_set_file.
    auto setAcl = [](const QByteArray &file, const QString &text, acl_type_t type) {
        const acl_t wanted = ::acl_from_text(text.toLatin1().constData());
        const int set = wanted ? ::acl_set_file(file, type, wanted) : -1;
        ::acl_free(wanted);
        return set == 0;
    };
    auto aclText = [](const QByteArray &file) {
        const acl_t got = ::acl_get_file(file, ACL_TYPE_ACCESS);
        char *text = ::acl_to_any_text(got, nullptr, ',', 0);
        const QString result = QString::fromLatin1(text);
        ::acl_free(text);
        ::acl_free(got);
        return result;
    };
    // The mode goes on before the ACL, because a chmod afterwards would rewrite the ACL's mask.
    QCOMPARE(::chmod(path("src/data.bin"), mode), 0);
    if (!acl.isEmpty() && !setAcl(path("src/data.bin"), acl, ACL_TYPE_ACCESS))
        QSKIP("this file system keeps no ACLs");
    if (!targetAcl.isEmpty()) {
        testfiles::write(path("dst/data.bin"), "old");
        QVERIFY(setAcl(path("dst/data.bin"), targetAcl, ACL_TYPE_ACCESS));
    }
    // Set on the directory only after an existing target was written, so that this target does not
    // inherit it.
    if (!defaultAcl.isEmpty())
        QVERIFY(setAcl(path("dst"), defaultAcl, ACL_TYPE_DEFAULT));

    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);
    // The expected ACL is put on a real file and read back, so that both sides are printed by the
    // same function. Comparing with the row's own text would depend on how the library spells and
    // orders the entries. The file lies outside dst, where a default ACL would reach it.
    testfiles::write(path("expected"));
    QVERIFY(setAcl(path("expected"), expectedAcl, ACL_TYPE_ACCESS));
    QCOMPARE(aclText(path("dst/data.bin")), aclText(path("expected")));
    QCOMPARE(
        statOf(path("dst/data.bin")).st_mode & 07777, statOf(path("expected")).st_mode & 07777);
}

namespace {
// The path that linkAfterAnotherProgram() fills just before the real linkat. It is cleared after
// one use, so that later calls pass straight through.
QByteArray g_comesMeanwhile;
// Another program makes the target just before the copy names its file.
int linkAfterAnotherProgram(int from, const char *fromPath, int to, const char *toPath, int flags)
{
    if (!g_comesMeanwhile.isEmpty())
        testfiles::write(g_comesMeanwhile, "another program's");
    g_comesMeanwhile.clear();
    return ::linkat(from, fromPath, to, toPath, flags);
}
} // namespace

void TestFileCopy::aFileThatComesMeanwhileIsNeverWrittenOver()
{
    CopyOptions options;
    options.calls.linkat = linkAfterAnotherProgram;
    g_comesMeanwhile = path("dst/data.bin");
    const auto failure = copyFile(path("src/data.bin"), path("dst/data.bin"), options);
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("ほかのプログラムが同じ名前のファイルを作りました"),
        qPrintable(failure->message()));
    QCOMPARE(testfiles::read(path("dst/data.bin")), QByteArray("another program's"));
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

namespace {
int g_exchanges = 0;
// The swap back of names, after the trash refused the old file, fails as a busy volume would.
int exchangeOnceOnly(int directory, const char *first, const char *second)
{
    if (++g_exchanges > 1) {
        errno = EIO;
        return -1;
    }
    return ruv::CopySystemCalls::exchangeNames(directory, first, second);
}
} // namespace

void TestFileCopy::aReplacedFileIsKeptWhereNoUndoWorks()
{
    testfiles::write(path("dst/data.bin"), "the old file");
    // A trash that takes nothing: its folder of files may not change.
    const QByteArray trash = m_tree.trashFiles();
    QCOMPARE(QDir().mkpath(QFile::decodeName(trash)), true);
    if (QProcess::execute("chattr", {"+i", QFile::decodeName(trash)}) != 0)
        QSKIP("this file system has no immutable flag (chattr +i)");
    const auto mutableAgain = qScopeGuard([&] {
        QProcess::execute("chattr", {"-i", QFile::decodeName(trash)});
    });
    CopyOptions options;
    options.calls.exchange = exchangeOnceOnly;
    g_exchanges = 0;
    const auto failure = copyFile(path("src/data.bin"), path("dst/data.bin"), options);
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("置き換えた元のファイルをゴミ箱へ移せず"),
        qPrintable(failure->message()));
    // The copy has the name; the old file is beside it, under a name that says what it holds.
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);
    const QByteArrayList names = testfiles::namesIn(path("dst"));
    QCOMPARE(names.size(), 2);
    const QByteArray kept = names.first() == "data.bin" ? names.last() : names.first();
    QVERIFY2(kept.endsWith("-old") && failure->message().contains(QString::fromUtf8(kept)),
        kept.constData());
    QCOMPARE(testfiles::read(path("dst/") + kept), QByteArray("the old file"));
}

void TestFileCopy::aNameTakenDuringTheCopyIsKept_data()
{
    QTest::addColumn<QByteArray>("volume");
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<QByteArray>("taker"); // the name the other program writes
    QTest::newRow("a file without a name") << QByteArray() << true << QByteArray("big.bin");
    QTest::newRow("a hidden temporary file") << QByteArray() << false << QByteArray("big.bin");
    QTest::newRow("exFAT stick") << QByteArray("exfat") << false << QByteArray("big.bin");
    // The stick is blind to case: BIG.BIN takes big.bin's name.
    QTest::newRow("exFAT stick, another case")
        << QByteArray("exfat") << false << QByteArray("BIG.BIN");
}

void TestFileCopy::aNameTakenDuringTheCopyIsKept()
{
    QFETCH(QByteArray, volume);
    QFETCH(bool, unnamed);
    QFETCH(QByteArray, taker);
    std::optional<testfiles::ExfatStick> stick;
    QByteArray into = path("dst");
    if (volume == "exfat") {
        stick.emplace(path("stick.img"), path("stick"));
        if (stick->skipReason())
            QSKIP(stick->skipReason());
        into = path("stick");
    }
    // Another program writes the name once the copy has begun, after it was found free.
    CopyOptions options = method("read/write");
    options.allowUnnamedFile = unnamed;
    bool written = false;
    options.progress = [&](int64_t, int64_t) {
        if (!written)
            testfiles::write(into + "/" + taker, "another program's");
        written = true;
        return true;
    };
    const auto failure = copyFile(path("src/data.bin"), into + "/big.bin", options);
    QVERIFY(written);
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("そのままにして、コピーしませんでした"),
        qPrintable(failure->message()));
    QCOMPARE(testfiles::namesIn(into), QByteArrayList({taker}));
    QCOMPARE(testfiles::read(into + "/" + taker), QByteArray("another program's"));
}

void TestFileCopy::keepsExtendedAttributes()
{
    if (::setxattr(path("src/data.bin"), "user.origin", "camera", 6, 0) != 0)
        QSKIP("this file system keeps no user attributes");
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    // The attribute is 6 bytes with no terminating zero. The zeros already in the buffer end the
    // string for the comparison below.
    char value[16] = {};
    QCOMPARE(::getxattr(path("dst/data.bin"), "user.origin", value, sizeof value), ssize_t(6));
    QCOMPARE(QByteArray(value), QByteArray("camera"));
}

void TestFileCopy::attributesTheTargetRefusesFailTheCopy()
{
    // ext4 normally keeps a file's attributes in its inode and one block beside it. 3000 bytes do
    // not fit where blocks are small, and the volume answers ENOSPC although it has room for the
    // data.
    const QByteArray note(3000, 'n');
    if (::setxattr(path("src/data.bin"), "user.note", note.constData(), size_t(note.size()), 0)
        != 0)
        QSKIP("this file system keeps no large user attributes");
    const testfiles::SmallBlockExt4 volume(path("small.img"), path("small"));
    if (volume.skipReason())
        QSKIP(volume.skipReason());

    // A volume that keeps no attributes at all loses them, as any copy does.
    const testfiles::ExfatStick stick(path("stick.img"), path("stick"));
    if (!stick.skipReason())
        QCOMPARE(copyFile(path("src/data.bin"), path("stick/data.bin")), std::nullopt);

    // One that keeps them but refuses this one says so, and no copy without it takes the name.
    testfiles::write(path("small/data.bin"), "old");
    const auto failure = copyFile(path("src/data.bin"), path("small/data.bin"));
    QVERIFY(failure);
    QCOMPARE(failure->error, ENOSPC);
    QVERIFY2(failure->message().contains("拡張属性"), qPrintable(failure->message()));
    QCOMPARE(testfiles::read(path("small/data.bin")), QByteArray("old"));
    const QByteArray trash = ".Trash-" + QByteArray::number(::geteuid());
    // The volume's trash directory is there even though the copy was refused, and lost+found comes
    // with ext4. A temporary file is what must not show up.
    QCOMPARE(testfiles::namesIn(path("small")), QByteArrayList({trash, "data.bin", "lost+found"}));
}

void TestFileCopy::neverCopiesFileCapabilities()
{
    // cap_net_raw,cap_dac_override+ep, as setcap writes it (revision 2, effective).
    const QByteArray capability = QByteArray::fromHex("01000002"
                                                      "02200000"
                                                      "00000000"
                                                      "00000000"
                                                      "00000000");
    if (::setxattr(path("src/data.bin"), "security.capability", capability.constData(),
            size_t(capability.size()), 0)
        != 0)
        QSKIP("file capabilities need root and a file system that keeps them");
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin")), std::nullopt);
    char value[64];
    QCOMPARE(
        ::getxattr(path("dst/data.bin"), "security.capability", value, sizeof value), ssize_t(-1));
    // getxattr returns -1 for any trouble; ENODATA says that the attribute is absent and not
    // merely unreadable.
    QCOMPARE(errno, ENODATA);
}

namespace {
int g_holeProbes = 0;
// Stands in for lseek in the copy and passes each call on. Only the two whence values that ask for
// data or holes are counted, the comparison adding 0 or 1.
off_t countingSeek(int fd, off_t offset, int whence)
{
    g_holeProbes += whence == SEEK_DATA || whence == SEEK_HOLE;
    return ::lseek(fd, offset, whence);
}
} // namespace

void TestFileCopy::looksForHolesOnlyWhereThereCanBeSome()
{
    // Each look is a round trip on a network volume: a file whose blocks hold all its bytes is
    // copied without one.
    CopyOptions options = method("read/write");
    options.calls.seek = countingSeek;
    // The counter outlives a test, so it starts from 0 here.
    g_holeProbes = 0;
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin"), options), std::nullopt);
    QCOMPARE(g_holeProbes, 0);
    QCOMPARE(testfiles::read(path("dst/data.bin")), m_data);

    const int fd = ::open(path("src/sparse.bin"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // One byte at offset 1048576 makes a file of 1048577 bytes with almost nothing allocated. Its
    // blocks cannot hold all its bytes, so this time the copy has to look for holes.
    QCOMPARE(::pwrite(fd, "x", 1, 1 << 20), ssize_t(1));
    ::close(fd);
    QCOMPARE(copyFile(path("src/sparse.bin"), path("dst/sparse.bin"), options), std::nullopt);
    QVERIFY(g_holeProbes > 0);
    QCOMPARE(testfiles::read(path("dst/sparse.bin")), QByteArray(1 << 20, '\0') + "x");
}

void TestFileCopy::keepsHoles()
{
    // 1 GiB that holds 8 KiB: a copy written out in full would not fit in many a USB stick.
    const int64_t size = int64_t(1) << 30;
    const int fd = ::open(path("src/sparse.img"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    const QByteArray block(4096, 'd');
    QCOMPARE(::pwrite(fd, block.constData(), 4096, 0), ssize_t(4096));
    QCOMPARE(::pwrite(fd, block.constData(), 4096, size / 2), ssize_t(4096));
    QCOMPARE(::ftruncate(fd, size), 0);
    ::close(fd);

    for (const char *how : {"copy range", "read/write"}) {
        QCOMPARE(
            copyFile(path("src/sparse.img"), path("dst/sparse.img"), method(how)), std::nullopt);
        const struct stat source = statOf(path("src/sparse.img"));
        const struct stat copy = statOf(path("dst/sparse.img"));
        QCOMPARE(copy.st_size, size);
        QVERIFY2(copy.st_blocks <= 2 * source.st_blocks + 16,
            qPrintable(QStringLiteral("%1: %2 blocks for %3")
                           .arg(QLatin1String(how))
                           .arg(copy.st_blocks)
                           .arg(source.st_blocks)));
        const int check = ::open(path("dst/sparse.img"), O_RDONLY);
        QByteArray first(4096, 0);
        QCOMPARE(::pread(check, first.data(), 4096, 0), ssize_t(4096));
        QCOMPARE(first, block);
        QByteArray middle(4096, 0);
        QCOMPARE(::pread(check, middle.data(), 4096, size / 2), ssize_t(4096));
        QByteArray hole(4096, 'x');
        QCOMPARE(::pread(check, hole.data(), 4096, size / 4), ssize_t(4096));
        ::close(check);
        QCOMPARE(middle, block);
        QCOMPARE(hole, QByteArray(4096, 0));
    }
}

void TestFileCopy::sourceChangedDuringTheCopy_data()
{
    QTest::addColumn<int64_t>("newSize");
    // Of the 20000 bytes 6000 remain, which cuts the file inside its second chunk; the other row
    // adds 40000 zero bytes behind the end.
    QTest::newRow("shrinks") << int64_t(6000);
    QTest::newRow("grows") << int64_t(60000);
}

void TestFileCopy::sourceChangedDuringTheCopy()
{
    QFETCH(int64_t, newSize);
    const QByteArray old = "the old target";
    testfiles::write(path("dst/data.bin"), old);
    for (const char *how : {"copy range", "read/write"}) {
        // Written anew for each method, because the pass before has changed its size.
        testfiles::write(path("src/data.bin"), m_data);
        CopyOptions options = method(how);
        bool changed = false;
        options.progress = [&](int64_t done, int64_t) {
            // Exactly after the first chunk, 4096 of 20000 bytes: the copy has begun with the old
            // size and still has most of the data ahead.
            if (done == options.chunkBytes)
                changed = ::truncate(path("src/data.bin"), newSize) == 0;
            return true;
        };
        const auto failure = copyFile(path("src/data.bin"), path("dst/data.bin"), options);
        QVERIFY(changed);
        QVERIFY2(failure, how);
        QVERIFY2(failure->message().contains("コピー元が変更されました"),
            qPrintable(failure->message()));
        QCOMPARE(failure->path, path("src/data.bin"));
        // Noticing the change has to come before the target is replaced, or a mixture of two
        // versions would have taken the old file's name.
        QCOMPARE(testfiles::read(path("dst/data.bin")), old);
        QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
    }
}

void TestFileCopy::readsTheKernelsFilesToTheirEnd_data()
{
    QTest::addColumn<QByteArray>("source");
    // These files hold something other than their reported size. A copy that went by that size
    // would come out empty for /proc and would expect 4096 bytes from sysfs.
    QTest::newRow("/proc says 0 bytes") << QByteArray("/proc/version");
    QTest::newRow("/proc, past one chunk") << QByteArray("/proc/self/mountinfo");
    QTest::newRow("sysfs says 4096 bytes") << QByteArray("/sys/devices/system/cpu/online");
}

void TestFileCopy::readsTheKernelsFilesToTheirEnd()
{
    QFETCH(QByteArray, source);
    // The kernel makes this text at each read, so the comparison counts on it staying the same for
    // the length of the test.
    const QByteArray contents = testfiles::read(source);
    if (contents.isEmpty())
        QSKIP("not readable here");
    for (const char *way : {"clone", "copy_file_range", "read/write"}) {
        CopyOptions options = method(way);
        // Smaller than the 4096 of method(), so that even a text of a few kilobytes takes several
        // chunks.
        options.chunkBytes = 512;
        QCOMPARE(copyFile(source, path("dst/copy"), options), std::nullopt);
        QCOMPARE(testfiles::read(path("dst/copy")), contents);
    }
}

void TestFileCopy::refusesARelativeSource()
{
    // Resolved against the directory the program started in, which the user cannot see.
    QVERIFY(QDir::setCurrent(QFile::decodeName(path("src"))));
    // The name does exist in the current directory, so the refusal is about its form and not about
    // a missing file.
    const auto failure = copyFile("data.bin", path("dst/data.bin"));
    QVERIFY(failure);
    QVERIFY2(failure->message().contains("から始めてください"), qPrintable(failure->message()));
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList());
}

void TestFileCopy::followsItsDirectoryWhenItIsRenamed()
{
    // The copy stays in the directory it was given, wherever that goes, and leaves nothing
    // behind in it but the copy.
    CopyOptions options = method("read/write");
    bool renamed = false;
    // Renames once, at the first call, while the copy is still under way.
    options.progress = [&](int64_t, int64_t) {
        if (!renamed)
            renamed = ::rename(path("dst"), path("dst.moved")) == 0;
        return true;
    };
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin"), options), std::nullopt);
    QVERIFY(renamed);
    QCOMPARE(testfiles::namesIn(path("dst.moved")), QByteArrayList({"data.bin"}));
    QCOMPARE(testfiles::read(path("dst.moved/data.bin")), m_data);
    // The old path must not come back: the copy has to finish through the directory it opened, not
    // by going to the path again.
    QVERIFY(!testfiles::exists(path("dst")));
}

void TestFileCopy::killedCopyLeavesNothing()
{
    testfiles::write(path("dst/data.bin"), "the old target");
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    // The copy runs in a child because only a kill from outside skips every destructor and
    // clean-up step. The pipe tells the parent when the child has got into the copy.
    const pid_t child = ::fork();
    if (child == 0) {
        CopyOptions options = method("read/write");
        options.progress = [&](int64_t, int64_t) {
            (void)!::write(ready[1], "x", 1);
            ::pause(); // killed here, half way
            return true;
        };
        copyFile(path("src/data.bin"), path("dst/data.bin"), options);
        ::_exit(0);
    }
    char byte;
    // Waits for the byte from the progress callback, so that the kill cannot come before any data
    // has been copied.
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // No code runs in the child after the kill, so this holds only if its unfinished file never
    // had a name: the kernel frees such a file when the process ends.
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
    QCOMPARE(testfiles::read(path("dst/data.bin")), QByteArray("the old target"));
}

void TestFileCopy::namedTemporaryFileNeverOutlivesAFailure()
{
    // Where a file cannot be made without a name (FAT, exFAT), the hidden one goes on failure.
    CopyOptions options = method("read/write");
    options.allowUnnamedFile = false;
    bool sawTemporary = false;
    options.progress = [&](int64_t, int64_t) {
        // dst was empty, so the one name seen during the copy is the hidden file. Without this the
        // test would also pass if a nameless file were used after all, and would prove nothing.
        sawTemporary = testfiles::namesIn(path("dst")).size() == 1;
        return false;
    };
    const auto failure = copyFile(path("src/data.bin"), path("dst/data.bin"), options);
    QVERIFY(failure);
    QVERIFY(sawTemporary);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList());
    // With an empty callback nothing cancels, and the same options have to give a complete copy
    // with no hidden file left.
    options.progress = {};
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin"), options), std::nullopt);
    QCOMPARE(testfiles::namesIn(path("dst")), QByteArrayList({"data.bin"}));
}

void TestFileCopy::leftTemporariesOfEndedCopiesAreRemoved()
{
    // A copy killed between writing its hidden file and naming it leaves the file; the next copy
    // into that directory removes it, but only when its process has ended on this boot.
    CopyOptions options = method("read/write");
    options.allowUnnamedFile = false;
    QByteArray mine;
    options.progress = [&](int64_t, int64_t) {
        mine = testfiles::namesIn(path("dst")).value(0);
        return true;
    };
    QCOMPARE(copyFile(path("src/data.bin"), path("dst/data.bin"), options), std::nullopt);
    QVERIFY(mine.startsWith(".ruv-tmp-"));
    const QList<QByteArray> parts = mine.split('-'); // .ruv, tmp, boot, pid, random
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts[3].toInt(), int(::getpid()));

    const pid_t child = ::fork(); // a process that has ended: its ID names no one now
    if (child == 0)
        ::_exit(0);
    QVERIFY(child > 0 && ::waitpid(child, nullptr, 0) == child);
    const QByteArray ended = QByteArray::number(child);
    const QByteArray boot = parts[2];
    // One killed between swapping names with the file it replaced and trashing it holds that
    // file: it goes to the trash, never away.
    const QByteArray holdsOld = ".ruv-tmp-" + boot + "-" + ended + "-swap-old";
    const QByteArrayList names = {".ruv-tmp-" + boot + "-" + ended + "-left", holdsOld,
        ".ruv-tmp-" + boot + "-" + QByteArray::number(::getpid()) + "-running",
        ".ruv-tmp-0123456789ab-" + ended + "-anotherboot", ".ruv-tmp-rubbish", "data.bin"};
    for (const QByteArray &name : names)
        testfiles::write(path("dst/") + name, "x");
    testfiles::write(path("dst/") + holdsOld, "the replaced file");
    // A set's hidden folder goes with the hidden files in it, when its process has ended; one of
    // a running copy stays, and so does one that holds anything else.
    const QByteArray endedFolder = ".ruv-tmp-" + boot + "-" + ended + "-folder";
    const QByteArray runningFolder
        = ".ruv-tmp-" + boot + "-" + QByteArray::number(::getpid()) + "-folder";
    const QByteArray keptFolder = ".ruv-tmp-" + boot + "-" + ended + "-kept";
    for (const QByteArray &folder : {endedFolder, runningFolder, keptFolder}) {
        m_tree.directory("dst/" + folder);
        testfiles::write(path("dst/") + folder + "/.ruv-tmp-" + boot + "-" + ended + "-in", "x");
    }
    testfiles::write(path("dst/") + keptFolder + "/photo.jpg", "not ours");
    QByteArrayList all = names;
    all << endedFolder << runningFolder << keptFolder;
    const ruv::FileDescriptor directory(ruv::openDirectory(path("dst")));
    QCOMPARE(ruv::removeLeftTemporaries(
                 directory.get(), path("dst"), std::vector<QByteArray>(all.begin(), all.end())),
        3);
    QByteArrayList left = names.mid(2);
    left << runningFolder << keptFolder;
    std::sort(left.begin(), left.end());
    QCOMPARE(testfiles::namesIn(path("dst/") + keptFolder), QByteArrayList({"photo.jpg"}));
    QCOMPARE(testfiles::namesIn(path("dst")), left);
    QCOMPARE(testfiles::read(m_tree.trashFiles() + "/" + holdsOld), "the replaced file");
}

void TestFileCopy::aCancelledCopyStaysGoneWhereClosingUploads()
{
    // rclone mount without its cache uploads a file as it is closed: a hidden file removed while
    // still open came back at its close, 165 MB on the server.
    SlowVolume volume(0, {"-u", "1"});
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    CopyOptions options = method("read/write");
    // Goes on while nothing has been written and cancels at the first call that reports bytes,
    // when the hidden file already has contents to upload.
    options.progress = [](int64_t done, int64_t) { return done == 0; };
    const auto failure = copyFile(path("src/data.bin"), volume.path() + "/data.bin", options);
    QVERIFY(failure);
    QCOMPARE(failure->error, ECANCELED);
    // Looks in the directory behind the mount, where a file that came back at its close would turn
    // up.
    QCOMPARE(testfiles::namesIn(volume.backing()), QByteArrayList());
}

void TestFileCopy::learnsTheLastFlushWhereTheVolumeKeepsTheData()
{
    // A FUSE volume whose flush takes 400 ms more than its writes, as a slow server's commit:
    // the pace of the writes does not tell it, and the copy measures it once, early.
    SlowVolume volume(0, {"-f", "400"});
    if (!volume.isMounted())
        QSKIP("FUSE cannot mount here");
    QByteArray large(160 << 20, '\0');
    for (qsizetype i = 0; i < large.size(); i += 4096)
        large[i] = char('a' + i / 4096 % 26);
    testfiles::write(path("src/large.bin"), large);
    int measures = 0;
    std::chrono::milliseconds waited {}, lastFlush {};
    CopyOptions options;
    options.flushForecast = [&](auto waitedNow, auto lastFlushNow) {
        ++measures;
        waited = waitedNow;
        lastFlush = lastFlushNow;
    };
    QCOMPARE(copyFile(path("src/large.bin"), volume.path() + "/large.bin", options), std::nullopt);
    QCOMPARE(testfiles::read(volume.backing() + "/large.bin"), large);
    QCOMPARE(measures, 1);
    QVERIFY2(waited >= std::chrono::milliseconds(400), qPrintable(QString::number(waited.count())));
    QVERIFY2(lastFlush >= std::chrono::milliseconds(400),
        qPrintable(QString::number(lastFlush.count())));

    // A local disk's flush follows its writes (the kernel's hints reach it): nothing to learn.
    QCOMPARE(copyFile(path("src/large.bin"), path("dst/large.bin"), options), std::nullopt);
    QCOMPARE(measures, 1);
}

void TestFileCopy::ontoAnExfatStick()
{
    const testfiles::ExfatStick stick(path("stick.img"), path("stick"));
    if (stick.skipReason())
        QSKIP(stick.skipReason());

    const QByteArray target = path("stick/data.bin");
    QCOMPARE(copyFile(path("src/data.bin"), target), std::nullopt);
    QCOMPARE(testfiles::read(target), m_data);
    QCOMPARE(testfiles::namesIn(path("stick")), QByteArrayList({"data.bin"}));

    // Failing half way, the hidden temporary file goes again and the old copy stays.
    CopyOptions options = method("read/write");
    int calls = 0;
    options.progress = [&](int64_t, int64_t) { return ++calls < 2; };
    // Twice the data, 40000 bytes, tells the new version from the old one in every check that
    // follows.
    testfiles::write(path("src/data.bin"), m_data + m_data);
    const auto failure = copyFile(path("src/data.bin"), target, options);
    QVERIFY(failure);
    QCOMPARE(failure->error, ECANCELED);
    const QByteArray trash = ".Trash-" + QByteArray::number(::geteuid());
    // The trash directory is there after the cancelled copy too; the hidden file is not.
    QCOMPARE(testfiles::namesIn(path("stick")), QByteArrayList({trash, "data.bin"}));
    QCOMPARE(testfiles::read(target), m_data);

    // Done, the copy takes the name and the old file waits in the stick's trash: exFAT cannot
    // swap two names, so the old one goes there first.
    QCOMPARE(copyFile(path("src/data.bin"), target), std::nullopt);
    QCOMPARE(testfiles::read(target), m_data + m_data);
    QCOMPARE(testfiles::read(path("stick/") + trash + "/files/data.bin"), m_data);
    QCOMPARE(testfiles::namesIn(path("stick")), QByteArrayList({trash, "data.bin"}));

    // A long Japanese name is fine on the stick (80 UTF-16 units), and so is its copy's own
    // temporary name.
    QByteArray longName;
    // Each of these characters takes 3 bytes in UTF-8, so the name is 240 bytes long and leaves
    // little room for a temporary name that would add to it.
    for (int i = 0; i < 80; ++i)
        longName += "写";
    QCOMPARE(copyFile(path("src/data.bin"), path("stick/") + longName), std::nullopt);
    QCOMPARE(testfiles::read(path("stick/") + longName), m_data + m_data);
    // Removed so that the last list of names in this test stays as it was.
    QVERIFY(::unlink(path("stick/") + longName) == 0);

    // A name the stick does not allow is said to be that, with the characters it holds.
    const auto refused = copyFile(path("src/data.bin"), path("stick/a:b?.txt"));
    QVERIFY(refused);
    // Both characters have to be named, not just the first one found.
    QVERIFY2(refused->message().contains("名前に使えない文字があります: 「:」 「?」"),
        qPrintable(refused->message()));
    QCOMPARE(testfiles::namesIn(path("stick")), QByteArrayList({trash, "data.bin"}));
}

void TestFileCopy::onRemoteVolumes_data()
{
    QTest::addColumn<QString>("volume");
    QTest::newRow("rclone, no cache") << "off";
    QTest::newRow("rclone, a cache for writes") << "writes";
    QTest::newRow("smbnetfs") << "smbnetfs";
}

void TestFileCopy::onRemoteVolumes()
{
    QFETCH(QString, volume);
    const RemoteVolume remote(volume);
    if (!remote.isMounted())
        QSKIP("needs the volume's server and FUSE");
    const QByteArray &shown = remote.shown;
    // Their files answer EIO when asked for their extended attributes: the data is copied all
    // the same, as cp copies it.
    // Written through the volume: a file put beside its server may take a while to show there.
    testfiles::write(shown + "/photo.jpg", m_data);
    QCOMPARE(copyFile(shown + "/photo.jpg", path("dst/photo.jpg")), std::nullopt);
    QCOMPARE(testfiles::read(path("dst/photo.jpg")), m_data);
    // A photo taken long ago.
    const timespec taken[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path("src/data.bin"), taken, 0), 0);
    QCOMPARE(copyFile(path("src/data.bin"), shown + "/data.bin"), std::nullopt);
    QCOMPARE(testfiles::read(shown + "/data.bin"), m_data);
    // Copied again, it is there already, though the volume gave it the time it was written:
    // nothing is written. (rclone's cache for writes shows a time of 1999 until the upload ends,
    // older than the photo: there the copy is made again, as for any older file.)
    CopyOptions again;
    bool there = false;
    again.alreadyThere = [&] { there = true; };
    QCOMPARE(copyFile(path("src/data.bin"), shown + "/data.bin", again), std::nullopt);
    QCOMPARE(there, volume != "writes");
    // And over the copy, the old one to the volume's trash. (smbnetfs shows its hosts at its top,
    // where no trash can be made: a copy over a file there is refused, and says so.)
    if (volume == "smbnetfs")
        return;
    testfiles::write(path("src/data.bin"), "newer");
    QCOMPARE(copyFile(path("src/data.bin"), shown + "/data.bin"), std::nullopt);
    QCOMPARE(testfiles::read(shown + "/data.bin"), QByteArray("newer"));
}

void TestFileCopy::messagesNameThePathAndHelp_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QStringList>("says");
    // A message says which side failed and gives the full path; for a source that is gone it also
    // tells the user to choose again in the list.
    QTest::newRow("source gone") << QByteArray("src/gone.bin") << QByteArray("dst/gone.bin")
                                 << QStringList {
                                        "コピー元: ", "/src/gone.bin", "一覧でもう一度選んで"};
    QTest::newRow("target directory gone")
        << QByteArray("src/data.bin") << QByteArray("none/data.bin")
        << QStringList {"コピー先: ", "/none/data.bin", "存在しません"};
    QTest::newRow("target is the source")
        << QByteArray("src/data.bin") << QByteArray("src/data.bin")
        << QStringList {"コピー先: ", "同じファイル"};
}

void TestFileCopy::messagesNameThePathAndHelp()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, target);
    QFETCH(QStringList, says);
    const auto failure = copyFile(m_tree.root() + "/" + source, m_tree.root() + "/" + target);
    QVERIFY(failure);
    for (const QString &part : says)
        QVERIFY2(failure->message().contains(part), qPrintable(failure->message()));
}

void TestFileCopy::paceText_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("lastFlushMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("too early to tell")
        << qint64(1'000'000) << qint64(2'000'000) << qint64(100) << qint64(0) << QString();
    QTest::newRow("nothing done yet")
        << qint64(0) << qint64(2'000'000) << qint64(5000) << qint64(0) << QString();
    QTest::newRow("seconds left") << qint64(50'000'000) << qint64(100'000'000) << qint64(5000)
                                  << qint64(0) << "10.0 MB/秒、残り 約 5 秒";
    QTest::newRow("minutes left") << qint64(1'000'000'000) << qint64(10'000'000'000)
                                  << qint64(10'000) << qint64(0)
                                  << "100.0 MB/秒、残り 約 1 分 30 秒";
    QTest::newRow("hours left") << qint64(1'000'000) << qint64(10'000'000'000) << qint64(1000)
                                << qint64(0) << "1.0 MB/秒、残り 約 2 時間 46 分";
    QTest::newRow("all written, flushing")
        << qint64(4'000'000) << qint64(4'000'000) << qint64(2000) << qint64(0) << "2.0 MB/秒";
    // A volume that keeps the data until its flush: the flush it foresaw is still to come.
    QTest::newRow("the last flush foreseen")
        << qint64(50'000'000) << qint64(100'000'000) << qint64(5000) << qint64(20'000)
        << "10.0 MB/秒、残り 約 25 秒";
}

void TestFileCopy::paceText()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, lastFlushMs);
    QFETCH(QString, expected);
    QCOMPARE(ruv::copyPaceText(done, total, elapsedMs, lastFlushMs), expected);
}

QTEST_GUILESS_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
