// A long step run beside the graphical thread's event loop: the loop goes
// on while it runs, its results are there when the call returns, and a
// program told to end meanwhile gives the call up only once the step is
// complete.
#include "core/BackgroundStep.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

using TW::BackgroundStep;

namespace {
// Waits up to ten seconds for the flag; true when it was set.
bool waitFor(const std::atomic<bool> &flag)
{
    QDeadlineTimer deadline(10000);
    while (!flag.load() && !deadline.hasExpired())
        QThread::msleep(1);
    return flag.load();
}
} // namespace

class tst_BackgroundStep : public QObject
{
    Q_OBJECT
private slots:
    void eventsGoOnWhileTheStepRuns();
    void offTheGraphicalThreadTheStepRunsInPlace();
    // Last: it tells the program's event loops to end.
    void anEndingProgramGivesTheCallUp();
};

void tst_BackgroundStep::eventsGoOnWhileTheStepRuns()
{
    // The step ends only once a timer of this thread has fired: had the
    // thread waited without its loop, the timer could not fire.
    std::atomic<bool> ticked{false};
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        ticked = true;
    });
    timer.start(0);
    Qt::HANDLE stepThread = nullptr;
    QList<int> made;
    bool sawTick = false;
    const bool whole = BackgroundStep::run([&] {
        stepThread = QThread::currentThreadId();
        sawTick = waitFor(ticked);
        for (int i = 0; i < 1000; ++i)
            made.append(i);
    });
    timer.stop();
    QVERIFY(whole);
    QVERIFY(sawTick);
    QVERIFY(ticks > 0);
    QVERIFY(stepThread != QThread::currentThreadId());
    QCOMPARE(made.size(), 1000);
    QCOMPARE(made.last(), 999);
}

void tst_BackgroundStep::offTheGraphicalThreadTheStepRunsInPlace()
{
    Qt::HANDLE caller = nullptr;
    Qt::HANDLE stepThread = nullptr;
    bool whole = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        caller = QThread::currentThreadId();
        whole = BackgroundStep::run([&] { stepThread = QThread::currentThreadId(); });
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QVERIFY(whole);
    QVERIFY(caller != nullptr);
    QCOMPARE(stepThread, caller);
}

void tst_BackgroundStep::anEndingProgramGivesTheCallUp()
{
    // The program is told to end while the step runs; the step goes on to
    // its end all the same, and the call says it was given up.
    std::atomic<bool> told{false};
    std::atomic<bool> finished{false};
    QTimer::singleShot(0, this, [&] {
        QCoreApplication::exit(0);
        told = true;
    });
    const bool whole = BackgroundStep::run([&] {
        waitFor(told);
        QThread::msleep(50);
        finished = true;
    });
    QVERIFY(told);
    QVERIFY(finished);
    QVERIFY(!whole);
    // The loops may run again for the test's own end.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

QTEST_MAIN(tst_BackgroundStep)
#include "tst_BackgroundStep.moc"
