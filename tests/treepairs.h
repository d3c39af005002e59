// Random pairs of folder trees that almost agree, as a backup and its source do, and what rsync,
// asked to make one match the other, would transfer and delete.
#pragma once

#include "testfiles.h"

#include <QByteArrayList>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace testfiles {

struct TreePairOptions
{
    bool links = true; // a volume without links (exFAT) takes none
    bool caseVariants = false; // `IMG_1.JPG` at the left, `img_1.jpg` at the right
    bool evenSeconds = false; // a volume that keeps two seconds takes those alone exactly
    bool byteNames = true; // names that are no UTF-8, which exFAT refuses
};

// Fills `left` and `right` (made already) with a tree each, from `seed`: files the same, changed
// on either side, of another size at the same time, only on one side, links, a file against a
// folder, names that are no UTF-8, folders on one side or both.
inline void makeTreePair(const QByteArray &left, const QByteArray &right, quint32 seed,
    const TreePairOptions &options = {}, int depth = 0)
{
    QRandomGenerator random(seed);
    const time_t base = 1700000000 + 2 * time_t(random.bounded(1000));
    const int count = depth == 0 ? 24 : 8;
    for (int i = 0; i < count; ++i) {
        QByteArray name = "f" + QByteArray::number(i);
        if (random.bounded(6) == 0 && options.byteNames)
            name += "\xff\xfe"; // no UTF-8
        if (random.bounded(5) == 0)
            name = "写真" + name;
        const QByteArray l = left + "/" + name, r = right + "/" + name;
        const QByteArray bytes = "content " + QByteArray::number(random.generate());
        const time_t when = base + 2 * time_t(random.bounded(50));
        const int shift = options.evenSeconds ? 4 : 1 + int(random.bounded(3));
        switch (random.bounded(depth < 2 ? 12 : 9)) {
        case 0:
        case 1:
            writeDated(l, bytes, when);
            writeDated(r, bytes, when);
            break;
        case 2:
            writeDated(l, bytes + "new", when + shift);
            writeDated(r, bytes, when);
            break;
        case 3:
            writeDated(l, bytes, when);
            writeDated(r, bytes + "new", when + shift);
            break;
        case 4:
            writeDated(l, bytes + "longer", when);
            writeDated(r, bytes, when);
            break;
        case 5:
            writeDated(l, bytes, when);
            break;
        case 6:
            writeDated(r, bytes, when);
            break;
        case 7:
            if (options.links) {
                QVERIFY(::symlink("target", l.constData()) == 0);
                QVERIFY(::symlink(random.bounded(2) ? "target" : "other", r.constData()) == 0);
            } else if (options.caseVariants) {
                writeDated(left + "/IMG_" + QByteArray::number(i) + ".JPG", bytes, when);
                writeDated(right + "/img_" + QByteArray::number(i) + ".jpg",
                    random.bounded(2) ? bytes : bytes + "x", when + shift * int(random.bounded(2)));
            }
            break;
        case 8:
            writeDated(l, bytes, when);
            makeDirectory(r);
            writeDated(r + "/inside", bytes, when);
            break;
        default: {
            const int sides = int(random.bounded(3)); // both, left, right
            if (sides != 2)
                makeDirectory(l);
            if (sides != 1)
                makeDirectory(r);
            const QByteArray ownLeft = left + "/.only", ownRight = right + "/.only";
            if (sides == 0) {
                makeTreePair(l, r, random.generate(), options, depth + 1);
            } else {
                // One side's folder, filled from a pair whose other half is thrown away.
                const QByteArray own = sides == 1 ? ownRight : ownLeft;
                makeDirectory(own);
                makeTreePair(sides == 1 ? l : own, sides == 1 ? own : r, random.generate(), options,
                    depth + 1);
                removeTree(own);
            }
        }
        }
    }
}

// Whether the folder holds a name that differs from `name` in case alone.
inline bool holdsInAnotherCase(const QByteArray &folder, const QByteArray &name)
{
    for (const QByteArray &there : namesIn(folder)) {
        if (there != name && there.toLower() == name.toLower())
            return true;
    }
    return false;
}

// What rsync -a --delete from `from` into `to` would do, each as a path below them: files and
// links it sends, and what it deletes ("dir/" for a folder), also a folder that a file it sends
// replaces (and a file a folder replaces), which it deletes without a word. Onto a volume blind to
// case, rsync deletes a name that the source holds in another case only to make it again: that is
// no deletion. Empty with
// `*ran` false where rsync cannot be run.
struct RsyncPlan
{
    QSet<QByteArray> sends, deletes;
};
inline RsyncPlan rsyncPlan(const QByteArray &from, const QByteArray &to, int modifyWindow,
    bool blindTarget, bool *ran = nullptr)
{
    RsyncPlan plan;
    QProcess rsync;
    rsync.start("rsync",
        {"-ain", "-8", "--delete", QStringLiteral("--modify-window=%1").arg(modifyWindow),
            "--out-format=%i|%n", QFile::decodeName(from) + "/", QFile::decodeName(to) + "/"});
    const bool finished = rsync.waitForFinished(60000) && rsync.exitCode() == 0;
    if (ran)
        *ran = finished;
    for (const QByteArray &line : rsync.readAllStandardOutput().split('\n')) {
        const qsizetype bar = line.indexOf('|');
        if (bar < 0)
            continue;
        const QByteArray item = line.left(bar), path = line.mid(bar + 1);
        const qsizetype slash = path.lastIndexOf('/', path.size() - 2);
        const QByteArray parent = slash < 0 ? QByteArray() : path.left(slash + 1);
        const QByteArray name = path.mid(slash + 1).chopped(path.endsWith('/') ? 1 : 0);
        if (item.startsWith("*deleting")) {
            if (!blindTarget || !holdsInAnotherCase(from + "/" + parent, name))
                plan.deletes << path;
        } else if (item.startsWith(">f") || item.startsWith("cL")) {
            plan.sends << path;
            struct stat st;
            if (::lstat((to + "/" + path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                plan.deletes << path + "/";
        } else if (item.startsWith("cd")) {
            struct stat st;
            const QByteArray replaced = path.chopped(1);
            if (::lstat((to + "/" + replaced).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                plan.deletes << replaced;
        }
    }
    return plan;
}

} // namespace testfiles
