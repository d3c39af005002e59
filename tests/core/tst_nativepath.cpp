/*
 * Checks the byte-level path helpers of ruv with tables of inputs and expected results. Paths are
 * handled as raw bytes, which need not be valid UTF-8. Where bytes cannot be shown plainly,
 * displayName() puts a mark in the text, and typedPath() must turn that mark back into the same
 * bytes, so the two are tested as a round trip. PathSet is tested against the pairwise
 * isAtOrBelow() rule, first with one path at a time and then with lists of paths.
 */
#include "base/filename.h"
#include "base/nativepath.h"
#include "base/pathset.h"
#include "base/typedpath.h"

#include <QTest>

// Qt Test runs the private slots in the order declared and calls a slot once for each row of the
// slot with the same name plus _data. QFETCH finds a column by its name and type, so both must
// agree with addColumn() in the matching _data slot.
class TestNativePath : public QObject
{
    Q_OBJECT
private slots:
    void join_data();
    void join();
    void parent_data();
    void parent();
    void displayName_data();
    void displayName();
    void textThatOnlyLooksLikeAMark_data();
    void textThatOnlyLooksLikeAMark();
    void aSetOfPathsMeetsWhatIsAtOrBelowOrAbove_data();
    void aSetOfPathsMeetsWhatIsAtOrBelowOrAbove();
    void manyPathsOfOneFolderMeetAsEachAlone();
};

void TestNativePath::join_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("root gives a single slash")
        << QByteArray("/") << QByteArray("a.txt") << QByteArray("/a.txt");
    QTest::newRow("directory") << QByteArray("/home/u") << QByteArray("a.txt")
                               << QByteArray("/home/u/a.txt");
    QTest::newRow("no name: the directory and a slash")
        << QByteArray("/home/u") << QByteArray() << QByteArray("/home/u/");
    // A lone 0xE9 is not valid UTF-8, so a join that went through QString would not give this byte
    // back.
    QTest::newRow("bytes kept") << QByteArray("/d") << QByteArray("caf\xe9")
                                << QByteArray("/d/caf\xe9");
}

void TestNativePath::join()
{
    QFETCH(QByteArray, directory);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, expected);
    QCOMPARE(ruv::joinDirectoryAndName(directory, ruv::view(name)), expected);
}

void TestNativePath::parent_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");
    // The empty result means that there is no parent, which keeps it apart from "/", the parent of
    // a top-level path.
    QTest::newRow("root has none") << QByteArray("/") << QByteArray();
    QTest::newRow("top level") << QByteArray("/home") << QByteArray("/");
    QTest::newRow("deeper") << QByteArray("/home/u") << QByteArray("/home");
    // The trailing slash does not count as an empty last name: u is removed, and the doubled
    // slashes shrink to one, leaving /home.
    QTest::newRow("doubled and trailing slashes")
        << QByteArray("//home//u/") << QByteArray("/home");
}

void TestNativePath::parent()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    QCOMPARE(ruv::parentDirectory(path), expected);
}

void TestNativePath::displayName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("marked");
    QTest::newRow("ASCII") << QByteArray("a.txt") << QString("a.txt") << false;
    QTest::newRow("spaces stay spaces") << QByteArray(" a  b ") << QString(" a  b ") << false;
    QTest::newRow("Japanese") << QByteArray("写真.jpg") << QString("写真.jpg") << false;
    QTest::newRow("ideographic space stays")
        << QByteArray("写\xe3\x80\x80真") << QString("写\u3000真") << false;
    QTest::newRow("invalid byte escaped")
        << QByteArray("caf\xe9.txt") << QString("caf\\xE9.txt") << true;
    // Shows the same text as the row before, but here the backslash is part of the name. Only the
    // flag tells the two apart.
    QTest::newRow("a name that holds a backslash and x")
        << QByteArray("caf\\xE9.txt") << QString("caf\\xE9.txt") << false;
    // 0xE5 starts a sequence of three bytes and only two are there, so each byte gets its own
    // mark.
    QTest::newRow("truncated sequence") << QByteArray("\xe5\x86") << QString("\\xE5\\x86") << true;
    // Decoded loosely, C0 AF would give 0x2F, a slash, which no file name can hold.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QString("\\xC0\\xAF") << true;
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << QString("\\xED\\xA0\\x80") << true;
    QTest::newRow("line feed") << QByteArray("a\nb") << QString("a<U+000A>b") << true;
    QTest::newRow("carriage return, tab, escape")
        << QByteArray("\r\t\x1b") << QString("<U+000D><U+0009><U+001B>") << true;
    QTest::newRow("delete") << QByteArray("a\x7f") << QString("a<U+007F>") << true;
    // The literal is split because a hex escape takes every hex digit that follows: "\xa0b" would
    // be read as one escape.
    QTest::newRow("no-break space") << QByteArray("a\xc2\xa0"
                                                  "b")
                                    << QString("a<U+00A0>b") << true;
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8") << QString("a<U+2028>") << true;
    QTest::newRow("right-to-left override")
        << QByteArray("\xe2\x80\xaegpj.exe") << QString("<U+202E>gpj.exe") << true;
    QTest::newRow("zero-width space")
        << QByteArray("a\xe2\x80\x8b") << QString("a<U+200B>") << true;
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf"
                                                   "a")
                                     << QString("<U+FEFF>a") << true;
    // EF B7 90 is well-formed UTF-8 for U+FDD0, so the mark names the code point and not the
    // bytes.
    QTest::newRow("noncharacter") << QByteArray("\xef\xb7\x90") << QString("<U+FDD0>") << true;
    QTest::newRow("last noncharacter of a plane")
        << QByteArray("\xf0\x9f\xbf\xbf") << QString("<U+1FFFF>") << true;
}

void TestNativePath::displayName()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(bool, marked);
    // Starts as the opposite of the expected value, so the test fails if displayName() leaves the
    // flag unwritten.
    bool wasMarked = !marked;
    QCOMPARE(ruv::displayName(ruv::view(bytes), &wasMarked), expected);
    QCOMPARE(wasMarked, marked);
    // Typed back into a path box, the marks stand for the bytes again.
    if (marked)
        QCOMPARE(ruv::typedPath(expected).unmarked, bytes);
}

void TestNativePath::textThatOnlyLooksLikeAMark_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not hex") << QString("\\xZZ.txt");
    QTest::newRow("one digit") << QString("a\\x9");
    QTest::newRow("too few digits") << QString("<U+12>");
    QTest::newRow("too many digits") << QString("<U+1234567>");
    // Surrogates have no valid UTF-8 form, so there are no bytes for this mark to stand for.
    QTest::newRow("a surrogate") << QString("<U+D800>");
    // The last code point is U+10FFFF.
    QTest::newRow("past Unicode") << QString("<U+110000>");
    QTest::newRow("not closed") << QString("<U+00A0");
    QTest::newRow("Japanese") << QString("写真 <アルバム>.jpg");
}

void TestNativePath::textThatOnlyLooksLikeAMark()
{
    QFETCH(QString, text);
    const ruv::TypedPath path = ruv::typedPath(text);
    QCOMPARE(path.literal, text.toUtf8());
    // Equal results mean that no part of the text was taken for a mark.
    QCOMPARE(path.unmarked, path.literal);
}

void TestNativePath::aSetOfPathsMeetsWhatIsAtOrBelowOrAbove_data()
{
    QTest::addColumn<QByteArrayList>("set");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("meets");
    const QByteArrayList job = {"/home/u/trip", "/media/STICK/DCIM/a.jpg", "/media/STICK/b c"};
    QTest::newRow("the same path") << job << QByteArray("/home/u/trip") << true;
    QTest::newRow("below one") << job << QByteArray("/home/u/trip/day1/a.jpg") << true;
    QTest::newRow("above one") << job << QByteArray("/media/STICK") << true;
    QTest::newRow("the root above all") << job << QByteArray("/") << true;
    QTest::newRow("a name that only starts alike") << job << QByteArray("/home/u/trip2") << false;
    // '-' (0x2D) sorts before '/' (0x2F), so in byte order this path falls between /home/u/trip
    // and anything below it.
    QTest::newRow("one that sorts between") << job << QByteArray("/home/u/trip-old") << false;
    QTest::newRow("a sibling") << job << QByteArray("/media/STICK/DCIM/b.jpg") << false;
    // A space (0x20) also sorts before the slash, so the first entry after /a/b in byte order is
    // "/a/b c", which is not below it. The match is the entry after that, /a/b/x.
    QTest::newRow("above, past a name that sorts before the slash")
        << QByteArrayList {"/a/b c", "/a/b/x"} << QByteArray("/a/b") << true;
    QTest::newRow("the root in the set") << QByteArrayList {"/"} << QByteArray("/etc") << true;
    QTest::newRow("an empty set") << QByteArrayList() << QByteArray("/etc") << false;
}

void TestNativePath::aSetOfPathsMeetsWhatIsAtOrBelowOrAbove()
{
    QFETCH(QByteArrayList, set);
    QFETCH(QByteArray, path);
    QFETCH(bool, meets);
    QCOMPARE(ruv::PathSet(set).meets(path), meets);
    // As the pairwise rule has it.
    QCOMPARE(std::any_of(set.begin(), set.end(),
                 [&](const QByteArray &each) {
                     // Both directions are needed, as a path meets the set from below or from
                     // above. With an empty set any_of gives false, as the last row expects.
                     return ruv::isAtOrBelow(path, each) || ruv::isAtOrBelow(each, path);
                 }),
        meets);
}

void TestNativePath::manyPathsOfOneFolderMeetAsEachAlone()
{
    const ruv::PathSet job(QByteArrayList {"/media/STICK/DCIM/IMG_0007.JPG", "/home/u/trip"});
    QByteArrayList action;
    for (int i = 0; i < 10; ++i)
        action << "/media/STICK/DCIM/IMG_000" + QByteArray::number(i) + ".JPG";
    QVERIFY(job.meetsAny(action)); // the eighth of the folder
    // The index equals the number in the name, so this removes IMG_0007.JPG and leaves nine
    // siblings that are not in the set.
    action.removeAt(7);
    QVERIFY(!job.meetsAny(action));
    // A folder met once stands for each of its files after it; a folder above one of the set.
    QVERIFY(job.meetsAny({"/home/u/x.jpg", "/home/u/trip/a.jpg"}));
    // /home/u/x.jpg does not meet the set, although its folder holds trip, so the answer has to
    // come from the second path.
    QVERIFY(job.meetsAny({"/home/u/x.jpg", "/media/STICK"}));
    QVERIFY(!job.meetsAny({"/home/u/x.jpg", "/home/u/trip2/a.jpg", "/media/STICK2/a.jpg"}));
    // The root has no parent folder to look up, yet it is above both paths of the set.
    QVERIFY(job.meetsAny({"/"}));
}

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_nativepath.moc"
