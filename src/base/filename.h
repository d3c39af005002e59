// File names on Linux are bytes, not text. These helpers decode them for matching, sorting
// and display without ever losing the original bytes.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ruv {

// A byte that is not part of valid UTF-8 decodes to this range (as in surrogateescape), so it
// stays one distinct character that no valid name can produce.
constexpr char32_t kEscapedByteBase = 0xDC00;

// Decodes a name into code points, invalid bytes escaped. Returns the number written; `out`
// must hold at least `name.size()` code points.
qsizetype decodeName(std::string_view name, char32_t *out);

char32_t foldCase(char32_t c);

inline bool isAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

inline char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Text to show for a name or path: valid UTF-8 as is, each invalid byte as a visible "\xHH",
// and a control character or one that cannot be seen or looks like another (a no-break space, a
// zero-width or direction mark, a line separator, a noncharacter) as "<U+00A0>". `marked` tells
// whether any such mark was needed, so that a view can set the name apart from one that really
// holds those characters.
QString displayName(std::string_view bytes, bool *marked = nullptr);

// The tooltip line that explains such marks.
QString markedNameExplanation();

// Whether a character beyond the controls is shown as "<U+XXXX>" by displayName.
bool isLookAlikeCharacter(char32_t c);

inline std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

} // namespace ruv
