#include "namekeys.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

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

// Each printable ASCII character's place in the Japanese collation's first level, so that the
// quick key orders as the collation does: spaces and punctuation, then numbers, then letters,
// case ignored. All digits share one place: a run of them is one number. Written out rather
// than read from the collation, which would load it just to start; the tests check the two
// agree.
struct PlainRanks
{
    std::array<char, 128> rank {};
    char number = 0;
};

constexpr std::string_view kPunctuationInOrder = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

constexpr PlainRanks kPlainRanks = [] {
    PlainRanks ranks;
    char next = 0;
    for (const char c : kPunctuationInOrder)
        ranks.rank[size_t(c)] = ++next;
    ranks.number = ++next;
    for (char c = '0'; c <= '9'; ++c)
        ranks.rank[size_t(c)] = ranks.number;
    for (char c = 'a'; c <= 'z'; ++c)
        ranks.rank[size_t(c)] = ranks.rank[size_t(c - 'a' + 'A')] = ++next;
    return ranks;
}();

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

} // namespace

bool isPlainName(std::string_view name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void appendPlainKey(std::string_view name, std::string &key)
{
    for (size_t i = 0; i < name.size();) {
        if (isDigit(name[i])) {
            i = appendNumber(name, i, kPlainRanks.number, key);
        } else {
            key.push_back(kPlainRanks.rank[size_t(uint8_t(name[i])) & 0x7F]);
            ++i;
        }
    }
}

bool plainTieBreak(std::string_view a, std::string_view b)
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

bool sortsAfterPlainNames(char32_t first)
{
    return (first >= 0x3041 && first <= 0x3096) || (first >= 0x30A1 && first <= 0x30FA)
        || (first >= 0x3400 && first <= 0x4DBF) || (first >= 0x4E00 && first <= 0x9FFF)
        || (first >= 0xFF66 && first <= 0xFF6F) || (first >= 0xFF71 && first <= 0xFF9D);
}

Collator::Collator()
    : m_collator(openJapaneseCollator(UCOL_PRIMARY))
    , m_full(openJapaneseCollator(UCOL_TERTIARY))
{
}

Collator::~Collator()
{
    ucol_close(m_collator);
    ucol_close(m_full);
}

void Collator::appendKey(std::string_view name, std::string &key)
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

int Collator::comparePrimary(std::string_view a, std::string_view b)
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = m_collator ? ucol_strcollUTF8(m_collator, a.data(),
                                        int32_t(a.size()), b.data(), int32_t(b.size()), &status)
                                               : UCOL_EQUAL;
    return U_SUCCESS(status) ? int(result) : 0;
}

bool Collator::tieBreak(std::string_view a, std::string_view b)
{
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = m_full ? ucol_strcollUTF8(m_full, a.data(), int32_t(a.size()),
                                        b.data(), int32_t(b.size()), &status)
                                           : UCOL_EQUAL;
    return U_SUCCESS(status) && result != UCOL_EQUAL ? result == UCOL_LESS : a < b;
}

Collator &threadCollator()
{
    thread_local Collator collator;
    return collator;
}

} // namespace ruv
