#include "pathset.h"

#include <algorithm>

namespace ruv {

bool isAtOrBelow(const QByteArray &path, const QByteArray &folder)
{
    if (folder.isEmpty() || !path.startsWith(folder))
        return false;
    return path.size() == folder.size() || folder.endsWith('/') || path[folder.size()] == '/';
}

namespace {

std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// Whether `element` sorts before `folder` + "/", without making that path.
bool sortsBeforeBelow(std::string_view element, std::string_view folder)
{
    const std::string_view head = element.substr(0, folder.size());
    if (head != folder)
        return head < folder;
    return element.size() == folder.size() || uchar(element[folder.size()]) < uchar('/');
}

} // namespace

PathSet::PathSet(const QByteArrayList &paths)
    : m_sorted(paths.begin(), paths.end())
{
    std::erase_if(m_sorted, [](const QByteArray &path) { return path.isEmpty(); });
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    m_members.reserve(m_sorted.size());
    for (const QByteArray &path : m_sorted)
        m_members.insert(viewOf(path)); // the vector is not touched again: the views hold
}

bool PathSet::meets(const QByteArray &path) const
{
    if (path.isEmpty() || m_sorted.empty())
        return false;
    const std::string_view whole = viewOf(path);
    // The path itself, or a folder above it: each of its leading parts ("/", "/a", "/a/b").
    if (m_members.count(whole) || m_members.count("/"))
        return true;
    for (size_t slash = whole.find('/', 1); slash != std::string_view::npos;
         slash = whole.find('/', slash + 1)) {
        if (m_members.count(whole.substr(0, slash)))
            return true;
    }
    // A path below it: those start with it and a "/", and stand together in byte order.
    const std::string_view folder = whole.back() == '/' ? whole.substr(0, whole.size() - 1) : whole;
    const auto next = std::partition_point(m_sorted.begin(), m_sorted.end(),
        [&](const QByteArray &element) { return sortsBeforeBelow(viewOf(element), folder); });
    if (next == m_sorted.end())
        return false;
    const std::string_view found = viewOf(*next);
    return found.size() > folder.size() && found.substr(0, folder.size()) == folder
        && found[folder.size()] == '/';
}

bool PathSet::meetsAny(const QByteArrayList &paths) const
{
    return std::any_of(
        paths.begin(), paths.end(), [this](const QByteArray &path) { return meets(path); });
}

} // namespace ruv
