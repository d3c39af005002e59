/*
 * Checks the wildcard matcher used for listings in two ways. A table of patterns and names pins
 * down the special rules, such as hidden names, lists split by semicolons, case folding and names
 * that are not valid UTF-8. A sweep over short names made of two letters then compares the matcher
 * with a simple recursive one, which shares none of its code. A last test checks which characters
 * make a path count as a pattern.
 */
#include "base/filename.h"
#include "listing/wildcardpattern.h"

#include <QElapsedTimer>
#include <QTest>

using ruv::WildcardPattern;

class TestWildcardPattern : public QObject
{
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void pathologicalPatternAgreesWithReference();
    void hasWildcards();
};

// QTest runs this before matches() because of the _data suffix, and then calls matches() once per
// row. Column names and types must agree with the QFETCH lines there. Names are QByteArray because
// a file name is bytes and need not be valid UTF-8, while a pattern is text.
void TestWildcardPattern::matches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("expected");

    QTest::newRow("star-dot-star: name with a dot") << "*.*" << QByteArray("a.txt") << true;
    QTest::newRow("star-dot-star: name without a dot") << "*.*" << QByteArray("README") << true;
    // A leading star does not reach a name that starts with a dot; the pattern has to begin with a
    // dot itself, as in the next row.
    QTest::newRow("star-dot-star: hidden name is not listed")
        << "*.*" << QByteArray(".bashrc") << false;
    QTest::newRow("dot-star lists hidden names") << ".*" << QByteArray(".bashrc") << true;
    QTest::newRow("dot-star: visible name") << ".*" << QByteArray("a.txt") << false;
    QTest::newRow("x.* also means x") << "notes.*" << QByteArray("notes") << true;
    QTest::newRow("x.* with extension") << "notes.*" << QByteArray("notes.md") << true;
    QTest::newRow("extension") << "*.txt" << QByteArray("a.txt") << true;
    QTest::newRow("extension: other") << "*.txt" << QByteArray("a.txt.bak") << false;
    QTest::newRow("extension: no dot") << "*.txt" << QByteArray("atxt") << false;
    QTest::newRow("case: upper name, lower pattern") << "*.jpg" << QByteArray("PHOTO.JPG") << true;
    QTest::newRow("case: lower name, upper pattern") << "*.JPG" << QByteArray("photo.jpg") << true;
    QTest::newRow("list: first item") << "*.txt;*.doc" << QByteArray("a.txt") << true;
    QTest::newRow("list: second item") << "*.txt;*.doc" << QByteArray("b.doc") << true;
    QTest::newRow("list: neither") << "*.txt;*.doc" << QByteArray("c.pdf") << false;
    QTest::newRow("list: empty items ignored") << ";*.txt;;" << QByteArray("a.txt") << true;
    QTest::newRow("preset 4: bmp") << "*.bmp;*.jpg;*.gif" << QByteArray("p.bmp") << true;
    QTest::newRow("preset 4: gif") << "*.bmp;*.jpg;*.gif" << QByteArray("p.gif") << true;
    QTest::newRow("preset 8: j-star") << "*.j*" << QByteArray("p.jpeg") << true;
    QTest::newRow("question: one char") << "a?.txt" << QByteArray("ab.txt") << true;
    QTest::newRow("question: not zero chars") << "a?.txt" << QByteArray("a.txt") << false;
    QTest::newRow("question: not two chars") << "a?.txt" << QByteArray("abc.txt") << false;
    // 写 takes three bytes in UTF-8, so a question mark has to consume a whole character and not a
    // byte.
    QTest::newRow("question: one multibyte char") << "?.txt" << QByteArray("写.txt") << true;
    QTest::newRow("question: one invalid byte") << "a?" << QByteArray("a\xff") << true;
    QTest::newRow("question: two invalid bytes are two chars")
        << "a?" << QByteArray("a\xff\xfe") << false;
    QTest::newRow("bracket is literal") << "[ab].txt" << QByteArray("[ab].txt") << true;
    QTest::newRow("bracket is not a class") << "[ab].txt" << QByteArray("a.txt") << false;
    QTest::newRow("backslash and regex chars literal")
        << "a\\+(b)|^$.txt" << QByteArray("a\\+(b)|^$.txt") << true;
    QTest::newRow("space is literal, not a separator")
        << "*.txt *.doc" << QByteArray("a.doc") << false;
    QTest::newRow("Japanese item") << "写真*.jpg" << QByteArray("写真2024.jpg") << true;
    QTest::newRow("Japanese item: other word") << "写真*.jpg" << QByteArray("画像.jpg") << false;
    QTest::newRow("Japanese name, ASCII item, case") << "*.JPG" << QByteArray("写真.jpg") << true;
    QTest::newRow("Japanese name, ASCII item, other extension")
        << "*.jpg" << QByteArray("写真.jpg.txt") << false;
    QTest::newRow("Japanese hidden name, star alone") << "*" << QByteArray(".写真") << false;
    // The bytes E2 84 AA are U+212A, a non-ASCII character whose case folding is the ASCII letter
    // k. Comparing bytes with ASCII rules alone would miss this match.
    QTest::newRow("KELVIN SIGN folds to k") << "*k.txt" << QByteArray("x\xE2\x84\xAA.txt") << true;
    QTest::newRow("LONG S folds to s") << "a*s" << QByteArray("a\xC3\xA9\xC5\xBF") << true;
    QTest::newRow("non-ASCII case folding") << "ÄPFEL.*" << QByteArray("äpfel.txt") << true;
    QTest::newRow("invalid UTF-8 with star") << "*.txt" << QByteArray("caf\xe9.txt") << true;
    // The pattern holds the four characters backslash, x, E and 9, while the name holds the single
    // byte 0xE9. An undecodable byte must not match its own escaped spelling.
    QTest::newRow("invalid UTF-8 literal byte text does not match")
        << "caf\\xE9.txt" << QByteArray("caf\xe9.txt") << false;
    QTest::newRow("empty pattern lists visible names") << "" << QByteArray("a.txt") << true;
    QTest::newRow("empty pattern hides hidden names") << "" << QByteArray(".git") << false;
    QTest::newRow("star alone") << "*" << QByteArray("anything") << true;
    QTest::newRow("stars around") << "*ab*" << QByteArray("xxabyy") << true;
    // The head "ab" and the tail "ba" each fit "aba", but only by sharing the b. A match needs at
    // least four characters.
    QTest::newRow("head and tail must not overlap") << "ab*ba" << QByteArray("aba") << false;
    QTest::newRow("middle segments in order") << "*a*b*c" << QByteArray("xaybzc") << true;
    QTest::newRow("middle segments out of order") << "*c*b*a" << QByteArray("xaybzc") << false;
    // Naive backtracking tries a huge number of ways to share out the run of a's among the stars
    // before it gives up.
    QTest::newRow("pathological pattern, no match")
        << "a*a*a*a*a*a*b" << QByteArray("aaaaaaaaaaaaaaaaaaaaaaaaaaaaac") << false;
    QTest::newRow("pathological pattern, match")
        << "a*a*a*a*a*a*b" << QByteArray("aaaaaaaaaaaaaaaaab") << true;
}

void TestWildcardPattern::matches()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, name);
    QFETCH(bool, expected);
    QCOMPARE(WildcardPattern(pattern).matches(ruv::view(name)), expected);
}

// A plain recursive matcher over code points, used as the oracle for the fast one.
static bool referenceMatch(const std::u32string &p, size_t i, const std::u32string &t, size_t j)
{
    if (i == p.size())
        return j == t.size();
    // A star either matches nothing, moving on in the pattern, or takes one code point and stays
    // in place. Each call advances i or j, so the recursion ends.
    if (p[i] == U'*')
        return referenceMatch(p, i + 1, t, j) || (j < t.size() && referenceMatch(p, i, t, j + 1));
    return j < t.size() && (p[i] == U'?' || p[i] == t[j]) && referenceMatch(p, i + 1, t, j + 1);
}

void TestWildcardPattern::pathologicalPatternAgreesWithReference()
{
    // Short names keep the reference fast; the fast matcher must agree on all of them.
    const std::u32string alphabet = U"ab";
    // The reference knows only star and question mark. These patterns avoid dots, semicolons and
    // capitals, where the special rules of the real matcher would make the two disagree.
    const QStringList patterns = {"a*a*b", "*ab*ba*", "?a*?b", "a**b", "*?*?*", "b*", "*a"};
    for (const QString &pattern : patterns) {
        const WildcardPattern compiled(pattern);
        const std::u32string p = pattern.toStdU32String();
        for (int length = 0; length <= 8; ++length) {
            // Each value of bits spells one name, lowest bit first: length 3 with bits 6 gives
            // "abb". Lengths 1 to 8 make 510 names per pattern.
            for (int bits = 0; bits < (1 << length); ++bits) {
                std::u32string text;
                for (int k = 0; k < length; ++k)
                    text.push_back(alphabet[(bits >> k) & 1]);
                // Narrowing each code point to a char is lossless only while the alphabet stays
                // ASCII.
                const std::string name(text.begin(), text.end());
                if (name.empty())
                    continue;
                QVERIFY2(compiled.matches(name) == referenceMatch(p, 0, text, 0),
                    qPrintable(pattern + " / " + QString::fromStdString(name)));
            }
        }
    }
}

void TestWildcardPattern::hasWildcards()
{
    QVERIFY(WildcardPattern::hasWildcards(u"/tmp/*.txt"));
    QVERIFY(WildcardPattern::hasWildcards(u"/tmp/a?.txt"));
    // Brackets are literal in a pattern, so they must not turn a path into one.
    QVERIFY(!WildcardPattern::hasWildcards(u"/tmp/[a].txt"));
}

QTEST_GUILESS_MAIN(TestWildcardPattern)
#include "tst_wildcardpattern.moc"
