// The undo history: each step comes back from the packed journal as it was written, and the
// history lets its oldest actions go once it holds more than its bound.

#include "fixture.h"

#include "base/filedescriptor.h"
#include "fileops/actionjournal.h"
#include "fileops/undohistory.h"

#include <QTest>

#include <sys/stat.h>

#include <limits>

using namespace ruv;
using Kind = ActionJournal::Kind;

// Lets QTest keep a Kind in a data column and QFETCH read it back. The macro has to stand at
// global scope with the full name, ahead of the first use as a column type.
Q_DECLARE_METATYPE(ruv::ActionJournal::Kind)

namespace {

struct stat fileLook(int64_t size, int64_t seconds, long nanoseconds, mode_t rights)
{
    // Filled in memory, so a look can have sizes and times that no real file on the disk would
    // have. Fields not set here stay zero.
    struct stat st = {};
    st.st_mode = S_IFREG | rights;
    st.st_size = size;
    st.st_mtim.tv_sec = seconds;
    st.st_mtim.tv_nsec = nanoseconds;
    return st;
}

// A journal of `files` copies into `directory`, each a step.
std::shared_ptr<ActionJournal> copiesInto(int directory, const QByteArray &path, int files)
{
    auto journal = std::make_shared<ActionJournal>();
    // Journals of equal length hold the same names and figures, and therefore take the same room,
    // which the test of the full history builds on.
    for (int i = 0; i < files; ++i)
        journal->copied(directory, path, "IMG_" + QByteArray::number(i) + ".JPG", {},
            ActionJournal::Look::of(fileLook(4096, 1'600'000'000, 0, 0644)));
    journal->release();
    return journal;
}

} // namespace

// Nothing is copied, moved or trashed here. The tests call the journal's recording methods as a
// file operation would, with real open folders but made-up files, and then read the steps back.
class TestUndoHistory : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_tree.make(); }
    void cleanup() { m_tree.remove(); }
    void eachStepComesBackAsWritten_data();
    void eachStepComesBackAsWritten();
    void whatWasUndoneIsForgottenAndTheRestKept();
    void theOldestActionsGoOnceTheHistoryIsFull();

private:
    fixture::Tree m_tree;
};

// Names are bytes, whatever they decode to; numbers at their edges.
void TestUndoHistory::eachStepComesBackAsWritten_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("name");
    // What this column means depends on the kind. In the rename row it is the name before, for
    // instance, while the trash row has a second name for the same file.
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QByteArray>("fromName");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<bool>("hashed");

    QTest::newRow("trashed") << Kind::Trashed << QByteArray("a.txt") << QByteArray("a.txt.2")
                             << QByteArray() << qint64(12) << qint64(1'600'000'000) << false;
    QTest::newRow("copied, replacing, hashed")
        << Kind::Copied << QByteArray("写真.jpg") << QByteArray("写真.jpg")
        << QByteArray("写真.jpg") << qint64(3'000'000) << qint64(1'700'000'000) << true;
    QTest::newRow("copied under another name")
        << Kind::Copied << QByteArray("b.txt") << QByteArray() << QByteArray("a.txt") << qint64(0)
        << qint64(0) << false;
    // The bytes 0xff and 0x80 can't stand alone in UTF-8, and the newline would end a record kept
    // as a line of text. Names must pass through as counted bytes, never as decoded strings.
    QTest::newRow("renamed, bad UTF-8 and a newline")
        << Kind::Renamed << QByteArray("to\xff\nname") << QByteArray("from\x80") << QByteArray()
        << qint64(1) << qint64(-1) << false;
    QTest::newRow("made a folder") << Kind::MadeFolder << QByteArray("new") << QByteArray()
                                   << QByteArray() << qint64(0) << qint64(0) << false;
    // -86'400 seconds is one day before the epoch, so the time must keep its sign when packed.
    QTest::newRow("moved, a large file, a time before 1970")
        << Kind::Moved << QByteArray("big.iso") << QByteArray("big.iso") << QByteArray("big.iso")
        << qint64(1) << qint64(-86'400) << false;
    // 255 bytes is the longest name Linux file systems commonly allow. Size and time stand at the
    // upper end of 64 bits, and the last row has the time at the lower end.
    QTest::newRow("moved across, a name of 255 bytes")
        << Kind::MovedAcross << QByteArray(255, 'n') << QByteArray() << QByteArray(255, 'n')
        << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() << false;
    // A removed folder has no size, so this column carries its rights instead: 0755 is passed as a
    // mode and is expected back in look.size.
    QTest::newRow("removed folder") << Kind::RemovedFolder << QByteArray("DCIM") << QByteArray()
                                    << QByteArray() << qint64(0755) << qint64(0) << false;
    QTest::newRow("removed as the same")
        << Kind::RemovedAsSame << QByteArray("c.jpg") << QByteArray() << QByteArray("c.jpg")
        << qint64(5) << qint64(std::numeric_limits<qint64>::min()) << true;
}

void TestUndoHistory::eachStepComesBackAsWritten()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, fromName);
    QFETCH(qint64, size);
    QFETCH(qint64, seconds);
    QFETCH(bool, hashed);
    const QByteArray here = m_tree.directory("here"), there = m_tree.directory("there");
    // Declared before the journal, these are closed after it is destroyed, so the folders stay
    // open for as long as it exists.
    const FileDescriptor hereFd(openDirectory(here)), thereFd(openDirectory(there));
    // The largest nanoseconds a time can have, and rights with the set-user-ID bit: 04750 would
    // come back as 0750 if only the lower nine bits were kept.
    const struct stat st = fileLook(size, seconds, 999'999'999, 04750);
    constexpr uint64_t kHash = 0xfedcba9876543210ULL;

    ActionJournal journal;
    switch (kind) {
    case Kind::Trashed:
        journal.trashed(hereFd.get(), here, name, other, st);
        break;
    case Kind::Copied: {
        ActionJournal::Look look = ActionJournal::Look::of(st);
        // The hash is set in either case and the flag alone says whether it counts, so the checks
        // below look at it only when the flag is set.
        look.hashed = hashed;
        look.contentHash = kHash;
        // The source is given as one path here, where the moves give folder and name apart. The
        // journal has to split it, as the checks want "there" as the folder and fromName as the
        // name.
        journal.copied(hereFd.get(), here, name, other, look, there + '/' + fromName);
        break;
    }
    case Kind::Renamed:
        // The old name goes first. It is expected back as the step's other name, and the new one
        // as its name.
        journal.renamed(hereFd.get(), here, other, name, st);
        break;
    case Kind::MadeFolder:
        journal.madeFolder(hereFd.get(), here, name);
        break;
    case Kind::Moved:
        journal.moved(thereFd.get(), there, fromName, hereFd.get(), here, name, other, st);
        break;
    case Kind::MovedAcross:
        journal.movedAcross(thereFd.get(), there, fromName, hereFd.get(), here, name, st);
        break;
    case Kind::RemovedFolder:
        journal.removedFolder(hereFd.get(), here, name, mode_t(size));
        break;
    case Kind::RemovedAsSame:
        journal.removedAsSame(thereFd.get(), there, fromName, hereFd.get(), here, name, st, kHash);
        break;
    }
    // A second step behind it: each is read from where the one before ends.
    journal.madeFolder(hereFd.get(), here, "after");
    journal.release();

    const ActionJournal::Written written = journal.written();
    QCOMPARE(written.steps.size(), size_t(2));
    const ActionJournal::Step &step = written.steps.front();
    QCOMPARE(step.kind, kind);
    // Steps refer to folders by their index in a list kept beside them. A step without a source
    // has -1 for it, which must be checked before it is used as an index.
    QCOMPARE(written.folders.at(size_t(step.folder)).path, here);
    QCOMPARE(step.name, name);
    QCOMPARE(step.other, other);
    if (fromName.isEmpty()) {
        QCOMPARE(step.fromFolder, -1);
    } else {
        QCOMPARE(written.folders.at(size_t(step.fromFolder)).path, there);
        QCOMPARE(step.fromName, fromName);
    }
    const ActionJournal::Look &look = step.look;
    if (kind == Kind::MadeFolder || kind == Kind::RemovedFolder) {
        QCOMPARE(look.type, mode_t(S_IFDIR));
        // 0755 comes back for the removed folder and 0 for the made one. Their times and rights
        // are not compared, since neither call was given a stat to take them from.
        QCOMPARE(look.size, kind == Kind::RemovedFolder ? size : 0);
    } else {
        QCOMPARE(look.type, mode_t(S_IFREG));
        QCOMPARE(look.size, size);
        QCOMPARE(look.modifiedSeconds, seconds);
        QCOMPARE(look.modifiedNanoseconds, 999'999'999);
        QCOMPARE(look.rights, mode_t(04750));
    }
    QCOMPARE(look.hashed, hashed);
    if (hashed)
        QCOMPARE(look.contentHash, kHash);
    QCOMPARE(written.steps.back().name, QByteArray("after"));
    // Visited one at a time, the same steps.
    std::vector<QByteArray> visited;
    // Goes over the steps without the list that written() builds, and must agree with it in number
    // and order.
    journal.forEachStep([&](const ActionJournal::Step &each) { visited.push_back(each.name); });
    QCOMPARE(visited, std::vector<QByteArray>({name, "after"}));
}

void TestUndoHistory::whatWasUndoneIsForgottenAndTheRestKept()
{
    const QByteArray here = m_tree.directory("here");
    const FileDescriptor hereFd(openDirectory(here));
    const std::shared_ptr<ActionJournal> journal = copiesInto(hereFd.get(), here, 5);
    // One flag a step, from the oldest on, true to forget it. There are four flags for five steps:
    // IMG_1 and IMG_3 go, and IMG_4, past the end of the flags, is kept.
    journal->forget({false, true, false, true});
    const ActionJournal::Written written = journal->written();
    QCOMPARE(journal->stepCount(), size_t(3));
    QCOMPARE(written.steps.size(), size_t(3));
    QCOMPARE(written.steps[0].name, QByteArray("IMG_0.JPG"));
    QCOMPARE(written.steps[1].name, QByteArray("IMG_2.JPG"));
    QCOMPARE(written.steps[2].name, QByteArray("IMG_4.JPG"));
    // The flags now count the three steps that are left, not the five first written. With the last
    // one gone the journal is empty.
    journal->forget({true, true, true});
    QVERIFY(journal->isEmpty());
}

void TestUndoHistory::theOldestActionsGoOnceTheHistoryIsFull()
{
    const QByteArray here = m_tree.directory("here");
    const FileDescriptor hereFd(openDirectory(here));
    const auto first = copiesInto(hereFd.get(), here, 1000);
    const auto second = copiesInto(hereFd.get(), here, 1000);
    const auto third = copiesInto(hereFd.get(), here, 1000);
    const size_t each = first->heldBytes();
    QVERIFY(each > 0);

    // Room for two: the third lets the first go, and says which.
    UndoHistory history(2 * each + each / 2);
    QVERIFY(history.add(first, "first").isEmpty());
    QVERIFY(history.add(second, "second").isEmpty());
    QCOMPARE(history.add(third, "third"), QStringList({"first"}));
    QCOMPARE(history.last(), third);
    history.remove(third);
    QCOMPARE(history.last(), second);
    QVERIFY(history.heldBytes() <= 2 * each + each / 2);

    // The newest stays, however large: all the older go.
    const auto huge = copiesInto(hereFd.get(), here, 10'000);
    // The bound gives way to the newest action. This one, with ten times the steps, would not fit
    // even alone, yet only the older one is dropped and named.
    QCOMPARE(history.add(huge, "huge"), QStringList({"second"}));
    QCOMPARE(history.last(), huge);
    history.remove(huge);
    QVERIFY(history.isEmpty());

    // An action that changed nothing is no undo's business; one still held may yet change.
    auto nothing = std::make_shared<ActionJournal>();
    nothing->release();
    // Never released, so it counts as held although it has no step yet. That is all that sets it
    // apart from the journal above, and it decides which of the two dropUnchanged() removes.
    auto running = std::make_shared<ActionJournal>();
    history.add(first, "first");
    history.add(nothing, "nothing");
    history.add(running, "running");
    history.dropUnchanged();
    QCOMPARE(history.last(), running);
    history.remove(running);
    // With the running one taken out, the last is the first again and not the empty one that was
    // added between them.
    QCOMPARE(history.last(), first);
}

QTEST_GUILESS_MAIN(TestUndoHistory)
#include "tst_undohistory.moc"
