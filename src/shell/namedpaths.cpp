/*
 * Takes what a path box holds into plain values, so that the later steps never go back to the
 * widget. Files picked in the list win over typed text: their paths are returned as they are, and
 * only typed lines go through resolveTypedPath. A copy's destination is split the same way, taken
 * from the pane first and opened later.
 */
#include "namedpaths.h"

#include "fileops/temporaryfile.h"

#include "base/filename.h"
#include "base/nativepath.h"
#include "listing/wildcardpattern.h"
#include "panes/pathbox.h"

namespace ruv {

NamedPaths::NamedPaths(const PathBox &box)
    : selected(box.holdsSetPath())
    , selectedPaths(box.nativePaths())
    , directory(box.setDirectory())
    , typed(box.typedPath())
    , typedLines(box.typedPaths())
{
}

QByteArrayList NamedPaths::touched() const
{
    if (selected)
        return selectedPaths;
    QByteArrayList paths;
    for (const TypedPath &line : typedLines) {
        const bool mask
            = WildcardPattern::hasWildcards(QString::fromUtf8(lastComponent(line.literal)));
        paths << (mask ? parentDirectory(line.literal) : line.literal);
    }
    return paths;
}

std::variant<QByteArray, Failure> NamedPaths::resolve(Operation operation, PathRole role) const
{
    // With no path held, value(0) gives an empty one.
    if (selected)
        return selectedPaths.value(0);
    return resolveTypedPath(typed, operation, role);
}

std::variant<QByteArrayList, Failure> NamedPaths::resolveEach(
    Operation operation, PathRole role) const
{
    if (selected)
        return selectedPaths;
    QByteArrayList paths;
    for (const TypedPath &line : typedLines) {
        auto resolved = resolveTypedPath(line, operation, role);
        // The first refused line ends it: its failure replaces the paths resolved so far.
        if (auto *refused = std::get_if<Failure>(&resolved))
            return std::move(*refused);
        paths << std::get<QByteArray>(resolved);
    }
    return paths;
}

CopyDestination destinationShownIn(const Pane &target)
{
    return {
        target.listedDirectory(), target.directoryIdentity(), target.state().files()->listing()};
}

std::variant<FileDescriptor, Failure> openDestination(const CopyDestination &destination)
{
    FileDescriptor directory(openSameDirectory(destination.directory, destination.identity));
    if (!directory.isOpen())
        return directoryFailure(Operation::Copy, destination.directory, errno, PathRole::Target);
    // A folder given without listing or identity is left uncleaned.
    if (destination.listing && destination.identity.isKnown())
        removeLeftTemporaries(destination.directory, *destination.listing);
    return directory;
}

} // namespace ruv
