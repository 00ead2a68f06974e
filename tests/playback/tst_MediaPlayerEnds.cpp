// The end of the project: played through to it, played again from it, and
// reached when the sound ends before the pictures do.
#include "MediaPlayerFixture.h"

#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include <QSignalSpy>
#include <QtTest>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayerEnds : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(Short | ShortSound); }
    void init() { setProjectSettings(100.0f, 0.0f); }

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
};

QTEST_MAIN(tst_MediaPlayerEnds)
#include "tst_MediaPlayerEnds.moc"
