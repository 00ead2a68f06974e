// The position slider under the video, moved by a user over a real clip: a
// press in its groove, its page keys, Home, End, the wheel, Left and Right,
// a drag, a value set by an assistive tool. Wherever it goes, the slider,
// the ruler and the time read-out show one place, the player stands there
// with its picture, and Space plays on from there (from the end, from the
// start). Up and Down only zoom.
// The presenter runs on a clock the test holds still (there is no sound
// device), so where playback starts is read exactly, then the clock is
// moved on by a second. The sound device's coming and going is played
// through a private sound server started for it.
#include "ProjectFiles.h"
#include "ModalAnswerer.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Time.h"
#include "model/Media.h"
#include "playback/MediaPlayer.h"
#include "playback/MemoryStreamPlayer.h"
#include "ui/MainWindow.h"
#include "ui/TimeAreaWidget.h"
#include "ui/VideoControlsWidget.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>

using namespace TW;

namespace {

constexpr qint64 kFrame = 40000; // microseconds a frame at 25 fps
constexpr int kStart = 73;       // 2.92 s, where each gesture starts

QString shownTime(int frame) { return QTime(0, 0).addMSecs(frame * 40).toString(QStringLiteral("HH:mm:ss.zzz")); }

} // namespace

class tst_PositionSlider : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void missingSoundIsSaidOnceUntilBack();
    void userMovesPlayback_data();
    void userMovesPlayback();

private:
    QSlider *slider() const { return m_window->getMasterSlider(); }
    // Opens the clip again, the sound server named by PULSE_SERVER: a new
    // output player, reaching that server or not, on the test's clock.
    void reopenClip();
    // Plays until the player has reached the sound server (a Play whose
    // attempt the server answers too late leaves it to a later one), then
    // pauses.
    void playUntilSoundIsBack();
    QPoint handleCentre() const;
    void gesture(const QString &name);
    void verifyShownEverywhere(int frame);

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    QSharedPointer<MediaPlayer> m_player;
    QTemporaryDir m_media;
    QString m_clip;
    std::unique_ptr<test::ModalAnswerer> m_answers;
    qint64 m_now = 1000000000; // the presenter's clock, microseconds
};

void tst_PositionSlider::initTestCase()
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    QVERIFY(m_window);
    m_answers = std::make_unique<test::ModalAnswerer>();
    m_clip = test::TestMedia::make(test::TestMedia::VideoStereo, m_media.path(), 6.0);
    QVERIFY(!m_clip.isEmpty());
    m_player = m_controller->getMediaPlayer();
    reopenClip();
    QVERIFY(!m_player->getOutputPlayer()->hasSound());

    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Six seconds at 25 frames a second: single step 2, page step 10.
    QCOMPARE(slider()->maximum(), 150);
    QCOMPARE(slider()->singleStep(), 2);
    QCOMPARE(slider()->pageStep(), 10);
    QVERIFY(slider()->width() > 200);
}

// Paused at the start place, shown and played there, with the slider
// holding the focus as after a click on it.
void tst_PositionSlider::init()
{
    m_window->setCurrentFrame(kStart);
    m_controller->onPlaybackFrameChanged(kStart);
    slider()->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(slider()));
    QTRY_COMPARE_WITH_TIMEOUT(m_player->getOutputPlayer()->currentPictureTime(), kStart * kFrame, 15000);
    verifyShownEverywhere(kStart);
    QVERIFY(!m_player->isPlaying());
}

void tst_PositionSlider::cleanup()
{
    if (m_player->isPlaying())
        m_controller->onPauseVideo();
    m_controller->onVideoZoom(0.0f);
}

void tst_PositionSlider::reopenClip()
{
    m_controller->getUndoStack()->clear();
    QVERIFY(TW::test::openAndWait(m_controller, m_clip));
    QVERIFY(!m_controller->getMedia()->isEmpty());
    QVERIFY(m_player->getOutputPlayer());
    m_player->getOutputPlayer()->setTimeSource([this] { return m_now; });
}

void tst_PositionSlider::playUntilSoundIsBack()
{
    MemoryStreamPlayer *output = m_player->getOutputPlayer();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        m_controller->onPlayVideo();
        QVERIFY(m_player->isPlaying());
        const bool back = output->hasSound();
        m_controller->onPauseVideo();
        if (back)
            return;
        QVERIFY2(waited.elapsed() < 60000, "Play did not reach the sound server");
        QTest::qWait(50);
    }
}

// Without a sound server Play plays the picture alone; the status bar says
// so at the first Play, not at every one. Once a server answers, Play
// brings the sound back and the window lets go of its word about it, and
// of no other word shown since. Each time it is the player that tells.
void tst_PositionSlider::missingSoundIsSaidOnceUntilBack()
{
    const QByteArray noServer = qgetenv("PULSE_SERVER");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QProcess server;
    auto restore = qScopeGuard([&] {
        // The other tests hold the clock: no sound device for them.
        qputenv("PULSE_SERVER", noServer);
        qputenv("XDG_RUNTIME_DIR", runtime);
        reopenClip();
        server.terminate();
        if (!server.waitForFinished(3000))
            server.kill();
    });
    QSignalSpy missing(m_player.data(), &MediaPlayer::soundDeviceMissing);
    QSignalSpy back(m_player.data(), &MediaPlayer::soundDeviceBack);
    QStatusBar *status = m_window->statusBar();
    status->clearMessage();
    m_controller->onPlayVideo();
    QVERIFY(m_player->isPlaying());
    QVERIFY2(status->currentMessage().contains("No sound device"), qPrintable(status->currentMessage()));
    m_controller->onPauseVideo();
    status->clearMessage();
    m_controller->onPlayVideo();
    QVERIFY(m_player->isPlaying());
    QCOMPARE(status->currentMessage(), QString());
    m_controller->onPauseVideo();
    QCOMPARE(missing.count(), 1);
    QCOMPARE(back.count(), 0);

    // A sound server appears while the status bar shows another word: a
    // Play reaches the server, and that word stays.
    status->showMessage("something else");
    QString why;
    if (!test::startNullSinkServer(server, m_media.filePath("sound"), &why))
        QSKIP(qPrintable("no private sound server: " + why));
    const QByteArray serverName = qgetenv("PULSE_SERVER");
    playUntilSoundIsBack();
    QCOMPARE(back.count(), 1);
    QCOMPARE(missing.count(), 1);
    QCOMPARE(status->currentMessage(), QStringLiteral("something else"));
    status->clearMessage();

    // Gone again (a project opened without it): the first Play says so
    // once more, and the word goes when a Play reaches the server again.
    qputenv("PULSE_SERVER", noServer);
    reopenClip();
    QVERIFY(!m_player->getOutputPlayer()->hasSound());
    m_controller->onPlayVideo();
    m_controller->onPauseVideo();
    QCOMPARE(missing.count(), 2);
    QVERIFY2(status->currentMessage().contains("No sound device"), qPrintable(status->currentMessage()));
    qputenv("PULSE_SERVER", serverName);
    playUntilSoundIsBack();
    QCOMPARE(back.count(), 2);
    QCOMPARE(missing.count(), 2);
    QCOMPARE(status->currentMessage(), QString());
}

QPoint tst_PositionSlider::handleCentre() const
{
    QStyleOptionSlider option;
    option.initFrom(slider());
    option.orientation = slider()->orientation();
    option.minimum = slider()->minimum();
    option.maximum = slider()->maximum();
    option.sliderPosition = slider()->sliderPosition();
    option.sliderValue = slider()->value();
    return slider()->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider()).center();
}

void tst_PositionSlider::gesture(const QString &name)
{
    const QPoint middle(0, slider()->height() / 2);
    if (name == QLatin1String("groove right")) {
        QTest::mouseClick(slider(), Qt::LeftButton, {}, middle + QPoint(slider()->width() - 8, 0));
    } else if (name == QLatin1String("groove left")) {
        QTest::mouseClick(slider(), Qt::LeftButton, {}, middle + QPoint(8, 0));
    } else if (name.startsWith(QLatin1String("wheel"))) {
        const int delta = name == QLatin1String("wheel up") ? 120 : -120;
        const QPoint at = middle + QPoint(slider()->width() / 2, 0);
        QWheelEvent wheel(at, slider()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider(), &wheel);
    } else if (name == QLatin1String("assistive")) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(slider());
        QVERIFY(accessible && accessible->valueInterface());
        accessible->valueInterface()->setCurrentValue(kStart + 30);
    } else if (name == QLatin1String("drag")) {
        // The handle taken to a third of the groove in two moves.
        const QPoint grab = handleCentre();
        const QPoint to(slider()->width() / 3, grab.y());
        QTest::mousePress(slider(), Qt::LeftButton, {}, grab);
        QVERIFY(slider()->isSliderDown());
        QTest::mouseMove(slider(), (grab + to) / 2);
        QTest::mouseMove(slider(), to);
        QTest::mouseRelease(slider(), Qt::LeftButton, {}, to);
        QVERIFY(!slider()->isSliderDown());
    } else {
        const QMap<QString, Qt::Key> keys = {
            {"Up", Qt::Key_Up},     {"Down", Qt::Key_Down}, {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
            {"Home", Qt::Key_Home}, {"End", Qt::Key_End},   {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right}};
        QVERIFY2(keys.contains(name), qPrintable(name));
        QTest::keyClick(slider(), keys.value(name));
    }
}

void tst_PositionSlider::verifyShownEverywhere(int frame)
{
    QCOMPARE(slider()->value(), frame);
    QCOMPARE(m_window->getTimeArea()->getCurFrame(), frame);
    QCOMPARE(m_window->getVideoControls()->currentTimeLabel()->text(), shownTime(frame));
}

void tst_PositionSlider::userMovesPlayback_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("position"); // shown and played afterwards; -1: wherever a drag let go

    const int wheelStep = qMin(10, 2 * QApplication::wheelScrollLines());
    QTest::newRow("press in the groove right of the handle") << "groove right" << kStart + 10;
    QTest::newRow("press in the groove left of the handle") << "groove left" << kStart - 10;
    QTest::newRow("Page Up") << "PageUp" << kStart + 10;
    QTest::newRow("Page Down") << "PageDown" << kStart - 10;
    QTest::newRow("Home") << "Home" << 0;
    QTest::newRow("End") << "End" << 150;
    QTest::newRow("wheel turned away") << "wheel up" << kStart + wheelStep;
    QTest::newRow("wheel turned towards the user") << "wheel down" << kStart - wheelStep;
    QTest::newRow("Right") << "Right" << kStart + 2;
    QTest::newRow("Left") << "Left" << kStart - 2;
    QTest::newRow("drag") << "drag" << -1;
    QTest::newRow("value set by an assistive tool") << "assistive" << kStart + 30;
    // Up and Down zoom and leave the position alone.
    QTest::newRow("Up") << "Up" << kStart;
    QTest::newRow("Down") << "Down" << kStart;
}

void tst_PositionSlider::userMovesPlayback()
{
    QFETCH(QString, gesture);
    QFETCH(int, position);
    const float zoomBefore = m_player->getVideoFrameZoom();
    this->gesture(gesture);
    if (QTest::currentTestFailed())
        return;
    if (position < 0) {
        position = slider()->value();
        QVERIFY2(qAbs(position - 50) <= 4, qPrintable(QString::number(position)));
    }

    // The slider, the ruler and the read-out show the place; the player
    // stands there and shows its picture, and its reports leave the
    // display there.
    verifyShownEverywhere(position);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_player->getCurrentMediaTime().toFrameUnits(false), qint64(position));
    const qint64 picture = qMin(position, 149) * kFrame; // the end shows the last picture
    QTRY_COMPARE_WITH_TIMEOUT(m_player->getOutputPlayer()->currentPictureTime(), picture, 15000);
    QCoreApplication::processEvents();
    verifyShownEverywhere(position);
    if (QTest::currentTestFailed())
        return;
    if (gesture == QLatin1String("Up"))
        QVERIFY(m_player->getVideoFrameZoom() > zoomBefore);
    else if (gesture == QLatin1String("Down"))
        QCOMPARE(m_player->getVideoFrameZoom(), zoomBefore); // already at the least

    // Space plays from there (from the end, one press plays from the
    // start): on the still clock the player stands at the place, and a
    // second on it has moved on by 25 frames.
    const int from = position >= 150 ? 0 : position;
    QSignalSpy running(m_player->getOutputPlayer(), &MemoryStreamPlayer::clockAdvanced);
    QTest::keyClick(slider(), Qt::Key_Space);
    QVERIFY(m_player->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!running.isEmpty(), 15000);
    QCOMPARE(m_player->getCurrentMediaTime().toFrameUnits(false), qint64(from));
    m_now += 1000000;
    const int later = from + 25;
    QTRY_COMPARE_WITH_TIMEOUT(m_player->getCurrentMediaTime().toFrameUnits(false), qint64(later), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(slider()->value(), later, 15000);
    QCOMPARE(m_window->getTimeArea()->getCurFrame(), later);
}

int main(int argc, char **argv)
{
    test::isolateHome();
    // No sound device: the presenter keeps its own clock, which the test holds.
    qputenv("PULSE_SERVER", "unix:/nonexistent/tarnwell-test");
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_PositionSlider tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_PositionSlider.moc"
