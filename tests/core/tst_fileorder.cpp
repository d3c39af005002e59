// A file list's orders: by name, ending, time and size, each either way, with ties in the
// natural order of names, and the keys that ask for them.
#include "fixture.h"

#include "listing/fileorder.h"
#include "listing/wildcardpattern.h"

#include <QTest>

using namespace ruv;

using Key = FileOrder::Key;

class TestFileOrder : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }

    void eachKeyEitherWay_data();
    void eachKeyEitherWay();
    void theSameKeyTurnsTheOrderRound();
    void aFileGoneSinceListedSortsLast();
    void factsAskedWhileReadingSortAsAskedAfter();

private:
    // The names of the tree's files, listed and put in `order`.
    QByteArrayList ordered(FileOrder order)
    {
        // Reads the folder anew on each call. A failed read gives one telling entry in place of an
        // empty list, so the comparison shows why it failed.
        DirectoryContents listing;
        if (listing.read(m_tree.root()) != 0)
            return {"(unreadable)"};
        // "*.*" takes in names without a dot as well: README is expected in every row.
        std::vector<DirectoryContents::Entry> files
            = listing.matching(WildcardPattern(QStringLiteral("*.*")));
        // Sorts the entries in place. An entry is no name by itself; the listing it came from is
        // needed to look the name up.
        orderFiles(files, listing, m_tree.root(), order);
        QByteArrayList names;
        for (const DirectoryContents::Entry entry : files) {
            const std::string_view name = listing.name(entry);
            // Copies the bytes, since a view owns none and the listing ends with this call.
            names << QByteArray(name.data(), qsizetype(name.size()));
        }
        return names;
    }

    fixture::Tree m_tree;
};

void TestFileOrder::eachKeyEitherWay_data()
{
    // The key passes through the table as an int and is turned back by Key(key) in the test.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QByteArrayList>("names");
    // The tree (see eachKeyEitherWay): names against endings, times and sizes, with ties.
    QTest::newRow("names") << int(Key::Name) << false
                           << QByteArrayList {"a2.txt", "a10.JPG", "b.gif", "c.jpg", "README"};
    QTest::newRow("names, back") << int(
        Key::Name) << true << QByteArrayList {"README", "c.jpg", "b.gif", "a10.JPG", "a2.txt"};
    // No ending sorts first, then gif, jpg and txt. a10.JPG and c.jpg tie, and their names decide.
    QTest::newRow("endings, case ignored, ties by name") << int(
        Key::Ending) << false << QByteArrayList {"README", "b.gif", "a10.JPG", "c.jpg", "a2.txt"};
    // Not the row above read backwards: the endings turn round, but the tied pair stays a10.JPG,
    // c.jpg.
    QTest::newRow("endings, back") << int(
        Key::Ending) << true << QByteArrayList {"a2.txt", "a10.JPG", "c.jpg", "b.gif", "README"};
    // b.gif is 200 seconds after the base time, three files share 100, and a2.txt is at 0.
    QTest::newRow("newest first, ties by name") << int(
        Key::Time) << true << QByteArrayList {"b.gif", "a10.JPG", "c.jpg", "README", "a2.txt"};
    QTest::newRow("oldest first, ties still by name") << int(
        Key::Time) << false << QByteArrayList {"a2.txt", "a10.JPG", "c.jpg", "README", "b.gif"};
    // The sizes run from 10 to 50 bytes without a tie, so here the two directions are exact
    // mirrors.
    QTest::newRow("largest first") << int(
        Key::Size) << true << QByteArrayList {"c.jpg", "a2.txt", "README", "a10.JPG", "b.gif"};
    QTest::newRow("smallest first") << int(
        Key::Size) << false << QByteArrayList {"b.gif", "a10.JPG", "README", "a2.txt", "c.jpg"};
}

void TestFileOrder::eachKeyEitherWay()
{
    QFETCH(int, key);
    QFETCH(bool, descending);
    QFETCH(QByteArrayList, names);
    constexpr time_t kThen = 1700000000;
    // name, bytes, seconds after kThen: a10.JPG, c.jpg and README share a time.
    const std::tuple<const char *, int, int> files[] = {{"a2.txt", 40, 0}, {"a10.JPG", 20, 100},
        {"b.gif", 10, 200}, {"c.jpg", 50, 100}, {"README", 30, 100}};
    for (const auto &[name, bytes, after] : files)
        testfiles::writeDated(m_tree.path(name), QByteArray(bytes, 'x'), kThen + after);
    QCOMPARE(ordered({Key(key), descending}), names);
}

void TestFileOrder::theSameKeyTurnsTheOrderRound()
{
    // A default order is by name, ascending. askedFor() returns a new order and leaves the one it
    // is called on unchanged.
    const FileOrder natural;
    QVERIFY(natural.isNatural());
    // Times and sizes start from the newest and the largest, names and endings from A.
    QCOMPARE(natural.askedFor(Key::Time), (FileOrder {Key::Time, true}));
    QCOMPARE(natural.askedFor(Key::Time).askedFor(Key::Time), (FileOrder {Key::Time, false}));
    QCOMPARE(natural.askedFor(Key::Size), (FileOrder {Key::Size, true}));
    QCOMPARE(natural.askedFor(Key::Ending), (FileOrder {Key::Ending, false}));
    // The natural order is by name already, so asking for names again counts as the same key and
    // turns it round.
    QCOMPARE(natural.askedFor(Key::Name), (FileOrder {Key::Name, true}));
    // Coming from another key, the new key starts in its own first direction; the direction held
    // before plays no part.
    QCOMPARE((FileOrder {Key::Time, false}).askedFor(Key::Name), natural);
}

void TestFileOrder::aFileGoneSinceListedSortsLast()
{
    testfiles::writeDated(m_tree.path("old.jpg"), "old", 1700000000);
    testfiles::writeDated(m_tree.path("new.jpg"), "new", 1800000000);
    // The newest of the three dates, so with its time known this file would come first, not last.
    testfiles::writeDated(m_tree.path("gone.jpg"), "gone", 1900000000);
    DirectoryContents listing;
    QCOMPARE(listing.read(m_tree.root()), 0);
    std::vector<DirectoryContents::Entry> files
        = listing.matching(WildcardPattern(QStringLiteral("*.*")));
    // After the listing and before the sort: the entry is still in `files`, but its time can no
    // longer be asked.
    QVERIFY(::unlink(m_tree.path("gone.jpg").constData()) == 0);
    orderFiles(files, listing, m_tree.root(), {Key::Time, true});
    QCOMPARE(listing.name(files.front()), std::string_view("new.jpg"));
    QCOMPARE(listing.name(files.back()), std::string_view("gone.jpg"));
}

void TestFileOrder::factsAskedWhileReadingSortAsAskedAfter()
{
    // Enough files that threads ask while the reading goes on; their times in a shuffled order.
    constexpr int kFiles = 6000;
    for (int i = 0; i < kFiles; ++i) {
        // 7919 and 6000 have no common factor, so the remainders are 0 to 5999, each once: f0 gets
        // 0, f1 1919, f2 3838, f3 5757, f4 1676. No two files share a time.
        testfiles::writeDated(
            m_tree.path("f" + QByteArray::number(i)), {}, 1700000000 + (i * 7919) % kFiles);
    }
    // By size all files tie, being empty, so that round rests on the order of names alone.
    for (const Key key : {Key::Time, Key::Size}) {
        // Made before the listing, because read() has to be given its callback; finish() is called
        // once the reading is over and hands out the facts.
        FactsWhileReading facts(m_tree.root(), key);
        DirectoryContents listing;
        QCOMPARE(listing.read(m_tree.root(), facts.batchRead()), 0);
        std::vector<DirectoryContents::Entry> asked
            = listing.matching(WildcardPattern(QStringLiteral("*")));
        // Both sorts start from the same unsorted list, one given the facts, the other left to ask
        // for them itself.
        std::vector<DirectoryContents::Entry> after = asked;
        const std::vector<FactsWhileReading::Fact> known = facts.finish();
        QCOMPARE(known.size(), size_t(kFiles));
        orderFiles(asked, listing, m_tree.root(), FileOrder::firstOf(key), known);
        orderFiles(after, listing, m_tree.root(), FileOrder::firstOf(key));
        QVERIFY(std::equal(asked.begin(), asked.end(), after.begin(), after.end(),
            [](DirectoryContents::Entry a, DirectoryContents::Entry b) {
                // Both lists come from one listing, so the same offset means the same file.
                return a.offset == b.offset;
            }));
        if (key == Key::Time) {
            int newest = 0;
            // Finds the one `i` whose remainder is 5999, which is 4321, and keeps it through the
            // rest of the loop. Newest first must then begin with f4321.
            for (int i = 0; i < kFiles; ++i)
                newest = (i * 7919) % kFiles == kFiles - 1 ? i : newest;
            QCOMPARE(QByteArray(listing.name(asked.front()).data(),
                         qsizetype(listing.name(asked.front()).size())),
                "f" + QByteArray::number(newest));
        }
    }
}

QTEST_GUILESS_MAIN(TestFileOrder)
#include "tst_fileorder.moc"
