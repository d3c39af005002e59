/*
 * Makes the files and folders that benchmark rows run on, and runs the outside programs those rows
 * are set against. Fixtures::make creates a fresh directory, then fills it step by step, returning
 * early when the caller asks for a smaller part; Fixtures::remove deletes the tree again. The
 * directory makers share one loop and differ in the function that turns an index into a name.
 * Names and contents come from arithmetic on indexes, not from chance, so two runs get the same
 * files. A setup step that fails throws, while a program that fails marks its row as skipped.
 */
#include "fixtures.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Turns a failed step into an exception, so that no row is timed on half-made files. The message
// is just `what`; errno is not added.
void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Mixed names, as a real large directory has them: numbers, spaces, Japanese, upper case.
std::string mixedName(int i)
{
    char name[64];
    // The kind goes round every five indexes and each name carries its index, so no two are equal:
    // 0 gives "IMG_000000.jpg", 1 "report 1.txt", 7 "写真_7.png".
    switch (i % 5) {
    case 0:
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        break;
    case 1:
        std::snprintf(name, sizeof name, "report %d.txt", i);
        break;
    case 2:
        std::snprintf(name, sizeof name, "写真_%d.png", i);
        break;
    case 3:
        std::snprintf(name, sizeof name, "Data-%d.CSV", i);
        break;
    default:
        std::snprintf(name, sizeof name, "notes.%d.md", i);
        break;
    }
    return name;
}

// A few names in a thousand, as a real document folder has them, that start with a bracket, a
// full-width digit or an accented letter: names that a plain byte order cannot place.
bool isRealName(int i, std::string &name)
{
    static const char *const stems[] = {"【重要】議事録 ", "été ", "「企画書」", "（案）見積 ",
        "１２月の予定 ", "Ärger ", "『報告』", "œuvre "};
    // Picks 7, 307, 607 and so on: 334 names in 100,000. For every other index `name` stays as it
    // was, and the caller makes its own.
    if (i % 300 != 7)
        return false;
    // The stem moves on with each pick and starts again after eight: 307 / 300 = 1 gives "été
    // 307.jpg", and 2407 / 300 = 8 is back at the first stem.
    name = stems[(i / 300) % 8] + std::to_string(i) + (i % 2 ? ".jpg" : ".txt");
    return true;
}

// A special name takes the place of the mixed one for the same index, so the number of files stays
// `count`.
std::string realMixedName(int i)
{
    std::string name;
    return isRealName(i, name) ? name : mixedName(i);
}

// Japanese names as a camera, a scanner and a person give them: kanji, both kana, half-width
// katakana and full-width numbers.
std::string japaneseName(int i)
{
    static const char *const stems[] = {"写真_", "しゃしん", "ファイル", "ｽｷｬﾝ", "議事録（第",
        "かいぎ資料", "旅行の記録", "カメラ"};
    static const char *const fullWidthDigits[]
        = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    // Index 9 takes stem 9 % 8 = 1 and, as a multiple of three, full-width digits: "しゃしん９.jpg".
    // Index 10 gives "ファイル10.txt".
    std::string name = stems[i % 8];
    if (i % 3 == 0) {
        // Each digit is an index into the table, so `i` must not be negative: a minus sign would
        // point outside it.
        for (const char c : std::to_string(i))
            name += fullWidthDigits[c - '0'];
    } else {
        name += std::to_string(i);
    }
    return name + (i % 2 ? ".jpg" : ".txt");
}

std::string realJapaneseName(int i)
{
    std::string name;
    return isRealName(i, name) ? name : japaneseName(i);
}

// `path` must not exist yet, and `nameOf` must give a different name for each index from 0 to
// count - 1: a folder or file that is already there makes this throw.
void makeFiles(const QByteArray &path, int count, std::string (*nameOf)(int))
{
    check(::mkdir(path.constData(), 0755) == 0, "mkdir");
    // Names are opened relative to this descriptor, so the kernel need not walk the whole path
    // again for each of up to a million files.
    const int dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    check(dir >= 0, "open directory");
    for (int i = 0; i < count; ++i) {
        const int fd = ::openat(dir, nameOf(i).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        check(fd >= 0, "create file");
        ::close(fd);
    }
    ::close(dir);
    // Old enough that a listing of it is trusted to notice later changes.
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ::utimensat(AT_FDCWD, path.constData(), past, 0);
}

} // namespace

QByteArray makeDirectoryOfFiles(const QByteArray &path, int count)
{
    makeFiles(path, count, mixedName);
    return path;
}

QByteArray makeDirectoryOfRealFiles(const QByteArray &path, int count)
{
    makeFiles(path, count, realMixedName);
    return path;
}

QByteArray makeDirectoryOfJapaneseFiles(const QByteArray &path, int count)
{
    makeFiles(path, count, realJapaneseName);
    return path;
}

void makeBigFile(const QByteArray &path, long long bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(fd >= 0, "create big file");
    std::string block(1 << 20, '\0');
    // The product alone would repeat every 256 bytes; the shifted index changes it every 128
    // bytes, which stretches the pattern to 32 KiB.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) ^ (i >> 7));
    for (long long written = 0; written < bytes; written += static_cast<long long>(block.size()))
        check(::write(fd, block.data(), block.size()) == ssize_t(block.size()), "write big file");
    ::fsync(fd);
    ::close(fd);
}

namespace {

// `bytes` long, with 4 KiB of data at the start and 4 KiB in the middle, the rest holes.
void makeSparseFile(const QByteArray &path, long long bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    check(fd >= 0, "create sparse file");
    const std::string block(4096, 'd');
    // A short write counts as a failure too, as the result must equal the whole block.
    check(::pwrite(fd, block.data(), block.size(), 0) == ssize_t(block.size()), "write sparse");
    check(::pwrite(fd, block.data(), block.size(), bytes / 2) == ssize_t(block.size()),
        "write sparse");
    // The second block ends just past the middle; this sets the full length without writing, which
    // leaves the tail a hole. `bytes` must be at least 8192, or the cut would take part of that
    // block away.
    check(::ftruncate(fd, bytes) == 0, "truncate sparse");
    ::fsync(fd);
    ::close(fd);
}

void makeJpeg(const QByteArray &path)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(0.5, Qt::yellow);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    // The products wrap at the image's edges, which scatters the rectangles: number 62 has x =
    // 6014 % 6000 = 14 and y = 3782. They give the encoder edges and colours that a bare gradient
    // lacks.
    for (int i = 0; i < 400; ++i)
        painter.fillRect(
            (i * 97) % 6000, (i * 61) % 4000, 120, 80, QColor::fromHsv(i % 360, 200, 200));
    // The painter has to let go of the image before it is saved.
    painter.end();
    check(image.save(QString::fromUtf8(path), "jpg", 90), "save JPEG");
}

// `count` files of `bytes` each in a new directory, with data that differs from file to file.
void makeFilesOfData(const QByteArray &path, int count, int bytes, const char *prefix)
{
    check(::mkdir(path.constData(), 0755) == 0, "mkdir files of data");
    std::string data(size_t(bytes), '\0');
    for (int i = 0; i < count; ++i) {
        for (size_t j = 0; j < data.size(); ++j)
            data[j] = char((j * 131) ^ (j >> 7) ^ size_t(i));
        // Padding to four digits keeps byte order and number order the same up to 9999: 7 becomes
        // "0007".
        const QByteArray name = path + "/" + prefix + QByteArray::number(i).rightJustified(4, '0');
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        check(fd >= 0 && ::write(fd, data.data(), data.size()) == ssize_t(data.size()),
            "write a file of data");
        ::close(fd);
    }
}

} // namespace

Fixtures Fixtures::make(const QByteArray &parent, bool withMillion, Part part)
{
    Fixtures f;
    QByteArray pattern = parent + "/ruv-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so `pattern` is the real path only
    // after this call.
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    f.root = pattern;
    f.empty = f.root + "/empty";
    check(::mkdir(f.empty.constData(), 0755) == 0, "mkdir empty");
    // An early return leaves the later paths empty, so a caller must not use a fixture outside the
    // part it asked for.
    if (part == Part::None)
        return f;
    std::fprintf(stderr, "making fixtures in %s ...\n", f.root.constData());
    f.tenK = makeDirectoryOfFiles(f.root + "/10k", 10'000);
    f.hundredK = makeDirectoryOfRealFiles(f.root + "/100k", 100'000);
    f.hundredKPlain = makeDirectoryOfFiles(f.root + "/100k-plain", 100'000);
    f.hundredKJapanese = makeDirectoryOfJapaneseFiles(f.root + "/100k-ja", 100'000);
    if (withMillion)
        f.oneM = makeDirectoryOfRealFiles(f.root + "/1m", 1'000'000);
    if (part == Part::Listings)
        return f;
    f.bigFile = f.root + "/big.bin";
    makeBigFile(f.bigFile, 1LL << 30);
    check(::mkdir((f.root + "/copies").constData(), 0755) == 0, "mkdir copies");
    // Just a name: the folder is made, but the file is left for the copy to create. The same holds
    // for sparseCopyTarget.
    f.copyTarget = f.root + "/copies/big.bin";
    f.sparseFile = f.root + "/sparse.bin";
    makeSparseFile(f.sparseFile, 4LL << 30);
    f.sparseCopyTarget = f.root + "/copies/sparse.bin";
    f.jpeg = f.root + "/photo.jpg";
    makeJpeg(f.jpeg);
    f.photos = f.root + "/DCIM";
    makeFilesOfData(f.photos, 1000, 64 << 10, "IMG_");
    f.trip = f.root + "/trip";
    check(::mkdir(f.trip.constData(), 0755) == 0, "mkdir trip");
    for (int day = 0; day < 1000; ++day)
        makeFilesOfData(f.trip + "/day " + QByteArray::number(day), 10, 2000, "note ");
    f.manyCopies = f.root + "/many-copies";
    check(::mkdir(f.manyCopies.constData(), 0755) == 0, "mkdir many-copies");
    ::sync();
    return f;
}

// FTW_DEPTH visits a folder after its contents, as it can be removed only when empty, and FTW_PHYS
// keeps the walk from following symbolic links. A removal that fails returns non-zero, which ends
// the walk there.
void Fixtures::remove() const
{
    ::nftw(
        root.constData(),
        [](const char *entry, const struct stat *, int, struct FTW *) { return ::remove(entry); },
        64, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> matcherWorstCaseNames(int count)
{
    std::vector<std::string> names;
    names.reserve(size_t(count));
    // Index 0 gives ten a's and "b0a", index 29 gives 39 a's and "b29a". The closing "a" makes a
    // pattern that ends in "b" fail, but only after a backtracking matcher has tried many ways to
    // split the run.
    for (int i = 0; i < count; ++i)
        names.push_back(std::string(size_t(10 + i % 30), 'a') + "b" + std::to_string(i) + "a");
    return names;
}

// Waits for the program to end, so its whole life falls inside the caller's timing. The strings
// behind `argv` must live until this returns.
void runProcess(benchmark::State &state, std::vector<const char *> argv)
{
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Just standard output goes to /dev/null; the program's error messages still reach the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const bool started = ::posix_spawnp(&pid, argv[0], &actions, nullptr,
                             const_cast<char **>(argv.data()), environ)
        == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        state.SkipWithError("cannot start the baseline");
        return;
    }
    // A baseline that failed did not do the work it stands for.
    int status = 0;
    // Death by a signal counts as failure, as does any exit status but 0.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError((std::string(argv[0]) + " failed").c_str());
}
