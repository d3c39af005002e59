#include "copyaccess.h"

#include "base/mounttable.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/acl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

namespace ruv {

namespace {

// Extended attributes that a copy keeps: not the ACLs, which the access rights decide, and none
// of the security namespace: a file capability (or an LSM's exec label) grants rights to whoever
// runs the file, inert on a nosuid stick and live once copied elsewhere.
int keepsAttribute(const char *name, struct error_context *context)
{
    return std::strncmp(name, "security.", 9) != 0 && ::attr_copy_check_permissions(name, context);
}

// The first error of an attribute copy that is a failure: the target's. A file system without
// extended attributes (FAT, exFAT) loses them, as it would with any copy, and one that vanished
// between listing and reading was not there to copy: `cp` does not fail for those either. Nor
// for a source that cannot give them (rclone and smbnetfs answer EIO): its data is copied
// without them, which a user does not see.
struct AttributeErrors
{
    error_context context {&AttributeErrors::note, nullptr, nullptr};
    int first = 0;

    static void note(error_context *context, const char *step, ...)
    {
        auto *self = reinterpret_cast<AttributeErrors *>(context); // the first member
        const bool reading
            = std::strncmp(step, "getting", 7) == 0 || std::strncmp(step, "listing", 7) == 0;
        if (self->first == 0 && !reading && errno != ENOTSUP && errno != ENODATA && errno != ENOSYS)
            self->first = errno;
    }
};
static_assert(std::is_standard_layout_v<AttributeErrors>);

// Gives a replaced target's access rights and owner to the copy that takes its place, as
// writing into the old file would have kept them. An owner that only root may give stays ours.
int keepTargetAccess(int to, const struct stat &existing, const CopyTarget &target)
{
    // The group alone where the owner may not be given; where neither may, the copy stays ours.
    if (::fchown(to, existing.st_uid, existing.st_gid) != 0) {
        [[maybe_unused]] const int groupOnly = ::fchown(to, uid_t(-1), existing.st_gid);
    }
    const QByteArray old
        = "/proc/self/fd/" + QByteArray::number(target.directoryFd) + "/" + target.name;
    if (const acl_t acl = ::acl_get_file(old.constData(), ACL_TYPE_ACCESS)) {
        const int set = ::acl_set_fd(to, acl);
        ::acl_free(acl);
        if (set == 0)
            return 0;
    }
    return ::fchmod(to, existing.st_mode & 0777) == 0 ? 0 : errno;
}

} // namespace

bool mayAskForAttributes(const struct stat &st)
{
    // Only a volume without a device of its own (FUSE but fuseblk, tmpfs, NFS) can be one: the
    // mount table is read for those alone, and no volume is asked.
    if (major(st.st_dev) != 0)
        return true;
    const std::optional<MountLine> line = mountLineOf(parseMountLines(readMountTable()), st.st_dev);
    return !line || line->fileSystem != "fuse.smbnetfs";
}

mode_t narrowedMode(int from, mode_t mode, bool mayHaveAttributes)
{
    mode &= 0777;
    const acl_t acl = mayHaveAttributes ? ::acl_get_fd(from) : nullptr;
    if (!acl)
        return mode;
    acl_perm_t groupBits = 7, mask = 7;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
            continue;
        const acl_perm_t bits = (::acl_get_perm(permissions, ACL_READ) == 1 ? 4 : 0)
            | (::acl_get_perm(permissions, ACL_WRITE) == 1 ? 2 : 0)
            | (::acl_get_perm(permissions, ACL_EXECUTE) == 1 ? 1 : 0);
        if (tag == ACL_GROUP_OBJ)
            groupBits = bits;
        else if (tag == ACL_MASK)
            mask = bits;
    }
    ::acl_free(acl);
    return (mode & 0707) | mode_t((groupBits & mask) << 3);
}

std::optional<Failure> copyAttributes(int from, const struct stat &source, bool mayHaveAttributes,
    int to, const std::optional<struct stat> &existing, const CopyTarget &target)
{
    AttributeErrors errors;
    if (mayHaveAttributes
        && ::attr_copy_fd(nullptr, from, nullptr, to, keepsAttribute, &errors.context) != 0
        && errors.first != 0)
        return copyTargetFailure(target.path(), errors.first,
            QStringLiteral("コピー先に拡張属性を書き込めませんでした"));
    // A new file was made without those bits (narrowedMode); a replaced one's rights are given
    // again, and checked.
    if (existing) {
        if (const int error = keepTargetAccess(to, *existing, target))
            return copyTargetFailure(target.path(), error);
        struct stat copied;
        if (::fstat(to, &copied) != 0)
            return copyTargetFailure(target.path(), errno);
        if ((copied.st_mode & (S_ISUID | S_ISGID)) != 0
            && ::fchmod(to, copied.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) != 0)
            return copyTargetFailure(target.path(), errno);
    }
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(to, times) != 0)
        return copyTargetFailure(target.path(), errno);
    return std::nullopt;
}

} // namespace ruv
