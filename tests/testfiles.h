// Small helpers for building file trees in a temporary directory.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QTest>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testfiles {

inline void write(const QByteArray &path, const QByteArray &contents = {})
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(fd);
}

// The same, dated `when` as a photo from a camera is: its own time, in the past.
inline void writeDated(const QByteArray &path, const QByteArray &contents, time_t when)
{
    write(path, contents);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

// What lstat finds at `path`; zeros where nothing is.
inline struct stat statOf(const QByteArray &path)
{
    struct stat st
    {
    };
    ::lstat(path.constData(), &st);
    return st;
}

inline void makeDirectory(const QByteArray &path)
{
    QVERIFY2(::mkdir(path.constData(), 0755) == 0, path.constData());
}

inline QByteArray read(const QByteArray &path)
{
    QByteArray contents;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        contents.append(buffer, got);
    ::close(fd);
    return contents;
}

inline bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// A 1x1 red GIF: Qt reads GIF but cannot write it.
inline QByteArray redGif()
{
    return QByteArray::fromHex("47494638396101000100800000ff000000000021f904000000"
                               "00002c00000000010001000002024401003b");
}

// The names in a directory, sorted by their bytes, read natively so that names that are not
// valid UTF-8 stay apart.
inline QByteArrayList namesIn(const QByteArray &directory)
{
    QByteArrayList names;
    if (DIR *dir = ::opendir(directory.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every path under `root` with what it is: "name/" for a folder, "name -> target" for a link,
// "name = bytes" for a file.
inline QByteArrayList treeOf(const QByteArray &root, const QByteArray &prefix = {})
{
    QByteArrayList out;
    for (const QByteArray &name : namesIn(root)) {
        const QByteArray path = root + "/" + name;
        struct stat st;
        ::lstat(path.constData(), &st);
        if (S_ISLNK(st.st_mode)) {
            char target[256];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            out << prefix + name + " -> " + QByteArray(target, std::max<ssize_t>(length, 0));
        } else if (S_ISDIR(st.st_mode)) {
            out << prefix + name + "/";
            out << treeOf(path, prefix + name + "/");
        } else if (S_ISREG(st.st_mode)) {
            out << prefix + name + " = " + read(path);
        } else {
            out << prefix + name + " (special)";
        }
    }
    return out;
}

// Removes a tree by its bytes: QDir cannot remove names that are not valid UTF-8.
inline void removeTree(const QByteArray &path)
{
    ::nftw(
        path.constData(),
        [](const char *entry, const struct stat *, int, struct FTW *) { return ::remove(entry); },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace testfiles
