#include "panes/naturalorder.h"

#include <QTest>

#include <algorithm>

class TestNaturalOrder : public QObject
{
    Q_OBJECT
private slots:
    void sortsLikeAPerson_data();
    void sortsLikeAPerson();
};

void TestNaturalOrder::sortsLikeAPerson_data()
{
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("numbers by value") << QStringList {"a1", "a2", "a10", "a100"};
    QTest::newRow("case ignored") << QStringList {"apple", "Banana", "cherry"};
    QTest::newRow("leading zeros") << QStringList {"img0", "img007", "img8"};
    QTest::newRow("number inside") << QStringList {"v1.2.txt", "v1.10.txt", "v2.txt"};
    QTest::newRow("prefix first") << QStringList {"a", "a1", "ab"};
    QTest::newRow("Japanese after ASCII") << QStringList {"zeta", "写真1", "写真2", "写真10"};
}

void TestNaturalOrder::sortsLikeAPerson()
{
    QFETCH(QStringList, expected);
    std::vector<std::pair<std::string, QString>> keyed;
    for (const QString &name : expected) {
        std::string key;
        ruv::appendNaturalKey(name.toStdString(), key);
        keyed.emplace_back(key, name);
    }
    std::reverse(keyed.begin(), keyed.end());
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList actual;
    for (const auto &entry : keyed)
        actual << entry.second;
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
