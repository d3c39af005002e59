// Copies a tree of folders through one batch, each file as copyFile copies one: a folder with
// everything under it, or what a compare of two trees chose of it.
#pragma once

#include "copyset.h"

#include "listing/treecomparison.h"

#include <QByteArray>

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ruv {

// What a tree holds to copy: its files and links, their bytes, and the room they take.
struct TreeMeasure
{
    int files = 0;
    int64_t bytes = 0, room = 0;
};

// What the tree under the open directory holds. What cannot be read is left out: the copy meets
// it again and says so.
void measureTree(int directory, TreeMeasure &measure);

// Whether the open `directory` is `folder` or lies below it.
bool isAtOrBelow(int directory, const struct stat &folder);

// Which entries of a compared tree a copy from one of its sides takes: a mirror takes all that is
// not the same; else what the other side lacks or holds older. At the top, `only` (where set)
// is the one entry taken.
struct TreeChoice
{
    const TreeComparison *comparison = nullptr;
    TreeComparison::Side side = TreeComparison::Left;
    bool mirror = false;
    std::string_view only = {};

    bool takesFile(const TreeComparison::Entry &entry) const;
    // The comparison to copy a folder's contents by, or null where it takes nothing below it.
    const TreeComparison::Folder *below(const TreeComparison::Entry &entry) const;
    // What it takes, as its sizes tell.
    TreeMeasure measure() const;
};

class TreeCopier
{
public:
    TreeCopier(const CopySetOptions &options, const TreeMeasure &whole);

    // Copies the folder `name` of `from` into `into`, with everything under it, and names what
    // was complete, also when it stops.
    std::optional<Failure> copyAndNameTree(int from, const QByteArray &fromPath, int into,
        const QByteArray &intoPath, const QByteArray &name, mode_t mode);
    // Copies what `choice` takes of its compared folders, from the open top of its side into the
    // open folder `into`, the top of the other side; what is not listed now, or was not
    // compared, is left alone.
    std::optional<Failure> copyAndNameChosen(int from, const QByteArray &fromPath, int into,
        const QByteArray &intoPath, const TreeChoice &choice);

    int copied() const { return m_links + m_batch.named(); }
    int alreadyThere() const { return m_alreadyThere; }
    int replaced() const { return m_replaced; }
    int skipped() const { return m_skipped; }

private:
    // Names what the copies wrote, then gives the folders made their own rights.
    std::optional<Failure> nameAndFinish(
        std::optional<Failure> stoppedBy, int top, const QByteArray &topPath);
    static int setRights(int top, const QByteArray &relative, mode_t rights);
    std::optional<Failure> copyFolderInto(int from, const QByteArray &fromPath, int into,
        const QByteArray &intoPath, const QByteArray &name, const QByteArray &relative, mode_t mode,
        const TreeComparison::Folder *compared);
    // Copies what `from` holds (what `compared` chooses of it, where set) into the open
    // `folder`, made by this copy or not; `relative` is its path below the top of the target.
    std::optional<Failure> fillFolder(int from, const QByteArray &fromPath, int folder,
        const QByteArray &path, const QByteArray &relative, bool made,
        const TreeComparison::Folder *compared);
    bool goesOn() { return !m_options.next || m_options.next(); }
    std::optional<Failure> writeIntoBatch(
        int from, const QByteArray &source, const CopyTarget &target);
    std::optional<Failure> writeFilesOf(int from, const QByteArray &fromPath,
        const CopyTarget &into, const std::vector<QByteArray> &names);
    std::optional<Failure> copyLink(int from, const QByteArray &source, int into,
        const QByteArray &intoPath, const QByteArray &name);
    bool report();

    const CopySetOptions &m_options;
    const TreeMeasure &m_whole;
    const TreeChoice *m_choice = nullptr;
    CopyBatch m_batch;
    std::optional<TargetInPlace> m_inPlace; // the folder the tree is copied into
    CopySetProgress m_done;
    std::mutex m_figures; // held by the files written at once as they change the figures
    int m_links = 0;
    int m_written = 0; // files written, named or waiting in the batch
    int m_skipped = 0;
    int m_alreadyThere = 0;
    int m_replaced = 0;
    std::vector<std::pair<QByteArray, mode_t>> m_rightsLater; // below the top of the target
};

} // namespace ruv
