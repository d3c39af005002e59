#include "filedeletion.h"

#include "actionjournal.h"

#include "base/filedescriptor.h"
#include "base/filename.h"
#include "base/nativepath.h"
#include "listing/directorycontents.h"
#include "listing/wildcardpattern.h"
#include "trash.h"

#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace ruv {

namespace {

constexpr int kMaxListedFailures = 20;

DeletionResult failed(const QByteArray &path, int error, const QString &reason = {})
{
    return {0, Failure {Operation::Delete, path, error, reason}};
}

enum class Check
{
    Directory,
    DirectoryAndWriting,
};

// Why `name` of the open directory may not be deleted: it is a directory, or, when asked, a file
// the user may not write (a read-only file; root keeps its rights); 0 when it may.
// What it found is left in `st`.
int refusal(int directory, const char *name, Check check, struct stat &st)
{
    if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (check == Check::DirectoryAndWriting && S_ISREG(st.st_mode)
        && ::faccessat(directory, name, W_OK, AT_EACCESS) != 0)
        return errno;
    return 0;
}

// Whether a refusal says the file may not be written.
bool isReadOnly(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

QString readOnlyReason(int error)
{
    return QStringLiteral("読み取り専用のファイルです（%1）").arg(systemReason(error));
}

// Where the deleted files go: the trash of the directory's volume, found once for all of them,
// or nowhere when they are deleted for good.
class Disposal
{
public:
    Disposal(int directory, const QByteArray &directoryPath, const DeletionOptions &options)
        : m_directory(directory)
        , m_directoryPath(directoryPath)
        , m_permanently(options.permanently)
        , m_journal(options.journal)
    {
    }
    // Before the first file: a failure when no trash can be had.
    std::optional<Failure> prepare()
    {
        if (m_permanently)
            return std::nullopt;
        auto trash = Trash::forDirectory(m_directory, m_directoryPath);
        if (auto *failure = std::get_if<Failure>(&trash))
            return *failure;
        m_trash.emplace(std::move(std::get<Trash>(trash)));
        return std::nullopt;
    }
    // 0 or the errno. `st` is what the file was found to be; `claimed`, where given, the name
    // its record claims in the trash already (RecordsAhead).
    int dispose(
        const std::string &name, const struct stat &st, const Trash::Claim *claimed = nullptr) const
    {
        if (!m_trash)
            return ::unlinkat(m_directory, name.c_str(), 0) == 0 ? 0 : errno;
        QByteArray trashed;
        int error = EEXIST;
        if (claimed) {
            error = m_trash->moveIn(m_directory, name, *claimed);
            trashed = claimed->trashedName;
        }
        // A file the trash holds under that name without its record: the names after it.
        if (error == EEXIST)
            error = m_trash->take(m_directory, name, &trashed);
        if (error == 0 && m_journal)
            m_journal->trashed(m_directory, m_directoryPath,
                QByteArray(name.data(), qsizetype(name.size())), trashed, st);
        return error;
    }
    const Trash *trash() const { return m_trash ? &*m_trash : nullptr; }

private:
    int m_directory;
    QByteArray m_directoryPath;
    bool m_permanently;
    ActionJournal *m_journal;
    std::optional<Trash> m_trash;
};

// The trash's records of many files, written on a thread of their own a little ahead of their
// files' moves: the records go into the trash's info folder while the files move into its files
// folder, and the two folders' work overlaps. Each file still moves only once its record is
// written; a record whose file does not move (a stop, a refusal) is dropped.
class RecordsAhead
{
public:
    RecordsAhead(const Trash &trash, const std::vector<std::string_view> &names)
        : m_trash(trash)
        , m_names(names)
        , m_claims(names.size())
        , m_errors(names.size(), 0)
    {
        try {
            m_writer = std::thread([this] { write(); });
        } catch (const std::system_error &) {
            m_written.store(m_names.size()); // no thread now: each file is taken whole
            std::fill(m_errors.begin(), m_errors.end(), EEXIST);
        }
    }
    // Drops the records written for files that were never asked for: those after a stop.
    ~RecordsAhead()
    {
        m_stopping.store(true);
        if (m_writer.joinable())
            m_writer.join();
        const size_t written = m_written.load();
        for (size_t i = 0; i < written; ++i) {
            if (!m_used[i] && m_errors[i] == 0)
                m_trash.drop(m_claims[i]);
        }
    }
    RecordsAhead(const RecordsAhead &) = delete;
    RecordsAhead &operator=(const RecordsAhead &) = delete;

    // The claim of file `index` once its record is written, or nothing where it could not be
    // (the file is then taken whole, which says why). Taken, it is the file's to move or drop.
    const Trash::Claim *take(size_t index)
    {
        for (size_t written = m_written.load(std::memory_order_acquire); written <= index;
             written = m_written.load(std::memory_order_acquire))
            m_written.wait(written, std::memory_order_acquire);
        m_used[index] = true;
        return m_errors[index] == 0 ? &m_claims[index] : nullptr;
    }

private:
    void write()
    {
        for (size_t i = 0; i < m_names.size() && !m_stopping.load(); ++i) {
            m_errors[i] = m_trash.claim(m_names[i], {}, m_claims[i]);
            m_written.store(i + 1, std::memory_order_release);
            m_written.notify_one();
        }
        // Stopped: what is left is never asked for.
    }

    const Trash &m_trash;
    const std::vector<std::string_view> &m_names;
    std::vector<Trash::Claim> m_claims;
    std::vector<int> m_errors;
    std::vector<bool> m_used = std::vector<bool>(m_names.size(), false);
    std::atomic<size_t> m_written {0};
    std::atomic<bool> m_stopping {false};
    std::thread m_writer;
};

// Below this many files, a thread for their records costs more than it saves.
constexpr size_t kFilesWorthRecordsAhead = 32;

DeletionResult deleteOne(int directory, const QByteArray &path, const DeletionOptions &options)
{
    if (options.progress && !options.progress(0, 1))
        return failed(path, ECANCELED);
    const std::string name(lastComponent(path));
    struct stat st;
    if (const int error = refusal(directory, name.c_str(), Check::DirectoryAndWriting, st)) {
        if (isReadOnly(error))
            return failed(path, 0, readOnlyReason(error));
        return failed(path, error);
    }
    Disposal disposal(directory, parentDirectory(path), options);
    if (auto failure = disposal.prepare())
        return {0, failure};
    if (const int error = disposal.dispose(name, st))
        return failed(path, error);
    return {1, std::nullopt};
}

DeletionResult deleteMatching(
    int directory, const QByteArray &path, const QString &mask, const DeletionOptions &options)
{
    DirectoryContents listing;
    if (const int error = listing.read(directory))
        return failed(parentDirectory(path), error);
    // ";" separates the patterns of a pattern box; in a path it is part of the name.
    const WildcardPattern pattern = WildcardPattern::oneItem(mask);
    std::vector<std::string_view> matching;
    for (const auto entry : listing.files()) {
        if (pattern.matches(listing.name(entry)))
            matching.push_back(listing.name(entry));
    }
    if (matching.empty())
        return failed(path, 0, QStringLiteral("一致するファイルがありません"));

    // A read-only file among them stops the whole mask: none is deleted, and the message names
    // each that is read-only.
    QStringList readOnly;
    int readOnlyCount = 0;
    struct stat st;
    for (const std::string_view name : matching) {
        const int error
            = refusal(directory, std::string(name).c_str(), Check::DirectoryAndWriting, st);
        if (isReadOnly(error) && ++readOnlyCount <= kMaxListedFailures)
            readOnly << QStringLiteral("%1: %2").arg(displayName(name), systemReason(error));
    }
    if (readOnlyCount > 0) {
        QString reason
            = QStringLiteral("読み取り専用のファイルが %1 個あるため、どのファイルも削除しません"
                             "でした:\n%2")
                  .arg(readOnlyCount)
                  .arg(readOnly.join(u'\n'));
        if (readOnlyCount > kMaxListedFailures)
            reason += QStringLiteral("\nほか %1 個").arg(readOnlyCount - kMaxListedFailures);
        return failed(path, 0, reason);
    }
    Disposal disposal(directory, parentDirectory(path), options);
    if (auto failure = disposal.prepare())
        return {0, failure};

    DeletionResult result;
    int failedCount = 0;
    QStringList listed;
    std::optional<RecordsAhead> records;
    if (disposal.trash() && matching.size() >= kFilesWorthRecordsAhead)
        records.emplace(*disposal.trash(), matching);
    for (size_t i = 0; i < matching.size(); ++i) {
        const std::string_view name = matching[i];
        if (options.progress
            && !options.progress(result.deleted + failedCount, int(matching.size())))
            return {result.deleted, Failure {Operation::Delete, path, ECANCELED, {}}};
        const Trash::Claim *claimed = records ? records->take(i) : nullptr;
        // Checked for write access above; a directory put in a file's place since is left.
        const std::string nameText(name);
        int error = refusal(directory, nameText.c_str(), Check::Directory, st);
        if (error == 0)
            error = disposal.dispose(nameText, st, claimed);
        else if (claimed)
            disposal.trash()->drop(*claimed);
        if (error != 0) {
            if (++failedCount <= kMaxListedFailures)
                listed << QStringLiteral("%1: %2").arg(displayName(name), systemReason(error));
        } else {
            ++result.deleted;
        }
    }
    if (failedCount > 0) {
        QString reason = QStringLiteral("%1 個のファイルを削除できませんでした:\n%2")
                             .arg(failedCount)
                             .arg(listed.join(u'\n'));
        if (failedCount > kMaxListedFailures)
            reason += QStringLiteral("\nほか %1 個").arg(failedCount - kMaxListedFailures);
        result.failure = Failure {Operation::Delete, path, 0, reason};
    }
    return result;
}

} // namespace

DeletionResult deleteFiles(
    const QByteArray &path, PathOrigin origin, const DeletionOptions &options)
{
    if (path.isEmpty())
        return failed(path, 0, QStringLiteral("パスが空です"));
    // A relative path would be taken from wherever the program was started: not what was meant.
    if (!path.startsWith('/'))
        return failed(path, 0, QStringLiteral("パスは \"/\" から始めてください"));
    const std::string_view last = lastComponent(path);
    if (last.empty())
        return failed(path, EISDIR);
    const QByteArray directoryPath = parentDirectory(path);
    const FileDescriptor directory(openSameDirectory(directoryPath, options.directory));
    if (!directory.isOpen()) {
        const int error = errno;
        return {
            0, directoryFailure(Operation::Delete, error == ENOENT ? path : directoryPath, error)};
    }

    if (origin == PathOrigin::Selected)
        return deleteOne(directory.get(), path, options);
    // A typed name that really holds "*" or "?" names that one file, never a mask.
    const QString mask = QString::fromUtf8(last.data(), qsizetype(last.size()));
    struct stat st;
    if (!WildcardPattern::hasWildcards(mask)
        || ::fstatat(directory.get(), std::string(last).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return deleteOne(directory.get(), path, options);
    return deleteMatching(directory.get(), path, mask, options);
}

DeletionResult deleteEach(
    const QByteArrayList &paths, PathOrigin origin, const DeletionOptions &options)
{
    DeletionResult result;
    const int total = int(paths.size());
    for (int i = 0; i < total; ++i) {
        DeletionOptions each = options;
        each.progress = [&](int, int) { return !options.progress || options.progress(i, total); };
        DeletionResult one = deleteFiles(paths[i], origin, each);
        result.deleted += one.deleted;
        if (one.failure) {
            result.failure = std::move(one.failure);
            if (total > 1)
                result.failure->completed
                    = QStringLiteral("%1 個中 %2 個を削除しました。").arg(total).arg(i);
            return result;
        }
    }
    return result;
}

} // namespace ruv
