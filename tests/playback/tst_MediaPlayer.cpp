#include "playback/MediaPlayer.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/PlaybackSettings.h"
#include "model/VideoLoop.h"
#include "playback/AudioFeed.h"
#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/MemoryStreamPlayer.h"
#include "playback/ReadyPlayers.h"
#include "playback/VideoDataProvider.h"

#include "AudioSignals.h"
#include "ManualTimebase.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

using namespace TW;
using TW::test::ManualTimebase;
using TW::test::TestMedia;

namespace {

VideoFrame picture()
{
    VideoFrame v;
    v.size = 16;
    v.buffer = allocateSampleBuffer(16);
    return v;
}

// Frames reported by timeChanged, in order, with the wall time of each.
struct FrameLog
{
    QList<long> frames;
    QList<qint64> at;
    QElapsedTimer clock;
};

// Stands in for the sound device: pulls the player's sound 10 ms at a time
// as the device does and hears the end of what it pulled, with the same
// whole-microsecond arithmetic; over padding (nothing to pull) the time it
// hears stands still, as the device's clock does. Like a device on a quiet
// machine, it comes back only once the feed's reader has made its sound
// ahead (the steps take no wall time of their own). With a latency, what
// it pulls is heard that many pulls later, as from a device's buffer; with
// keep, it keeps what it pulled and the times the blocks said.
struct Ear
{
    static constexpr size_t kFrames = 441;
    AudioFeed *feed = nullptr;
    qint64 heard = -1;  // the end of what was pulled
    size_t lastGot = 0; // frames the last listen got (fewer: a gap)
    std::vector<qint16> buffer = std::vector<qint16>(kFrames * 2);
    int latency = 0;
    std::deque<qint64> inBuffer;
    bool keep = false;
    std::vector<qint16> left; // the first channel of all that was pulled
    struct Piece
    {
        size_t first; // index in left
        size_t frames;
        AudioOutput::Block block;
    };
    std::vector<Piece> pieces;

    // The timeline time a kept frame carries; -1 when none was kept there.
    double timeOf(size_t frame) const
    {
        for (const Piece &p : pieces)
            if (frame >= p.first && frame < p.first + p.frames)
                return double(p.block.mediaTime) + double(frame - p.first) * p.block.mediaPerFrame;
        return -1;
    }

    void waitForTheReader() const
    {
        QElapsedTimer waited;
        waited.start();
        while (!feed->isFilled() && waited.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    qint64 listen()
    {
        size_t done = 0;
        waitForTheReader();
        while (done < kFrames) {
            AudioOutput::Block b;
            const size_t got = feed->pull(buffer.data() + done * 2, kFrames - done, &b);
            if (got == 0)
                break;
            if (keep) {
                pieces.push_back({left.size(), got, b});
                for (size_t i = 0; i < got; ++i)
                    left.push_back(buffer[(done + i) * 2]);
            }
            heard = b.mediaTime + qint64(double(got) * b.mediaPerFrame);
            done += got;
        }
        lastGot = done;
        if (latency <= 0)
            return heard;
        inBuffer.push_back(heard);
        if (int(inBuffer.size()) <= latency)
            return -1;
        const qint64 now = inBuffer.front();
        inBuffer.pop_front();
        return now;
    }
};

// Drives a player in steps of 10 ms of wall time: while it plays, the ear
// pulls and the clock ticks with what it hears; the player's queued reports
// are delivered; the timebase moves on.
struct Driver
{
    MediaPlayer &player;
    ManualTimebase &timebase;
    Ear ear;
    // Each change of the player's phase, with the wall time it came at.
    QList<QPair<qint64, MediaPlayer::MediaPlayerState>> phases;

    void notePhase()
    {
        if (phases.isEmpty() || phases.last().second != player.getPhase())
            phases.append({timebase.nowMs(), player.getPhase()});
    }

    // How long each loop delay lasted (ms).
    QList<qint64> delays() const
    {
        QList<qint64> out;
        for (int i = 0; i + 1 < phases.size(); ++i)
            if (phases.at(i).second == MediaPlayer::LoopDelay)
                out << phases.at(i + 1).first - phases.at(i).first;
        return out;
    }

    Driver(MediaPlayer &p, ManualTimebase &tb) : player(p), timebase(tb)
    {
        // The output's own clock would tick on the wall clock: the ear's
        // stands in for it.
        QObject::disconnect(player.getOutputPlayer(), &MemoryStreamPlayer::clockAdvanced, &player, nullptr);
        ear.feed = player.getAudioFeed();
    }

    void step()
    {
        // The device plays on through a loop's pause (the sound's silence).
        const MediaPlayer::MediaPlayerState phase = player.getPhase();
        if (phase == MediaPlayer::Playing || phase == MediaPlayer::LoopDelay) {
            const qint64 t = ear.listen();
            if (t >= 0)
                QMetaObject::invokeMethod(&player, "handleClock", Qt::DirectConnection, Q_ARG(qint64, t));
        }
        notePhase();
        QCoreApplication::processEvents();
        timebase.advance(10);
        notePhase();
    }

    // Steps until the condition holds; false after maxSteps.
    template <typename Condition> bool stepUntil(Condition done, int maxSteps)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (done())
                return true;
            step();
        }
        return done();
    }
};

// The rate of a chirp's sound (200 Hz rising 200 Hz a second of it), heard
// shifted by that many semitones: seconds of the chirp per second heard,
// over the 100 ms heard from a frame on, from its frequency read every
// 10 ms over 20 ms (a line through the times it gives). 0 where it holds
// no tone. A shift other than the one heard reads as no steady rate.
double chirpRate(const std::vector<qint16> &mono, size_t from, double semitones = 0.0)
{
    const double shift = std::pow(2.0, semitones / 12.0);
    const int rate = 44100;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t k = 0; k <= 8; ++k) {
        const size_t first = from + k * 441;
        if (first + 882 > mono.size())
            return 0;
        QVector<double> block;
        for (size_t i = first; i < first + 882; ++i)
            block.append(mono[i]);
        const double f = TW::test::toneFrequency(block, rate) / shift;
        if (f <= 0)
            return 0;
        const double x = double(first + 441 - from) / rate, y = (f - 200.0) / 200.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++n;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The longest run of exact zeros (frames) in the first channel of
// interleaved stereo.
size_t longestZeroRun(const std::vector<qint16> &stereo)
{
    size_t longest = 0, run = 0;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        run = stereo[i] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// This process's threads now.
int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// The indexes of the fragment players holding a decoder or a stretcher.
QList<int> playersHolding(const MediaPlayer &player, int count)
{
    QList<int> holding;
    for (int i = 0; i < count; ++i)
        if (player.getFragmentPlayer(i)->holdsDecoding())
            holding << i;
    return holding;
}

} // namespace

class tst_MediaPlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString clip;
    QString rawAudio;
    QString longClip;   // 20 s
    QString chirpClip;  // 20 s of pictures; its sound a chirp
    QString shortSound; // 3 s of pictures whose sound ends at 2.5 s

    QSharedPointer<Media> project(int fragments, const QString &file = QString())
    {
        const QString path = file.isEmpty() ? clip : file;
        QSharedPointer<Media> media(new Media);
        for (int i = 0; i < fragments; ++i)
            media->addTrack(QSharedPointer<MediaTrack>(new MediaTrack(path, 0, path)));
        media->updateFragmentPositions();
        return media;
    }

    // The long clip with the loop of the loop tests: 14.08 - 18.12 s at
    // +4, with the tempo, count and delay given; the loop in *added.
    QSharedPointer<Media> loopProject(float loopTempo, int count, int delay, VideoLoopPtr *added)
    {
        QSharedPointer<Media> media = project(1, longClip);
        VideoLoopPtr loop = addLoop(*media, 352, 453, count, delay);
        loop->setTempo(loopTempo);
        loop->setPitch(4);
        *added = loop;
        return media;
    }

    // A loop from startFrame to endFrame on the media's timeline, played
    // count times with delay seconds before each pass.
    static VideoLoopPtr addLoop(Media &media, int startFrame, int endFrame, int count, int delay)
    {
        VideoLoopPtr loop = media.getTimeline()->allocLoop(startFrame, endFrame);
        loop->setLoopCount(count);
        loop->setDelay(delay);
        media.getTimeline()->addLoop(loop);
        return loop;
    }

    static void setProjectSettings(float tempo, float pitch)
    {
        OptionsHolder *o = Singleton<OptionsHolder>::instance();
        o->m_tempo = tempo;
        o->m_pitch = pitch;
        o->m_volume = 100.0f;
    }

    // The player is handed the project's settings as the project would.
    static void open(MediaPlayer &player, QSharedPointer<Media> media)
    {
        player.resetMedia();
        player.setPlaybackSettings(PlaybackSettings::of(media.data(), *Singleton<OptionsHolder>::instance()));
        player.openMedia(media);
        QTRY_COMPARE_WITH_TIMEOUT(player.getState(), int(MediaPlayer::Idle), 15000);
    }

    static void logFrames(MediaPlayer &player, FrameLog &log)
    {
        log.clock.start();
        QObject::connect(&player, &MediaPlayer::timeChanged, &player, [&log](long frame) {
            log.frames.append(frame);
            log.at.append(log.clock.elapsed());
        });
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        QVERIFY(dir.isValid());
        OptionsHolder *o = Singleton<OptionsHolder>::instance();
        o->m_videoWidth = 320;
        o->m_videoHeight = 240;
        o->m_numChannels = 2;
        o->m_fps = 25.0f;
        clip = TestMedia::make(TestMedia::VideoStereo, dir.path(), 3.0);
        QVERIFY(!clip.isEmpty());
        rawAudio = dir.filePath("clip.raw");
        QFile f(rawAudio);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestMedia::decodeS16(clip, 2));
        f.close();
        // The ear below stands in for the sound device: no sound server is
        // reached, whatever the machine runs.
        qputenv("PULSE_SERVER", QFile::encodeName(dir.filePath("no-sound-server")));
        QDir(dir.path()).mkpath("long");
        longClip = TestMedia::make(TestMedia::VideoStereo, dir.filePath("long"), 20.0);
        QVERIFY(!longClip.isEmpty());
        const QString longRaw = dir.filePath("long.raw");
        QFile lf(longRaw);
        QVERIFY(lf.open(QIODevice::WriteOnly));
        lf.write(TestMedia::decodeS16(longClip, 2));
        lf.close();
        QDir(dir.path()).mkpath("short");
        shortSound = TestMedia::make(TestMedia::VideoStereo, dir.filePath("short"), 3.0);
        QVERIFY(!shortSound.isEmpty());
        const QString shortRaw = dir.filePath("short.raw");
        QFile sf(shortRaw);
        QVERIFY(sf.open(QIODevice::WriteOnly));
        sf.write(TestMedia::decodeS16(shortSound, 2).left(int(2.5 * 44100) * 4));
        sf.close();
        QDir(dir.path()).mkpath("chirp");
        chirpClip = TestMedia::make(TestMedia::VideoStereo, dir.filePath("chirp"), 20.0);
        QVERIFY(!chirpClip.isEmpty());
        const QString chirpRaw = dir.filePath("chirp.raw");
        {
            QVector<qint16> chirp;
            for (int i = 0; i < 20 * 44100; ++i) {
                const double t = i / 44100.0;
                const auto v = qint16(std::lround(0.5 * 32767.0 * std::sin(2 * M_PI * (200 * t + 100 * t * t))));
                chirp << v << v;
            }
            QVERIFY(TW::test::writeRaw(chirpRaw, chirp));
        }
        const QString chirpName = chirpClip;
        const QString raw = rawAudio;
        const QString longName = longClip;
        const QString shortName = shortSound;
        MediaTrackFragmentPlayer::setAudioSamplesFunction(
            [raw, longName, longRaw, shortName, shortRaw, chirpName, chirpRaw](QSharedPointer<MediaTrack> track) {
                if (track && track->getName() == longName)
                    return longRaw;
                if (track && track->getName() == chirpName)
                    return chirpRaw;
                if (track && track->getName() == shortName)
                    return shortRaw;
                return raw;
            });
    }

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

    // A loop with no delay from one fragment into the next: at each jump
    // back the first fragment's player takes over the pictures again, at
    // the loop's start, and the sound has no gap. (The first fragment's
    // player, whose pictures ended, is made ready again on the thread pool
    // meanwhile: the steps here run faster than the clock, so each pass
    // gives it the time it would have.)
    void loopAcrossFragmentsRepeatsWithoutAGap()
    {
        QSharedPointer<Media> media = project(2);           // 3 s each
        VideoLoopPtr loop = addLoop(*media, 50, 100, 2, 0); // 2 - 4 s
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.seek(40, true, true); // 1.6 s
        player.play();
        int jumps = 0, gaps = 0;
        qint64 last = -1;
        QList<int> indexAtJumps;
        QList<qint64> picturesAtJumps;
        int waited = -1;
        QVERIFY(drive.stepUntil(
            [&] {
                const qint64 heard = drive.ear.heard;
                if (heard >= 0 && drive.ear.lastGot < Ear::kFrames && heard < 4500000)
                    ++gaps;
                if (heard >= 3500000 && waited < jumps) {
                    waited = jumps;
                    QTest::qWait(1500);
                }
                if (last >= 0 && heard < last - 1000000) {
                    ++jumps;
                    indexAtJumps << player.getCurrentIndex();
                    picturesAtJumps << player.getFragmentPlayer(0)->getProvider()->getCurrentPosition().unitCount;
                }
                last = heard;
                return heard >= 4500000;
            },
            5000));
        QCOMPARE(jumps, 2);
        QCOMPARE(gaps, 0);
        QCOMPARE(indexAtJumps, QList<int>({0, 0}));
        for (qint64 at : std::as_const(picturesAtJumps))
            QVERIFY2(at >= 2000000 - 40000 && at <= 2000000 + 700000, qPrintable(QString::number(at)));
        QCOMPARE(player.getCurrentIndex(), 1);
        QVERIFY(!player.getCurrentLoop());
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

    // Two fragments: the sound runs on through the boundary without a gap,
    // the second fragment's player takes over once the clock is in it (here
    // the clock runs faster than the first one's pictures: they come late)
    // and the end comes after both.
    void playsAcrossAFragmentBoundary()
    {
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, project(2));
        Driver drive(player, *timebase);
        player.seek(65, true, true); // 2.6 s
        player.play();
        qint64 last = -1;
        bool monotonic = true;
        QVERIFY(drive.stepUntil(
            [&] {
                monotonic = monotonic && drive.ear.heard >= last;
                last = drive.ear.heard;
                return drive.ear.heard >= 3100000;
            },
            2000));
        QVERIFY(monotonic);
        QCOMPARE(player.getCurrentIndex(), 1);
        // (Started here, or on the thread pool when the first one's pictures
        // happened to end before the clock left it.)
        QTRY_COMPARE_WITH_TIMEOUT(player.getFragmentPlayer(1)->getState(),
                                  int(MediaTrackFragmentPlayer::FragmentPlaying), 15000);
        QVERIFY(drive.stepUntil([&] { return player.getPhase() != MediaPlayer::Playing; }, 6000));
        QCOMPARE(player.getState(), int(MediaPlayer::Stopped)); // ended, or already back at 0
        QVERIFY(drive.ear.heard >= 5999000);
    }

    // Which fragments keep their players ready: the current one, the
    // following ones starting within the stretch ahead of its end (at
    // least the next, at most a few) and the loop's start.
    void readyChoice_data()
    {
        QTest::addColumn<QList<qint64>>("lengthsMs");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("loopStart");
        QTest::addColumn<QList<int>>("ready");
        const QList<qint64> threeSeconds(8, 3000);
        QTest::newRow("first of long ones") << threeSeconds << 0 << -1 << QList<int>{0, 1};
        QTest::newRow("middle") << threeSeconds << 4 << -1 << QList<int>{4, 5};
        QTest::newRow("last") << threeSeconds << 7 << -1 << QList<int>{7};
        QTest::newRow("loop behind") << threeSeconds << 6 << 2 << QList<int>{2, 6, 7};
        QTest::newRow("short ones ahead")
            << QList<qint64>{3000, 500, 500, 500, 2000, 3000} << 0 << -1 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("at most a few ahead") << QList<qint64>(20, 100) << 3 << -1 << QList<int>{3, 4, 5, 6, 7};
        QTest::newRow("current beyond the list") << QList<qint64>{1000, 1000} << 9 << -1 << QList<int>{1};
        QTest::newRow("none") << QList<qint64>{} << 0 << -1 << QList<int>{};
    }

    void readyChoice()
    {
        QFETCH(QList<qint64>, lengthsMs);
        QFETCH(int, current);
        QFETCH(int, loopStart);
        QFETCH(QList<int>, ready);
        QList<MediaTrackFragmentPtr> fragments;
        qint64 at = 0;
        for (qint64 ms : lengthsMs) {
            MediaTrackFragmentPtr f(new MediaTrackFragment);
            f->startPosition = Time(0);
            f->endPosition = Time(ms * 1000);
            f->timelinePosition = Time(at);
            at += ms * 1000;
            fragments << f;
        }
        const std::vector<bool> chosen = ReadyPlayers::choose(fragments, current, loopStart);
        QList<int> got;
        for (size_t i = 0; i < chosen.size(); ++i)
            if (chosen[i])
                got << int(i);
        QCOMPARE(got, ready);
    }

    // Many fragments of one file: only the players playback may need next
    // hold a decoder, and the threads do not grow with the fragments. A
    // seek moves which ones do; the fragment sought shows its place.
    void manyFragmentsHoldFewDecoders()
    {
        const int before = threadCount();
        {
            MediaPlayer player;
            constexpr int kFragments = 40;
            open(player, project(kFragments));
            QCOMPARE(playersHolding(player, kFragments), (QList<int>{0, 1}));
            QVERIFY2(threadCount() - before <= 24, qPrintable(QString::number(threadCount() - before)));
            player.seek(25 * 3 * 25 + 25, true, true); // 1 s into fragment 25
            QCOMPARE(player.getCurrentIndex(), 25);
            QCOMPARE(playersHolding(player, kFragments), (QList<int>{25, 26}));
            VideoDataProvider *sought = player.getFragmentPlayer(25)->getProvider();
            QTRY_VERIFY_WITH_TIMEOUT(sought->getCurrentPosition().unitCount >= 1000000, 15000);
            QVERIFY(player.getFragmentPlayer(0)->isOnStandby());
            QVERIFY(!player.getFragmentPlayer(26)->isOnStandby());
            QVERIFY2(threadCount() - before <= 24, qPrintable(QString::number(threadCount() - before)));
        }
        // Everything it made has gone with it (the thread pool's idle
        // threads expire on their own).
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() - before <= 8, 60000);
    }

    // Thousands of fragments get their players a batch at a time from the
    // event loop: the player stays in preparation until the last one is
    // made, then each fragment has its own, in order. A seek and a play
    // asked for meanwhile are where and how playback goes on (they found
    // no player to tell and were lost).
    void manyFragmentsGetTheirPlayersInBatches()
    {
        constexpr int kFragments = 3000;
        constexpr int kSought = 2000;
        const QSharedPointer<MediaTrack> track(new MediaTrack(clip, 0, clip));
        QSharedPointer<Media> media(new Media);
        for (int i = 0; i < kFragments; ++i)
            media->addTrack(track);
        media->updateFragmentPositions();
        const QList<MediaTrackFragmentPtr> fragments = media->getTrackFragments();
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        player.setPlaybackSettings(PlaybackSettings::of(media.data(), *Singleton<OptionsHolder>::instance()));
        player.openMedia(media);
        QCOMPARE(player.getPhase(), MediaPlayer::Preparing);
        const qint64 frame = fragments.at(kSought)->timelinePosition.toFrameUnits(false) + 25;
        player.seek((unsigned long)frame, true, true);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.getFragmentPlayer(kFragments - 1), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(player.getPhase(), MediaPlayer::Playing, 15000);
        QVERIFY(!player.getFragmentPlayer(kFragments));
        for (int i = 0; i < kFragments; ++i)
            QCOMPARE(player.getFragmentPlayer(i)->getSource(), fragments.at(i).data());
        QCOMPARE(player.getCurrentIndex(), kSought);
        const QSharedPointer<MediaTrackFragmentPlayer> sought = player.getFragmentPlayer(kSought);
        QVERIFY(!sought->isOnStandby());
        QCOMPARE(sought->getState(), int(MediaTrackFragmentPlayer::FragmentPlaying));
        QTRY_VERIFY_WITH_TIMEOUT(sought->getProvider()->getCurrentPosition().unitCount >= 1000000, 15000);
        QVERIFY(player.getFragmentPlayer(0)->isOnStandby());
        QVERIFY(player.getAudioFeed());
    }

    // Played through fragments that started on standby: each is made
    // ready while the one before it plays, the sound runs on without a gap
    // and each one's player takes over in turn.
    void playsIntoFragmentsMadeReadyOnTheWay()
    {
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, project(5));
        QVERIFY(player.getFragmentPlayer(3)->isOnStandby());
        Driver drive(player, *timebase);
        player.seek(5 * 25, true, true); // 5 s, in the second fragment
        player.play();
        qint64 last = -1;
        bool monotonic = true;
        // Players seen out of standby with their decoder made (its preload
        // under way) while the one before them played; the sound here runs
        // faster than the wall clock, so how far the preload got is not
        // asked.
        QSet<int> seenReady;
        QList<int> entered;
        bool enteredReady = true;
        int index = player.getCurrentIndex();
        QVERIFY(drive.stepUntil(
            [&] {
                monotonic = monotonic && drive.ear.heard >= last;
                last = drive.ear.heard;
                if (player.getCurrentIndex() != index) {
                    index = player.getCurrentIndex();
                    entered << index;
                    enteredReady = enteredReady && seenReady.contains(index);
                }
                const QSharedPointer<MediaTrackFragmentPlayer> next = player.getFragmentPlayer(index + 1);
                if (next && !next->isOnStandby() && next->getProvider()->pictureSource())
                    seenReady << index + 1;
                return drive.ear.heard >= 10500000;
            },
            4000));
        QVERIFY(monotonic);
        QCOMPARE(entered, (QList<int>{2, 3}));
        QVERIFY(enteredReady);
        QCOMPARE(player.getCurrentIndex(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(player.getFragmentPlayer(3)->getState(),
                                  int(MediaTrackFragmentPlayer::FragmentPlaying), 15000);
        QVERIFY(player.getFragmentPlayer(0)->isOnStandby());
        QVERIFY(!player.getFragmentPlayer(0)->holdsDecoding());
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
