/*
 * Decodes file names from bytes, for matching and for display. Both decodeName and displayName
 * walk the bytes with decodeSequence; where it finds no valid UTF-8 they take a single byte and
 * try again at the next. decodeName turns such a byte into a code point of a range set apart for
 * it, displayName into a visible mark, so neither has a failure to report.
 */
#include "filename.h"

#include <QChar>

#include <algorithm>

namespace ruv {

namespace {

// Length of the valid UTF-8 sequence at s, or 0 when it is not one (overlong forms,
// surrogates and values past U+10FFFF are invalid).
int decodeSequence(const unsigned char *s, size_t n, char32_t &cp)
{
    const unsigned char b0 = s[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, and nothing past n is read.
    if (n < size_t(len))
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The bytes C0 AF would give 0x2F, a slash in two bytes; being below the 0x80 that two bytes
    // must reach, it is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

qsizetype decodeName(std::string_view name, char32_t *out)
{
    const auto *s = reinterpret_cast<const unsigned char *>(name.data());
    const size_t n = name.size();
    qsizetype count = 0;
    for (size_t i = 0; i < n;) {
        char32_t cp;
        const int len = decodeSequence(s + i, n - i, cp);
        if (len == 0) {
            // 0xFF becomes 0xDCFF. decodeSequence refuses surrogates, so no valid sequence gives
            // the same value.
            out[count++] = kEscapedByteBase + s[i];
            ++i;
        } else {
            out[count++] = cp;
            i += size_t(len);
        }
    }
    return count;
}

char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return char32_t(foldAscii(char(c)));
    // Escaped bytes lie in this range and must stay distinct, so they are not folded.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    return QChar::toCaseFolded(c);
}

QString markedNameExplanation()
{
    return QStringLiteral("この名前には文字として読めないバイトや見えない文字があり、"
                          "\\x.. や <U+....> の形で表しています");
}

bool isLookAlikeCharacter(char32_t c)
{
    if (c < 0xA0)
        return c >= 0x80; // C1 controls
    if (c < 0x2000)
        return c == 0xA0 || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160
            || c == 0x17B4 || c == 0x17B5 || c == 0x180E;
    // U+2010 to U+2027, with the visible dashes and quotes, fall between the ranges and are shown
    // as they are.
    if (c <= 0x206F)
        return c <= 0x200F || (c >= 0x2028 && c <= 0x202F) || c >= 0x205F;
    // The mask ignores the lowest bit and the plane, so it finds the last two code points of each
    // plane, such as U+FFFE and U+1FFFF.
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) // noncharacters
        return true;
    return c == 0x3164 || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF9 && c <= 0xFFFB)
        || (c >= 0xE0000 && c <= 0xE007F);
}

QString displayName(std::string_view bytes, bool *marked)
{
    if (isAscii(bytes)
        && std::none_of(bytes.begin(), bytes.end(), [](char c) { return c < 0x20 || c == 0x7F; })) {
        if (marked)
            *marked = false;
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    bool anyMark = false;
    QString text;
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    text.reserve(qsizetype(n));
    for (size_t i = 0; i < n;) {
        char32_t cp;
        const int len = decodeSequence(s + i, n - i, cp);
        if (len == 0) {
            text += QStringLiteral("\\x")
                + QString::number(s[i], 16).toUpper().rightJustified(2, u'0');
            anyMark = true;
            ++i;
            continue;
        }
        i += size_t(len);
        // The number is padded to at least four digits: a tab is marked as U+0009, while U+E0001
        // keeps its five.
        if (cp < 0x20 || cp == 0x7F || isLookAlikeCharacter(cp)) {
            // Plain ASCII, which every font can draw; the view sets marked names apart.
            text += QStringLiteral("<U+%1>").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper();
            anyMark = true;
        } else {
            const char32_t one[1] = {cp};
            text += QString::fromUcs4(one, 1);
        }
    }
    if (marked)
        *marked = anyMark;
    return text;
}

} // namespace ruv
