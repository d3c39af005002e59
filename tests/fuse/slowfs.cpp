// A file system for tests of slow and hung volumes: it shows a directory of the real file
// system, takes a set time for every operation, and lets any operation on a name that holds
// "hang" wait until it is released (SIGUSR1; SIGUSR2 holds again), the file system is
// unmounted, or the hold limit has passed (30 s unless -H says otherwise): a test that waits for
// a hung operation without limit then fails instead of hanging, since nothing can end a process
// inside a FUSE request.
// It can also lie, as a counterfeit or failing stick does: it takes every write, but with -l
// BYTES what a read finds past BYTES of a file is zeros (a stick that holds less than it says),
// and with -x OFFSET the byte at OFFSET of every file reads with its lowest bit flipped.
// Usage: slowfs [-d MS] [-f MS] [-H SECONDS] [-u 1] [-l BYTES] [-x OFFSET] BACKING MOUNTPOINT
// (in the foreground)
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

std::string g_backing;
int g_delayMs = 0;
int g_holdLimitSeconds = 30;
int g_flushMs = 0; // -f: a flush takes this much longer, as a slow disk's does
// -u: as rclone mount without its cache, a file is uploaded when it is closed, so one removed
// while still open comes back at its close.
bool g_uploadAtClose = false;
std::mutex g_openLock;
std::map<uint64_t, std::string> g_openPaths; // by handle
std::set<std::string> g_removedWhileOpen;
std::atomic<bool> g_released {false};
long long g_holdsBytes = -1; // -l
long long g_flippedByte = -1; // -x

std::string real(const char *path)
{
    return g_backing + path;
}

// Every operation passes here first.
void slowDown(const char *path)
{
    if (g_delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs));
    if (std::strstr(path, "hang")) {
        const auto limit
            = std::chrono::steady_clock::now() + std::chrono::seconds(g_holdLimitSeconds);
        while (!g_released && fuse_get_context()->fuse != nullptr && !fuse_interrupted()
            && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int result(int value)
{
    return value < 0 ? -errno : value;
}

int getAttributes(const char *path, struct stat *st, fuse_file_info *)
{
    // A hung directory is still found in its parent, but nothing can be looked up inside it, as
    // on a server that does not answer.
    const char *hung = std::strstr(path, "hang");
    if (hung && std::strchr(hung, '/'))
        slowDown(path);
    return result(::lstat(real(path).c_str(), st));
}

int readDirectory(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
    fuse_readdir_flags)
{
    slowDown(path);
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st
        {
        };
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(DTTOIF(entry->d_type));
        fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0));
    }
    ::closedir(dir);
    return 0;
}

void opened(const char *path, fuse_file_info *info)
{
    const std::lock_guard lock(g_openLock);
    g_openPaths[info->fh] = path;
}

int fileSystemStatus(const char *path, struct statvfs *st)
{
    slowDown(path);
    return result(::statvfs(real(path).c_str(), st));
}

// Opening a hung directory hangs too, as on a server that does not answer.
int openDirectory(const char *path, fuse_file_info *)
{
    slowDown(path);
    return 0;
}

int openFile(const char *path, fuse_file_info *info)
{
    slowDown(path);
    const int fd = ::open(real(path).c_str(), info->flags);
    if (fd < 0)
        return -errno;
    info->fh = uint64_t(fd);
    opened(path, info);
    return 0;
}

int createFile(const char *path, mode_t mode, fuse_file_info *info)
{
    slowDown(path);
    const int fd = ::open(real(path).c_str(), info->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    info->fh = uint64_t(fd);
    opened(path, info);
    return 0;
}

int readFile(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    slowDown(path);
    const int got = result(int(::pread(int(info->fh), buffer, size, offset)));
    if (got <= 0)
        return got;
    const long long end = offset + got;
    if (g_holdsBytes >= 0 && end > g_holdsBytes) {
        const long long from = std::max<long long>(offset, g_holdsBytes);
        std::memset(buffer + (from - offset), 0, size_t(end - from));
    }
    if (g_flippedByte >= offset && g_flippedByte < end)
        buffer[g_flippedByte - offset] ^= 1;
    return got;
}

int writeFile(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    slowDown(path);
    return result(int(::pwrite(int(info->fh), buffer, size, offset)));
}

// A close: with -u, the upload, which puts back a file removed while it was open.
int flushFile(const char *, fuse_file_info *info)
{
    std::string path;
    {
        const std::lock_guard lock(g_openLock);
        path = g_openPaths[info->fh];
        if (!g_removedWhileOpen.erase(path))
            return 0;
    }
    const int uploaded = ::open(real(path.c_str()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[65536];
    off_t at = 0;
    for (ssize_t got; (got = ::pread(int(info->fh), buffer, sizeof buffer, at)) > 0; at += got) {
        if (::write(uploaded, buffer, size_t(got)) != got)
            break;
    }
    ::close(uploaded);
    return 0;
}

int releaseFile(const char *, fuse_file_info *info)
{
    {
        const std::lock_guard lock(g_openLock);
        g_openPaths.erase(info->fh);
    }
    ::close(int(info->fh));
    return 0;
}

int syncFile(const char *path, int, fuse_file_info *info)
{
    slowDown(path);
    if (g_flushMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_flushMs));
    return result(::fsync(int(info->fh)));
}

int unlinkFile(const char *path)
{
    slowDown(path);
    if (g_uploadAtClose) {
        const std::lock_guard lock(g_openLock);
        for (const auto &[handle, open] : g_openPaths) {
            if (open == path)
                g_removedWhileOpen.insert(open);
        }
    }
    return result(::unlink(real(path).c_str()));
}

int renameFile(const char *from, const char *to, unsigned int flags)
{
    slowDown(to);
    if (flags != 0)
        return -EINVAL;
    return result(::rename(real(from).c_str(), real(to).c_str()));
}

int changeMode(const char *path, mode_t mode, fuse_file_info *)
{
    return result(::chmod(real(path).c_str(), mode));
}

int truncateFile(const char *path, off_t size, fuse_file_info *)
{
    return result(::truncate(real(path).c_str(), size));
}

int setTimes(const char *path, const timespec times[2], fuse_file_info *)
{
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int makeDirectory(const char *path, mode_t mode)
{
    return result(::mkdir(real(path).c_str(), mode));
}

int removeDirectory(const char *path)
{
    slowDown(path);
    return result(::rmdir(real(path).c_str()));
}

void *initialise(fuse_conn_info *, fuse_config *config)
{
    // The kernel's own caches off, so that every call reaches us.
    config->direct_io = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    // A file removed while open is removed, as on a server, not hidden until its close.
    config->hard_remove = 1;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    int first = 1;
    for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
        if (std::strcmp(argv[first], "-d") == 0)
            g_delayMs = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "-H") == 0)
            g_holdLimitSeconds = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "-f") == 0)
            g_flushMs = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "-u") == 0)
            g_uploadAtClose = std::strcmp(argv[first + 1], "1") == 0;
        else if (std::strcmp(argv[first], "-l") == 0)
            g_holdsBytes = std::atoll(argv[first + 1]);
        else if (std::strcmp(argv[first], "-x") == 0)
            g_flippedByte = std::atoll(argv[first + 1]);
        else
            break;
    }
    if (argc - first != 2) {
        std::fprintf(stderr,
            "usage: slowfs [-d MS] [-f MS] [-H SECONDS] [-u 1] [-l BYTES] [-x OFFSET] "
            "BACKING MOUNTPOINT\n");
        return 2;
    }
    char *backing = ::realpath(argv[first], nullptr);
    if (!backing)
        return 2;
    g_backing = backing;
    std::free(backing);
    std::signal(SIGUSR1, [](int) { g_released = true; });
    std::signal(SIGUSR2, [](int) { g_released = false; }); // holds the operations after it again

    fuse_operations operations {};
    operations.getattr = getAttributes;
    operations.opendir = openDirectory;
    operations.statfs = fileSystemStatus;
    operations.readdir = readDirectory;
    operations.open = openFile;
    operations.create = createFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.flush = flushFile;
    operations.release = releaseFile;
    operations.fsync = syncFile;
    operations.unlink = unlinkFile;
    operations.rename = renameFile;
    operations.chmod = changeMode;
    operations.truncate = truncateFile;
    operations.utimens = setTimes;
    operations.mkdir = makeDirectory;
    operations.rmdir = removeDirectory;
    operations.init = initialise;
    // Foreground, and many threads: a hung operation must not hold up the others.
    char *fuseArgv[] = {argv[0], argv[first + 1], const_cast<char *>("-f"), nullptr};
    return fuse_main(3, fuseArgv, &operations, nullptr);
}
