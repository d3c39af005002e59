/*
 * Joins, splits and compares paths as text; only currentDirectory asks the system. Links and ".."
 * are therefore not resolved.
 */
#include "nativepath.h"

#include <unistd.h>

#include <vector>

namespace ruv {

QByteArray joinDirectoryAndName(const QByteArray &directory, std::string_view name)
{
    QByteArray path = directory;
    if (!path.endsWith('/'))
        path += '/';
    path.append(name.data(), qsizetype(name.size()));
    return path;
}

QByteArray parentDirectory(const QByteArray &path)
{
    const QByteArray normal = normalizedDirectory(path);
    if (normal == "/" || normal.isEmpty())
        return {};
    const qsizetype slash = normal.lastIndexOf('/');
    if (slash < 0)
        return {};
    // "/a" has its slash at 0, where left(0) would give an empty array instead of the root.
    if (slash == 0)
        return QByteArrayLiteral("/");
    return normal.left(slash);
}

std::string_view lastComponent(const QByteArray &path)
{
    // Without a slash the index is -1, so the whole path is the name. The view points into `path`,
    // which must outlive it.
    const qsizetype slash = path.lastIndexOf('/');
    return std::string_view(path.constData() + slash + 1, size_t(path.size() - slash - 1));
}

QByteArray normalizedDirectory(const QByteArray &path)
{
    QByteArray out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && out.endsWith('/'))
            continue;
        out += c;
    }
    if (out.size() > 1 && out.endsWith('/'))
        out.chop(1);
    return out;
}

bool isSameOrBelow(const QByteArray &path, const QByteArray &ancestor)
{
    if (ancestor == "/")
        return path.startsWith('/');
    // The slash test keeps "/ab" from counting as below "/a". at() stays in range, since a path
    // that starts with the ancestor and differs from it is longer.
    return path == ancestor || (path.startsWith(ancestor) && path.at(ancestor.size()) == '/');
}

QByteArray currentDirectory()
{
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too small, so it doubles and tries again; other errors fall back
    // to the root.
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QByteArrayLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

} // namespace ruv
