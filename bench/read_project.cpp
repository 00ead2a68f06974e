// Reads a project's file as the opening path does (InputController::
// readProject, on a thread of its own beside this one, as a window's open
// runs it) and prints the read's time, the highest resident memory while it
// ran, the resident memory after it with the allocator's free memory given
// back, and what the model read keeps a fragment: the heap in use after the
// read less before it, over the fragments (the text read and everything
// else the read made are gone by then).
//
// Usage: bench_read_project PROJECT.twp [runs] [stop-at]
// Each run reads the file anew into a new model (the peak is reset between
// runs); prints one line a run, "read N: S s, peak P MiB, after A MiB,
// model B bytes a fragment (F fragments, L loops, K bookmarks)". With
// stop-at (a permille of the read's progress, 0 to 999) each run is
// stopped once the read has come that far instead, and the line tells how
// long the read took to end after its stop flag was set ("stopped at P
// permille: ended M ms later", what it made freed by then).

#include "core/OptionsHolder.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"

#include "bench_children.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtConcurrent>

#include <malloc.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB; -1 when unknown.
double statusMib(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return double(line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    }
    return -1;
}

// The bytes the allocator has handed out and not taken back.
long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return (long long)(info.uordblks + info.hblkhd);
}

// The highest resident memory starts again from the present one.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace

int main(int argc, char *argv[])
{
    const char *const usage = "PROJECT.twp [runs] [stop-at]\n"
                              "Reads the project as an open does and prints the read's time, its peak and\n"
                              "after resident memory and the model's bytes a fragment; with stop-at, stops\n"
                              "each read at that permille of its progress and prints how soon it ended.\n";
    if (TW::bench::printedUsage(argc, argv, usage))
        return 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s %s", argv[0], usage);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString project = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int stopAt = argc > 3 ? std::atoi(argv[3]) : -1;
    for (int run = 1; run <= runs; ++run) {
        auto media = std::make_unique<TW::Media>();
        // Made here, as the window's open makes them: their defaults read
        // the program's settings.
        auto settings = std::make_unique<TW::OptionsHolder>();
        QStringList absent;
        QString error;
        malloc_trim(0);
        const long long heapBefore = heapInUse();
        resetPeak();
        std::atomic<bool> stop{false};
        std::atomic<int> permille{0};
        QElapsedTimer took;
        took.start();
        QFuture<bool> reading = QtConcurrent::run([&] {
            return TW::InputController::readProject(project, *media, *settings, absent, error, &stop, &permille);
        });
        if (stopAt >= 0) {
            while (!reading.isFinished() && permille.load() < stopAt)
                QThread::yieldCurrentThread();
            const int at = permille.load();
            stop.store(true);
            QElapsedTimer ending;
            ending.start();
            reading.waitForFinished();
            std::printf("read %d: stopped at %d permille: %s %.1f ms later\n", run, at,
                        reading.result() ? "it had ended" : "ended", double(ending.nsecsElapsed()) / 1e6);
            continue;
        }
        const bool read = reading.result();
        const double seconds = double(took.nsecsElapsed()) / 1e9;
        const double peak = statusMib("VmHWM:");
        malloc_trim(0);
        const double after = statusMib("VmRSS:");
        if (!read) {
            std::printf("read %d: refused after %.3f s: %s\n", run, seconds, qPrintable(error));
            return 1;
        }
        const qsizetype fragments = media->getTrackFragments().size();
        const auto timeline = media->getTimeline();
        std::printf("read %d: %.3f s, peak %.1f MiB, after %.1f MiB, model %.0f bytes a fragment (%lld fragments, "
                    "%lld loops, %lld bookmarks)\n",
                    run, seconds, peak, after,
                    fragments > 0 ? double(heapInUse() - heapBefore) / double(fragments) : 0.0, (long long)fragments,
                    (long long)timeline->getLoops().size(), (long long)timeline->getMarkers().size());
        std::fflush(stdout);
    }
    return 0;
}
