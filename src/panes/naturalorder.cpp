#include "naturalorder.h"

#include "filename.h"

#include <array>

namespace ruv {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

void appendUtf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// A run of digits becomes '0', its length without leading zeros, then those digits: a shorter
// number sorts first and equal lengths compare digit by digit.
size_t appendNumber(std::string_view name, size_t i, std::string &key)
{
    while (i + 1 < name.size() && name[i] == '0' && isDigit(name[i + 1]))
        ++i;
    size_t end = i;
    while (end < name.size() && isDigit(name[end]))
        ++end;
    if (end - i == 1 && name[i] == '0')
        i = end; // the number zero has no significant digits
    key.push_back('0');
    key.push_back(char(end - i));
    key.append(name.substr(i, end - i));
    return end;
}

} // namespace

void appendNaturalKey(std::string_view name, std::string &key)
{
    if (isAscii(name)) {
        for (size_t i = 0; i < name.size();) {
            if (isDigit(name[i])) {
                i = appendNumber(name, i, key);
            } else {
                key.push_back(foldAscii(name[i]));
                ++i;
            }
        }
        return;
    }
    // Non-ASCII: fold each character and write it back as UTF-8, whose byte order is code point
    // order. Escaped bytes come out as three bytes that sort after all valid text of the BMP's
    // lower half; they only need a stable place.
    std::array<char32_t, 256> buffer;
    std::u32string heap;
    char32_t *decoded = buffer.data();
    if (name.size() > buffer.size()) {
        heap.resize(name.size());
        decoded = heap.data();
    }
    const qsizetype n = decodeName(name, decoded);
    std::string digits;
    for (qsizetype i = 0; i < n;) {
        if (decoded[i] < 0x80 && isDigit(char(decoded[i]))) {
            digits.clear();
            while (i < n && decoded[i] < 0x80 && isDigit(char(decoded[i])))
                digits.push_back(char(decoded[i++]));
            appendNumber(digits, 0, key);
        } else {
            appendUtf8(foldCase(decoded[i]), key);
            ++i;
        }
    }
}

} // namespace ruv
