// A loop's tempo and pitch heard from its first frame to its last through a
// device's buffer, and a repeated loop held through a device that stalls.
#include "MediaPlayerFixture.h"

#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayerLoopEdges : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(Long | Chirp); }
    void init() { setProjectSettings(100.0f, 0.0f); }

    // A loop's tempo and pitch are heard from its first frame to its last,
    // wherever the device's buffer has the clock: the sound just after the
    // loop's start runs at the loop's tempo and pitch, just after its end
    // (after the last pass) at the project's. The ear here hears what it
    // pulled 80 ms later, as through a device's buffer; the rate is read off
    // the sound itself (a chirp, whose frequency says which moment of it is
    // heard, once the pitch heard is taken off).
    void loopTempoAndPitchAreHeardAtItsEdges_data()
    {
        QTest::addColumn<float>("projectTempo");
        QTest::addColumn<float>("loopTempo");
        QTest::addColumn<float>("loopPitch");
        QTest::newRow("100 % into a 400 % loop") << 100.0f << 400.0f << 0.0f;
        QTest::newRow("100 % into a 50 % loop at +5") << 100.0f << 50.0f << 5.0f;
        QTest::newRow("75 % into a 200 % loop at -7") << 75.0f << 200.0f << -7.0f;
    }

    void loopTempoAndPitchAreHeardAtItsEdges()
    {
        QFETCH(float, projectTempo);
        QFETCH(float, loopTempo);
        QFETCH(float, loopPitch);
        setProjectSettings(projectTempo, 0.0f);
        QSharedPointer<Media> media = project(1, chirpClip);
        VideoLoopPtr loop = addLoop(*media, 352, 453, 1, 0); // 14.08 - 18.12 s
        loop->setTempo(loopTempo);
        loop->setPitch(loopPitch);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        drive.ear.latency = 8;
        drive.ear.keep = true;
        player.seek(338, true, true); // 13.52 s
        player.play();
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard >= 19000000; }, 20000));
        QVERIFY(!player.getCurrentLoop());

        // Where the sound crosses into the loop (the first time) and out of
        // it (after its last pass: not a jump back).
        const double loopStart = 14080000, loopEnd = 18120000;
        size_t into = 0, out = 0;
        for (size_t i = 1; i < drive.ear.left.size(); ++i) {
            const double before = drive.ear.timeOf(i - 1), now = drive.ear.timeOf(i);
            if (!into && before < loopStart && now >= loopStart)
                into = i;
            if (before < loopEnd && now >= loopEnd && now < loopEnd + 100000)
                out = i;
        }
        QVERIFY(into > 0 && out > into);
        // From 25 ms after the edge: a stretcher's first few ms wobble.
        const size_t settle = 1102;
        const double inside = chirpRate(drive.ear.left, into + settle, loopPitch);
        const double after = chirpRate(drive.ear.left, out + settle);
        const double before = chirpRate(drive.ear.left, into - 4410 - settle);
        QVERIFY2(std::abs(before - projectTempo / 100) < projectTempo / 100 * 0.1, qPrintable(QString::number(before)));
        QVERIFY2(std::abs(inside - loopTempo / 100) < loopTempo / 100 * 0.1, qPrintable(QString::number(inside)));
        QVERIFY2(std::abs(after - projectTempo / 100) < projectTempo / 100 * 0.1, qPrintable(QString::number(after)));
    }

    // A device that stalls at random (its thread kept from running for up
    // to half a second, then catching up with what it missed) and a clock
    // that stands still meanwhile never end a repeated loop early nor send
    // playback past it: every pass the device takes starts at the loop's
    // start, nothing past the loop's end is pulled, and the loop stays the
    // one played. Entered from a place before it, as after a jump to a
    // bookmark, at the slow tempo and shifted pitch a practising user has.
    void loopNeverLetsGoWhenTheDeviceStalls_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("latency"); // the device's buffer, in pulls
        QTest::newRow("short buffer") << quint32(1) << 2;
        QTest::newRow("grown buffer") << quint32(2) << 16;
        QTest::newRow("no buffer") << quint32(3) << 0;
    }

    void loopNeverLetsGoWhenTheDeviceStalls()
    {
        QFETCH(quint32, seed);
        QFETCH(int, latency);
        QSharedPointer<Media> media = project(1, longClip);
        VideoLoopPtr loop = addLoop(*media, 352, 377, 999, 0); // 14.08 - 15.08 s
        loop->setTempo(50);
        loop->setPitch(2);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        drive.ear.latency = latency;
        player.seek(340, true, true); // 13.6 s
        player.play();

        const qint64 loopStart = 14080000, loopEnd = 15080000;
        QRandomGenerator random(seed);
        drive.ear.keep = true;
        size_t seen = 0;
        int stalled = 0, stalls = 0, passes = 0, busyWindow = 0;
        qint64 last = -1, clock = -1;
        bool entered = false;
        QString fault;
        auto tick = [&](qint64 t) {
            QMetaObject::invokeMethod(&player, "handleClock", Qt::DirectConnection, Q_ARG(qint64, t));
        };
        for (int step = 0; step < 12000 && passes < 12 && fault.isEmpty(); ++step) {
            if (stalled == 0 && random.bounded(100) < 3) {
                stalled = 5 + int(random.bounded(46)); // 50 - 500 ms
                ++stalls;
            }
            // Stalled, the device pulls nothing and the clock stands; then
            // it pulls what it missed, a few pulls at a time.
            const int pulls = stalled > 0 ? 0 : 1 + int(random.bounded(3));
            if (stalled > 0)
                --stalled;
            for (int i = 0; i < pulls; ++i) {
                const qint64 t = drive.ear.listen();
                for (; seen < drive.ear.pieces.size(); ++seen) {
                    const AudioOutput::Block &b = drive.ear.pieces[seen].block;
                    const qint64 end = b.mediaTime + qint64(double(drive.ear.pieces[seen].frames) * b.mediaPerFrame);
                    if (b.mediaTime >= loopStart)
                        entered = true;
                    if (entered && end > loopEnd + 1000)
                        fault = QStringLiteral("sound past the loop's end: %1 us after %2 passes").arg(end).arg(passes);
                    if (last >= 0 && b.mediaTime < last - 100000) {
                        ++passes;
                        if (std::llabs(b.mediaTime - loopStart) > 1000)
                            fault = QStringLiteral("pass %1 started at %2 us").arg(passes).arg(b.mediaTime);
                    }
                    last = end;
                }
                if (t >= 0)
                    clock = t;
            }
            // The window's thread stalls too now and then (no tick), and a
            // report may lag the sound by up to 30 ms.
            if (busyWindow == 0 && random.bounded(100) < 2)
                busyWindow = 5 + int(random.bounded(30));
            if (busyWindow > 0) {
                --busyWindow;
                timebase->advance(10);
                continue;
            }
            if (clock >= 0 && player.getPhase() == MediaPlayer::Playing)
                tick(std::max<qint64>(0, clock - qint64(random.bounded(30000))));
            if (entered && clock >= loopStart + 200000 && !player.getCurrentLoop())
                fault = QStringLiteral("the loop was left at %1 us after %2 passes").arg(clock).arg(passes);
            QCoreApplication::processEvents();
            timebase->advance(10);
        }
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" (%1 stalls)").arg(stalls)));
        QVERIFY2(passes >= 12, qPrintable(QStringLiteral("%1 passes, %2 stalls, heard %3 us, phase %4")
                                              .arg(passes)
                                              .arg(stalls)
                                              .arg(drive.ear.heard)
                                              .arg(int(player.getPhase()))));
        QVERIFY(stalls > 0);
        QVERIFY(player.getCurrentLoop());
        // The clock hears the last jump pulled a buffer later.
        const int left = player.getCurrentLoop()->getLoopCount();
        QVERIFY2(left == 999 - passes || left == 1000 - passes, qPrintable(QString::number(left)));
    }
};

QTEST_MAIN(tst_MediaPlayerLoopEdges)
#include "tst_MediaPlayerLoopEdges.moc"
