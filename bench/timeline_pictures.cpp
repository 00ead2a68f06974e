// How soon the timeline shows the pictures of what is in view after a zoom
// or a scroll, in a project of many fragments. The project is opened in the
// shown main window; then each step of a walk is taken as the window takes
// a user's (the zoom resizes the timeline as its slider does, the scroll
// moves the scroll bar a page), and the time until the rows show every
// picture in view is printed: no step of the rows' and no frame still to
// come, and every video thumbnail in the visible part wide enough for a
// frame showing one. Where the time went is printed too, from the log:
// until the rows' widgets were in place, until the first frame was asked
// for, and the frames asked for.
//
// Usage: bench_timeline_pictures PROJECT.twp [WALK]
// WALK is a list of steps separated by commas: "zoomN" (a fragment of one
// frame N pixels wide), "scroll" (a page on), "fit" (the whole project in
// the window). Default: zoom20,scroll,scroll,zoom4,scroll,fit.
// Run it under an X server (xvfb-run) to count the window's painting as a
// user's machine does. Prints one line per step; never fails on timing.

#include "app/Application.h"
#include "app/MainController.h"
#include "app/TimelinePictures.h"
#include "core/Util.h"
#include "model/Media.h"
#include "ui/AbstractThumbnail.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/VideoThumbnailWidget.h"

#include "bench_children.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Stamps of the log lines that tell where a step's time went, in
// milliseconds from the step's start (-1: not seen).
QElapsedTimer g_step;
qint64 g_widgetsAt = -1;
qint64 g_firstAsked = -1;
qint64 g_lastAsked = -1;
int g_asked = 0;
QtMessageHandler g_previous = nullptr;

void stamp(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const qint64 now = g_step.isValid() ? g_step.elapsed() : -1;
    if (message.startsWith(QLatin1String("Timeline shows")) && g_widgetsAt < 0) {
        g_widgetsAt = now;
    } else if (message.startsWith(QLatin1String("Timeline picture asked of"))) {
        ++g_asked;
        if (g_firstAsked < 0)
            g_firstAsked = now;
        g_lastAsked = now;
    }
    if (g_previous)
        g_previous(type, context, message);
}

// Runs the event loop until done() or the limit, looking every 5 ms.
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
    poll.start(5);
    loop.exec();
}

// The video thumbnails in the visible part wide enough for a frame, and
// how many of them show one.
std::pair<int, int> thumbnailsInView(TW::MainController *controller)
{
    TW::TimelineWidget *timeline = controller->getMainWindow()->getTimeline();
    TW::MediaTrackWidget *row = timeline->getViewport()->getVideoTrack();
    const QWidget *visible = timeline->getScrollArea()->viewport();
    const int left = row->mapFrom(visible, QPoint(0, 0)).x();
    const int right = left + visible->width();
    int wide = 0, shown = 0;
    for (TW::AbstractThumbnail *thumb : row->getThumbnails()) {
        if (thumb->width() < TW::TimelinePictures::MinPictureWidth || thumb->x() >= right ||
            thumb->x() + thumb->width() <= left || !thumb->isVisible())
            continue;
        ++wide;
        const auto *video = qobject_cast<TW::VideoThumbnailWidget *>(thumb);
        shown += video && !video->getPixmap().isNull() ? 1 : 0;
    }
    return {wide, shown};
}

} // namespace

int main(int argc, char *argv[])
{
    if (TW::bench::printedUsage(argc, argv,
                                "PROJECT.twp [WALK]\n"
                                "Opens the project in the shown main window, takes each step of WALK\n"
                                "(zoomN: a frame N pixels wide, scroll: a page on, fit; separated by\n"
                                "commas; zoom20,scroll,scroll,zoom4,scroll,fit) and prints the time until\n"
                                "the timeline shows the pictures in view. Needs an X server.\n"))
        return 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROJECT.twp [WALK]\n", argv[0]);
        return 2;
    }
    const QString project = QString::fromLocal8Bit(argv[1]);
    const QStringList walk = QString::fromLocal8Bit(argc > 2 ? argv[2] : "zoom20,scroll,scroll,zoom4,scroll,fit")
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts);
    Q_INIT_RESOURCE(resources);
    TW::Util::init();
    int appArgc = 1;
    TW::Application app(appArgc, argv);
    TW::MainController *controller = app.getMainController();
    controller->exec();
    controller->getMainWindow()->resize(1100, 700);
    QCoreApplication::processEvents();
    g_previous = qInstallMessageHandler(stamp);
    controller->openFile(project);
    waitUntil([controller] { return !controller->isOpening(); }, 600000);
    if (controller->getMedia()->isEmpty()) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }
    const auto shown = [controller] {
        if (controller->isFillingTimeline() || controller->pendingTimelinePictures() > 0)
            return false;
        const auto [wide, pictures] = thumbnailsInView(controller);
        return pictures == wide;
    };
    waitUntil(shown, 600000);
    TW::TimelineWidget *timeline = controller->getMainWindow()->getTimeline();
    TW::TimelineViewportWidget *viewport = timeline->getViewport();
    QScrollBar *bar = timeline->getScrollArea()->horizontalScrollBar();
    const int frames = viewport->getVideoTrack()->getFrameCount();
    std::printf("%d frames, %lld fragments, the visible part %d pixels wide\n", frames,
                static_cast<long long>(controller->getMedia()->getTrackFragments().size()),
                timeline->getScrollArea()->viewport()->width());
    for (const QString &step : walk) {
        g_widgetsAt = g_firstAsked = g_lastAsked = -1;
        g_asked = 0;
        g_step.start();
        if (step.startsWith(QLatin1String("zoom"))) {
            // The rows hold the project over a quarter of the timeline's
            // width, from 60 pixels in; the place in the middle stays.
            const double middle = double(bar->value() + bar->pageStep() / 2 - 60) / std::max(1, viewport->width() / 4);
            const int pixels = std::max(1, step.mid(4).toInt());
            viewport->resize(4 * pixels * frames + 240, viewport->height());
            bar->setValue(int(60 + middle * (viewport->width() / 4) - bar->pageStep() / 2));
        } else if (step == QLatin1String("scroll")) {
            bar->setValue(bar->value() + bar->pageStep());
        } else if (step == QLatin1String("fit")) {
            viewport->resetZoom();
        } else {
            std::fprintf(stderr, "unknown step %s\n", qPrintable(step));
            return 2;
        }
        waitUntil(shown, 600000);
        const double took = double(g_step.nsecsElapsed()) / 1e9;
        const auto [wide, pictures] = thumbnailsInView(controller);
        std::printf("%-8s %6.2f s until shown; rows in place after %5lld ms, first frame asked %5lld ms, last %5lld "
                    "ms, %3d frames asked; %3d thumbnails in view with their pictures\n",
                    qPrintable(step), took, g_widgetsAt, g_firstAsked, g_lastAsked, g_asked, pictures);
        std::fflush(stdout);
        // What painting the step left.
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(g_previous);
    controller->release();
    TW::Util::release();
    return 0;
}
