#include "core/OwnThread.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

namespace TW {

namespace {

// The program's end, and what its waits have spent of the allowance.
struct Allowance
{
    std::mutex mutex;
    bool ending = false;
    qint64 spentMs = 0;
};

Allowance &allowance()
{
    // Never destroyed: an end may come after the program's objects have gone.
    static Allowance *const shared = new Allowance;
    return *shared;
}

} // namespace

OwnThread::OwnThread(int threads) : m_pool(new QThreadPool) { m_pool->setMaxThreadCount(std::max(1, threads)); }

OwnThread::~OwnThread()
{
    QElapsedTimer took;
    took.start();
    if (m_heldBefore ? m_pool->waitForDone(0) : waitForDone(EndWaitMs)) {
        delete m_pool;
        return;
    }
    // What has not started is dropped; the pool's own end would wait for
    // the work without a limit: it is left, with its threads, to the
    // process.
    m_pool->clear();
    qWarning() << "Work held for" << took.elapsed() << "ms after its stop is left to end with the program.";
}

QThreadPool *OwnThread::pool() const { return m_pool; }

bool OwnThread::waitForDone(int ms)
{
    Allowance &shared = allowance();
    bool ending = false;
    qint64 bound = std::max(0, ms);
    {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        ending = shared.ending;
        if (ending)
            bound = std::clamp<qint64>(EndWaitMs - shared.spentMs, 0, bound);
    }
    QElapsedTimer took;
    took.start();
    const bool done = m_pool->waitForDone(int(bound));
    if (ending) {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.spentMs += took.elapsed();
    }
    m_heldBefore = !done;
    return done;
}

void OwnThread::handOver(QObject *object, QObject *owner, const QFutureWatcherBase &work)
{
    object->setParent(owner);
    if (!work.isRunning()) {
        object->deleteLater();
        return;
    }
    QObject::connect(&work, &QFutureWatcherBase::finished, object, &QObject::deleteLater);
}

void OwnThread::programEnds()
{
    Allowance &shared = allowance();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    shared.ending = true;
}

} // namespace TW
