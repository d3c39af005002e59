// The folders that the waiting copies of a batch were written into and read from, and the
// trashes of the files they replace: each held open once for all the copies that wait in it, and
// closed once the last of them has its name. A copy waiting for its name then holds little more
// than its own file, so that a batch is as large as the descriptors allow.
#pragma once

#include "trash.h"

#include "base/failure.h"
#include "base/filedescriptor.h"

#include <QByteArray>

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace ruv {

class HeldFolders
{
public:
    // The open `directory`, held: the same for every copy into that folder while any holds it;
    // one not open (errno set) where it cannot be held.
    std::shared_ptr<const FileDescriptor> folder(int directory);
    // The trash for the files of the open `directory` (whose path is `directoryPath`), the same
    // for every copy into that folder, or why none can be had there.
    std::variant<std::shared_ptr<const Trash>, Failure> trashFor(
        int directory, const QByteArray &directoryPath);
    // The descriptors the folders and trashes held for the copies hold now.
    size_t descriptors() const;

private:
    using Key = std::pair<dev_t, ino_t>;
    mutable std::mutex m_lock;
    std::map<Key, std::weak_ptr<const FileDescriptor>> m_folders;
    std::map<Key, std::weak_ptr<const Trash>> m_trashes;
};

} // namespace ruv
