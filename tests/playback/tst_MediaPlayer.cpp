// The media player's transport: open, seek, play, pause and stop, the
// position reports, the end of the project and playing again from it, tempo
// and pitch, and loops on a short clip.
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
    void initTestCase() { setUpCase(ShortSound); }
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

    // Plays a project of two fragments through: positions are reported,
    // the second fragment follows the first, and after the end the state
    // is Stopped and the position returns to frame 0.
    void playsThroughToTheEnd()
    {
        MediaPlayer player;
        open(player, project(2));
        FrameLog log;
        logFrames(player, log);
        player.play();
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player.getCurrentIndex() == 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player.getState(), int(MediaPlayer::Stopped), 10000);
        QCOMPARE(player.getAudioStream()->getState(), StreamEnded);
        QTRY_VERIFY_WITH_TIMEOUT(!log.frames.isEmpty() && log.frames.last() == 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(player.getCurrentIndex(), 0, 15000);
        QCOMPARE(player.getPositionFrame(), 0);
        // Positions went through both fragments.
        long highest = 0;
        for (long f : std::as_const(log.frames))
            highest = std::max(highest, f);
        QVERIFY2(highest > 75, qPrintable(QString::number(highest) + " " + [&] {
                     QStringList l;
                     for (long f : log.frames)
                         l << QString::number(f);
                     return l.join(",");
                 }()));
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

    // At the end of the project the player stops and the counter returns to
    // 0; from there Play, a seek and Play, or Stop and Play all play sound
    // and pictures again.
    void playAgainAfterTheEnd_data()
    {
        QTest::addColumn<int>("fragments");
        QTest::addColumn<bool>("waitReady"); // for the ended player to be ready again
        QTest::addColumn<QString>("then");
        QTest::addColumn<qint64>("from");
        QTest::newRow("play") << 1 << true << QStringLiteral("play") << qint64(0);
        QTest::newRow("seek, play") << 1 << true << QStringLiteral("seek") << qint64(1000000);
        QTest::newRow("stop, play") << 1 << true << QStringLiteral("stop") << qint64(0);
        QTest::newRow("two fragments, play at once") << 2 << false << QStringLiteral("play") << qint64(0);
        QTest::newRow("two fragments, stop, play at once") << 2 << false << QStringLiteral("stop") << qint64(0);
    }

    void playAgainAfterTheEnd()
    {
        QFETCH(int, fragments);
        QFETCH(bool, waitReady);
        QFETCH(QString, then);
        QFETCH(qint64, from);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, project(fragments));
        Driver drive(player, *timebase);
        QSignalSpy reports(&player, &MediaPlayer::timeChanged);
        player.seek(ulong(75 * fragments - 20), true, true); // 0.8 s before the end
        player.play();
        QVERIFY(drive.stepUntil([&] { return player.getPhase() != MediaPlayer::Playing; }, 3000));
        // Ended, or already back at the start (Stopped) when the ended
        // fragment was ready at once.
        QCOMPARE(player.getState(), int(MediaPlayer::Stopped));
        QCOMPARE(reports.last().at(0).toLongLong(), 0LL);
        QCOMPARE(player.getPositionFrame(), 0);
        // The ended fragment is made ready again and the pictures go back
        // to the start (the wait for it is bounded by the timebase).
        if (waitReady)
            QTRY_VERIFY_WITH_TIMEOUT((drive.step(), player.getPhase() == MediaPlayer::Stopped), 20000);

        if (then == "seek")
            player.seek(25, true, true);
        else if (then == "stop")
            player.stop();
        drive.ear.heard = -1;
        player.play();
        QVERIFY(player.isPlaying());
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard > from + 300000; }, 200));
        QVERIFY2(drive.ear.heard >= from, qPrintable(QString::number(drive.ear.heard)));
        QVERIFY2(drive.ear.heard < from + 600000, qPrintable(QString::number(drive.ear.heard)));
        // Pictures come again from the new place (the output's own clock
        // shows them as they fall due).
        MemoryStreamPlayer *out = player.getOutputPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(out->currentPictureTime() >= from + 200000, 20000);
        QCOMPARE(player.getCurrentIndex(), 0);
        QVERIFY(!player.getFragmentPlayer(0)->getProvider()->isSuspended());
    }

    // Standing at the very end of the project (the position slider's last
    // place), stopped or paused there, one Play plays from the start: sound
    // from frame 0 on and pictures after it, and playback goes on.
    void playFromTheEndStartsAtTheStart_data()
    {
        QTest::addColumn<int>("fragments");
        QTest::addColumn<bool>("paused");
        QTest::newRow("stopped at the end") << 1 << false;
        QTest::newRow("paused at the end") << 1 << true;
        QTest::newRow("two fragments, stopped at the end") << 2 << false;
    }

    void playFromTheEndStartsAtTheStart()
    {
        QFETCH(int, fragments);
        QFETCH(bool, paused);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        QSharedPointer<Media> media = project(fragments);
        open(player, media);
        Driver drive(player, *timebase);
        if (paused) {
            player.play();
            QVERIFY(drive.stepUntil([&] { return drive.ear.heard > 200000; }, 200));
            player.pause();
        }
        const qint64 length = media->getDuration().toFrameUnits(false);
        player.seek(ulong(length), true, true);
        drive.ear.heard = -1;
        player.play();
        QVERIFY(player.isPlaying());
        QCOMPARE(player.getPositionFrame(), 0);
        QCOMPARE(player.getCurrentIndex(), 0);
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard > 500000; }, 200));
        QVERIFY2(drive.ear.heard < 800000, qPrintable(QString::number(drive.ear.heard)));
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player.getOutputPlayer()->currentPictureTime() >= 200000, 20000);
    }

    // Sound that ends before the pictures do: the clock stands still short
    // of the end, and the end is reached all the same.
    void endsWhenTheSoundEndsEarly()
    {
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, project(1, shortSound));
        Driver drive(player, *timebase);
        player.seek(50, true, true); // 2 s
        player.play();
        QSignalSpy reports(&player, &MediaPlayer::timeChanged);
        QVERIFY(drive.stepUntil([&] { return player.getPhase() != MediaPlayer::Playing; }, 1000));
        QCOMPARE(player.getState(), int(MediaPlayer::Stopped));
        QCOMPARE(reports.last().at(0).toLongLong(), 0LL);
        QVERIFY(drive.ear.heard < 2600000);
    }

    // A loop that ends after the sound does: the clock stands still where
    // the sound ended, and the passes and the end come all the same.
    void loopPastTheSoundStillRepeats()
    {
        QSharedPointer<Media> media = project(1, shortSound);
        VideoLoopPtr loop = addLoop(*media, 55, 72, 1, 0); // 2.2 - 2.88 s, sound to 2.5 s
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.seek(50, true, true);
        player.play();
        int jumps = 0;
        qint64 last = -1;
        QVERIFY(drive.stepUntil(
            [&] {
                if (last >= 0 && drive.ear.heard < last - 200000)
                    ++jumps;
                last = drive.ear.heard;
                return player.getPhase() != MediaPlayer::Playing;
            },
            1000));
        QCOMPARE(jumps, 1);
        QCOMPARE(player.getState(), int(MediaPlayer::Stopped));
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
