#include "pathset.h"

#include <algorithm>

namespace ruv {

bool isAtOrBelow(const QByteArray &path, const QByteArray &folder)
{
    if (folder.isEmpty() || !path.startsWith(folder))
        return false;
    return path.size() == folder.size() || folder.endsWith('/') || path[folder.size()] == '/';
}

PathSet::PathSet(const QByteArrayList &paths)
    : m_sorted(paths.begin(), paths.end())
{
    std::erase_if(m_sorted, [](const QByteArray &path) { return path.isEmpty(); });
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
}

bool PathSet::holds(const QByteArray &path) const
{
    return std::binary_search(m_sorted.begin(), m_sorted.end(), path);
}

bool PathSet::meets(const QByteArray &path) const
{
    if (path.isEmpty() || m_sorted.empty())
        return false;
    // The path itself, or a folder above it: each of its leading parts ("/", "/a", "/a/b").
    if (holds(path) || holds(QByteArrayLiteral("/")))
        return true;
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (holds(path.left(slash)))
            return true;
    }
    // A path below it: those start with it and a "/", and stand together in byte order.
    const QByteArray below = path.endsWith('/') ? path : path + '/';
    const auto next = std::lower_bound(m_sorted.begin(), m_sorted.end(), below);
    return next != m_sorted.end() && next->startsWith(below);
}

bool PathSet::meetsAny(const QByteArrayList &paths) const
{
    return std::any_of(
        paths.begin(), paths.end(), [this](const QByteArray &path) { return meets(path); });
}

} // namespace ruv
