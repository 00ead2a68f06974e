// The screen saver held off while a video plays, against a message bus of
// the test's own with a stand-in for the desktop's idle inhibition service:
// the inhibitor's calls and their order, answers that come late, an
// inhibitor that goes while it holds, no bus or no service; then the
// player's road through the controller: play, pause, stop, the end of the
// project, sound alone, the video switched off, and the program's exit.
#include "ProjectFiles.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "ScreenSaverStandIn.h"
#include "TestEnv.h"
#include "TestMedia.h"
#include "app/Application.h"
#include "app/MainController.h"
#include "app/ScreenSaverInhibitor.h"
#include "model/Media.h"
#include "playback/MediaPlayer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TW;
using namespace TW::test;

namespace {

PrivateBus *g_bus = nullptr;

const char ExitClipVariable[] = "TW_SCREENSAVER_EXIT_CLIP";
const char ExitBusVariable[] = "TW_SCREENSAVER_EXIT_BUS";

int warnings()
{
    int n = 0;
    for (const QString &line : logLines())
        n += line.startsWith(QLatin1String("The screen saver cannot be held off")) ? 1 : 0;
    return n;
}

} // namespace

class tst_ScreenSaver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;
    QString m_sound;
    MainController *m_controller = nullptr;
    int m_standIns = 0;

    std::unique_ptr<ScreenSaverStandIn> standIn()
    {
        auto s = std::make_unique<ScreenSaverStandIn>(g_bus->address(), QStringLiteral("standin%1").arg(++m_standIns));
        return s;
    }
    ScreenSaverInhibitor *controllerInhibitor() const
    {
        return m_controller->findChild<ScreenSaverInhibitor *>(QStringLiteral("screenSaver"));
    }
    QSharedPointer<MediaPlayer> player() const { return m_controller->getMediaPlayer(); }
    bool open(const QString &file)
    {
        TW::test::openAndWait(m_controller, file);
        return !m_controller->getMedia()->isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!g_bus->address().isEmpty(), qPrintable(g_bus->error()));
        m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
        m_sound = TestMedia::make(TestMedia::AudioOnly, m_dir.path(), 2.0);
        QVERIFY(!m_clip.isEmpty() && !m_sound.isEmpty());
        m_controller = Application::instance()->getMainController();
        m_controller->exec();
        QVERIFY(controllerInhibitor());
        installLogCapture();
    }
    void cleanupTestCase() { removeLogCapture(); }
    void init()
    {
        clearLog();
        if (player())
            m_controller->onStopVideo();
        QTRY_VERIFY(!controllerInhibitor()->isInhibiting());
    }

    // One Inhibit per hold, however often it is asked for; its cookie is
    // the one given back.
    void holdAndLetGo()
    {
        const auto service = standIn();
        QVERIFY(service->registered());
        ScreenSaverInhibitor inhibitor(g_bus->address());
        QSignalSpy changes(&inhibitor, &ScreenSaverInhibitor::inhibitingChanged);
        inhibitor.setHeld(true);
        inhibitor.setHeld(true);
        QTRY_VERIFY(inhibitor.isInhibiting());
        inhibitor.setHeld(true);
        QCOMPARE(service->calls, QStringList{"Inhibit Tarnwell 41"});
        QCOMPARE(service->lastReason, QStringLiteral("Playing a video"));
        inhibitor.setHeld(false);
        inhibitor.setHeld(false);
        QVERIFY(!inhibitor.isInhibiting());
        QTRY_COMPARE(service->calls, (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41"}));
        inhibitor.setHeld(true);
        QTRY_VERIFY(inhibitor.isInhibiting());
        inhibitor.setHeld(false);
        QTRY_COMPARE(service->calls,
                     (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41", "Inhibit Tarnwell 42", "UnInhibit 42"}));
        QCOMPARE(changes.size(), 4);
        QCOMPARE(warnings(), 0);
    }

    // A service slow to answer: the hold given up meanwhile is given back
    // as soon as its cookie comes, and was never taken as held.
    void letGoBeforeTheAnswer()
    {
        const auto service = standIn();
        service->holdAnswers = true;
        ScreenSaverInhibitor inhibitor(g_bus->address());
        QSignalSpy changes(&inhibitor, &ScreenSaverInhibitor::inhibitingChanged);
        inhibitor.setHeld(true);
        QTRY_COMPARE(service->calls.size(), 1);
        inhibitor.setHeld(false);
        // Held again while the first call is still unanswered: no second call.
        inhibitor.setHeld(true);
        inhibitor.setHeld(false);
        service->holdAnswers = false;
        QCOMPARE(service->answerHeld(), 1);
        QTRY_COMPARE(service->calls, (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41"}));
        QVERIFY(!inhibitor.isInhibiting());
        QVERIFY(changes.isEmpty());
        inhibitor.setHeld(true);
        QTRY_VERIFY(inhibitor.isInhibiting());
        QCOMPARE(service->calls.last(), QStringLiteral("Inhibit Tarnwell 42"));
    }

    void goneWhileHeld_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("granted") << true;
        QTest::newRow("answer still to come") << false;
    }
    void goneWhileHeld()
    {
        QFETCH(bool, answered);
        const auto service = standIn();
        service->holdAnswers = !answered;
        auto inhibitor = std::make_unique<ScreenSaverInhibitor>(g_bus->address());
        inhibitor->setHeld(true);
        if (answered)
            QTRY_VERIFY(inhibitor->isInhibiting());
        else
            QTRY_COMPARE(service->calls.size(), 1);
        inhibitor.reset();
        service->answerHeld();
        QTRY_COMPARE(service->calls, (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41"}));
    }

    // No bus, or one that cannot be reached: said once, nothing held, and
    // the caller goes on.
    void noBus_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("none") << QString();
        QTest::newRow("nothing listening") << QStringLiteral("unix:path=") + m_dir.filePath("no-bus-here");
    }
    void noBus()
    {
        QFETCH(QString, address);
        ScreenSaverInhibitor inhibitor(address);
        inhibitor.setHeld(true);
        QVERIFY(inhibitor.isHeld());
        QTRY_COMPARE(warnings(), 1);
        inhibitor.setHeld(false);
        inhibitor.setHeld(true);
        QTest::qWait(0);
        QVERIFY(!inhibitor.isInhibiting());
        QCOMPARE(warnings(), 1);
    }

    // A bus without the service: said once; a later hold asks again and
    // finds a service that has come since.
    void serviceMissing()
    {
        ScreenSaverInhibitor inhibitor(g_bus->address());
        inhibitor.setHeld(true);
        QTRY_COMPARE(warnings(), 1);
        QVERIFY(!inhibitor.isInhibiting());
        inhibitor.setHeld(false);
        const auto service = standIn();
        inhibitor.setHeld(true);
        QTRY_VERIFY(inhibitor.isInhibiting());
        QCOMPARE(service->calls, QStringList{"Inhibit Tarnwell 41"});
        QCOMPARE(warnings(), 1);
    }

    void playPauseStop()
    {
        const auto service = standIn();
        QVERIFY(open(m_clip));
        QVERIFY(service->calls.isEmpty());
        m_controller->onPlayVideo();
        QTRY_VERIFY(controllerInhibitor()->isInhibiting());
        QCOMPARE(service->calls, QStringList{"Inhibit Tarnwell 41"});
        m_controller->onPauseVideo();
        QTRY_COMPARE(service->calls, (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41"}));
        m_controller->onPlayVideo();
        QTRY_VERIFY(controllerInhibitor()->isInhibiting());
        m_controller->onStopVideo();
        QTRY_COMPARE(service->calls,
                     (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41", "Inhibit Tarnwell 42", "UnInhibit 42"}));
        // A new open while playing lets go as well.
        m_controller->onPlayVideo();
        QTRY_VERIFY(controllerInhibitor()->isInhibiting());
        QVERIFY(open(m_clip));
        QTRY_COMPARE(service->calls.last(), QStringLiteral("UnInhibit 43"));
        QVERIFY(!controllerInhibitor()->isHeld());
    }

    void endOfTheProject()
    {
        const auto service = standIn();
        QVERIFY(open(m_clip));
        m_controller->onPlayVideo();
        QTRY_VERIFY(controllerInhibitor()->isInhibiting());
        // Nobody stops it: the clock reaches the end of the project.
        QTRY_COMPARE_WITH_TIMEOUT(service->calls, (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41"}), 60000);
        QCOMPARE(player()->getState(), int(MediaPlayer::Stopped));
    }

    void soundAlone()
    {
        const auto service = standIn();
        QVERIFY(open(m_sound));
        m_controller->onPlayVideo();
        QTRY_COMPARE(player()->getState(), int(MediaPlayer::Playing));
        // The state change reaches the screen saver queued.
        QCoreApplication::processEvents();
        QVERIFY(!controllerInhibitor()->isHeld());
        m_controller->onStopVideo();
        QCOMPARE(service->calls, QStringList{});
    }

    void videoSwitchedOff()
    {
        const auto service = standIn();
        QVERIFY(open(m_clip));
        m_controller->onPlayVideo();
        QTRY_VERIFY(controllerInhibitor()->isInhibiting());
        m_controller->onVideoPlayableChanged(false);
        QTRY_COMPARE(service->calls, (QStringList{"Inhibit Tarnwell 41", "UnInhibit 41"}));
        m_controller->onVideoPlayableChanged(true);
        QTRY_VERIFY(controllerInhibitor()->isInhibiting());
        m_controller->onStopVideo();
        m_controller->onVideoPlayableChanged(true);
        QTRY_COMPARE(service->calls.last(), QStringLiteral("UnInhibit 42"));
    }

    // The program ends while a video plays: its shut-down gives the
    // inhibition back before the process is gone.
    void exitLetsGo()
    {
        const auto service = standIn();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ExitClipVariable), m_clip);
        env.insert(QString::fromLatin1(ExitBusVariable), g_bus->address());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 120000);
        QCOMPARE(program.exitCode(), 0);
        QTRY_VERIFY(!service->calls.isEmpty());
        QVERIFY(service->calls.first().startsWith(QLatin1String("Inhibit Tarnwell ")));
        const QString cookie = service->calls.first().section(QLatin1Char(' '), 2);
        QTRY_COMPARE(service->calls, (QStringList{service->calls.first(), "UnInhibit " + cookie}));
    }
};

// The program of exitLetsGo: opens the clip, plays it until the screen
// saver is held off, and ends as the program does, through the
// application's destruction.
static int playAndExit(int argc, char **argv)
{
    const QString clip = qEnvironmentVariable(ExitClipVariable);
    isolateHome();
    qputenv("DBUS_SESSION_BUS_ADDRESS", qgetenv(ExitBusVariable));
    Q_INIT_RESOURCE(resources);
    Application app(argc, argv);
    MainController *controller = app.getMainController();
    controller->exec();
    TW::test::openAndWait(controller, clip);
    controller->onPlayVideo();
    const auto *inhibitor = controller->findChild<ScreenSaverInhibitor *>(QStringLiteral("screenSaver"));
    QDeadlineTimer deadline(60000);
    while (inhibitor && !inhibitor->isInhibiting() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!inhibitor || !inhibitor->isInhibiting())
        return 1;
    controller->release();
    return 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ExitClipVariable))
        return playAndExit(argc, argv);
    isolateHome();
    PrivateBus bus;
    g_bus = &bus;
    // The controller's inhibitor finds this bus as the session's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    Q_INIT_RESOURCE(resources);
    // The test's own arguments (function names) are no files to open.
    int appArgc = 1;
    Application app(appArgc, argv);
    tst_ScreenSaver tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ScreenSaver.moc"
