#include "playback/PoolTasks.h"

#include <QFuture>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace TW {

struct PoolTasks::Impl
{
    QMutex lock;
    // The tasks not finished yet, by number: each takes itself out as it
    // ends, so that an object that ran one task long ago (a fragment player
    // that played once, of thousands) keeps nothing of it.
    QList<QPair<quint64, QFuture<void>>> futures;
    quint64 last = 0;

    void forget(quint64 number)
    {
        QMutexLocker locker(&lock);
        futures.erase(std::remove_if(futures.begin(), futures.end(),
                                     [number](const QPair<quint64, QFuture<void>> &f) { return f.first == number; }),
                      futures.end());
    }
};

PoolTasks::PoolTasks() : d(std::make_shared<Impl>()) {}

PoolTasks::~PoolTasks() { waitForAll(); }

void PoolTasks::run(std::function<void()> work)
{
    // Held until the task is in the list: it takes itself out only then.
    QMutexLocker locker(&d->lock);
    const quint64 number = ++d->last;
    d->futures.append({number, QtConcurrent::run([impl = d, number, work = std::move(work)] {
                           work();
                           impl->forget(number);
                       })});
}

void PoolTasks::waitForAll()
{
    for (;;) {
        QList<QPair<quint64, QFuture<void>>> pending;
        {
            QMutexLocker locker(&d->lock);
            pending.swap(d->futures);
        }
        if (pending.isEmpty())
            return;
        for (QPair<quint64, QFuture<void>> &f : pending)
            f.second.waitForFinished();
    }
}

} // namespace TW
