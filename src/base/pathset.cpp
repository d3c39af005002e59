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

} // namespace

PathSet::PathSet(const QByteArrayList &paths)
    : m_sorted(paths.begin(), paths.end())
{
    std::erase_if(m_sorted, [](const QByteArray &path) { return path.isEmpty(); });
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    // Views into the vector, which is not touched again. A job's paths mostly share a few
    // folders, so that the holders are few.
    m_members.reserve(m_sorted.size());
    for (const QByteArray &path : m_sorted) {
        const std::string_view whole = viewOf(path);
        m_members.insert(whole);
        m_holdsRoot = m_holdsRoot || whole == "/";
        for (size_t slash = whole.find('/', 1); slash != std::string_view::npos;
             slash = whole.find('/', slash + 1))
            m_holders.insert(whole.substr(0, slash));
        if (whole.size() > 1 && whole.front() == '/')
            m_holders.insert(whole.substr(0, 1));
    }
}

bool PathSet::holdsAtOrAbove(std::string_view folder) const
{
    if (m_holdsRoot || m_members.count(folder))
        return true;
    for (size_t slash = folder.find('/', 1); slash != std::string_view::npos;
         slash = folder.find('/', slash + 1)) {
        if (m_members.count(folder.substr(0, slash)))
            return true;
    }
    return false;
}

bool PathSet::meets(const QByteArray &path) const
{
    if (path.isEmpty() || m_sorted.empty())
        return false;
    std::string_view whole = viewOf(path);
    if (whole.size() > 1 && whole.back() == '/')
        whole.remove_suffix(1);
    // The path itself or a folder above it, or a folder that holds a path of the set.
    return holdsAtOrAbove(whole) || m_holders.count(whole);
}

bool PathSet::meetsAny(const QByteArrayList &paths) const
{
    if (m_sorted.empty())
        return false;
    // An action's paths mostly lie in a few folders: each folder is looked up once in a row.
    std::string_view lastFolder;
    bool lastFolderMet = false;
    for (const QByteArray &path : paths) {
        const std::string_view whole = viewOf(path);
        const size_t slash = whole.rfind('/');
        if (whole.size() < 2 || slash == 0 || slash == std::string_view::npos
            || slash + 1 == whole.size()) {
            if (meets(path))
                return true;
            continue;
        }
        const std::string_view folder = whole.substr(0, slash);
        if (folder != lastFolder) {
            lastFolder = folder;
            lastFolderMet = holdsAtOrAbove(folder);
        }
        if (lastFolderMet || m_members.count(whole) || m_holders.count(whole))
            return true;
    }
    return false;
}

} // namespace ruv
