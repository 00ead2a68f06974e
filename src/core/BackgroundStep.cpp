#include "core/BackgroundStep.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <memory>

namespace TW {

bool BackgroundStep::run(const std::function<void()> &step)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        step();
        return true;
    }
    // A thread of its own: the shared pool may be full of the timeline's
    // picture work, behind which the step would wait.
    const std::unique_ptr<QThread> thread(QThread::create(step));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    // The loop ends before the step only when the program is ending (its
    // event loops were told to exit).
    const bool whole = thread->isFinished();
    thread->wait();
    return whole;
}

} // namespace TW
