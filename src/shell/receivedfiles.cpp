// Files that come from elsewhere, dropped from another application or the other pane, or pasted
// from the clipboard: copied or moved into a pane's folder as F5 and F6 copy and move.
#include "receivedfiles.h"

#include "actionjobs.h"
#include "jobs.h"
#include "namedpaths.h"
#include "transferred.h"

#include "base/filename.h"
#include "base/nativepath.h"
#include "fileops/actionjournal.h"
#include "fileops/copyprogress.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace ruv {

namespace {

QByteArray nameOf(const QByteArray &path)
{
    const std::string_view last = lastComponent(path);
    return QByteArray(last.data(), qsizetype(last.size()));
}

} // namespace

void startTransferOfFiles(const QByteArrayList &paths, bool move, Pane &target,
    const QByteArray &folder, Pane &other, Jobs &jobs, const Finished &finished)
{
    const Verb verb = move ? Verb::Move : Verb::Copy;
    const Operation operation = move ? Operation::Move : Operation::Copy;
    CopyDestination destination = destinationShownIn(target);
    if (folder != destination.directory)
        destination = {folder, {}, nullptr}; // a folder listed in the pane, as it is now
    const QByteArray &into = destination.directory;
    QByteArrayList targets;
    for (const QByteArray &path : paths) {
        // Onto itself a copy has nothing to do, and the desktop's own "copy of" names are not
        // ruv's: the user is told, and nothing is touched.
        if (parentDirectory(path) == into) {
            finished(Failure {Operation::Paste, path, 0,
                         QStringLiteral("このファイルはもうこのフォルダーにあります。別のフォルダー"
                                        "を開いてから貼り付けてください"),
                         PathRole::Source},
                {});
            return;
        }
        targets << joinDirectoryAndName(into, lastComponent(path));
    }
    const QByteArrayList reads = move ? QByteArrayList() : paths;
    const QByteArrayList writes = move ? targets + paths : targets;
    if (auto refused = refusedFor(jobs, operation, reads, writes)) {
        finished(refused, {});
        return;
    }

    auto progress = std::make_shared<JobProgress>();
    Told told;
    told.journal = std::make_shared<ActionJournal>();
    const QString subject = filesCalled(paths);
    TransferJob made = transferJob(
        jobs, verb, subject, target, parentDirectory(paths.front()), into, reads, writes, progress);
    const bool readBack = made.readsBack;
    const PanesAfterwards afterwards(target, other);
    const std::shared_ptr<ActionJournal> journal = told.journal;
    runJob(
        jobs, std::move(made.job), operation,
        [paths, move, destination, journal,
            options = jobCopyOptions(jobs, progress, journal.get())]() -> Transferred {
            const UnfinishedWork::Token working;
            const HeldJournal held(journal);
            auto opened = openDestination(destination);
            if (auto *refused = std::get_if<Failure>(&opened))
                return {0, *refused};
            const int directory = std::get<FileDescriptor>(opened).get();
            // The files go as one set, from wherever each lies; each folder with what it holds.
            std::vector<CopySetItem> files;
            QByteArrayList folders;
            for (const QByteArray &path : paths) {
                struct stat status;
                if (::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode))
                    folders << path;
                else
                    files.push_back({path, nameOf(path)});
            }
            const QByteArray &shown = destination.directory;
            Transferred done;
            if (!files.empty())
                done.add(move
                        ? Transferred::of(moveFiles(AT_FDCWD, files, directory, shown, options))
                        : Transferred::of(copyFileSet(AT_FDCWD, files, directory, shown, options)));
            for (const QByteArray &each : folders) {
                if (done.failure)
                    break;
                const QByteArray parent = parentDirectory(each), name = nameOf(each);
                done.add(move
                        ? Transferred::of(moveFolder(parent, {}, name, directory, shown, options))
                        : Transferred::of(
                            copyFolderTree(parent, {}, name, directory, shown, options)));
            }
            return done;
        },
        [=, told = std::move(told)](Transferred result) mutable {
            if (toldItsFailure(result, destination, afterwards, finished, told))
                return;
            const bool cancelled = wasCancelled(result);
            const int files = !cancelled ? result.copied + result.alreadyThere
                                         : std::max<int>(progress->files, 1);
            // Several are counted by what was copied of them.
            told.line = copiedLine(verb, paths.size() == 1 ? subject : QString(), files, result,
                            into, cancelled, readBack)
                + trashNoteAfter(result.volumeTrash);
            finished(std::nullopt, std::move(told));
        });
}

} // namespace ruv
