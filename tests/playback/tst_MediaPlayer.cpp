// The media player's transport: open, seek, play, pause and stop, the
// position reports, tempo and pitch, and loops on a short clip (the end of
// the project and playing again from it: tst_MediaPlayerEnds).
#include "MediaPlayerFixture.h"

#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include <QSignalSpy>
#include <QtTest>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayer : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(Short); }
    void init() { setProjectSettings(100.0f, 0.0f); }

    void emptyProjectDoesNothing()
    {
        MediaPlayer player;
        player.seek(10, true, true); // no media at all
        QVERIFY(!player.prepareNextFragmentPlayer());
        QCOMPARE(player.getCurrentMediaTime(), Time(0));

        player.openMedia(QSharedPointer<Media>(new Media));
        player.seek(10, true, true);
        player.play();
        player.pause();
        player.stop();
        QVERIFY(!player.prepareNextFragmentPlayer());
        QCOMPARE(player.getCurrentMediaTime(), Time(0));
        player.resetMedia();
        player.resetMedia();
        QVERIFY(!player.getOutputPlayer());
    }

    // Tempo and pitch reach the stage without a seek: nothing queued is
    // thrown away and libvlc's rate follows the tempo.
    void tempoAndPitchKeepTheQueues()
    {
        MediaPlayer player;
        open(player, project(1));
        player.getVideoStream()->enqueueSample(picture());
        const int queued = player.getVideoStream()->getSampleCount();
        player.setPlaybackSettings(PlaybackSettings::withValues(75, 3, 100));
        // The fragment's decoder may still be queuing its first pictures:
        // the queue may grow, never lose what it held.
        QVERIFY2(player.getVideoStream()->getSampleCount() >= queued,
                 qPrintable(QString("%1 queued, %2 after").arg(queued).arg(player.getVideoStream()->getSampleCount())));
        QCOMPARE(player.getCommonPitch(), 3.0f);
        QCOMPARE(player.getCommonTempo(), 75.0f);
        QCOMPARE(player.getFragmentPlayer(0)->getProvider()->getPitch(), 3.0f);
        QCOMPARE(player.getFragmentPlayer(0)->getProvider()->getSpeed(), 75.0f);
    }

    // Inside a loop the tempo in force is the loop's as the settings give
    // it; the project's tempo and the timeline's loop stay as they are: the
    // player writes nothing back.
    void tempoInsideLoopFollowsTheSettings()
    {
        QSharedPointer<Media> media = project(1);
        VideoLoopPtr loop = media->getTimeline()->allocLoop(10, 40);
        loop->setTempo(100);
        media->getTimeline()->addLoop(loop);
        MediaPlayer player;
        open(player, media);
        player.seek(20, true, true);
        QMetaObject::invokeMethod(&player, "handleClock", Qt::DirectConnection, Q_ARG(qint64, 800000));
        QVERIFY(player.getCurrentLoop());
        QCOMPARE(player.getCurrentLoop()->getID(), loop->getID());
        QCOMPARE(player.getEffectiveTempo(), 100.0f);

        auto settings = QSharedPointer<PlaybackSettings>::create(*player.getPlaybackSettings());
        auto faster = QSharedPointer<VideoLoop>::create(*loop);
        faster->setTempo(60);
        settings->loops = {faster};
        player.setPlaybackSettings(settings);
        QCOMPARE(player.getCommonTempo(), 100.0f);
        QCOMPARE(player.getEffectiveTempo(), 60.0f);
        QCOMPARE(player.getFragmentPlayer(0)->getProvider()->getSpeed(), 60.0f);
        QCOMPARE(loop->getTempo(), 100.0f);
        QCOMPARE(Singleton<OptionsHolder>::instance()->getProjectTempo(), 100.0f);
        player.resetLoopWithId(loop->getID());
        QVERIFY(!player.getCurrentLoop());
    }

    // The single-value entry points: tempo and pitch land in the loop under
    // the position (the project's values stay), outside it in the project's;
    // the volume is always the project's. The timeline's loop is untouched.
    void singleValueChangesFollowThePosition()
    {
        QSharedPointer<Media> media = project(1);
        VideoLoopPtr loop = media->getTimeline()->allocLoop(10, 40);
        loop->setTempo(100);
        media->getTimeline()->addLoop(loop);
        MediaPlayer player;
        open(player, media);

        player.seek(60, true, true);
        player.setTempo(80);
        player.setPitch(-2);
        QCOMPARE(player.getCommonTempo(), 80.0f);
        QCOMPARE(player.getCommonPitch(), -2.0f);
        QCOMPARE(player.getPlaybackSettings()->loops.first()->getTempo(), 100.0f);

        player.seek(20, true, true);
        QMetaObject::invokeMethod(&player, "handleClock", Qt::DirectConnection, Q_ARG(qint64, 800000));
        QVERIFY(player.getCurrentLoop());
        player.setTempo(150);
        player.setPitch(5);
        player.setVolume(40);
        QCOMPARE(player.getCommonTempo(), 80.0f);
        QCOMPARE(player.getCommonPitch(), -2.0f);
        QCOMPARE(player.getCommonVolume(), 40.0f);
        QCOMPARE(player.getEffectiveTempo(), 150.0f);
        QCOMPARE(player.getEffectivePitch(), 5.0f);
        QCOMPARE(player.getPlaybackSettings()->loops.first()->getTempo(), 150.0f);
        QCOMPARE(player.getPlaybackSettings()->loops.first()->getID(), loop->getID());
        QCOMPARE(player.getFragmentPlayer(0)->getProvider()->getSpeed(), 150.0f);
        QCOMPARE(loop->getTempo(), 100.0f);
    }

    void seekIsLimitedAndMovesBetweenFragments()
    {
        MediaPlayer player;
        QSharedPointer<Media> media = project(2);
        open(player, media);
        QCOMPARE(player.getCurrentIndex(), 0);
        player.seek(100, true, true); // 4 s: inside the second fragment
        QCOMPARE(player.getCurrentIndex(), 1);
        QCOMPARE(player.getFragmentPlayer(0)->getState(), int(MediaTrackFragmentPlayer::FragmentStopped));
        QCOMPARE(player.getFragmentPlayer(1)->getProvider()->getCurrentPosition().unitCount, qint64(1000000));
        player.seek(100000, true, true); // far beyond the end: the last fragment
        QCOMPARE(player.getCurrentIndex(), 1);
    }

    // A seek or a pause during a loop's delay ends it: no jump comes later
    // (paused, it is at the loop's end, and Play goes on from there).
    void seekOrPauseEndsTheDelay_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("seek") << false;
        QTest::newRow("pause") << true;
    }

    void seekOrPauseEndsTheDelay()
    {
        QFETCH(bool, pause);
        QSharedPointer<Media> media = project(1);
        VideoLoopPtr loop = addLoop(*media, 10, 20, 3, 2);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.seek(5, true, true);
        player.play();
        QVERIFY(drive.stepUntil([&] { return player.getPhase() == MediaPlayer::LoopDelay; }, 2000));
        QVERIFY(player.isPlaying());
        QCOMPARE(player.getState(), int(MediaPlayer::Playing));
        if (pause) {
            player.pause();
            QCOMPARE(player.getPhase(), MediaPlayer::Paused);
        } else {
            player.seek(40, true, true);
            QCOMPARE(player.getPhase(), MediaPlayer::Playing);
        }
        QCOMPARE(timebase->pendingTimers(), 0);
        timebase->advance(5000);
        QCOMPARE(player.getPositionFrame(), pause ? qint64(20) : qint64(40));
        if (!pause)
            return;
        // Played again from the loop's end: its pause is heard whole, then
        // the next pass from the loop's first frame.
        drive.ear.keep = true;
        player.play();
        QVERIFY(drive.stepUntil([&] { return player.getPhase() == MediaPlayer::LoopDelay; }, 100));
        const qint64 paused = timebase->nowMs();
        QVERIFY(drive.stepUntil([&] { return player.getPhase() == MediaPlayer::Playing; }, 400));
        const qint64 lasted = timebase->nowMs() - paused;
        QVERIFY2(std::abs(lasted - 2000) <= 20, qPrintable(QString::number(lasted)));
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard > 450000 && drive.ear.heard < 800000; }, 100));
        size_t first = 0;
        while (first < drive.ear.pieces.size() && drive.ear.pieces[first].block.silent)
            ++first;
        QVERIFY(first > 0 && first < drive.ear.pieces.size());
        QVERIFY2(std::abs(drive.ear.pieces[first].block.mediaTime - 400000) <= 1000,
                 qPrintable(QString::number(drive.ear.pieces[first].block.mediaTime)));
    }

    // The clock stopped a hair short of the end of a loop held there for
    // its delay (its times are rounded down block by block) still ends the
    // pass.
    void loopEndReachedWhenTheClockStopsShort()
    {
        QSharedPointer<Media> media = project(1);
        VideoLoopPtr loop = addLoop(*media, 10, 30, 1, 1);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        QObject::disconnect(player.getOutputPlayer(), &MemoryStreamPlayer::clockAdvanced, &player, nullptr);
        player.seek(12, true, true);
        player.play();
        auto tick = [&](qint64 t) {
            QMetaObject::invokeMethod(&player, "handleClock", Qt::DirectConnection, Q_ARG(qint64, t));
        };
        tick(500000);
        QVERIFY(player.getCurrentLoop());
        tick(1199998); // 1.2 s less 2 us
        QCOMPARE(player.getPhase(), MediaPlayer::LoopDelay);
        QCOMPARE(player.getPositionFrame(), qint64(30));
        timebase->advance(1000);
        QCOMPARE(player.getPositionFrame(), qint64(10)); // jumped back
        QCOMPARE(player.getCurrentLoop()->getLoopCount(), 0);
    }

    // Positions are reported at most every 100 ms of wall time, the first
    // after Play at once; Pause reports the place it stays at.
    void positionReports()
    {
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, project(1));
        Driver drive(player, *timebase);
        QSignalSpy reports(&player, &MediaPlayer::timeChanged);
        player.play();
        drive.step();
        QCOMPARE(reports.size(), 1);
        for (int i = 0; i < 99; ++i)
            drive.step();
        QCOMPARE(reports.size(), 10); // one second
        player.pause();
        QCOMPARE(reports.size(), 11);
        QCOMPARE(reports.last().at(0).toLongLong(), qint64(player.getPositionFrame()));
        QCOMPARE(player.getCurrentMediaTime().toFrameUnits(false), player.getPositionFrame());
    }

    void pauseAndStopSetQueueStates()
    {
        MediaPlayer player;
        open(player, project(1));
        player.play();
        QCOMPARE(player.getVideoStream()->getState(), StreamPlaying);
        player.enableSeekMode();
        QCOMPARE(player.getAudioStream()->getState(), StreamHeld);
        player.disableSeekMode(true);
        QCOMPARE(player.getAudioStream()->getState(), StreamPlaying);
        QVERIFY(!player.isSeekMode());
        player.pause();
        QVERIFY(player.isPaused());
        QCOMPARE(player.getAudioStream()->getState(), StreamEnded);
        player.stop();
        QCOMPARE(player.getState(), int(MediaPlayer::Stopped));
        QCOMPARE(player.getVideoStream()->getState(), StreamEnded);
        QCOMPARE(player.getPositionFrame(), 0);
    }
};

QTEST_MAIN(tst_MediaPlayer)
#include "tst_MediaPlayer.moc"
