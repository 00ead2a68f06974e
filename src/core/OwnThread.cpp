#include "core/OwnThread.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

namespace TW {

OwnThread::OwnThread() : m_pool(new QThreadPool) { m_pool->setMaxThreadCount(1); }

OwnThread::~OwnThread()
{
    QElapsedTimer took;
    took.start();
    if (m_pool->waitForDone(m_heldBefore ? 0 : EndWaitMs)) {
        delete m_pool;
        return;
    }
    // The pool's own end would wait for the work without a limit: it is
    // left, with its thread, to the process.
    qWarning() << "Work held for" << took.elapsed() << "ms after its stop is left to end with the program.";
}

QThreadPool *OwnThread::pool() const { return m_pool; }

bool OwnThread::waitForDone(int ms)
{
    const bool done = m_pool->waitForDone(ms);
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

} // namespace TW
