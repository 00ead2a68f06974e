// The singleton template: one object for concurrent first callers, and no
// caller returns before the constructor has finished.
#include "core/Singleton.h"

#include <QAtomicInt>
#include <QThread>
#include <QVector>
#include <QtTest>
#include <atomic>
#include <thread>
#include <type_traits>

namespace {

// These counters are shared across threads, so they are atomic. g_constructed counts Slow
// constructions, and g_sawHalfBuilt records any caller that got an object whose ready flag was
// still false.
std::atomic<int> g_constructed{0};
std::atomic<bool> g_ctorRunning{false};
std::atomic<bool> g_sawHalfBuilt{false};

class Slow
{
public:
    // ready is set only after the sleep, so a caller that returned while construction was still
    // running would see it false.
    Slow()
    {
        g_ctorRunning = true;
        ++g_constructed;
        // Give the other callers time to arrive while this one builds.
        QThread::msleep(50);
        ready = true;
        g_ctorRunning = false;
    }
    virtual ~Slow() = default;
    bool ready = false;
};

class Fast
{
public:
    // Each Fast subclass adds one to this shared count when it is constructed.
    Fast() { ++count; }
    virtual ~Fast() = default;
    static std::atomic<int> count;
};
std::atomic<int> Fast::count{0};

} // namespace

class SingletonTest : public QObject
{
    Q_OBJECT

private slots:
    // Eight threads spin on go and then call instance() at about the same moment. They must share
    // one construction, none may see a half-built object, and they must all get the same pointer.
    void concurrentFirstCallers()
    {
        constexpr int Threads = 8;
        QVector<Slow *> seen(Threads, nullptr);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < Threads; ++i) {
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                Slow *s = TW::Singleton<Slow>::instance();
                if (!s->ready)
                    g_sawHalfBuilt = true;
                seen[i] = s;
            });
        }
        go = true;
        for (auto &t : threads)
            t.join();
        QCOMPARE(g_constructed.load(), 1);
        QVERIFY(!g_sawHalfBuilt);
        for (Slow *s : seen)
            QCOMPARE(s, seen.first());
        // A later call after the race returns the same object again.
        QCOMPARE(TW::Singleton<Slow>::instance(), seen.first());
    }

    // The null pointer tag only carries a type into the generic lambda. Each local struct is a
    // distinct T, so Singleton<T> creates a new object in every round.
    void manyRoundsOfTwoThreads()
    {
        // Two threads race on a fresh type; repeated with distinct types so
        // the race is on creation each time.
        auto race = [](auto tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            T *a = nullptr, *b = nullptr;
            std::atomic<bool> go{false};
            std::thread ta([&] {
                // A busy wait, so that both threads leave as close together as possible.
                while (!go) {
                }
                a = TW::Singleton<T>::instance();
            });
            std::thread tb([&] {
                while (!go) {
                }
                b = TW::Singleton<T>::instance();
            });
            go = true;
            ta.join();
            tb.join();
            return a && a == b;
        };
        struct A : Fast
        {
        };
        struct B : Fast
        {
        };
        struct C : Fast
        {
        };
        struct D : Fast
        {
        };
        QVERIFY(race(static_cast<A *>(nullptr)));
        QVERIFY(race(static_cast<B *>(nullptr)));
        QVERIFY(race(static_cast<C *>(nullptr)));
        QVERIFY(race(static_cast<D *>(nullptr)));
        // Four rounds of four types give 4. This only holds if each type was constructed exactly
        // once, despite two callers each.
        QCOMPARE(Fast::count.load(), 4);
    }
};

QTEST_GUILESS_MAIN(SingletonTest)
#include "tst_Singleton.moc"
