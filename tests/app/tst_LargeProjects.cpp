// Projects at scale, through the controller and the window: ten thousand
// bookmarks or loops open and paint about as fast as none, thousands of
// fragments do not hold the window, and a termination signal during such an
// open is answered.
#include "ModalAnswerer.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "app/DeleteSegmentCommand.h"
#include "app/TimelinePictures.h"
#include "model/MediaSegment.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"
#include "core/Termination.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "ui/AbstractThumbnail.h"
#include "ui/AudioThumbnailWidget.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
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
    void refreshWhileThumbnailsTrail_data();
    void refreshWhileThumbnailsTrail();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Opens with a clean undo stack, so no question is asked.
    bool openQuietly(const QString &file);
    // The open project as a save would write it.
    QByteArray projectText() const;
    // The clip's project with Count bookmarks ("markers") or loops ("loops").
    QString manyProject(const QString &list);
    // The clip cut into that many fragments of two frames, one after the
    // other, fifty distinct ones over and over.
    QString manyFragmentsProject(int fragments);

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
    QTest::addColumn<bool>("pictureStuck"); // the timeline picture's probe never ends by itself
    QTest::newRow("as it runs") << false;
    // What a busy machine does to the timeline picture's tools, which run
    // at a low priority: they may not get the processor for many seconds.
    QTest::newRow("picture tool starved") << true;
}

// The program itself, sent a termination signal while it opens a project
// of ten thousand loops, ends through its event loop (exit status 0, the
// window's settings written) instead of being cut off when the grace period
// runs out, also while the timeline picture's tools are still running: they
// are ended, not waited for.
void tst_LargeProjects::terminationWhileOpeningManyLoops()
{
    QFETCH(bool, pictureStuck);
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
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    const QString probeStarted = tools.filePath(QStringLiteral("probe-started"));
    if (pictureStuck) {
        // A stand-in ffprobe found first on the path: the picture's probe
        // (the one that reads the first frames' stamps) says it started and
        // never ends; any other use goes to the real one.
        const QString real = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        QVERIFY(!real.isEmpty());
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "case \" $* \" in *\" -read_intervals \"*)\n"
                                              "  : > '%1'\n"
                                              "  exec sleep infinity ;;\n"
                                              "esac\n"
                                              "exec '%2' \"$@\"\n")
                                   .arg(probeStarted, real);
        const QString standIn = writeFile(tools.filePath(QStringLiteral("ffprobe")), script.toUtf8());
        QVERIFY(!standIn.isEmpty());
        QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.insert(QStringLiteral("PATH"), tools.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The window's settings are written at the end of a normal exit.
    {
        QSettings settings;
        settings.remove(QStringLiteral("MainWindow"));
    }
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    process.start(program, {QStringLiteral("-log"), project});
    QVERIFY(process.waitForStarted(10000));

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
    QTRY_VERIFY_WITH_TIMEOUT(
        (childLog().contains(QLatin1String("Updating loops")) && (!pictureStuck || QFile::exists(probeStarted))) ||
            process.state() != QProcess::Running,
        120000);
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
    QTest::addColumn<bool>("again"); // opened over the same project, whose thumbnails all go
    QTest::newRow("clip cut into many") << (Measured ? 5000 : 500) << false;
    QTest::newRow("opened again") << (Measured ? 5000 : 500) << true;
}

namespace {
int s_logLines = 0;
int s_pictureJobs = 0;
QtMessageHandler s_countedHandler = nullptr;

void countLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    ++s_logLines;
    if (message.startsWith(QLatin1String("Timeline picture asked of")))
        ++s_pictureJobs;
    if (s_countedHandler)
        s_countedHandler(type, context, message);
}
} // namespace

QString tst_LargeProjects::manyFragmentsProject(int fragments)
{
    if (!openQuietly(m_clip))
        return QString();
    QDomDocument document;
    if (!document.setContent(projectText()))
        return QString();
    QDomElement tracks = document.elementsByTagName(QStringLiteral("tracks")).at(0).toElement();
    const QDomElement first = tracks.firstChildElement();
    if (first.isNull())
        return QString();
    constexpr qint64 Step = 80000; // two frames
    for (int i = 0; i < fragments; ++i) {
        QDomElement fragment = first.cloneNode(true).toElement();
        fragment.firstChildElement(QStringLiteral("start")).setAttribute(QStringLiteral("units"), i % 25 * Step);
        fragment.firstChildElement(QStringLiteral("end")).setAttribute(QStringLiteral("units"), i % 25 * Step + Step);
        fragment.firstChildElement(QStringLiteral("position")).setAttribute(QStringLiteral("units"), i * Step);
        tracks.appendChild(fragment);
    }
    tracks.removeChild(first);
    document.elementsByTagName(QStringLiteral("duration"))
        .at(0)
        .toElement()
        .setAttribute(QStringLiteral("units"), fragments * Step);
    return writeFile(path(QStringLiteral("many-fragments-%1.twp").arg(fragments)), document.toByteArray(1));
}

// A project of thousands of fragments (the clip cut into pieces of two
// frames, fifty distinct ones over and over) does not hold the window: the
// open itself makes the thumbnails of the first fragments only, the rest
// come in batches from the event loop, with the status bar's progress, none
// of which holds the graphical thread long (its processor time between two turns of a timer of its
// event loop is measured, so a loaded machine does not count). The project
// is complete when the open returns. The work does not grow with the
// fragments in the log or in the picture jobs (one per distinct frame, not
// one per fragment), and in the end the rows hold a thumbnail per fragment
// laid out end to end, in play order, each with its picture.
void tst_LargeProjects::manyFragmentsOpenWithBoundedWork()
{
    QFETCH(int, fragments);
    QFETCH(bool, again);
    const QString many = manyFragmentsProject(fragments);
    QVERIFY(!many.isEmpty());
    if (again) {
        QVERIFY(openQuietly(many));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
    }
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    MediaTrackWidget *audioRow = viewport->getAudioTrack();

    s_logLines = 0;
    s_pictureJobs = 0;
    s_countedHandler = qInstallMessageHandler(countLines);
    const qint64 cpu = threadCpuMs();
    const bool opened = openQuietly(many);
    const qint64 openCpu = threadCpuMs() - cpu;
    const int madeByOpen = int(audioRow->getThumbnails().size());
    // The project is whole at once, whatever the rows show yet.
    const int modelFragments = int(m_controller->getMedia()->getTrackFragments().size());
    const QByteArray saved = projectText();

    // Between the turns the status bar shows how far the thumbnails are.
    const auto bars = m_window->findChildren<QProgressBar *>();
    bool progressShown = false;
    qint64 lastTurn = threadCpuMs(), longestHold = 0;
    QTimer turns;
    connect(&turns, &QTimer::timeout, this, [&] {
        const qint64 now = threadCpuMs();
        longestHold = std::max(longestHold, now - lastTurn);
        lastTurn = now;
        for (QProgressBar *bar : bars)
            progressShown = progressShown || (bar->isVisible() && bar->maximum() == fragments && bar->value() > 0);
    });
    turns.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 120000);
    turns.stop();
    QCoreApplication::processEvents();
    qInstallMessageHandler(s_countedHandler);

    QVERIFY(opened);
    QCOMPARE(modelFragments, fragments);
    QCOMPARE(saved.count("<track_fragment"), qsizetype(fragments));
    qInfo("%d fragments: the open took %lld ms of processor and made %d of them; the longest batch after it "
          "%lld ms; %d log lines, %d picture jobs",
          fragments, openCpu, madeByOpen, longestHold, s_logLines, s_pictureJobs);
    QVERIFY2(madeByOpen < fragments / 4, qPrintable(QString::number(madeByOpen)));
    QVERIFY(progressShown);
    if (Measured) {
        // Opened again, the open also lets the earlier project go and gives
        // the allocator's free memory back to the system, which takes as
        // long again; the thumbnails' part is bounded by the count above.
        if (!again)
            QVERIFY2(openCpu < 2000, qPrintable(QString::number(openCpu)));
        QVERIFY2(longestHold < 500, qPrintable(QString::number(longestHold)));
    }
    QVERIFY2(s_logLines < 400, qPrintable(QString::number(s_logLines)));
    QVERIFY(s_pictureJobs <= 25);

    for (MediaTrackWidget *row : {viewport->getVideoTrack(), audioRow}) {
        QVector<AbstractThumbnail *> thumbnails = row->getThumbnails();
        QCOMPARE(thumbnails.size(), fragments);
        std::sort(thumbnails.begin(), thumbnails.end(),
                  [](AbstractThumbnail *a, AbstractThumbnail *b) { return a->getPosition() < b->getPosition(); });
        for (int i = 1; i < thumbnails.size(); ++i)
            QCOMPARE(thumbnails.at(i)->x(), thumbnails.at(i - 1)->x() + thumbnails.at(i - 1)->width());
        for (AbstractThumbnail *thumbnail : thumbnails)
            QVERIFY(thumbnail->isVisible());
    }
    // Every fragment shows its waveform slice and, once made, its frame.
    for (AbstractThumbnail *thumbnail : audioRow->getThumbnails())
        QVERIFY(!qobject_cast<AudioThumbnailWidget *>(thumbnail)->getPixmap().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(viewport->getVideoTrack()->getThumbnails().cbegin(),
                    viewport->getVideoTrack()->getThumbnails().cend(),
                    [](AbstractThumbnail *thumbnail) {
                        return !qobject_cast<VideoThumbnailWidget *>(thumbnail)->getPixmap().isNull();
                    }),
        120000);
}

// Whatever changes the edit list while the thumbnails still trail (another
// project opened, an edit) is what the rows end with: the batches of the
// earlier list stop, none of its fragments shows, and the status bar's
// progress is gone.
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
    QVERIFY(m_controller->isFillingTimeline());
    // One batch, so that the rows hold some of them.
    QTRY_VERIFY(m_window->getTimeline()->getViewport()->getAudioTrack()->getThumbnails().size() >
                TimelinePictures::BatchFragments);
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
    // Turns of the event loop in which a stale batch would add more.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const auto shown = m_controller->getMedia()->getTrackFragments();
    QCOMPARE(int(shown.size()), expected);
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    for (MediaTrackWidget *row : {viewport->getVideoTrack(), viewport->getAudioTrack()}) {
        QCOMPARE(row->getThumbnails().size(), expected);
        QVector<int> starts;
        for (AbstractThumbnail *thumbnail : row->getThumbnails())
            starts.append(thumbnail->getPosition());
        std::sort(starts.begin(), starts.end());
        for (int i = 0; i < expected; ++i)
            QCOMPARE(starts.at(i), int(shown.at(i)->timelinePosition.toFrameUnits(false)));
    }
    const auto bars = m_window->findChildren<QProgressBar *>();
    QVERIFY(!bars.isEmpty());
    QTRY_VERIFY(std::none_of(bars.cbegin(), bars.cend(), [](QProgressBar *bar) { return bar->isVisible(); }));
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(argc, argv);
    tst_LargeProjects tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_LargeProjects.moc"
