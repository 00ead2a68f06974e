// Projects at scale, through the controller and the window: ten thousand
// bookmarks or loops open and paint about as fast as none, thousands of
// fragments do not hold the window, and a termination signal during such an
// open is answered.
#include "ModalAnswerer.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TimelineRows.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "app/DeleteSegmentCommand.h"
#include "app/TimelinePictures.h"
#include "model/MediaTrack.h"
#include "model/MediaSegment.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"
#include "model/ProjectLimits.h"
#include "core/Termination.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "ui/AbstractThumbnail.h"
#include "ui/AudioThumbnailWidget.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/OpeningBar.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/VideoThumbnailWidget.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QMenu>
#include <QPixmapCache>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <ctime>
#include <unistd.h>

using namespace TW;
using test::ModalAnswerer;
using test::TestMedia;
using test::writeFile;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The figures mean nothing under a sanitizer; the paths are still run.
constexpr bool Measured = false;
constexpr int Count = 500;
#else
constexpr bool Measured = true;
constexpr int Count = 10000;
#endif

// Processor time the calling thread has used, in milliseconds: unlike the
// time on the clock it does not grow when other programs share the machine.
qint64 threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

class tst_LargeProjects : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tenThousandOpenWithinASecond_data();
    void tenThousandOpenWithinASecond();
    void terminationWhileOpeningManyLoops_data();
    void terminationWhileOpeningManyLoops();
    void terminationStopsShowingTheMarks_data();
    void terminationStopsShowingTheMarks();
    void manyFragmentsOpenWithBoundedWork_data();
    void manyFragmentsOpenWithBoundedWork();
    void rowsShowWhatIsInView_data();
    void rowsShowWhatIsInView();
    void nothingOfTheProjectBeforeIsKept_data();
    void nothingOfTheProjectBeforeIsKept();
    void refreshWhileThumbnailsTrail_data();
    void refreshWhileThumbnailsTrail();
    void editsOfManyStretchesWithBoundedWork_data();
    void editsOfManyStretchesWithBoundedWork();
    void windowAnswersWhileTheProjectIsRead();
    void mostMarksOpenWithTheWindowAnswering_data();
    void mostMarksOpenWithTheWindowAnswering();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Opens with a clean undo stack, so no question is asked.
    bool openQuietly(const QString &file);
    // The open project as a save would write it.
    QByteArray projectText() const;
    // The clip's project with Count bookmarks ("markers") or loops ("loops").
    QString manyProject(const QString &list);
    // The clip cut into that many fragments of two frames, one after the
    // other, twenty-five distinct ones over and over; with ownStretches each
    // has a volume of its own, so that each shows a waveform slice of its
    // own (as fragments from all over a long clip do), while the frames to
    // take stay twenty-five.
    QString manyFragmentsProject(int fragments, bool ownStretches = false);
    // Checks that both rows show what is in view of the edit list, and only
    // that (test::rowsProblem), once the rows have followed it.
    void verifyRowsShowWhatIsInView();
    // Waits until every audio thumbnail shows its waveform slice.
    void verifyWavesShown();

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    std::unique_ptr<ModalAnswerer> m_answers;
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_otherClip;
};

void tst_LargeProjects::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    m_answers = std::make_unique<ModalAnswerer>();
    QDir().mkpath(path("a"));
    QDir().mkpath(path("b"));
    m_clip = TestMedia::make(TestMedia::VideoStereo, path("a"), 2.0);
    m_otherClip = TestMedia::make(TestMedia::VideoStereo, path("b"), 1.0);
    QVERIFY(!m_clip.isEmpty());
    QVERIFY(!m_otherClip.isEmpty());
}

void tst_LargeProjects::cleanupTestCase() { m_answers.reset(); }

bool tst_LargeProjects::openQuietly(const QString &file) { return test::openQuietly(m_controller, file); }

QByteArray tst_LargeProjects::projectText() const { return test::projectText(m_controller); }

QString tst_LargeProjects::manyProject(const QString &list)
{
    if (!openQuietly(m_clip))
        return QString();
    QDomDocument document;
    if (!document.setContent(projectText()))
        return QString();
    QDomElement items = document.elementsByTagName(list).at(0).toElement();
    if (items.isNull())
        return QString();
    for (int i = 0; i < Count; ++i) {
        if (list == QLatin1String("loops")) {
            // Side by side over the clip's 50 frames, many on each frame.
            QDomElement loop = document.createElement(QStringLiteral("loop"));
            loop.setAttribute(QStringLiteral("name"), QStringLiteral("Loop %1").arg(i + 1));
            loop.setAttribute(QStringLiteral("start"), i % 25 * 2);
            loop.setAttribute(QStringLiteral("end"), i % 25 * 2 + 1);
            items.appendChild(loop);
        } else {
            QDomElement marker = document.createElement(QStringLiteral("marker"));
            marker.setAttribute(QStringLiteral("name"), QStringLiteral("Bookmark %1").arg(i + 1));
            marker.setAttribute(QStringLiteral("frame"), i % 50);
            items.appendChild(marker);
        }
    }
    return writeFile(path("many-" + list + ".twp"), document.toByteArray(1));
}

void tst_LargeProjects::tenThousandOpenWithinASecond_data()
{
    QTest::addColumn<QString>("list"); // the project's element that holds them
    QTest::newRow("bookmarks") << QStringLiteral("markers");
    QTest::newRow("loops") << QStringLiteral("loops");
}

// Ten thousand bookmarks or loops open and paint with less than a second
// more work of the graphical thread than the same project without them,
// measured in the same run. The thread's processor time is compared, so
// that a loaded machine does not count; the time on the clock is shown.
void tst_LargeProjects::tenThousandOpenWithinASecond()
{
    QFETCH(QString, list);
    const bool loops = list == QLatin1String("loops");
    QVERIFY(openQuietly(m_clip));
    const QString plain = writeFile(path("plain.twp"), projectText());
    const QString many = manyProject(list);
    QVERIFY(!plain.isEmpty() && !many.isEmpty());

    // Processor and clock milliseconds of an open; -1 when the project does
    // not open.
    struct Took
    {
        qint64 cpu = -1, clock = -1;
    };
    auto timedOpen = [this](const QString &file) -> Took {
        if (!openQuietly(m_otherClip))
            return {};
        QElapsedTimer took;
        took.start();
        const qint64 cpu = threadCpuMs();
        if (!openQuietly(file))
            return {};
        // Whatever the window put off until the event loop counts too, and
        // painting what was opened.
        QCoreApplication::processEvents();
        m_window->repaint();
        return {threadCpuMs() - cpu, took.elapsed()};
    };
    // The best of three pairs of openings counts.
    qint64 best = -1;
    for (int attempt = 0; attempt < 3 && (best < 0 || best >= 1000); ++attempt) {
        const Took plainOpen = timedOpen(plain);
        const Took manyOpen = timedOpen(many);
        QVERIFY(plainOpen.cpu >= 0 && manyOpen.cpu >= 0);
        const qint64 without = plainOpen.cpu, with = manyOpen.cpu;
        const QSharedPointer<MediaTimeLine> timeline = m_controller->getMedia()->getTimeline();
        QCOMPARE(loops ? timeline->getLoops().size() : timeline->getMarkers().size(), Count);
        TimeAreaWidget *ruler = m_window->getTimeArea();
        QCOMPARE(loops ? ruler->getLoops().size() : ruler->getBookmarks().size(), Count);
        qInfo("Opening the project: %lld ms (%lld ms of processor) without %s, %lld ms (%lld ms) with %d",
              plainOpen.clock, without, qPrintable(list), manyOpen.clock, with, Count);
        best = best < 0 ? with - without : std::min(best, with - without);
    }
    if (Measured)
        QVERIFY2(best < 1000,
                 qPrintable(QString("%1 ms more processor time for %2 %3").arg(best).arg(Count).arg(list)));
}

// Termination asked for while the window shows a project's bookmarks or
// loops (as the signal's handler does, when the progress lets events
// through): the window shows no more of them, so the program reaches its
// event loop's end at once instead of showing thousands of handles first.
// The project itself is opened whole.
void tst_LargeProjects::terminationStopsShowingTheMarks_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("phase"); // the log line the window's work on them begins with
    QTest::newRow("bookmarks") << QStringLiteral("markers") << QStringLiteral("Updating bookmarks");
    QTest::newRow("loops") << QStringLiteral("loops") << QStringLiteral("Updating loops");
}

namespace {
QString s_terminateAt;
QtMessageHandler s_previousHandler = nullptr;

// Asks for termination when the window logs the phase looked for.
void terminateAtPhase(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!s_terminateAt.isEmpty() && message.contains(s_terminateAt))
        Termination::request();
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}
} // namespace

void tst_LargeProjects::terminationStopsShowingTheMarks()
{
    QFETCH(QString, list);
    QFETCH(QString, phase);
    const bool loops = list == QLatin1String("loops");
    const QString many = manyProject(list);
    QVERIFY(!many.isEmpty());
    QVERIFY(openQuietly(m_otherClip));
    s_terminateAt = phase;
    s_previousHandler = qInstallMessageHandler(terminateAtPhase);
    const bool opened = openQuietly(many);
    const bool asked = Termination::requested();
    // Every event loop would end at once from here: none is run until the
    // program goes on as before.
    qInstallMessageHandler(s_previousHandler);
    s_terminateAt.clear();
    Termination::reset();
    QVERIFY(opened);
    QVERIFY(asked);
    const QSharedPointer<MediaTimeLine> timeline = m_controller->getMedia()->getTimeline();
    QCOMPARE(loops ? timeline->getLoops().size() : timeline->getMarkers().size(), Count);
    TimeAreaWidget *ruler = m_window->getTimeArea();
    QCOMPARE(loops ? ruler->getLoops().size() : ruler->getBookmarks().size(), 0);
}

void tst_LargeProjects::terminationWhileOpeningManyLoops_data()
{
    // The log line after which the signal is sent.
    QTest::addColumn<QString>("moment");
    QTest::newRow("as the loops reach the ruler") << QStringLiteral("Updating loops");
    // The timeline's pictures are taken by threads of the program at a low
    // priority, which a busy machine may starve: they are called off.
    QTest::newRow("as the timeline's pictures are taken") << QStringLiteral("Timeline picture asked of");
}

// The program itself, sent a termination signal while it opens a project
// of ten thousand loops, ends through its event loop (exit status 0, the
// window's settings written) instead of being cut off when the grace period
// runs out, also while the timeline's pictures are being taken: they are
// called off, not waited for.
void tst_LargeProjects::terminationWhileOpeningManyLoops()
{
    QFETCH(QString, moment);
    const QString program = test::binDir() + QStringLiteral("/tarnwell");
    if (!QFile::exists(program))
        QSKIP("the program is not built in this build folder");
    const QString project = manyProject(QStringLiteral("loops"));
    QVERIFY(!project.isEmpty());

    // The child shares this home, so it finds the clip's converted file in
    // the cache; "-log" keeps its log on, where it tells how far it got.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The window's settings are written at the end of a normal exit.
    {
        QSettings settings;
        settings.remove(QStringLiteral("MainWindow"));
    }
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    auto childLog = [&start]() {
        QString text;
        QDirIterator it(QDir::homePath(), {QStringLiteral("log_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (QFileInfo(file).lastModified() < start)
                continue;
            QFile f(file);
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    };
    // This program and the children before log into the same file: only
    // what comes after counts.
    const qsizetype before = childLog().size();
    process.start(program, {QStringLiteral("-log"), project});
    QVERIFY(process.waitForStarted(10000));

    const auto reached = [&] { return childLog().indexOf(moment, before) >= 0; };
    QTRY_VERIFY_WITH_TIMEOUT(reached() || process.state() != QProcess::Running, 120000);
    QCOMPARE(process.state(), QProcess::Running);

    QElapsedTimer took;
    took.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    QVERIFY2(ended, "the program did not end within 60 s of the termination signal");
    qInfo("Ended %lld ms after the termination signal", took.elapsed());
    // Cut off by the grace period's alarm, it would end by a signal.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QSettings settings;
    settings.sync();
    QVERIFY2(settings.contains(QStringLiteral("MainWindow/maximized")), "the window's settings were not written");
}

void tst_LargeProjects::manyFragmentsOpenWithBoundedWork_data()
{
    QTest::addColumn<int>("fragments");
    QTest::addColumn<bool>("again");        // opened over the same project, whose thumbnails all go
    QTest::addColumn<bool>("ownStretches"); // each fragment its own stretch, with its own waveform slice
    const int count = Measured ? 5000 : 500;
    QTest::newRow("clip cut into many") << count << false << false;
    QTest::newRow("opened again") << count << true << false;
    QTest::newRow("each its own stretch") << count << false << true;
    QTest::newRow("each its own stretch, opened again") << count << true << true;
}

namespace {
int s_logLines = 0;
int s_pictureJobs = 0;
// The refresh of the timeline an open runs: the processor time from its
// start to the batches taking over (or the rows being whole), the longest.
qint64 s_refreshStart = -1;
qint64 s_refreshCpu = 0;
QtMessageHandler s_countedHandler = nullptr;

void countLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    ++s_logLines;
    if (message.startsWith(QLatin1String("Timeline picture asked of")))
        ++s_pictureJobs;
    if (message.startsWith(QLatin1String("MainController::updateTimeline"))) {
        s_refreshStart = threadCpuMs();
    } else if (s_refreshStart >= 0 && message.startsWith(QLatin1String("Timeline refresh:"))) {
        s_refreshCpu = std::max(s_refreshCpu, threadCpuMs() - s_refreshStart);
        s_refreshStart = -1;
    }
    if (s_countedHandler)
        s_countedHandler(type, context, message);
}

// The longest the graphical thread held on to the processor between two
// turns of its event loop while this watched (a timer of no delay), in
// processor time: unlike the time on the clock it does not grow when other
// programs share the machine. onTurn runs at each turn.
class HoldWatch
{
public:
    explicit HoldWatch(std::function<void()> onTurn = {}) : m_onTurn(std::move(onTurn))
    {
        QObject::connect(&m_turns, &QTimer::timeout, [this] {
            const qint64 now = threadCpuMs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            if (m_onTurn)
                m_onTurn();
        });
        m_turns.start(0);
    }
    qint64 longest() const { return m_longest; }

private:
    std::function<void()> m_onTurn;
    QTimer m_turns;
    qint64 m_last = threadCpuMs();
    qint64 m_longest = 0;
};

// What the window may hold between two turns (ms of processor time); a
// sanitizer's build runs several times slower.
constexpr qint64 HoldBound = Measured ? 500 : 1500;
} // namespace

QString tst_LargeProjects::manyFragmentsProject(int fragments, bool ownStretches)
{
    return test::writeManyFragments(
        m_controller, m_clip, fragments, ownStretches,
        path(QStringLiteral("many-fragments-%1%2.twp").arg(fragments).arg(ownStretches ? "-own" : "")));
}

// A project of thousands of fragments (the clip cut into pieces of two
// frames, twenty-five distinct ones over and over, or each its own stretch
// with a waveform slice of its own) does not hold the window: the open's
// refresh of the timeline makes thumbnails only for the fragments in view
// (the window's width bounds them, not the project), any rest in short
// steps from the event loop, none of which holds the graphical thread long
// (its processor time is measured, so a loaded machine does not count). The
// project is complete when the open returns. The work does not grow with the
// fragments in the log or in the picture jobs (one per distinct frame, not
// one per fragment), and in the end the rows show what is in view, each
// thumbnail with its picture.
void tst_LargeProjects::manyFragmentsOpenWithBoundedWork()
{
    QFETCH(int, fragments);
    QFETCH(bool, again);
    QFETCH(bool, ownStretches);
    const QString many = manyFragmentsProject(fragments, ownStretches);
    QVERIFY(!many.isEmpty());
    if (again) {
        QVERIFY(openQuietly(many));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
    }
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    MediaTrackWidget *audioRow = viewport->getAudioTrack();

    s_logLines = 0;
    s_pictureJobs = 0;
    s_refreshStart = -1;
    s_refreshCpu = 0;
    s_countedHandler = qInstallMessageHandler(countLines);
    const qint64 cpu = threadCpuMs();
    const bool opened = openQuietly(many);
    const qint64 openCpu = threadCpuMs() - cpu;
    const int madeByOpen = int(audioRow->getThumbnails().size());
    // The project is whole at once, whatever the rows show yet.
    const int modelFragments = int(m_controller->getMedia()->getTrackFragments().size());
    const QByteArray saved = projectText();

    qint64 longestHold = 0;
    {
        const HoldWatch watch;
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
        longestHold = watch.longest();
    }
    QCoreApplication::processEvents();
    qInstallMessageHandler(s_countedHandler);

    QVERIFY(opened);
    QCOMPARE(modelFragments, fragments);
    QCOMPARE(saved.count("<track_fragment"), qsizetype(fragments));
    qInfo("%d fragments: the open took %lld ms of processor, its refresh of the timeline %lld ms, and made %d of "
          "them; the longest batch after it %lld ms; %d log lines, %d picture jobs",
          fragments, openCpu, s_refreshCpu, madeByOpen, longestHold, s_logLines, s_pictureJobs);
    QVERIFY2(s_refreshCpu < HoldBound, qPrintable(QString::number(s_refreshCpu)));
    QVERIFY2(longestHold < HoldBound, qPrintable(QString::number(longestHold)));
    QVERIFY2(madeByOpen <= test::rowsBound(m_controller), qPrintable(QString::number(madeByOpen)));
    // Opened again, the open also lets the earlier project go and gives the
    // allocator's free memory back to the system, which takes as long
    // again; the thumbnails' part is bounded by the refresh above.
    if (Measured && !again)
        QVERIFY2(openCpu < 2000, qPrintable(QString::number(openCpu)));
    QVERIFY2(s_logLines < 400, qPrintable(QString::number(s_logLines)));
    QVERIFY(s_pictureJobs <= 25);

    verifyRowsShowWhatIsInView();
    // Every fragment shows its waveform slice and, when its thumbnail is
    // wide enough to show one, its frame once made.
    verifyWavesShown();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_controller->pendingTimelinePictures() == 0 &&
            std::all_of(viewport->getVideoTrack()->getThumbnails().cbegin(),
                        viewport->getVideoTrack()->getThumbnails().cend(),
                        [](AbstractThumbnail *thumbnail) {
                            return thumbnail->width() < TimelinePictures::MinPictureWidth ||
                                   !qobject_cast<VideoThumbnailWidget *>(thumbnail)->getPixmap().isNull();
                        }),
        120000);
}

// A project of thousands of fragments, each its own stretch, at several
// zooms, scrolled to its start, middle and end: the rows show what is in
// view and only that (every widget stands for its fragment, within a pixel
// of its frames; every fragment wide enough for thumbnails in the visible
// part has its widgets, each with its slice, and the audio row's band
// shows the narrower ones; no more widgets than the view can show).
void tst_LargeProjects::rowsShowWhatIsInView_data()
{
    QTest::addColumn<float>("zoom");   // percent of the widest zoom; 0 fits the project to the window
    QTest::addColumn<double>("place"); // the share of the project in the middle of the view
    for (const float zoom : {0.0f, 1.0f, 7.3f, 100.0f}) {
        for (const double place : {0.0, 0.5, 1.0})
            QTest::addRow("zoom %.1f %%, %.0f %% in the middle", double(zoom), place * 100) << zoom << place;
    }
}

void tst_LargeProjects::rowsShowWhatIsInView()
{
    QFETCH(float, zoom);
    QFETCH(double, place);
    const int fragments = Measured ? 5000 : 500;
    // Opened once for all the rows of the table.
    const QString many = path(QStringLiteral("many-fragments-%1-own.twp").arg(fragments));
    if (m_controller->getMedia()->getFilePath() != many) {
        QCOMPARE(manyFragmentsProject(fragments, true), many);
        QVERIFY(openQuietly(many));
    }
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    QScrollArea *area = m_window->getTimeline()->getScrollArea();
    if (zoom == 0.0f)
        viewport->resetZoom();
    else
        viewport->setZoom(zoom);
    // The rows begin 60 pixels into the viewport and hold the project's
    // frames over a quarter of its width.
    MediaTrackWidget *row = viewport->getVideoTrack();
    const double middle = 60.0 + place * (row->width() / row->getSpaceFactor()) - area->viewport()->width() / 2.0;
    area->horizontalScrollBar()->setValue(int(std::lround(middle)));
    verifyRowsShowWhatIsInView();
    verifyWavesShown();
    // Thumbnails where the fragments are wide enough, the band elsewhere.
    const int thumbnails = int(row->getThumbnails().size());
    const QImage band = viewport->getAudioTrack()->getBand();
    QVERIFY(thumbnails > 0 || !band.isNull());
    qInfo("%d thumbnails a row (at most %d) and a band of %d columns for %d fragments", thumbnails,
          test::rowsBound(m_controller), int(band.width()), fragments);
}

// A large project shown zoomed in, with frames and slices made, then opened
// over itself or replaced by a short clip: the rows hold widgets only for
// what the new project shows in view, and what the pictures keep follows
// that: no frame, slice or waveform of a file the new project does not use,
// no more frames than its thumbnails show and a few recent ones, no more
// slices than its thumbnails show, and the pixmaps made of the pictures let
// go of are gone from the pixmap cache.
void tst_LargeProjects::nothingOfTheProjectBeforeIsKept_data()
{
    QTest::addColumn<bool>("reopen"); // the project opened over itself, else a short clip after it
    QTest::newRow("large project opened over itself") << true;
    QTest::newRow("short clip after a large project") << false;
}

void tst_LargeProjects::nothingOfTheProjectBeforeIsKept()
{
    QFETCH(bool, reopen);
    const int fragments = Measured ? 5000 : 500;
    const QString many = manyFragmentsProject(fragments, true);
    QVERIFY(!many.isEmpty());
    QVERIFY(openQuietly(many));
    // Thumbnails 60 pixels wide, in the middle of the project.
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    MediaTrackWidget *videoRow = viewport->getVideoTrack();
    viewport->resize(4 * 60 * fragments + 400, viewport->height());
    QScrollArea *area = m_window->getTimeline()->getScrollArea();
    area->horizontalScrollBar()->setValue(viewport->width() / 8);
    // Those in the visible part show their frames.
    const auto framesShown = [&] {
        const int left = videoRow->mapFrom(area->viewport(), QPoint(0, 0)).x();
        const int right = left + area->viewport()->width();
        const auto thumbnails = videoRow->getThumbnails();
        return std::all_of(thumbnails.cbegin(), thumbnails.cend(), [&](AbstractThumbnail *thumbnail) {
            return thumbnail->x() >= right || thumbnail->x() + thumbnail->width() <= left ||
                   !qobject_cast<VideoThumbnailWidget *>(thumbnail)->getPixmap().isNull();
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_controller->isFillingTimeline() && m_controller->pendingTimelinePictures() == 0 && framesShown(), 120000);
    verifyWavesShown();
    const TimelinePictures::Holdings before = m_controller->timelinePictures()->holdings();
    QVERIFY(before.frames > 0);
    QVERIFY(before.slices > 0);

    QVERIFY(openQuietly(reopen ? many : m_otherClip));
    verifyRowsShowWhatIsInView();
    verifyWavesShown();
    const TimelinePictures::Holdings after = m_controller->timelinePictures()->holdings();
    QSet<QString> used;
    for (const auto &fragment : m_controller->getMedia()->getTrackFragments())
        used.insert(fragment->track->getName());
    QVERIFY2(used.contains(after.files), qPrintable(QStringList(after.files.cbegin(), after.files.cend()).join(' ')));
    const int thumbnails = int(videoRow->getThumbnails().size());
    QCOMPARE(after.thumbnails, thumbnails);
    QVERIFY(after.frameShown <= thumbnails);
    QVERIFY(after.waveShown <= thumbnails);
    // The frames kept and their sources follow the thumbnails and the
    // band's slots in view (a large project fitted shows the band).
    QVERIFY2(after.frames <= after.frameShown + after.bandFrames + TimelinePictures::RecentFrames,
             qPrintable(QString::number(after.frames)));
    QVERIFY2(after.frameSources <= after.frameShown + after.bandFrames + TimelinePictures::FrameJobs,
             qPrintable(QStringLiteral("%1 sources, %2 thumbnails' frames, %3 band slots' frames")
                            .arg(after.frameSources)
                            .arg(after.frameShown)
                            .arg(after.bandFrames)));
    QVERIFY2(after.slices <= after.waveShown, qPrintable(QString::number(after.slices)));
    QVERIFY(after.waves <= used.size());
    int gone = 0;
    for (const QString &key : before.pixmapKeys) {
        if (after.pixmapKeys.contains(key))
            continue;
        ++gone;
        QPixmap pixmap;
        QVERIFY2(!QPixmapCache::find(key, &pixmap), qPrintable(key));
    }
    QVERIFY(gone > 0);
    if (!reopen) {
        QCOMPARE(thumbnails, 1);
        QCOMPARE(viewport->getAudioTrack()->getThumbnails().size(), 1);
    }
}

void tst_LargeProjects::verifyRowsShowWhatIsInView()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
    const QString problem = test::rowsProblem(m_controller);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_LargeProjects::verifyWavesShown()
{
    MediaTrackWidget *row = m_window->getTimeline()->getViewport()->getAudioTrack();
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(row->getThumbnails().cbegin(), row->getThumbnails().cend(),
                    [](AbstractThumbnail *thumbnail) {
                        return !qobject_cast<AudioThumbnailWidget *>(thumbnail)->getPixmap().isNull();
                    }),
        60000);
}

// Whatever changes the edit list while the rows still follow a zoom
// (another project opened, an edit) is what the rows end with: the steps of
// the earlier view stop, none of its fragments shows, and no progress is
// left in the status bar.
void tst_LargeProjects::refreshWhileThumbnailsTrail_data()
{
    QTest::addColumn<bool>("openAnother"); // else the list is cut down by an edit
    QTest::newRow("another project opened") << true;
    QTest::newRow("fragments deleted") << false;
}

void tst_LargeProjects::refreshWhileThumbnailsTrail()
{
    QFETCH(bool, openAnother);
    const int fragments = Measured ? 2000 : 500;
    const QString many = manyFragmentsProject(fragments);
    QVERIFY(!many.isEmpty());
    QVERIFY(openQuietly(many));
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
    // Zoomed in, and the change made before the rows could follow.
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    viewport->resize(viewport->width() * 8, viewport->height());
    QVERIFY(m_controller->isFillingTimeline());
    int expected = 1;
    if (openAnother) {
        QVERIFY(openQuietly(m_otherClip));
    } else {
        // The fragments after the tenth are deleted.
        Project *project = m_controller->getProject();
        const QSharedPointer<MediaSegment> rest =
            project->media()->getSegment(Time::fromFrameUnits(20), Time::fromFrameUnits(2 * fragments));
        QVERIFY(rest);
        m_controller->onExecute(new DeleteSegmentCommand(*project, rest));
        expected = 10;
    }
    QTRY_VERIFY(!m_controller->isFillingTimeline());
    // Turns of the event loop in which a stale step would add more.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), expected);
    verifyRowsShowWhatIsInView();
    if (openAnother) {
        // The clip fits the window.
        QCOMPARE(viewport->getVideoTrack()->getThumbnails().size(), 1);
        QCOMPARE(viewport->getAudioTrack()->getThumbnails().size(), 1);
    }
    const auto bars = m_window->findChildren<QProgressBar *>();
    QVERIFY(!bars.isEmpty());
    QTRY_VERIFY(std::none_of(bars.cbegin(), bars.cend(), [](QProgressBar *bar) { return bar->isVisible(); }));
}

// An edit of a project of thousands of fragments, each its own stretch: a
// delete of 180 of them from among the others, and its undo, which puts
// them back there. The timeline's refresh in the command and the batches
// that follow it each hold the graphical thread briefly (processor time, as
// above), and the rows end showing the edit list.
void tst_LargeProjects::editsOfManyStretchesWithBoundedWork_data()
{
    QTest::addColumn<bool>("undo"); // the delete undone, else the delete itself
    QTest::newRow("delete") << false;
    QTest::newRow("undo of the delete") << true;
}

void tst_LargeProjects::editsOfManyStretchesWithBoundedWork()
{
    QFETCH(bool, undo);
    const int fragments = Measured ? 5000 : 500;
    constexpr int Deleted = 180;
    const int first = fragments / 5; // the first fragment deleted
    const QString many = manyFragmentsProject(fragments, true);
    QVERIFY(!many.isEmpty());
    QVERIFY(openQuietly(many));
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
    Project *project = m_controller->getProject();
    // Two frames a fragment.
    const QSharedPointer<MediaSegment> middle =
        project->media()->getSegment(Time::fromFrameUnits(2 * first), Time::fromFrameUnits(2 * (first + Deleted)));
    QVERIFY(middle);
    std::function<void()> edit = [&] { m_controller->onExecute(new DeleteSegmentCommand(*project, middle)); };
    if (undo) {
        edit();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
        edit = [this] { m_controller->onUndo(); };
    }
    s_refreshStart = -1;
    s_refreshCpu = 0;
    s_countedHandler = qInstallMessageHandler(countLines);
    const qint64 cpu = threadCpuMs();
    edit();
    const qint64 editCpu = threadCpuMs() - cpu;
    qint64 longestHold = 0;
    {
        const HoldWatch watch;
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
        longestHold = watch.longest();
    }
    qInstallMessageHandler(s_countedHandler);
    // The edit's own time holds the player's rebuild too; the timeline's
    // share of it is its refresh.
    qInfo("%s of %d of %d fragments: %lld ms of processor, the timeline's refresh %lld ms, the longest batch "
          "after it %lld ms",
          undo ? "Undo of a delete" : "Delete", Deleted, fragments, editCpu, s_refreshCpu, longestHold);
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), undo ? fragments : fragments - Deleted);
    QVERIFY2(s_refreshCpu < HoldBound, qPrintable(QString::number(s_refreshCpu)));
    QVERIFY2(longestHold < HoldBound, qPrintable(QString::number(longestHold)));
    verifyRowsShowWhatIsInView();
    verifyWavesShown();
}

// While a project of thousands of fragments is read, the window's event
// loop goes on (the document is built beside it): its turns come within
// the bound through the whole open. An edit asked for meanwhile would
// change the project that is going; it is refused with a word in the
// opening bar, as is a print of the project's pictures; the project opened
// is whole with a clean undo stack.
void tst_LargeProjects::windowAnswersWhileTheProjectIsRead()
{
    const int fragments = Measured ? 5000 : 500;
    const QString many = manyFragmentsProject(fragments, true);
    QVERIFY(!many.isEmpty());
    QVERIFY(openQuietly(m_clip));
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
    QUndoStack *stack = m_controller->getUndoStack();

    // The menu bar's Printer item, which prints the project's pictures.
    QAction *print = nullptr;
    for (QAction *action : m_window->findChildren<QAction *>()) {
        if (action->text() == QLatin1String("Printer") && !action->menu())
            print = action;
    }
    QVERIFY(print);
    int turnsWhileRead = 0;
    int stackAfterEdit = -1;
    QString told;
    QString toldForPrint;
    qint64 longestHold = 0;
    bool opened = false;
    {
        const HoldWatch watch([&] {
            if (!m_controller->isOpening())
                return;
            if (turnsWhileRead++ > 0)
                return;
            OpeningBar *bar = m_window->getOpeningBar();
            bar->tell(QString());
            print->trigger();
            toldForPrint = bar->answer();
            bar->tell(QString());
            m_controller->onExecute(new QUndoCommand(QStringLiteral("an edit while the project is read")));
            stackAfterEdit = int(stack->count());
            told = bar->answer();
        });
        opened = openQuietly(many);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
        longestHold = watch.longest();
    }
    qInfo("%d fragments: %d turns of the event loop while the project was read; the longest hold %lld ms", fragments,
          turnsWhileRead, longestHold);
    QVERIFY(opened);
    QVERIFY(turnsWhileRead > 0);
    QCOMPARE(stackAfterEdit, 0);
    QCOMPARE(told,
             QStringLiteral("\"%1\" is being opened; try again when it is open.").arg(QFileInfo(many).fileName()));
    QCOMPARE(toldForPrint, told);
    QVERIFY2(longestHold < HoldBound, qPrintable(QString::number(longestHold)));
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), fragments);
    QVERIFY(stack->isClean());
    QCOMPARE(stack->count(), 0);
}

void tst_LargeProjects::mostMarksOpenWithTheWindowAnswering_data()
{
    QTest::addColumn<int>("bookmarks");
    QTest::addColumn<int>("loops");
    QTest::newRow("the most bookmarks") << ProjectLimits::MaxBookmarks << 0;
    QTest::newRow("the most loops") << 0 << ProjectLimits::MaxLoops;
    QTest::newRow("the most of both") << ProjectLimits::MaxBookmarks << ProjectLimits::MaxLoops;
}

// A project of the most bookmarks or loops a project may hold opens whole,
// every one of them on the ruler, and neither its open nor the open of
// another project over it holds the window's thread away from its event
// loop for long (its processor time between two turns is measured, so
// that a loaded machine does not count).
void tst_LargeProjects::mostMarksOpenWithTheWindowAnswering()
{
    QFETCH(int, bookmarks);
    QFETCH(int, loops);
    QVERIFY(openQuietly(m_clip));
    QByteArray text = projectText();
    QByteArray loopList = "<loops>", bookmarkList = "<markers>";
    for (int i = 0; i < loops; ++i)
        loopList += QStringLiteral("<loop name=\"L%1\" start=\"%2\" end=\"%3\"/>")
                        .arg(i + 1)
                        .arg(i % 48)
                        .arg(i % 48 + 1 + i % 2)
                        .toUtf8();
    for (int i = 0; i < bookmarks; ++i)
        bookmarkList += QStringLiteral("<marker name=\"M%1\" frame=\"%2\"/>").arg(i + 1).arg(i % 50).toUtf8();
    QVERIFY(text.contains("<loops/>") && text.contains("<markers/>"));
    text.replace("<loops/>", loopList + "</loops>");
    text.replace("<markers/>", bookmarkList + "</markers>");
    const QString most = writeFile(path("most.twp"), text);
    QVERIFY(!most.isEmpty());
    QVERIFY(openQuietly(m_otherClip));

    qint64 openHold = 0;
    {
        const HoldWatch watch;
        QVERIFY(openQuietly(most));
        QCoreApplication::processEvents();
        m_window->repaint();
        openHold = watch.longest();
    }
    const QSharedPointer<MediaTimeLine> timeline = m_controller->getMedia()->getTimeline();
    QCOMPARE(timeline->getMarkers().size(), bookmarks);
    QCOMPARE(timeline->getLoopCount(), loops);
    TimeAreaWidget *ruler = m_window->getTimeArea();
    QCOMPARE(ruler->getBookmarks().size(), bookmarks);
    QCOMPARE(ruler->getLoops().size(), loops);

    qint64 replacedHold = 0;
    {
        const HoldWatch watch;
        QVERIFY(openQuietly(m_otherClip));
        QCoreApplication::processEvents();
        replacedHold = watch.longest();
    }
    QVERIFY(ruler->getBookmarks().isEmpty() && ruler->getLoops().isEmpty());
    qInfo("%d bookmarks and %d loops: the longest hold of their open %lld ms of processor, of the open over them "
          "%lld ms",
          bookmarks, loops, openHold, replacedHold);
    QVERIFY2(openHold < HoldBound, qPrintable(QString::number(openHold)));
    QVERIFY2(replacedHold < HoldBound, qPrintable(QString::number(replacedHold)));
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_LargeProjects tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_LargeProjects.moc"
