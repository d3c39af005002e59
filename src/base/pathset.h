// A set of paths that answers, in about the time of one path's parts, whether a path meets any of
// them: is one of them, lies below one, or holds one below it. What a running job touches is
// asked so for every path of a new action.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <string_view>
#include <unordered_set>
#include <vector>

namespace ruv {

// Whether `path` is `folder` or lies below it, by their bytes.
bool isAtOrBelow(const QByteArray &path, const QByteArray &folder);

class PathSet
{
public:
    PathSet() = default;
    explicit PathSet(const QByteArrayList &paths);

    // Whether `path` is in the set, lies below a path of it, or holds one below it.
    bool meets(const QByteArray &path) const;
    bool meetsAny(const QByteArrayList &paths) const;
    bool isEmpty() const { return m_sorted.empty(); }

private:
    // Whether the set holds `folder` or a folder above it.
    bool holdsAtOrAbove(std::string_view folder) const;

    std::vector<QByteArray> m_sorted; // by their bytes, each once
    std::unordered_set<std::string_view> m_members; // the same, to look each part up at once
    // Every folder above a path of the set: a path that is one holds a path of the set.
    std::unordered_set<std::string_view> m_holders;
    bool m_holdsRoot = false;
};

} // namespace ruv
