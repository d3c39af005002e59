// What a pane shows of a compare of the two panes' folders: each row's mark, in words a screen
// reader reads (the views give each a colour of its own).
#pragma once

#include "listing/directorycontents.h"
#include "listing/treecomparison.h"

#include <QByteArrayList>

#include <QString>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ruv {

enum class RowDifference
{
    None, // nothing compared
    Same, // the same size and time: its bytes were not compared
    OnlyHere,
    NewerHere,
    OlderHere,
    SizeDiffers,
    SameBytes, // read on both sides: the same bytes
    BytesDiffer, // the same size and time, other bytes
    DiffersBelow, // a folder that holds what differs
};

// A compare as one pane shows it: its side of the compared folders, which the pane has open.
struct ShownComparison
{
    std::shared_ptr<const TreeComparison> comparison;
    TreeComparison::Side side = TreeComparison::Left;

    explicit operator bool() const { return comparison != nullptr; }
    // The mark of the file, or of the folder, of that name in the open folder.
    RowDifference ofFile(std::string_view name) const;
    RowDifference ofFolder(std::string_view name) const;
    // The open folder's own: whether anything in it differs.
    RowDifference ofOpenFolder() const;
};

// What a compare marks and chooses of the rows of a file list, `rows` of `listing` as read from
// `directory`: each row's mark, and the rows the other side lacks or holds older, as runs of
// rows with their paths. Found on a worker for a large folder, whose window then only shows it.
struct ComparedRows
{
    std::shared_ptr<const DirectoryContents> listing; // what they are rows of
    std::vector<RowDifference> marks;
    std::vector<std::pair<int, int>> chosenRuns; // first and last row of each
    QByteArrayList chosenPaths;
};
ComparedRows compareRows(const ShownComparison &differences, const QByteArray &directory,
    std::shared_ptr<const DirectoryContents> listing,
    const std::vector<DirectoryContents::Entry> &rows);

// Each row's mark alone.
std::vector<RowDifference> rowMarks(const ShownComparison &differences,
    const DirectoryContents &listing, const std::vector<DirectoryContents::Entry> &rows);

// 「こちらのほうが新しい」; empty for None.
QString differenceWords(RowDifference difference);

} // namespace ruv
