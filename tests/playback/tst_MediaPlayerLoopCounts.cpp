// A loop repeated without a delay keeps its count through seeks and tempo
// changes; after a pause the next pass is ready from its first frame.
#include "MediaPlayerFixture.h"

#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include "AudioSignals.h"

#include <QtTest>

#include <cmath>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayerLoopCounts : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(Long); }
    void init() { setProjectSettings(100.0f, 0.0f); }

    // A loop repeated with no delay: a seek into it starts its count again
    // (the loop is entered afresh), and a change of its tempo just before
    // its end, when the jump back is already made ahead, neither loses nor
    // adds a repeat. No gap is heard at the repeats, the pictures follow
    // each, and after the last play goes on at the project's values.
    void loopWithoutDelayKeepsItsCount_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("actionPass");  // after this many jumps back
        QTest::addColumn<qint64>("actionAt"); // once this time is heard
        QTest::addColumn<int>("expectedJumps");
        QTest::newRow("seek into the loop on the second pass") << "seek" << 1 << qint64(15000000) << 3;
        QTest::newRow("faster just before the end of the first pass") << "faster" << 0 << qint64(18000000) << 2;
        QTest::newRow("faster just before the end of the second pass") << "faster" << 1 << qint64(18000000) << 2;
    }

    void loopWithoutDelayKeepsItsCount()
    {
        QFETCH(QString, action);
        QFETCH(int, actionPass);
        QFETCH(qint64, actionAt);
        QFETCH(int, expectedJumps);
        setProjectSettings(75.0f, 2.0f);
        VideoLoopPtr loop;
        QSharedPointer<Media> media = loopProject(60, 2, 0, &loop);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.seek(300, true, true); // 12 s
        player.play();

        const qint64 loopStart = 14080000;
        int jumps = 0, gaps = 0;
        qint64 last = -1;
        bool acted = false, sought = false;
        QList<qint64> picturesAtJumps;
        const bool through = drive.stepUntil(
            [&] {
                const qint64 heard = drive.ear.heard;
                if (heard >= 0 && drive.ear.lastGot < Ear::kFrames && heard < 19000000)
                    ++gaps;
                if (last >= 0 && heard < last - 1000000 && !sought) {
                    ++jumps;
                    picturesAtJumps << player.getFragmentPlayer(0)->getProvider()->getCurrentPosition().unitCount;
                    if (heard < loopStart || heard > loopStart + 100000)
                        return true;
                }
                sought = false;
                last = heard;
                if (!acted && jumps == actionPass && heard >= actionAt) {
                    acted = true;
                    if (action == "seek") {
                        player.seek(400, true, true); // 16 s
                        sought = true;
                    } else {
                        auto settings = QSharedPointer<PlaybackSettings>::create(*player.getPlaybackSettings());
                        auto faster = QSharedPointer<VideoLoop>::create(*loop);
                        faster->setTempo(90);
                        settings->loops = {faster};
                        player.setPlaybackSettings(settings);
                    }
                }
                return heard >= 19000000;
            },
            20000);
        QVERIFY2(through, qPrintable(QStringLiteral("stalled at %1 us, phase %2, %3 jumps")
                                         .arg(drive.ear.heard)
                                         .arg(int(player.getPhase()))
                                         .arg(jumps)));
        QVERIFY(acted);
        QCOMPARE(jumps, expectedJumps);
        QCOMPARE(gaps, 0);
        for (qint64 at : std::as_const(picturesAtJumps))
            QVERIFY2(at >= loopStart - 40000 && at <= loopStart + 700000, qPrintable(QString::number(at)));
        QCOMPARE(player.getPhase(), MediaPlayer::Playing);
        QVERIFY(!player.getCurrentLoop());
        QCOMPARE(player.getEffectiveTempo(), 75.0f);
        QCOMPARE(player.getEffectivePitch(), 2.0f);
    }

    // A loop's pause is made in the sound: the device plays its silence
    // (the clock standing at the loop's end) and then the next pass from its
    // first frame, with no gap, while the next pass's pictures are decoded
    // meanwhile and held until the jump back is heard. The pause lasts the
    // delay as the device plays it.
    void nextPassIsReadyWhenThePauseEnds_data()
    {
        QTest::addColumn<float>("loopTempo");
        QTest::addColumn<float>("loopPitch");
        QTest::newRow("75 %, +2") << 75.0f << 2.0f;
        QTest::newRow("100 %, 0") << 100.0f << 0.0f;
        QTest::newRow("400 %, -12") << 400.0f << -12.0f;
    }

    void nextPassIsReadyWhenThePauseEnds()
    {
        QFETCH(float, loopTempo);
        QFETCH(float, loopPitch);
        VideoLoopPtr loop;
        QSharedPointer<Media> media = loopProject(loopTempo, 2, 1, &loop);
        loop->setPitch(loopPitch);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.seek(340, true, true); // 13.6 s
        player.play();
        QVERIFY(drive.stepUntil([&] { return player.getPhase() == MediaPlayer::LoopDelay; }, 5000));

        // The pause: the device plays the sound's silence while the
        // pictures of the loop's start are decoded into the queue, not shown.
        const qint64 loopStart = 14080000;
        const qint64 frame = 40000;
        VideoStream *pictures = player.getVideoStream();
        const bool pictureReady = QTest::qWaitFor([&] { return pictures->getSampleCount() > 0; }, 20000);
        const qint64 firstPicture = pictureReady ? pictures->getSample(false).timeStamp : -1;
        QCOMPARE(player.getPositionFrame(), qint64(453)); // the counter at the loop's end meanwhile
        drive.ear.keep = true;
        QVERIFY(drive.stepUntil([&] { return player.getPhase() == MediaPlayer::Playing; }, 300));
        QCOMPARE(drive.delays().size(), 1);
        QVERIFY2(std::abs(drive.delays().first() - 1000) <= 10, qPrintable(QString::number(drive.delays().first())));
        QVERIFY(player.getPositionFrame() >= 352 && player.getPositionFrame() <= 353);
        // The next pass from its first frame, right after the silence.
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard >= loopStart + qint64(3000.0f * loopTempo); }, 200));
        // The pass's last frames may still be on their way to the device when
        // the pause begins (the clock reaches the end within a tolerance).
        const qint64 loopEnd = 18120000;
        size_t first = 0;
        while (first < drive.ear.pieces.size() && !drive.ear.pieces[first].block.silent &&
               drive.ear.pieces[first].block.mediaTime >= loopEnd - frame)
            ++first;
        const size_t silence = first;
        while (first < drive.ear.pieces.size() && drive.ear.pieces[first].block.silent)
            ++first;
        QVERIFY(first > silence && first < drive.ear.pieces.size());
        const Ear::Piece &start = drive.ear.pieces[first];
        QVERIFY2(std::abs(start.block.mediaTime - loopStart) <= 1000,
                 qPrintable(QString::number(start.block.mediaTime)));
        std::vector<qint16> heard;
        for (size_t i = start.first; i < drive.ear.left.size(); ++i) {
            heard.push_back(drive.ear.left[i]);
            heard.push_back(drive.ear.left[i]);
        }
        // A steady 440 Hz tone: no run of zeros of 2 ms, at the loop's pitch.
        QVERIFY2(longestZeroRun(heard) < 88, qPrintable(QString::number(longestZeroRun(heard))));
        const double expected = 440.0 * std::pow(2.0, loopPitch / 12.0);
        const double f = TW::test::toneFrequency(TW::test::channel(QVector<qint16>(heard.begin(), heard.end()), 2, 0));
        QVERIFY2(std::abs(f - expected) < expected * 0.02, qPrintable(QString("%1 Hz").arg(f)));
        QVERIFY(pictureReady);
        QVERIFY2(firstPicture >= loopStart - frame && firstPicture <= loopStart + frame,
                 qPrintable(QString::number(firstPicture)));

        // The rest of the loop as usual: one more pause, then on past it.
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard >= 19000000; }, 20000));
        QCOMPARE(drive.delays().size(), 2);
        QVERIFY(!player.getCurrentLoop());
    }
};

QTEST_MAIN(tst_MediaPlayerLoopCounts)
#include "tst_MediaPlayerLoopCounts.moc"
