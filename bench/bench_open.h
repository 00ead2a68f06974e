#pragma once

// Opening a file in a benchmark as the window does: the open runs beside
// the event loop, which is run until the open has ended.

#include "app/MainController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>

namespace TW::bench {

// True once the open has ended within limitMs (whether the file opened is
// for the caller to look at).
inline bool openAndWait(TW::MainController *controller, const QString &file, qint64 limitMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    controller->openFile(file);
    while (controller->isOpening() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return !controller->isOpening();
}

} // namespace TW::bench
