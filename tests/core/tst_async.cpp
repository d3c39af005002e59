// Work on workers and its way back to the event loop: a task that throws ends no program.
#include "base/async.h"

#include <QTest>

#include <new>

using namespace ruv;

class TestAsync : public QObject
{
    Q_OBJECT
private slots:
    void aTaskThatThrowsEndsNothing_data();
    void aTaskThatThrowsEndsNothing();
};

void TestAsync::aTaskThatThrowsEndsNothing_data()
{
    QTest::addColumn<bool>("reused");
    QTest::newRow("on a worker kept for the next task") << true;
    QTest::newRow("on a thread of its own") << false;
}

void TestAsync::aTaskThatThrowsEndsNothing()
{
    QFETCH(bool, reused);
    WorkerThread worker;
    auto start = [&](auto work) { return reused ? runOn(worker, work) : runOnItsOwnThread(work); };
    // Out of memory half way through a large listing, say.
    LatestJob failing;
    bool failedDelivered = false;
    failing.deliver(
        start([]() -> int { throw std::bad_alloc(); }), this, [&](int) { failedDelivered = true; });
    // What comes next runs, and lands, as ever.
    int landed = 0;
    deliver(start([] { return 7; }), this, [&](int result) { landed = result; });
    QTRY_COMPARE(landed, 7);
    QTRY_VERIFY(!failing.isWaiting());
    QVERIFY(!failedDelivered);
}

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
