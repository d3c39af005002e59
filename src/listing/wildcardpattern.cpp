#include "wildcardpattern.h"

#include "base/filename.h"

#include <QList>

#include <array>
#include <optional>

namespace ruv {

namespace {

// `fold` maps a character of the text to the case the pattern was folded to.
template<class Char, class Fold>
bool segmentMatches(std::basic_string_view<Char> segment, const Char *text, Fold fold)
{
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != Char('?') && segment[i] != fold(text[i]))
            return false;
    }
    return true;
}

// Matches without backtracking: the fixed head and tail are anchored, and each segment between
// stars takes its leftmost place, which is always a best choice. Time is at most
// O(name length * pattern length), whatever the pattern.
template<class Char, class Fold>
bool globMatches(std::basic_string_view<Char> pattern, size_t firstStar, size_t lastStar,
    std::basic_string_view<Char> text, Fold fold)
{
    if (firstStar == pattern.npos)
        return pattern.size() == text.size() && segmentMatches(pattern, text.data(), fold);

    const auto head = pattern.substr(0, firstStar);
    const auto tail = pattern.substr(lastStar + 1);
    if (text.size() < head.size() + tail.size())
        return false;
    if (!segmentMatches(tail, text.data() + text.size() - tail.size(), fold)
        || !segmentMatches(head, text.data(), fold))
        return false;

    size_t pos = head.size();
    const size_t end = text.size() - tail.size();
    size_t segStart = firstStar + 1;
    while (segStart < lastStar) {
        size_t segEnd = pattern.find(Char('*'), segStart);
        const auto segment = pattern.substr(segStart, segEnd - segStart);
        segStart = segEnd + 1;
        if (segment.empty())
            continue;
        for (;;) {
            if (end - pos < segment.size())
                return false;
            if (segmentMatches(segment, text.data() + pos, fold))
                break;
            ++pos;
        }
        pos += segment.size();
    }
    return true;
}

constexpr size_t kMaxNameBytes = 255;

} // namespace

WildcardPattern::WildcardPattern(QStringView text)
{
    for (QStringView item : text.split(u';'))
        addItems(item);
    m_matchesAll = m_items.empty();
}

WildcardPattern WildcardPattern::oneItem(QStringView text)
{
    WildcardPattern pattern;
    pattern.addItems(text);
    pattern.m_matchesAll = pattern.m_items.empty();
    return pattern;
}

void WildcardPattern::addItems(QStringView item)
{
    if (item.isEmpty())
        return;
    std::u32string folded;
    for (char32_t c : item.toUcs4())
        folded.push_back(foldCase(c));
    // "x.*" also means "x": a name without an extension has an empty one.
    if (folded.size() >= 2 && folded.ends_with(U".*"))
        addItem(folded.substr(0, folded.size() - 2));
    addItem(std::move(folded));
}

void WildcardPattern::addItem(std::u32string folded)
{
    Item item;
    item.listsHidden = !folded.empty() && folded.front() == U'.';
    bool ascii = true;
    for (char32_t c : folded) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        item.ascii.assign(folded.begin(), folded.end());
    item.anyName = !folded.empty() && folded.find_first_not_of(U'*') == folded.npos;
    // Bytes of other characters never equal an ASCII one, so only "?" (one character, however
    // many bytes) needs the name decoded.
    item.byBytes = ascii && folded.find(U'?') == folded.npos;
    item.firstStar = folded.find(U'*');
    item.lastStar = folded.rfind(U'*');
    item.folded = std::move(folded);
    m_items.push_back(std::move(item));
}

bool WildcardPattern::hasWildcards(QStringView text)
{
    return text.contains(u'*') || text.contains(u'?');
}

bool WildcardPattern::matches(std::string_view name) const
{
    const bool hidden = !name.empty() && name.front() == '.';
    if (m_matchesAll)
        return !hidden;

    // Names are at most 255 bytes on Linux; a longer one (only ever a typed text) gets a heap
    // buffer instead.
    std::array<char32_t, kMaxNameBytes> wideBuffer;
    std::u32string wideHeap;
    std::u32string_view wideText;
    auto wide = [&]() -> std::u32string_view {
        if (wideText.data())
            return wideText;
        char32_t *out = wideBuffer.data();
        if (name.size() > wideBuffer.size()) {
            wideHeap.resize(name.size());
            out = wideHeap.data();
        }
        const qsizetype n = decodeName(name, out);
        for (qsizetype i = 0; i < n; ++i)
            out[i] = foldCase(out[i]);
        wideText = {out, size_t(n)};
        return wideText;
    };

    const bool asciiName = isAscii(name);
    // Whether the name holds one of the two characters beyond ASCII that fold into it, KELVIN
    // SIGN and LONG S; looked for only when an item could match on bytes.
    auto onBytes = [&, foldsIntoAscii = std::optional<bool>()](const Item &item) mutable {
        if (asciiName || !item.byBytes)
            return asciiName;
        if (!foldsIntoAscii) {
            foldsIntoAscii
                = name.find("\xE2\x84\xAA") != name.npos || name.find("\xC5\xBF") != name.npos;
        }
        return !*foldsIntoAscii;
    };
    for (const Item &item : m_items) {
        if (hidden && !item.listsHidden)
            continue;
        if (item.anyName)
            return true;
        if (!item.ascii.empty() && onBytes(item)) {
            if (globMatches(
                    std::string_view(item.ascii), item.firstStar, item.lastStar, name, foldAscii))
                return true;
        } else if (globMatches(std::u32string_view(item.folded), item.firstStar, item.lastStar,
                       wide(), [](char32_t c) { return c; })) {
            return true;
        }
    }
    return false;
}

} // namespace ruv
