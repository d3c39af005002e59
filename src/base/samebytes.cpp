#include "samebytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace ruv {

namespace {

// Large enough that a stick's reads go at its full pace, small enough that three of them cost
// little beside a copy.
constexpr int64_t kChunk = 4 << 20;

struct Read
{
    ssize_t got = 0;
    int error = 0;
};

Read readAt(int fd, char *into, size_t want, int64_t at)
{
    size_t done = 0;
    while (done < want) {
        const ssize_t got = ::pread(fd, into + done, want - done, at + int64_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {-1, errno};
        if (got == 0)
            break;
        done += size_t(got);
    }
    return {ssize_t(done), 0};
}

// Reads `fd` chunk after chunk on a thread of its own, one chunk ahead of the reader that takes
// them, so that its reads go on while the other side is read and compared.
class ReadAhead
{
public:
    // `alongside`: read in turn with the other side instead, which on one device gains
    // nothing by reading at once and loses the device's own read-ahead.
    ReadAhead(int fd, size_t chunk, bool alongside)
        : m_fd(fd)
        , m_chunk(chunk)
    {
        m_buffers[0].reset(new char[chunk]); // left unfilled: it is read into at once
        if (!alongside) {
            m_inline = true;
            return;
        }
        m_buffers[1].reset(new char[chunk]);
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            m_inline = true; // no thread to be had: read in turn, which is slower but the same
        }
    }
    ~ReadAhead()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next chunk, valid until the next call.
    std::pair<const char *, Read> next()
    {
        if (m_inline) {
            const Read read = readAt(m_fd, m_buffers[0].get(), m_chunk, m_taken * int64_t(m_chunk));
            ++m_taken;
            return {m_buffers[0].get(), read};
        }
        const int slot = int(m_taken % 2);
        std::unique_lock lock(m_mutex);
        ++m_taken; // the chunk before this one is free to be read into
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_filled >= m_taken || m_finished; });
        if (m_filled < m_taken)
            return {m_buffers[slot].get(), Read {}}; // past the end
        return {m_buffers[slot].get(), m_reads[slot]};
    }

private:
    void run()
    {
        for (int64_t chunk = 0;; ++chunk) {
            {
                std::unique_lock lock(m_mutex);
                // Two slots: chunk k waits until chunk k - 2 has been let go, which its taker
                // does by asking for chunk k - 1.
                m_changed.wait(
                    lock, [&] { return m_ended || chunk <= std::max<int64_t>(m_taken, 1); });
                if (m_ended)
                    return;
            }
            const int slot = int(chunk % 2);
            const Read read
                = readAt(m_fd, m_buffers[slot].get(), m_chunk, chunk * int64_t(m_chunk));
            const std::lock_guard lock(m_mutex);
            m_reads[slot] = read;
            m_filled = chunk + 1;
            m_finished = read.got < ssize_t(m_chunk); // its end, or an error
            m_changed.notify_all();
            if (m_finished)
                return;
        }
    }

    const int m_fd;
    const size_t m_chunk;
    std::unique_ptr<char[]> m_buffers[2];
    Read m_reads[2];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_taken = 0; // chunks handed out (under the mutex where a thread reads)
    int64_t m_filled = 0; // chunks read
    bool m_ended = false;
    bool m_finished = false;
    bool m_inline = false;
    std::thread m_thread;
};

struct Facts
{
    int64_t size = -1; // of a regular file
    dev_t device = 0;
};

Facts factsOf(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return {};
    return {S_ISREG(status.st_mode) ? status.st_size : -1, status.st_dev};
}

} // namespace

ByteComparison compareBytes(int a, int b, const std::function<bool(int64_t)> &going)
{
    // Buffers as large as the files where they are small: a thousand photos would otherwise
    // each take megabytes. A size that changes while read is still read to its end.
    const Facts ours = factsOf(a), theirs = factsOf(b);
    const int64_t sizes = std::max(ours.size, theirs.size);
    const size_t chunk = size_t(sizes < 0 ? kChunk : std::clamp<int64_t>(sizes + 1, 4096, kChunk));
    ::posix_fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Two volumes are read at once where a pair is larger than one read.
    ReadAhead other(b, chunk, ours.device != theirs.device && sizes >= int64_t(chunk));
    const std::unique_ptr<char[]> buffer(new char[chunk]);
    for (int64_t at = 0;;) {
        const Read here = readAt(a, buffer.get(), chunk, at);
        const auto [there, read] = other.next();
        if (here.got < 0 || read.got < 0)
            return {ByteComparison::Outcome::Unreadable, at};
        const size_t both = size_t(std::min(here.got, read.got));
        const auto differ = std::mismatch(buffer.get(), buffer.get() + both, there);
        if (differ.first != buffer.get() + both)
            return {ByteComparison::Outcome::Differ, at + (differ.first - buffer.get())};
        if (here.got != read.got)
            return {ByteComparison::Outcome::Differ, at + int64_t(both)};
        at += here.got;
        if (here.got < ssize_t(chunk))
            return {ByteComparison::Outcome::Same, at};
        if (going && !going(at))
            return {ByteComparison::Outcome::Stopped, at};
    }
}

} // namespace ruv
