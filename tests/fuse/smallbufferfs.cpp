// A file system for tests of volumes with a small buffer of their own, as davfs2 is with its
// buf_size setting: it shows one directory of COUNT empty files, and refuses a directory read
// that asks for more than LIMIT KiB with EINVAL (the kernel passes the reader's buffer size on).
// Usage: smallbufferfs [-n COUNT] [-l LIMIT] MOUNTPOINT   (in the foreground)
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The files are numbered from 0 to g_count - 1. main sets both values before the session starts,
// and nothing changes them while requests are served.
long g_count = 2000;
size_t g_limitBytes = 64 * 1024;

// Inode 1 is the root, so file n has inode n + 2: inode 2 is file000000.txt and, with the default
// count, inode 2001 is file001999.txt, the last one.
std::string nameOf(fuse_ino_t ino)
{
    char name[32];
    std::snprintf(name, sizeof name, "file%06lu.txt", static_cast<unsigned long>(ino - 2));
    return name;
}

struct stat statOf(fuse_ino_t ino)
{
    // Zeroed first, so that every file has size 0.
    struct stat st
    {
    };
    st.st_ino = ino;
    st.st_mode = ino == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0644;
    st.st_nlink = ino == FUSE_ROOT_ID ? 2 : 1;
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    return st;
}

void getAttributes(fuse_req_t request, fuse_ino_t ino, fuse_file_info *)
{
    const struct stat st = statOf(ino);
    fuse_reply_attr(request, &st, 1.0);
}

void lookUp(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    unsigned long number = 0;
    // sscanf returns 1 as soon as it has read the number, even for "file5.txt" or
    // "file000005.tmp". Comparing with the name rebuilt from the number lets only the listed
    // spelling through.
    if (parent != FUSE_ROOT_ID || std::sscanf(name, "file%06lu.txt", &number) != 1
        || long(number) >= g_count || nameOf(number + 2) != name) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_entry_param entry {};
    entry.ino = number + 2;
    entry.attr = statOf(entry.ino);
    entry.attr_timeout = entry.entry_timeout = 1.0;
    fuse_reply_entry(request, &entry);
}

void readDirectory(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info *)
{
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    // The limit itself is allowed: by default 65536 bytes pass and 65537 are refused. Checking
    // first also bounds the buffer allocated below.
    if (size > g_limitBytes) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    // The offset is the number of the next file to send, as each entry carries at + 1 as its place
    // to resume. From g_count on, the loop adds nothing, and the empty reply marks the end of the
    // directory.
    for (off_t at = offset; at < g_count; ++at) {
        const struct stat st = statOf(fuse_ino_t(at + 2));
        const size_t length = fuse_add_direntry(
            request, buffer.data() + used, size - used, nameOf(st.st_ino).c_str(), &st, at + 1);
        // fuse_add_direntry returns the space an entry needs even when it does not fit, and then
        // writes nothing, so the next read starts with this entry.
        if (length > size - used)
            break;
        used += length;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

const fuse_lowlevel_ops kOperations = [] {
    fuse_lowlevel_ops operations {};
    operations.getattr = getAttributes;
    operations.lookup = lookUp;
    operations.readdir = readDirectory;
    return operations;
}();

} // namespace

int main(int argc, char *argv[])
{
    int option;
    while ((option = ::getopt(argc, argv, "n:l:")) != -1) {
        if (option == 'n')
            g_count = std::atol(optarg);
        else if (option == 'l')
            g_limitBytes = size_t(std::atol(optarg)) * 1024;
        else
            return 2;
    }
    if (optind + 1 != argc) {
        std::fprintf(stderr, "usage: smallbufferfs [-n COUNT] [-l KIB] MOUNTPOINT\n");
        return 2;
    }
    char program[] = "smallbufferfs";
    char *fuseArguments[] = {program};
    fuse_args arguments = FUSE_ARGS_INIT(1, fuseArguments);
    fuse_session *session = fuse_session_new(&arguments, &kOperations, sizeof kOperations, nullptr);
    // The handlers let SIGINT or SIGTERM end the loop, so that the unmount below still runs.
    if (!session || fuse_set_signal_handlers(session) != 0
        || fuse_session_mount(session, argv[optind]) != 0)
        return 1;
    const int result = fuse_session_loop(session);
    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return result == 0 ? 0 : 1;
}
