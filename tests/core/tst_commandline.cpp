// What the command line asks for: folders as their bytes, help, version, or a refusal.
#include "shell/commandline.h"

#include <QTest>

using ruv::CommandLine;

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
};

void TestCommandLine::parses_data()
{
    // Where the action is not Run, both folders are expected to be empty, even if one was given.
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    // The action travels as an int, so a mismatch is printed as a number and the enum needs
    // nothing from the test library.
    const int run = int(CommandLine::Action::Run), refuse = int(CommandLine::Action::Refuse);
    QTest::newRow("nothing: the current folder")
        << QByteArrayList {} << run << QByteArray() << QByteArray();
    // With one folder the right one stays empty: the parser reports what was given and does not
    // repeat the left one.
    QTest::newRow("one folder for both")
        << QByteArrayList {"/a"} << run << QByteArray("/a") << QByteArray();
    QTest::newRow("one folder each")
        << QByteArrayList {"/a", "b"} << run << QByteArray("/a") << QByteArray("b");
    // A lone 0xE9 byte is not valid UTF-8 and would be lost in a trip through QString, which is
    // why the columns hold byte arrays.
    QTest::newRow("bytes that are not UTF-8 stay as they are")
        << QByteArrayList {"/caf\xe9"} << run << QByteArray("/caf\xe9") << QByteArray();
    // Help wins over the folder before it, which is dropped.
    QTest::newRow("help") << QByteArrayList {"/a", "--help"} << int(CommandLine::Action::PrintHelp)
                          << QByteArray() << QByteArray();
    QTest::newRow("version") << QByteArrayList {"-v"} << int(CommandLine::Action::PrintVersion)
                             << QByteArray() << QByteArray();
    // After "--" the word that asked for help two rows above is a plain folder name.
    QTest::newRow("a folder named like an option, after --")
        << QByteArrayList {"--", "--help"} << run << QByteArray("--help") << QByteArray();
    QTest::newRow("unknown option")
        << QByteArrayList {"-x"} << refuse << QByteArray() << QByteArray();
    QTest::newRow("three folders")
        << QByteArrayList {"a", "b", "c"} << refuse << QByteArray() << QByteArray();
}

void TestCommandLine::parses()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, action);
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    const CommandLine line = ruv::parseCommandLine(arguments);
    QCOMPARE(int(line.action), action);
    QCOMPARE(line.left, left);
    QCOMPARE(line.right, right);
    // Checks both directions at once: a refusal carries an error text, and no other action does.
    QCOMPARE(line.error.isEmpty(), action != int(CommandLine::Action::Refuse));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
