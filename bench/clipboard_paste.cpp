// Pastes a segment of many fragments that another program put on the
// clipboard under this program's type, and prints how long the paste and
// its undo take, the longest time the window thread was held meanwhile,
// and the memory the process grew by.
//
// Usage: bench_clipboard_paste MEDIA FRAGMENTS [PASTES [LENGTH_MS]]
// MEDIA is opened first; every fragment names its converted file (as a copy
// within the program would) and lasts 10 ms. Prints "paste: S s, window
// held S s", "undo: ...", "memory: +N MB" or the refusal. With PASTES, the
// segment is pasted that many times (each fragment LENGTH_MS long, 10 by
// default), then every paste is undone; after each paste and after the
// undos it prints the resident memory and the threads of the process, and
// the longest the window thread was held.

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Util.h"
#include "model/Media.h"
#include "model/MediaSegment.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "playback/MediaPlayer.h"
#include "ui/MainWindow.h"

#include "bench_children.h"

#include "bench_open.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Resident memory of this process in MB.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

// This process's threads.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return 0;
}

// The longest gap between two turns of the event loop while it runs.
class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    // Counts the time since the last turn too (a call that held the
    // thread until now).
    double stopSeconds()
    {
        m_longest = std::max(m_longest, m_clock.elapsed());
        m_timer.stop();
        return double(m_longest) / 1000.0;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Runs the event loop until done() or the limit.
bool waitFor(const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The player's fragment players are made again after an edit: settled
// when it has left its preparing phase.
bool playerSettled(TW::MainController *controller)
{
    const QSharedPointer<TW::MediaPlayer> player = controller->getMediaPlayer();
    return !player || player->getPhase() != TW::MediaPlayer::Preparing;
}

void printFigures(const char *what, double held)
{
    std::printf("%s: resident %.0f MB, threads %d, window held %.3f s\n", what, residentMb(), threadCount(), held);
    std::fflush(stdout);
}

int repeatedPastes(TW::MainController *controller, int pastes)
{
    QUndoStack *stack = controller->getUndoStack();
    Heartbeat heartbeat;
    waitFor([] { return false; }, 1000); // the opened file's players at rest
    printFigures("opened", 0.0);
    for (int i = 1; i <= pastes; ++i) {
        heartbeat.start();
        controller->onPaste();
        if (!waitFor([stack, i] { return stack->count() == i; }, 600000)) {
            std::printf("paste %d: not pasted\n", i);
            return 1;
        }
        waitFor([controller] { return playerSettled(controller); }, 60000);
        const double held = heartbeat.stopSeconds();
        waitFor([] { return false; }, 300);
        printFigures(QByteArray("after paste " + QByteArray::number(i)).constData(), held);
    }
    heartbeat.start();
    while (stack->canUndo()) {
        stack->undo();
        waitFor([controller] { return playerSettled(controller); }, 60000);
    }
    const double held = heartbeat.stopSeconds();
    waitFor([] { return false; }, 300);
    printFigures("after undoing all", held);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (TW::bench::printedUsage(argc, argv,
                                "MEDIA FRAGMENTS [PASTES [LENGTH_MS]]\n"
                                "Opens MEDIA, pastes a segment of FRAGMENTS fragments of it from the clipboard and\n"
                                "prints how long the paste and its undo take, the longest time the window thread\n"
                                "was held and the memory the process grew by. With PASTES, pastes it that many\n"
                                "times (fragments of LENGTH_MS, 10 by default) and undoes them all, printing the\n"
                                "resident memory and threads after each step. Needs an X server.\n"))
        return 0;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MEDIA FRAGMENTS\n", argv[0]);
        return 2;
    }
    const QString mediaFile = QString::fromLocal8Bit(argv[1]);
    const int count = std::max(1, std::atoi(argv[2]));
    const int pastes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 0;
    const qint64 lengthMs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    Q_INIT_RESOURCE(resources);
    TW::Util::init();
    int appArgc = 1;
    TW::Application app(appArgc, argv);
    TW::MainController *controller = app.getMainController();
    controller->exec();
    QCoreApplication::processEvents();
    TW::bench::openAndWait(controller, mediaFile);
    if (controller->getMedia()->isEmpty()) {
        std::fprintf(stderr, "the media did not open\n");
        return 1;
    }
    const QSharedPointer<TW::MediaTrack> opened = controller->getMedia()->getTrackFragments().first()->track;

    // The bytes another program would put there.
    QSharedPointer<TW::MediaTrack> named(new TW::MediaTrack);
    named->setSource(opened->getName(), opened->getTrackIndex(), opened->getOrigName());
    TW::MediaSegment segment;
    const qint64 piece = (pastes > 0 ? lengthMs : 10) * 1000; // microseconds
    for (int i = 0; i < count; ++i) {
        QSharedPointer<TW::MediaTrackFragment> fragment(new TW::MediaTrackFragment);
        fragment->track = named;
        fragment->startPosition = TW::Time(0);
        fragment->endPosition = TW::Time(piece);
        fragment->timelinePosition = TW::Time(piece * i);
        segment.fragments.append(fragment);
    }
    segment.length = TW::Time(piece * count);
    auto *data = new QMimeData;
    data->setData(QLatin1String(TW::MediaSegment::MimeType), segment.toByteArray());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    segment.fragments.clear();
    QCoreApplication::processEvents();

    QUndoStack *stack = controller->getUndoStack();
    stack->clear();
    if (pastes > 0) {
        const int code = repeatedPastes(controller, pastes);
        controller->release();
        TW::Util::release();
        return code;
    }
    const double before = residentMb();
    Heartbeat heartbeat;
    QElapsedTimer clock;
    heartbeat.start();
    clock.start();
    QStatusBar *status = controller->getMainWindow()->statusBar();
    status->clearMessage();
    controller->onPaste();
    // Pasted, or refused with a word on the status bar.
    const bool pasted = waitFor(
        [stack, status] {
            return stack->count() == 1 || status->currentMessage().contains(QLatin1String("nothing was pasted"));
        },
        600000);
    const bool refused = stack->count() == 0;
    const double pasteSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double pasteHeld = heartbeat.stopSeconds();
    if (!pasted || refused) {
        std::printf("paste: refused after %.3f s, window held %.3f s\n", pasteSeconds, pasteHeld);
    } else {
        std::printf("paste: %.3f s, window held %.3f s\n", pasteSeconds, pasteHeld);
        QCoreApplication::processEvents();
        heartbeat.start();
        clock.restart();
        stack->undo();
        QCoreApplication::processEvents();
        const double undoSeconds = double(clock.nsecsElapsed()) / 1e9;
        std::printf("undo: %.3f s, window held %.3f s\n", undoSeconds, heartbeat.stopSeconds());
    }
    std::printf("memory: %+.0f MB\n", residentMb() - before);
    std::fflush(stdout);
    controller->release();
    TW::Util::release();
    return 0;
}
