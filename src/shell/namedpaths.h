// What a path box names, and where a copy into a pane goes: taken from the widgets on the event
// loop, and resolved or opened on a worker, since that may look at the disk.
#pragma once

#include "base/failure.h"
#include "base/filedescriptor.h"
#include "base/typedpath.h"
#include "panes/pane.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cerrno>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ruv {

class DirectoryContents;
class PathBox;

// What a path box names: taken on the event loop, resolved on a worker, since that may look at
// the disk. A box of several lines names several files.
struct NamedPaths
{
    explicit NamedPaths(const PathBox &box);
    bool areSeveral() const { return (selected ? selectedPaths.size() : typedLines.size()) > 1; }
    // The paths as the box holds them, a mask standing for its folder: what jobs must not touch.
    QByteArrayList touched() const;
    // The one path of a box of one line.
    std::variant<QByteArray, Failure> resolve(Operation operation, PathRole role) const;
    std::variant<QByteArrayList, Failure> resolveEach(Operation operation, PathRole role) const;

    bool selected; // the paths of files picked in the list, by their bytes
    QByteArrayList selectedPaths;
    DirectoryIdentity directory; // the picked files' directory as it was listed
    TypedPath typed; // the whole text
    std::vector<TypedPath> typedLines;
};

// Where a copy into a pane goes: the directory the pane shows as the copy starts, and nowhere
// else: not the parent the pane falls back to when the directory has gone, nor another
// directory put in its place before or while the copy runs.
struct CopyDestination
{
    QByteArray directory;
    DirectoryIdentity identity;
    std::shared_ptr<const DirectoryContents> listing;
};

// The directory the target pane shows, as it listed it.
CopyDestination destinationShownIn(const Pane &target);

// A destination that is gone since the pane listed it is the pane's to tell, as it reads it
// again and goes up to a folder that is there.
template<typename Result>
bool destinationIsGone(const std::optional<Result> &result, const CopyDestination &destination)
{
    return result && result->failure && result->failure->pathRole == PathRole::Target
        && result->failure->path == destination.directory
        && (result->failure->error == ENOENT || result->failure->error == ENOTDIR);
}

// Opens the destination on the worker, and removes what copies killed before they could name
// their file left there, as the pane listed it.
std::variant<FileDescriptor, Failure> openDestination(const CopyDestination &destination);

} // namespace ruv
