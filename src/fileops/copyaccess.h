// Access and attributes of a copy: which rights a new copy is made with, whether the source's
// volume may be asked for extended attributes, and the attributes, times and (where it replaces
// a file) the old file's rights that the copy takes.
#pragma once

#include "filecopy.h"

#include "base/failure.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace ruv {

// Whether the volume of the file `st` may be asked for extended attributes.
// smbnetfs answers EIO, and then fails every later look at its share: it is never asked.
bool mayAskForAttributes(const struct stat &st);

// The permission bits of a new copy, before the umask: the source's, but never more than its
// access ACL gives. With an ACL the group bits are its mask, which would give the owning group
// what only named users and groups had; the owning group keeps what the mask lets it have.
mode_t narrowedMode(int from, mode_t mode, bool mayHaveAttributes);

// Gives the copy the source's extended attributes and times, and a replaced target's access
// rights; a new file has its rights from its creation. Never set-user-ID or set-group-ID: those
// would make the copier's own copy run with the copier's rights.
std::optional<Failure> copyAttributes(int from, const struct stat &source, bool mayHaveAttributes,
    int to, const std::optional<struct stat> &existing, const CopyTarget &target);

} // namespace ruv
