#include "listing/naturalorder.h"

#include <QCollator>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cctype>

namespace {

std::vector<std::string> ordered(std::vector<std::string> names)
{
    const std::vector<uint32_t> order
        = ruv::naturalOrder(names.size(), [&](size_t i) { return std::string_view(names[i]); });
    std::vector<std::string> result;
    for (const uint32_t i : order)
        result.push_back(names[i]);
    return result;
}

QStringList texts(const std::vector<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list;
}

} // namespace

class TestNaturalOrder : public QObject
{
    Q_OBJECT
private slots:
    void sortsLikeAPerson_data();
    void sortsLikeAPerson();
    void namesKeepTheirOrderWhateverElseStandsBeside();
    void namesKeyedInPiecesSortAsAtOnce_data();
    void namesKeyedInPiecesSortAsAtOnce();
    void agreesWithQCollator();
};

void TestNaturalOrder::sortsLikeAPerson_data()
{
    QTest::addColumn<QByteArrayList>("expected");
    QTest::newRow("numbers by value") << QByteArrayList {"a1", "a2", "a10", "a100"};
    QTest::newRow("case ignored, lower case first on a tie")
        << QByteArrayList {"apple", "Apple", "Banana", "cherry"};
    QTest::newRow("leading zeros") << QByteArrayList {"img0", "img007", "img8"};
    QTest::newRow("number inside") << QByteArrayList {"v1.2.txt", "v1.10.txt", "v2.txt"};
    QTest::newRow("prefix first") << QByteArrayList {"a", "a1", "ab"};
    QTest::newRow("punctuation, then numbers, then letters")
        << QByteArrayList {"_notes", "-draft", "2024", "a"};
    QTest::newRow("Latin before kana before kanji")
        << QByteArrayList {"zeta", "しゃしん", "写真1", "写真2", "写真10"};
    QTest::newRow("hiragana and katakana side by side")
        << QByteArrayList {"あい", "アウ", "いえ", "イカ", "うみ"};
    QTest::newRow("half-width katakana among the others")
        << QByteArrayList {"あい", "ｱｲｽ", "あう", "カメラ", "ｷｯﾌﾟ"};
    QTest::newRow("full-width numbers by value")
        << QByteArrayList {"ファイル１", "ファイル２", "ファイル１０", "ファイル２０"};
    QTest::newRow("half- and full-width numbers by value")
        << QByteArrayList {"ファイル1", "ファイル２", "ファイル3", "ファイル１０"};
    QTest::newRow("voiced kana after the plain one") << QByteArrayList {"かき", "がき", "きく"};
    QTest::newRow("a byte that is not text keeps a place")
        << QByteArrayList {"abc", "xyz", "\xE9t\xE9"};
}

void TestNaturalOrder::sortsLikeAPerson()
{
    QFETCH(QByteArrayList, expected);
    std::vector<std::string> names;
    for (const QByteArray &name : expected)
        names.push_back(name.toStdString());
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    QCOMPARE(ordered(reversed), names);
    std::vector<std::string> shuffled = names;
    std::rotate(shuffled.begin(), shuffled.begin() + 1, shuffled.end());
    QCOMPARE(ordered(shuffled), names);
}

// ASCII names have a quick key of their own, and names that start with kana or an ideograph are
// set after them without comparing; a few names that start with anything else are set among
// them by comparing, and many make the whole directory go by collation. All these ways must give
// one order, or a pattern that shows a part of a directory would reorder it.
void TestNaturalOrder::namesKeepTheirOrderWhateverElseStandsBeside()
{
    // Every printable ASCII character, letters and digits twice as often: the quick keys' ranks
    // are written out in the program, and beside a name that sends all names to the collation
    // they must still give the collation's order.
    std::string alphabet;
    for (char c = 0x20; c < 0x7F; ++c)
        alphabet.append(std::isalnum(uint8_t(c)) ? 2 : 1, c);
    QRandomGenerator random(20261214);
    auto suffix = [&] {
        std::string text;
        for (int j = random.bounded(6); j > 0; --j)
            text.push_back(alphabet[size_t(random.bounded(int(alphabet.size())))]);
        return text;
    };
    std::vector<std::string> plain;
    for (int i = 0; i < 3000; ++i)
        plain.push_back(alphabet[size_t(random.bounded(int(alphabet.size())))] + suffix());
    // The first and last characters of each range that is set after the plain names.
    const char32_t edges[] = {0x3041, 0x3096, 0x30A1, 0x30FA, 0x3400, 0x4DBF, 0x4E00, 0x9FFF,
        0xFF66, 0xFF6F, 0xFF71, 0xFF9D};
    std::vector<std::string> japanese = {"写真", "しゃしん", "シャシン", "ｼｬｼﾝ", "写真１０"};
    for (const char32_t first : edges) {
        for (int i = 0; i < 3; ++i)
            japanese.push_back(QString::fromUcs4(&first, 1).toStdString() + suffix());
    }

    auto keep = [](std::vector<std::string> names, const std::vector<std::string> &kept) {
        std::erase_if(names, [&](const std::string &name) {
            return std::find(kept.begin(), kept.end(), name) == kept.end();
        });
        return texts(names);
    };
    std::vector<std::string> both = plain;
    both.insert(both.end(), japanese.begin(), japanese.end());
    std::vector<std::string> all = both;
    all.push_back("\xC3\xA9t\xC3\xA9"); // été: Latin, but not ASCII

    QCOMPARE(keep(ordered(both), plain), texts(ordered(plain)));
    QCOMPARE(keep(ordered(all), both), texts(ordered(both)));

    // Names that sort among the plain ones: a few are set in place one by one, many send every
    // name to the collation. Both give the collation's order.
    const char *const starts[] = {"été", "Ärger", "œuvre", "【重要】", "「企画」", "（案）",
        "１２月", "『報告』", "Ω", "Привет", "ß", "ａｂｃ"};
    std::vector<std::string> others;
    for (int i = 0; i < 600; ++i)
        others.push_back(starts[i % std::size(starts)] + suffix() + std::to_string(i));
    std::vector<std::string> few = both, many = both;
    few.insert(few.end(), others.begin(), others.begin() + 40);
    many.insert(many.end(), others.begin(), others.end());
    QCOMPARE(keep(ordered(many), few), texts(ordered(few)));
}

// A directory is keyed a buffer at a time as it is read, each piece sorted as a run (a large
// one in two halves on two threads), and the runs merged when the order is asked for. However it
// comes in, all of it or a part of it must come out in the order a small set gets at once.
void TestNaturalOrder::namesKeyedInPiecesSortAsAtOnce_data()
{
    QTest::addColumn<bool>("withPlainNames");
    QTest::addColumn<int>("otherNameAt"); // where a name comes that sends all to collation
    QTest::newRow("Japanese names") << false << -1;
    QTest::newRow("Japanese and plain names") << true << -1;
    QTest::newRow("a Latin name half way") << true << 30'000;
}

void TestNaturalOrder::namesKeyedInPiecesSortAsAtOnce()
{
    QFETCH(bool, withPlainNames);
    QFETCH(int, otherNameAt);
    QRandomGenerator random(1214);
    // Plain stems of 8 key bytes or more ("report ", "IMG_0") give long stretches of names that
    // share the keys' first 8 bytes.
    const char *const stems[]
        = {"写真", "しゃしん", "シャシン", "ｼｬｼﾝ", "ファイル", "img", "IMG", "report ", "IMG_0"};
    std::vector<std::string> names;
    for (int i = 0; i < 60'000; ++i) {
        const char *stem = stems[random.bounded(withPlainNames ? 9 : 5)];
        names.push_back(i == otherNameAt ? std::string("\xC3\xA9t\xC3\xA9")
                                         : stem + std::to_string(random.bounded(40'000)) + ".jpg");
    }
    ruv::NaturalKeys keys([&](size_t i) { return std::string_view(names[i]); });
    for (const size_t upTo : {1, 6000, 12'000, 35'000, 59'999, 60'000})
        keys.keyUpTo(upTo);
    auto inOrder = [&](const std::vector<uint32_t> &positions) {
        std::vector<std::string> result;
        for (const uint32_t position : positions)
            result.push_back(names[position]);
        return texts(result);
    };
    const QStringList all = inOrder(keys.order());
    QCOMPARE(all, texts(ordered(names)));
    // Each neighbour pair as two names alone are sorted: by comparing, without runs or radix.
    for (qsizetype i = 1; i < all.size(); ++i) {
        const std::vector<std::string> pair = {all[i].toStdString(), all[i - 1].toStdString()};
        QCOMPARE(ordered(pair).front(), all[i - 1].toStdString());
    }

    std::vector<bool> wanted(names.size());
    std::vector<std::string> part;
    for (size_t i = 0; i < names.size(); i += 7) {
        wanted[i] = true;
        part.push_back(names[i]);
    }
    QCOMPARE(inOrder(keys.order(&wanted)), texts(ordered(part)));
}

void TestNaturalOrder::agreesWithQCollator()
{
    // The order against an outside reference: Qt's collator for Japanese with numbers by value,
    // on names as a document folder, a camera and a download folder hold them.
    const std::vector<std::string> names = {"IMG_0001.JPG", "IMG_0002.jpg", "IMG_0010.JPG",
        "img_0003.jpg", "DSC00042.JPG", "【重要】議事録.txt", "「企画書」最終版.docx",
        "（案）見積書.xlsx", "『報告』2024年度.pdf", "１２月の予定.txt", "２月の予定.txt",
        "3月の予定.txt", "été.txt", "Ärger.txt", "œuvre.txt", "zeta.txt", "Zebra.txt",
        "あいさつ.txt", "アイサツ.txt", "ｱｲｻﾂ.txt", "写真1.jpg", "写真2.jpg", "写真10.jpg",
        "議事録 2.txt", "議事録 10.txt", "report-final.pdf", "report_final.pdf", "report final.pdf",
        "report(1).pdf", "report.pdf", "v1.2.txt", "v1.10.txt", "~$temp.docx", "#notes.md",
        "README", "readme.txt", "2024-01-05.csv", "2024-1-6.csv", "データ.csv", "ﾃﾞｰﾀ.csv",
        "東京.png", "大阪.png", "ＡＢＣ.txt", "abc.txt", "ABD.txt"};
    QCollator collator {QLocale(QLocale::Japanese, QLocale::Japan)};
    collator.setNumericMode(true);
    std::vector<std::string> reference = names;
    std::stable_sort(reference.begin(), reference.end(), [&](const auto &a, const auto &b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
    QCOMPARE(texts(ordered(names)), texts(reference));
}

QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
