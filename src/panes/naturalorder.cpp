#include "naturalorder.h"

#include "base/filename.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <thread>

namespace ruv {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

UCollator *openJapaneseCollator(UColAttributeValue strength)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open("ja", &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, strength, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return nullptr;
    }
    return collator;
}

// Each printable ASCII character's place in the collation's first level, so that the quick key
// orders as the collation does: spaces and punctuation, then numbers, then letters, case
// ignored. All digits share one place: a run of them is one number.
struct PlainRanks
{
    std::array<char, 128> rank {};
    char number = 0;
};

PlainRanks rankPlainCharacters()
{
    std::string characters;
    for (char c = 0x20; c < 0x7F; ++c)
        characters.push_back(c);
    PlainRanks ranks;
    UCollator *collator = openJapaneseCollator(UCOL_PRIMARY);
    if (!collator) { // no collation data: code point order, case folded
        for (char c : characters)
            ranks.rank[size_t(c)] = foldAscii(c);
        ranks.number = '0';
        return ranks;
    }
    auto order = [&](char a, char b) {
        const UChar x = UChar(a), y = UChar(b);
        return ucol_strcoll(collator, &x, 1, &y, 1);
    };
    std::stable_sort(characters.begin(), characters.end(),
        [&](char a, char b) { return order(a, b) == UCOL_LESS; });
    char next = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        const char c = characters[i];
        if (isDigit(c)) {
            if (!ranks.number)
                ranks.number = ++next;
            ranks.rank[size_t(c)] = ranks.number;
        } else {
            if (i == 0 || order(characters[i - 1], c) != UCOL_EQUAL || isDigit(characters[i - 1]))
                ++next;
            ranks.rank[size_t(c)] = next;
        }
    }
    ucol_close(collator);
    return ranks;
}

const PlainRanks &plainRanks()
{
    static const PlainRanks ranks = rankPlainCharacters();
    return ranks;
}

// A run of digits becomes the number's place, its length without leading zeros, then those
// digits: a shorter number sorts first and equal lengths compare digit by digit.
size_t appendNumber(std::string_view name, size_t i, char place, std::string &key)
{
    while (i + 1 < name.size() && name[i] == '0' && isDigit(name[i + 1]))
        ++i;
    size_t end = i;
    while (end < name.size() && isDigit(name[end]))
        ++end;
    if (end - i == 1 && name[i] == '0')
        i = end; // the number zero has no significant digits
    key.push_back(place);
    key.push_back(char(end - i));
    key.append(name.substr(i, end - i));
    return end;
}

// Japanese collation. Keys hold the first level alone (letters, numbers by value), which is
// quicker to make and to compare; the few names that tie there are compared in full. A
// collator must not be shared between threads, so each thread that sorts keeps its own.
class Collator
{
public:
    Collator()
        : m_collator(openJapaneseCollator(UCOL_PRIMARY))
        , m_full(openJapaneseCollator(UCOL_TERTIARY))
    {
    }
    ~Collator()
    {
        ucol_close(m_collator);
        ucol_close(m_full);
    }
    Collator(const Collator &) = delete;
    Collator &operator=(const Collator &) = delete;

    void appendKey(std::string_view name, std::string &key)
    {
        if (!m_collator) { // no collation data: code point order
            key.append(name);
            return;
        }
        // A byte that is not UTF-8 becomes U+FFFD here; names equal but for such bytes are
        // told apart by their bytes after the keys.
        m_text.resize(name.size() + 1);
        int32_t length16 = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(m_text.data(), int32_t(m_text.size()), &length16, name.data(),
            int32_t(name.size()), 0xFFFD, nullptr, &status);
        m_text.resize(U_SUCCESS(status) ? size_t(length16) : 0);
        const size_t begin = key.size();
        int32_t length = 0;
        for (size_t room = m_text.size() * 4 + 16;; room = size_t(length)) {
            key.resize(begin + room);
            length = ucol_getSortKey(m_collator, m_text.data(), int32_t(m_text.size()),
                reinterpret_cast<uint8_t *>(key.data() + begin), int32_t(room));
            if (size_t(length) <= room)
                break;
        }
        key.resize(begin + size_t(std::max(length - 1, 0))); // without the closing zero
    }

    // Between names whose keys are equal: case, kana and width as the collation has them, then
    // the bytes.
    bool tieBreak(std::string_view a, std::string_view b)
    {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = m_full ? ucol_strcollUTF8(m_full, a.data(),
                                            int32_t(a.size()), b.data(), int32_t(b.size()), &status)
                                               : UCOL_EQUAL;
        return U_SUCCESS(status) && result != UCOL_EQUAL ? result == UCOL_LESS : a < b;
    }

private:
    UCollator *m_collator;
    UCollator *m_full;
    std::u16string m_text;
};

Collator &threadCollator()
{
    thread_local Collator collator;
    return collator;
}

// Between plain names whose keys are equal: lower case first, letter by letter as the
// collation's third level does, then the bytes.
bool tieBreak(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && !isLetter(a[i]))
            ++i;
        while (j < b.size() && !isLetter(b[j]))
            ++j;
        if (i == a.size() || j == b.size())
            break;
        const bool upperA = a[i] <= 'Z', upperB = b[j] <= 'Z';
        if (upperA != upperB)
            return upperB;
        ++i, ++j;
    }
    return a < b;
}

// The first 8 bytes of a key from `from`, big-endian and zero-padded, so that comparing two of
// them as integers orders them as the bytes would.
uint64_t keyPrefix(std::string_view key, size_t from)
{
    uint64_t prefix = 0;
    for (size_t i = from; i < from + 8; ++i)
        prefix = (prefix << 8) | (i < key.size() ? uint8_t(key[i]) : 0u);
    return prefix;
}

} // namespace

bool isPlainName(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void appendPlainKey(std::string_view name, std::string &key)
{
    const PlainRanks &ranks = plainRanks();
    for (size_t i = 0; i < name.size();) {
        if (isDigit(name[i])) {
            i = appendNumber(name, i, ranks.number, key);
        } else {
            key.push_back(ranks.rank[size_t(uint8_t(name[i])) & 0x7F]);
            ++i;
        }
    }
}

namespace {

// Kana and ideographs come after every printable ASCII character in the collation's first
// level, so a name that starts with one sorts after every plain name. The sound marks and
// iteration marks are left out: they take their weight from the character before them.
bool sortsAfterPlainNames(char32_t first)
{
    return (first >= 0x3041 && first <= 0x3096) || (first >= 0x30A1 && first <= 0x30FA)
        || (first >= 0x3400 && first <= 0x4DBF) || (first >= 0x4E00 && first <= 0x9FFF)
        || (first >= 0xFF66 && first <= 0xFF6F) || (first >= 0xFF71 && first <= 0xFF9D);
}

// Names with their sort keys, sorted. Most comparisons end within the first 16 bytes of the
// keys: those are compared as two integers, and only a tie there looks at the rest.
struct KeyedNames
{
    struct Item
    {
        uint64_t head0, head1;
        uint32_t keyBegin, keyEnd;
        uint32_t index;
    };
    std::string keys;
    std::vector<Item> items;

    std::string_view key(const Item &item) const
    {
        return {keys.data() + item.keyBegin, item.keyEnd - item.keyBegin};
    }
};

using NameAt = std::function<std::string_view(size_t)>;

// Whether `a` of `left` sorts before `b` of `right`.
bool keyedBefore(const KeyedNames &left, const KeyedNames::Item &a, const KeyedNames &right,
    const KeyedNames::Item &b, const NameAt &nameAt, Collator *collator)
{
    if (a.head0 != b.head0)
        return a.head0 < b.head0;
    if (a.head1 != b.head1)
        return a.head1 < b.head1;
    const int byKey = left.key(a).compare(right.key(b));
    if (byKey != 0)
        return byKey < 0;
    return collator ? collator->tieBreak(nameAt(a.index), nameAt(b.index))
                    : tieBreak(nameAt(a.index), nameAt(b.index));
}

// Keys the names at [begin, end) of `indices` (quick keys, or collation keys with `collation`)
// and sorts them.
KeyedNames keyAndSort(
    const uint32_t *begin, const uint32_t *end, const NameAt &nameAt, bool collation)
{
    Collator *collator = collation ? &threadCollator() : nullptr;
    KeyedNames keyed;
    keyed.keys.reserve(size_t(end - begin) * 24);
    keyed.items.reserve(size_t(end - begin));
    for (const uint32_t *index = begin; index != end; ++index) {
        const uint32_t keyBegin = uint32_t(keyed.keys.size());
        if (collator)
            collator->appendKey(nameAt(*index), keyed.keys);
        else
            appendPlainKey(nameAt(*index), keyed.keys);
        const std::string_view key(keyed.keys.data() + keyBegin, keyed.keys.size() - keyBegin);
        keyed.items.push_back(
            {keyPrefix(key, 0), keyPrefix(key, 8), keyBegin, uint32_t(keyed.keys.size()), *index});
    }
    std::sort(keyed.items.begin(), keyed.items.end(), [&](const auto &a, const auto &b) {
        return keyedBefore(keyed, a, keyed, b, nameAt, collator);
    });
    return keyed;
}

// Below this many names a second thread costs more than it saves.
constexpr size_t kNamesWorthASecondThread = 20'000;

// Sorts `indices` by the keys of their names. A large set is keyed and sorted in two halves,
// the first on a thread of its own, and the halves merged: on two cores that halves the time
// the collation keys take.
void sortByKeys(std::vector<uint32_t> &indices, const NameAt &nameAt, bool collation)
{
    const uint32_t *begin = indices.data(), *end = begin + indices.size();
    if (indices.size() < kNamesWorthASecondThread) {
        const KeyedNames keyed = keyAndSort(begin, end, nameAt, collation);
        for (size_t i = 0; i < keyed.items.size(); ++i)
            indices[i] = keyed.items[i].index;
        return;
    }
    const uint32_t *middle = begin + indices.size() / 2;
    KeyedNames first;
    std::thread helper([&] { first = keyAndSort(begin, middle, nameAt, collation); });
    const KeyedNames second = keyAndSort(middle, end, nameAt, collation);
    helper.join();
    Collator *collator = collation ? &threadCollator() : nullptr;
    size_t i = 0, j = 0, out = 0;
    while (i < first.items.size() && j < second.items.size()) {
        // Equal names keep the first half's first, as a stable merge does.
        if (keyedBefore(second, second.items[j], first, first.items[i], nameAt, collator))
            indices[out++] = second.items[j++].index;
        else
            indices[out++] = first.items[i++].index;
    }
    for (; i < first.items.size(); ++i)
        indices[out++] = first.items[i].index;
    for (; j < second.items.size(); ++j)
        indices[out++] = second.items[j].index;
}

} // namespace

std::vector<uint32_t> naturalOrder(
    size_t count, const std::function<std::string_view(size_t)> &nameAt)
{
    // Collation keys cost several times the quick ones, so plain names keep the quick keys
    // whenever the others all sort after them, as Japanese names do.
    std::vector<uint32_t> plain, late;
    plain.reserve(count);
    bool others = false;
    for (uint32_t i = 0; i < count && !others; ++i) {
        const std::string_view name = nameAt(i);
        if (isPlainName(name)) {
            plain.push_back(i);
            continue;
        }
        char32_t first[4];
        decodeName(name.substr(0, 4), first);
        if (sortsAfterPlainNames(first[0]))
            late.push_back(i);
        else
            others = true;
    }
    if (others) {
        std::vector<uint32_t> all(count);
        for (uint32_t i = 0; i < count; ++i)
            all[i] = i;
        sortByKeys(all, nameAt, true);
        return all;
    }
    sortByKeys(plain, nameAt, false);
    if (!late.empty()) {
        sortByKeys(late, nameAt, true);
        plain.insert(plain.end(), late.begin(), late.end());
    }
    return plain;
}

} // namespace ruv
