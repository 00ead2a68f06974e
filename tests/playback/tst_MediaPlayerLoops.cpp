// A loop's passes and delays as the sound device plays them: the count of
// jumps back, the pauses in the sound, the pictures sent back with it, and
// the project's values after the last pass.
#include "MediaPlayerFixture.h"

#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include <QtTest>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayerLoops : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(Long); }
    void init() { setProjectSettings(100.0f, 0.0f); }

    // A loop's passes, driven by the sound as the device pulls it: the
    // count is the number of jumps back (count + 1 passes), each delay lasts
    // its seconds of wall time with the sound held, and after the last pass
    // play goes on past the loop's end at the project's tempo and pitch,
    // with no gap in the sound there (it is not held at the end of a last
    // pass). With no delay the sound is never held: no gap at the repeats
    // either. The pictures follow every jump back.
    void loopPassesAndDelays_data()
    {
        QTest::addColumn<float>("projectTempo");
        QTest::addColumn<float>("projectPitch");
        QTest::addColumn<float>("loopTempo");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("delay");
        // The loop 14.08-18.12 s at +4, played from 12 s.
        QTest::newRow("project 75 %, loop 60 %, 2 repeats after 1 s") << 75.0f << 2.0f << 60.0f << 2 << 1;
        QTest::newRow("project 100 %, loop 60 %, 2 repeats after 1 s") << 100.0f << 0.0f << 60.0f << 2 << 1;
        QTest::newRow("no delay") << 75.0f << 2.0f << 60.0f << 2 << 0;
        QTest::newRow("project 100 %, no delay") << 100.0f << 0.0f << 60.0f << 3 << 0;
        QTest::newRow("no delay set (-1)") << 100.0f << 0.0f << 125.0f << 1 << -1;
        QTest::newRow("one repeat after 3 s") << 100.0f << 0.0f << 100.0f << 1 << 3;
        QTest::newRow("no repeat") << 75.0f << 0.0f << 60.0f << 0 << 2;
        QTest::newRow("loop 400 %, the fastest") << 100.0f << 0.0f << 400.0f << 2 << 0;
    }

    void loopPassesAndDelays()
    {
        QFETCH(float, projectTempo);
        QFETCH(float, projectPitch);
        QFETCH(float, loopTempo);
        QFETCH(int, count);
        QFETCH(int, delay);
        setProjectSettings(projectTempo, projectPitch);
        VideoLoopPtr loop;
        QSharedPointer<Media> media = loopProject(loopTempo, count, delay, &loop);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.seek(300, true, true); // 12 s
        player.play();

        const qint64 loopStart = 14080000;
        const qint64 loopEnd = 18120000;
        int jumps = 0;
        qint64 last = -1;
        bool tempoInLoop = true;
        int gaps = 0; // on the last pass; on every pass with no delay
        QList<qint64> picturesAtJumps;
        // Plays on to 19 s, past the loop, within a bound: a stall ends the
        // loop below, well before it.
        const bool through = drive.stepUntil(
            [&] {
                const qint64 heard = drive.ear.heard;
                if ((jumps == count || delay < 1) && heard >= 0 && player.getPhase() == MediaPlayer::Playing &&
                    drive.ear.lastGot < Ear::kFrames && heard < 19000000)
                    ++gaps;
                if (last >= 0 && heard < last - 1000000) {
                    ++jumps;
                    picturesAtJumps << player.getFragmentPlayer(0)->getProvider()->getCurrentPosition().unitCount;
                    // Each repeat starts at the loop's start.
                    if (heard < loopStart || heard > loopStart + 100000)
                        return true;
                }
                if (heard > loopStart + 100000 && heard < loopEnd - 100000 && player.getPhase() == MediaPlayer::Playing)
                    tempoInLoop = tempoInLoop && player.getEffectiveTempo() == loopTempo;
                last = heard;
                return heard >= 19000000;
            },
            20000);
        QVERIFY2(through, qPrintable(QStringLiteral("stalled at %1 us, phase %2, %3 jumps")
                                         .arg(drive.ear.heard)
                                         .arg(int(player.getPhase()))
                                         .arg(jumps)));
        QCOMPARE(jumps, count);
        QCOMPARE(gaps, 0);
        // The pictures were sent back to the loop's start with the sound (the
        // newest decoded is at most half a second ahead of it).
        for (qint64 at : std::as_const(picturesAtJumps))
            QVERIFY2(at >= loopStart - 40000 && at <= loopStart + 700000, qPrintable(QString::number(at)));
        const QList<qint64> delays = drive.delays();
        QCOMPARE(delays.size(), delay >= 1 ? count : 0);
        for (qint64 d : std::as_const(delays))
            QVERIFY2(std::abs(d - qint64(delay) * 1000) <= 10, qPrintable(QString::number(d)));
        QVERIFY(tempoInLoop);
        QCOMPARE(player.getPhase(), MediaPlayer::Playing);
        QVERIFY(!player.getCurrentLoop());
        QCOMPARE(player.getEffectiveTempo(), projectTempo);
        QCOMPARE(player.getEffectivePitch(), projectPitch);
        QCOMPARE(loop->getLoopCount(), count); // the timeline's loop keeps its count
        QCOMPARE(timebase->pendingTimers(), 0);
    }
};

QTEST_MAIN(tst_MediaPlayerLoops)
#include "tst_MediaPlayerLoops.moc"
