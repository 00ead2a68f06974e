#include "playback/InheritingMutex.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <sched.h>
#include <thread>

using namespace TW;

namespace {

// The scheduler's priority of the calling thread as the kernel sees it now
// (field 18 of its stat line): 0 to 39 for ordinary threads (20 at nice
// 0), negative for real-time ones, a boost included.
int effectivePriority()
{
    QFile stat(QStringLiteral("/proc/thread-self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 1000;
    const QByteArray line = stat.readAll();
    // The command name may hold blanks: count fields after its ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 15 ? fields.at(15).toInt() : 1000;
}

} // namespace

// An ordinary thread holding the lock that a real-time thread waits for
// runs at the waiter's priority until it lets go (so other programs keeping
// every processor busy cannot hold the sound up through it), and drops back
// after.
class tst_InheritingMutex : public QObject
{
    Q_OBJECT

private slots:
    void holderTakesTheWaitersPriority()
    {
        InheritingMutex mutex;
        std::atomic<bool> waiterStarted{false};
        std::atomic<bool> waiterGotIt{false};
        std::atomic<int> waiterPolicy{-1};
        int before = 0, during = 0, after = 0;
        bool realtime = true;

        std::unique_lock<InheritingMutex> held(mutex);
        before = effectivePriority();
        std::thread waiter([&] {
            sched_param p{};
            p.sched_priority = 2;
            if (sched_setscheduler(0, SCHED_FIFO, &p) != 0)
                realtime = false;
            waiterPolicy = sched_getscheduler(0);
            waiterStarted = true;
            std::lock_guard<InheritingMutex> locker(mutex);
            waiterGotIt = true;
        });
        while (!waiterStarted)
            std::this_thread::yield();
        if (!realtime) {
            held.unlock();
            waiter.join();
            QSKIP("real-time scheduling is not allowed here");
        }
        // Boosted once the waiter blocks on the lock: waited for, not slept.
        QElapsedTimer waited;
        waited.start();
        while ((during = effectivePriority()) >= 0 && waited.elapsed() < 10000)
            std::this_thread::yield();
        QVERIFY(!waiterGotIt);
        held.unlock();
        waiter.join();
        after = effectivePriority();
        QVERIFY(waiterGotIt);
        QCOMPARE(waiterPolicy.load(), SCHED_FIFO);
        QVERIFY2(before >= 0, qPrintable(QString::number(before)));
        QVERIFY2(during < 0, qPrintable(QStringLiteral("holder at %1 while a real-time thread waited").arg(during)));
        QCOMPARE(after, before);
    }

    // Used as any lockable: try_lock fails while held, and a
    // condition_variable_any waits on it.
    void lockableAndWaitable()
    {
        InheritingMutex mutex;
        bool takenWhileHeld = true;
        {
            std::lock_guard<InheritingMutex> locker(mutex);
            std::thread other([&] { takenWhileHeld = mutex.try_lock(); });
            other.join();
        }
        QVERIFY(!takenWhileHeld);
        QVERIFY(mutex.try_lock());
        mutex.unlock();
        std::condition_variable_any changed;
        bool ready = false;
        std::thread setter([&] {
            std::lock_guard<InheritingMutex> locker(mutex);
            ready = true;
            changed.notify_all();
        });
        {
            std::unique_lock<InheritingMutex> locker(mutex);
            QVERIFY(changed.wait_for(locker, std::chrono::seconds(30), [&] { return ready; }));
        }
        setter.join();
    }
};

QTEST_GUILESS_MAIN(tst_InheritingMutex)
#include "tst_InheritingMutex.moc"
