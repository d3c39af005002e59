/*
 * Reads text from a path box in two ways, as it stands and with its marks decoded, then asks the
 * disk which reading is meant. typedPath decodes without touching the disk, and whatever is not a
 * well-formed mark passes through as plain text, so it has no failure to report. resolveTypedPath
 * takes that pair and looks at the disk only when the two readings differ. Its answer holds for
 * the moment of the look, since nothing is opened or held.
 */
#include "typedpath.h"

#include "nativepath.h"

#include <QString>

#include <sys/stat.h>

namespace ruv {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The value of the `count` hex digits at `at`, or -1.
long hexAt(QStringView text, qsizetype at, qsizetype count)
{
    // A mark cut short by the end of the text is no mark: "\x4" has one digit where two are
    // needed.
    if (at + count > text.size())
        return -1;
    long value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// By hand: Qt's conversions from UCS-4 take a leading U+FEFF for a byte order mark and drop it.
void appendUtf8(QByteArray &out, char32_t c)
{
    // U+00A0 takes the two-byte form: 0xC0 | 2 is 0xC2, then 0x80 | 0x20 is 0xA0. The caller has
    // already kept out surrogates and values above U+10FFFF.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool exists(const QByteArray &path)
{
    // lstat does not follow a link, so a dangling one still counts as there. Any error counts as
    // absent.
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

TypedPath typedPath(QStringView text)
{
    TypedPath path {text.toUtf8(), {}};
    path.unmarked.reserve(path.literal.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text.mid(i).startsWith(u"\\x")) {
            if (const long byte = hexAt(text, i + 2, 2); byte >= 0) {
                path.unmarked += char(byte);
                i += 4;
                continue;
            }
        }
        if (text.mid(i).startsWith(u"<U+")) {
            // Four to six digits, as many as the code point needs.
            const qsizetype close = text.indexOf(u'>', i + 3);
            const qsizetype digits = close - (i + 3);
            // For "<U+00A0>" at 0, `close` is 7 and `digits` is 4. Without a ">" `close` is -1,
            // and the "<" is copied as text.
            if (close > 0 && digits >= 4 && digits <= 6) {
                const long c = hexAt(text, i + 3, digits);
                if (c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
                    appendUtf8(path.unmarked, char32_t(c));
                    i = close + 1;
                    continue;
                }
            }
        }
        // A surrogate pair is converted in one piece, because neither half has a UTF-8 form alone.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        path.unmarked += text.mid(i, length).toUtf8();
        i += length;
    }
    return path;
}

std::variant<QByteArray, Failure> resolveTypedPath(
    const TypedPath &path, Operation operation, PathRole role)
{
    if (path.unmarked == path.literal)
        return path.literal;
    const Failure ambiguous {operation, path.literal, 0,
        QStringLiteral("このパスは二つのものを指しています: 名前に \\x.. や <U+....> をそのまま"
                       "含むものと、それが表すバイトや文字の名前のものです。一覧でファイルを"
                       "選び直してください"),
        role};
    const bool literalThere = exists(path.literal), unmarkedThere = exists(path.unmarked);
    if (literalThere && unmarkedThere)
        return ambiguous;
    if (literalThere || unmarkedThere)
        return literalThere ? path.literal : path.unmarked;
    // Neither names a file (a mask, or a file gone): the directory decides.
    const QByteArray literalDirectory = parentDirectory(path.literal);
    const QByteArray unmarkedDirectory = parentDirectory(path.unmarked);
    // With marks in the last part alone, the directory cannot tell the readings apart, so the text
    // stands as typed.
    if (literalDirectory == unmarkedDirectory)
        return path.literal;
    const bool literalDirectoryThere = exists(literalDirectory);
    const bool unmarkedDirectoryThere = exists(unmarkedDirectory);
    if (literalDirectoryThere && unmarkedDirectoryThere)
        return ambiguous;
    return unmarkedDirectoryThere ? path.unmarked : path.literal;
}

} // namespace ruv
