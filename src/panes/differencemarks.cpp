/*
 * Turns the entries of a tree comparison into the marks a pane's rows show, and those marks into
 * Japanese words. A name is looked up on the pane's own side of the top compared folder; without a
 * comparison or an entry there is no mark. Choosing rows starts from the same marks that are
 * shown, so the two cannot disagree.
 */
#include "differencemarks.h"

#include "base/nativepath.h"

namespace ruv {

namespace {

// A value outside the listed states leaves the switch and becomes None, so it shows as not
// compared.
RowDifference markOf(FileState state)
{
    switch (state) {
    case FileState::Same:
        return RowDifference::Same;
    case FileState::OnlyHere:
        return RowDifference::OnlyHere;
    case FileState::NewerHere:
        return RowDifference::NewerHere;
    case FileState::OlderHere:
        return RowDifference::OlderHere;
    case FileState::SizeDiffers:
        return RowDifference::SizeDiffers;
    case FileState::SameBytes:
        return RowDifference::SameBytes;
    case FileState::BytesDiffer:
        return RowDifference::BytesDiffer;
    }
    return RowDifference::None;
}

} // namespace

// A folder of that name counts as no match here, just as ofFolder turns away a file.
RowDifference ShownComparison::ofFile(std::string_view name) const
{
    if (!comparison)
        return RowDifference::None;
    const TreeComparison::Entry *entry = comparison->top().find(side, name);
    return entry && !entry->isFolder ? markOf(entry->state) : RowDifference::None;
}

RowDifference ShownComparison::ofFolder(std::string_view name) const
{
    if (!comparison)
        return RowDifference::None;
    const TreeComparison::Entry *entry = comparison->top().find(side, name);
    if (!entry || !entry->isFolder)
        return RowDifference::None;
    // Tested before the contents, so a folder that this side alone has gets OnlyHere whatever its
    // `differs` says.
    if (entry->state == FileState::OnlyHere)
        return RowDifference::OnlyHere;
    // The index is checked before use: an entry with a negative one has no element in `folders` to
    // ask, and gets no mark.
    return entry->folder >= 0 && comparison->folders[size_t(entry->folder)].differs
        ? RowDifference::DiffersBelow
        : RowDifference::None;
}

RowDifference ShownComparison::ofOpenFolder() const
{
    return comparison && comparison->top().differs ? RowDifference::DiffersBelow
                                                   : RowDifference::None;
}

// Marks come out one per row and in row order, so marks[i] belongs to rows[i]; compareRows indexes
// them that way.
std::vector<RowDifference> rowMarks(const ShownComparison &differences,
    const DirectoryContents &listing, const std::vector<DirectoryContents::Entry> &rows)
{
    std::vector<RowDifference> marks;
    marks.reserve(rows.size());
    for (const DirectoryContents::Entry &row : rows)
        marks.push_back(differences.ofFile(listing.name(row)));
    return marks;
}

ComparedRows compareRows(const ShownComparison &differences, const QByteArray &directory,
    std::shared_ptr<const DirectoryContents> listing,
    const std::vector<DirectoryContents::Entry> &rows)
{
    ComparedRows compared;
    compared.marks = rowMarks(differences, *listing, rows);
    for (size_t row = 0; row < rows.size(); ++row) {
        const RowDifference mark = compared.marks[row];
        // SizeDiffers and BytesDiffer are marked but not chosen: with equal times, neither side is
        // the newer one.
        if (mark != RowDifference::OnlyHere && mark != RowDifference::NewerHere)
            continue;
        // A chosen row right after the last run extends it, any other opens a new one. Chosen rows
        // 0, 1 and 4 give (0,0), then (0,1), then (4,4) beside it. This relies on the rows being
        // visited in ascending order.
        auto &runs = compared.chosenRuns;
        if (!runs.empty() && runs.back().second == int(row) - 1)
            runs.back().second = int(row);
        else
            runs.emplace_back(int(row), int(row));
        compared.chosenPaths << joinDirectoryAndName(directory, listing->name(rows[row]));
    }
    // Moved last, since the loop still reads names through `listing`.
    compared.listing = std::move(listing);
    return compared;
}

QString differenceWords(RowDifference difference)
{
    switch (difference) {
    case RowDifference::None:
        return {};
    case RowDifference::Same:
        return QStringLiteral("大きさと更新日時が同じです（中身は比べていません）");
    case RowDifference::SameBytes:
        return QStringLiteral("中身まで同じです");
    case RowDifference::BytesDiffer:
        return QStringLiteral("大きさと更新日時は同じで、中身が違います");
    case RowDifference::OnlyHere:
        return QStringLiteral("こちらにだけあります");
    case RowDifference::NewerHere:
        return QStringLiteral("こちらのほうが新しい");
    case RowDifference::OlderHere:
        return QStringLiteral("向こうのほうが新しい");
    case RowDifference::SizeDiffers:
        return QStringLiteral("更新日時は同じで、大きさが違います");
    case RowDifference::DiffersBelow:
        return QStringLiteral("中に違いがあります");
    }
    return {};
}

} // namespace ruv
