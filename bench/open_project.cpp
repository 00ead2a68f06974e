// Opens a project in the shown main window several times and prints how
// long each open takes, from the call to the window being ready: for
// projects with many bookmarks or loops, whose entries the open adds one by
// one with a progress step each, and for projects of many fragments, whose
// timeline thumbnails of the fragments in view may trail in short steps from
// the event loop (the open counts until the rows show what is in view).
//
// Usage: bench_open_project PROJECT.twp [runs]
// Run it under an X server (xvfb-run) to count the window's painting as a
// user's machine does; QT_QPA_PLATFORM=offscreen leaves most of it out.
// Prints one line per open, "open N: S s (call C s, read D s, showing its
// bookmarks and loops from B s, longest hold H ms, resident R MiB)", then
// the medians; the read's end is when the adoption of what it read began,
// "-" when the open showed no bookmarks or loops. After each open the whole
// window is painted ten times over and the median paint printed ("a paint
// of the window P ms"): the ruler and the timeline's overlay paint every
// loop and bookmark in view, as they do while a project plays. A refused open prints
// "open N: refused after S s (...): MESSAGE", the message box's text (the
// box is closed), and the program ends with status 1. With PICTURES=1 each open also waits
// until the timeline's frame jobs are done and prints the window thread's
// processor time until then, the frames taken (by the player's decoder) and the
// resident memory after the allocator gave back its free memory;
// THUMB_PX=N zooms the timeline first so that one frame is N pixels wide. The call is openFile itself; the
// longest hold is the longest the window's thread went without a turn of
// an event loop, from the call on (a part of the call, or a batch after).

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Util.h"
#include "io/SnaphotExtractor.h"
#include "model/Media.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"

#include "bench_children.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <QEventLoop>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// This process's resident memory (VmRSS), in MiB; -1 when unknown.
long long residentMib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

// Runs the event loop until done() or the limit, looking every 50 ms; the
// loop sleeps between events (processEvents with a time limit would spin).
void waitUntil(const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || timer.elapsed() >= limitMs)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
}

// The processor time of the calling thread, in seconds.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The steps of an open the program's log tells, stamped in nanoseconds of
// g_clock as their lines come (whether logging is on or not); -1 until then.
QElapsedTimer g_clock;
qint64 g_readEnd = -1;
qint64 g_showing = -1;
QtMessageHandler g_logged = nullptr;

void stampSteps(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_readEnd < 0 && message.startsWith(QLatin1String("Begin adopting")))
        g_readEnd = g_clock.nsecsElapsed();
    if (g_showing < 0 && message.startsWith(QLatin1String("Updating bookmarks")))
        g_showing = g_clock.nsecsElapsed();
    if (g_logged)
        g_logged(type, context, message);
}

QString secondsText(qint64 nsecs)
{
    return nsecs < 0 ? QStringLiteral("-") : QString::number(double(nsecs) / 1e9, 'f', 3);
}
} // namespace

int main(int argc, char *argv[])
{
    if (TW::bench::printedUsage(argc, argv,
                                "PROJECT.twp [runs]\n"
                                "Opens the project in the shown main window RUNS times (3) and prints\n"
                                "how long each open takes, then the median. Needs an X server.\n"))
        return 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROJECT.twp [runs]\n", argv[0]);
        return 2;
    }
    const QString project = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    Q_INIT_RESOURCE(resources);
    TW::Util::init();
    int appArgc = 1;
    TW::Application app(appArgc, argv);
    TW::MainController *controller = app.getMainController();
    controller->exec();
    QCoreApplication::processEvents();
    TW::MediaTrackWidget *audioRow = controller->getMainWindow()->getTimeline()->getViewport()->getAudioTrack();
    std::vector<double> seconds, calls, holds;
    const bool pictures = qEnvironmentVariableIntValue("PICTURES") == 1;
    g_logged = qInstallMessageHandler(stampSteps);
    // A refusal's box is read and closed.
    QString refusal;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&refusal] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            refusal = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    boxes.start(50);
    for (int i = 0; i < runs; ++i) {
        g_readEnd = g_showing = -1;
        const double cpuStart = threadCpuSeconds();
        const quint64 framesStart = TW::SnaphotExtractor::picturesTaken();
        // A timer that fires whenever the thread's event loop gets its turn
        // (during the open too: the project's document is built beside the
        // loop) tells the longest the thread went without it. The progress
        // bar's event processing counts as a turn, though it leaves the
        // user's input for later: bench/menu_answers.sh clicks for real.
        QElapsedTimer &timer = g_clock;
        timer.start();
        qint64 last = 0, longest = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = timer.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        probe.start(0);
        controller->openFile(project);
        const double call = double(timer.nsecsElapsed()) / 1e9;
        while (controller->isOpening() && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (controller->getMedia()->isEmpty()) {
            // The box comes after the open's end.
            while (refusal.isEmpty() && timer.elapsed() < 600000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            probe.stop();
            longest = std::max(longest, timer.nsecsElapsed() - last);
            std::printf("open %d: refused after %.3f s (call %.3f s, longest hold %.0f ms, resident %lld MiB): %s\n",
                        i + 1, double(timer.nsecsElapsed()) / 1e9, call, double(longest) / 1e6, residentMib(),
                        qPrintable(refusal));
            return 1;
        }
        // The event loop runs until the rows show every fragment in view.
        longest = std::max(longest, timer.nsecsElapsed() - last);
        last = timer.nsecsElapsed();
        while (controller->isFillingTimeline() && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // What the open left for the event loop (the last repaints) belongs
        // to it too.
        QCoreApplication::processEvents();
        probe.stop();
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        calls.push_back(call);
        holds.push_back(double(longest) / 1e6);
        std::vector<double> paints;
        for (int p = 0; p < 10; ++p) {
            QElapsedTimer painted;
            painted.start();
            controller->getMainWindow()->repaint();
            paints.push_back(double(painted.nsecsElapsed()) / 1e6);
        }
        std::sort(paints.begin(), paints.end());
        std::printf("open %d: %.3f s (call %.3f s, read %s s, showing its bookmarks and loops from %s s, longest hold "
                    "%.0f ms, resident %lld MiB; a paint of the window %.1f ms)\n",
                    i + 1, seconds.back(), call, qPrintable(secondsText(g_readEnd)), qPrintable(secondsText(g_showing)),
                    holds.back(), residentMib(), paints[paints.size() / 2]);
        std::fflush(stdout);
        if (pictures) {
            const int thumbPx = qEnvironmentVariableIntValue("THUMB_PX");
            TW::TimelineViewportWidget *viewport = controller->getMainWindow()->getTimeline()->getViewport();
            if (thumbPx > 0)
                viewport->resize(4 * thumbPx * audioRow->getFrameCount() + 4, viewport->height());
            // The frames in view are picked a moment after the last change.
            QElapsedTimer settle;
            settle.start();
            waitUntil([&] { return settle.elapsed() >= 200; }, 1000);
            waitUntil([&] { return controller->pendingTimelinePictures() == 0; }, 1200000);
            // The last job's pick and result.
            QCoreApplication::processEvents();
            malloc_trim(0);
            std::printf("  pictures done at %.1f s: window thread %.1f s of processor, %llu frames taken, resident "
                        "%lld MiB after trim\n",
                        double(timer.elapsed()) / 1000.0, threadCpuSeconds() - cpuStart,
                        static_cast<unsigned long long>(TW::SnaphotExtractor::picturesTaken() - framesStart),
                        residentMib());
            std::fflush(stdout);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("median: %.3f s (call %.3f s, longest hold %.0f ms)\n", median(seconds), median(calls), median(holds));
    controller->release();
    TW::Util::release();
    return 0;
}
