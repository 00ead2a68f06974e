// Opens a project in the shown main window several times and prints how
// long each open takes, from the call to the window being ready: for
// projects with many bookmarks or loops, whose entries the open adds one by
// one with a progress step each.
//
// Usage: bench_open_project PROJECT.twp [runs]
// Run it under an X server (xvfb-run) to count the window's painting as a
// user's machine does; QT_QPA_PLATFORM=offscreen leaves most of it out.
// Prints one line per open, "open N: S s", then the median.

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Util.h"
#include "model/Media.h"

#include "bench_children.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        controller->openFile(project);
        // What the open left for the event loop (the last repaints) belongs
        // to it too.
        QCoreApplication::processEvents();
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (controller->getMedia()->isEmpty()) {
            std::fprintf(stderr, "the project did not open\n");
            return 1;
        }
        std::printf("open %d: %.3f s\n", i + 1, seconds.back());
        std::fflush(stdout);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("median: %.3f s\n", seconds[seconds.size() / 2]);
    controller->release();
    TW::Util::release();
    return 0;
}
