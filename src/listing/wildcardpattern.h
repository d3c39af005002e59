// Wildcard patterns as the pattern boxes take them: items separated by ";", "*" for any run of
// characters and "?" for exactly one. Everything else is literal, "[" included.
#pragma once

#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

namespace ruv {

class WildcardPattern
{
public:
    // Letter case is ignored. An item matches a hidden name (one that begins with ".") only when
    // the item itself begins with ".". An item ending in ".*" also matches names without that
    // extension, so "*.*" lists every name. A pattern with no items lists every visible name.
    explicit WildcardPattern(QStringView text = {});
    // One item, ";" included: the last part of a typed path, where ";" is part of the name.
    static WildcardPattern oneItem(QStringView text);

    // `name` is the file name's native bytes; they need not be valid UTF-8.
    bool matches(std::string_view name) const;

    // True when the text holds a wildcard, i.e. names possibly more than one file.
    static bool hasWildcards(QStringView text);

private:
    struct Item
    {
        std::u32string folded; // the item, case-folded
        std::string ascii; // the same, when the item is plain ASCII (fast path)
        size_t firstStar = 0; // npos when the item has no "*"
        size_t lastStar = 0;
        bool listsHidden = false;
        bool anyName = false; // nothing but stars
        bool byBytes = false; // plain ASCII without "?": matches on the name's bytes
    };
    void addItems(QStringView item);
    void addItem(std::u32string folded);

    std::vector<Item> m_items;
    bool m_matchesAll = false;
};

} // namespace ruv
