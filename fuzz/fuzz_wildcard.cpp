// The pattern matcher against a plain reference: the input is a pattern, a NUL, then a name.
#include "base/filename.h"
#include "listing/wildcardpattern.h"

#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Dynamic programming over code points: slow, obviously right, and never exponential.
bool referenceGlob(const std::u32string &p, const std::u32string &t)
{
    // m[i][j] says whether the first i pattern characters match the first j of the text; row and
    // column 0 stand for the empty prefixes.
    std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(t.size() + 1));
    m[0][0] = true;
    for (size_t i = 1; i <= p.size(); ++i) {
        for (size_t j = 0; j <= t.size(); ++j) {
            // A star matches nothing (the row above) or one character more (the column before).
            // With "a*" against "ab", m[1][1] gives m[2][1], which gives m[2][2].
            if (p[i - 1] == U'*')
                m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
            else
                m[i][j] = j > 0 && m[i - 1][j - 1] && (p[i - 1] == U'?' || p[i - 1] == t[j - 1]);
        }
    }
    return m[p.size()][t.size()];
}

std::u32string folded(const std::u32string &text)
{
    std::u32string out;
    for (char32_t c : text)
        out.push_back(ruv::foldCase(c));
    return out;
}

bool referenceMatches(const QString &pattern, std::string_view name)
{
    const bool hidden = !name.empty() && name.front() == '.';
    const QStringList items = pattern.split(u';', Qt::SkipEmptyParts);
    if (items.isEmpty())
        return !hidden;
    // Each byte yields at most one code point, so the name's byte length is room enough; the
    // resize then cuts it to the number decoded.
    std::vector<char32_t> decoded(name.size());
    decoded.resize(size_t(ruv::decodeName(name, decoded.data())));
    const std::u32string text = folded(std::u32string(decoded.begin(), decoded.end()));
    for (const QString &item : items) {
        const std::u32string p = folded(item.toStdU32String());
        // SkipEmptyParts left no empty item, so front() has a character to read. A leading star or
        // question mark does not reach a hidden name.
        if (hidden && p.front() != U'.')
            continue;
        if (referenceGlob(p, text))
            return true;
        // "notes.*" also matches plain "notes": the last two characters are dropped and the rest
        // is tried again.
        if (p.size() >= 2 && p.ends_with(U".*") && referenceGlob(p.substr(0, p.size() - 2), text))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\0');
    if (split == std::string::npos)
        return 0;
    const QString pattern = QString::fromUtf8(input.data(), qsizetype(split));
    const std::string name = input.substr(split + 1);
    // Names stay within what a Linux directory entry can hold: 1 to 255 bytes, with no slash or
    // NUL.
    if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos
        || name.find('/') != std::string::npos)
        return 0;
    if (ruv::WildcardPattern(pattern).matches(name) != referenceMatches(pattern, name))
        std::abort();
    return 0;
}
