// Threads of one's own whose end waits a bounded time: work that ends when
// told is waited for; at the program's end, work held (here, by a latch
// nobody opens until the ends are over) is left to the process after one
// bound for all of them together, and goes on, reaching only what it
// shares.
#include "core/OwnThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using TW::OwnThread;

namespace {

// Work waits until it is opened.
struct Latch
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> passed{0};

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
        ++passed;
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

class tst_OwnThread : public QObject
{
    Q_OBJECT

private slots:
    // In this order: the program's end, once begun, lasts.
    void workThatEndsIsWaitedFor();
    void heldWorkAtTheProgramsEndSharesOneBound();
};

// An end waits for work that looks at its stop flag: it has ended when the
// end returns.
void tst_OwnThread::workThatEndsIsWaitedFor()
{
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    const auto started = std::make_shared<std::atomic<bool>>(false);
    {
        OwnThread thread;
        thread.pool()->start([stop, ended, started] {
            started->store(true);
            while (!stop->load())
                QThread::msleep(1);
            ended->store(true);
        });
        QTRY_VERIFY(started->load());
        stop->store(true);
    }
    QVERIFY(ended->load());
}

// Once the program's end has begun, three ends, each finding its work held
// (a stalled mount holds every thread that reaches it), wait for all of
// them about one bound, not three; the work left to the process goes on
// once it may, reaching only what it shares.
void tst_OwnThread::heldWorkAtTheProgramsEndSharesOneBound()
{
    OwnThread::programEnds();
    const auto latch = std::make_shared<Latch>();
    std::vector<std::unique_ptr<OwnThread>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(std::make_unique<OwnThread>(2));
        // One on each of its two threads.
        threads.back()->pool()->start([latch] { latch->wait(); });
        threads.back()->pool()->start([latch] { latch->wait(); });
    }
    QElapsedTimer took;
    took.start();
    threads.clear();
    const qint64 ms = took.elapsed();
    qInfo("Three held ends took %lld ms", ms);
    // One bound and a wide margin for a busy machine; three would be 1200.
    QVERIFY2(ms < 2 * OwnThread::EndWaitMs, qPrintable(QStringLiteral("the ends took %1 ms").arg(ms)));

    latch->release();
    QTRY_COMPARE_WITH_TIMEOUT(latch->passed.load(), 6, 10000);
}

QTEST_GUILESS_MAIN(tst_OwnThread)

#include "tst_OwnThread.moc"
