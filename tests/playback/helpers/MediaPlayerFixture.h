#pragma once

// What the media player's tests share: a stand-in for the sound device and
// a driver that steps a player on a manual timebase, measures of the sound
// heard, and the clips and projects the tests play.

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/PlaybackSettings.h"
#include "model/VideoLoop.h"
#include "playback/AudioFeed.h"
#include "playback/MediaPlayer.h"
#include "playback/MemoryStreamPlayer.h"

#include "ManualTimebase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace TW::test {

// A picture of a few bytes, for a queue to hold.
inline VideoFrame picture()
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
double chirpRate(const std::vector<qint16> &mono, size_t from, double semitones = 0.0);

// The longest run of exact zeros (frames) in the first channel of
// interleaved stereo.
size_t longestZeroRun(const std::vector<qint16> &stereo);

// This process's threads now.
int threadCount();

// Opens the media in the player and waits until it is ready to play: its
// output, which has sound; null when it did not get there.
MemoryStreamPlayer *openForSound(MediaPlayer &player, const QSharedPointer<Media> &media);

// The indexes of the fragment players holding a decoder or a stretcher.
QList<int> playersHolding(const MediaPlayer &player, int count);

// How many of a project's fragment players are made (they are made in
// order).
int playersMade(const MediaPlayer &player, int count);

// The clips the player's tests play, made with ffmpeg for each test
// program (only those it asks for), their sound handed to the fragment
// players as raw files, and the projects built from them.
class MediaPlayerFixture
{
public:
    enum Clips {
        Short = 1,      // clip: 3 s
        Long = 2,       // longClip: 20 s
        ShortSound = 4, // shortSound: 3 s of pictures whose sound ends at 2.5 s
        Chirp = 8,      // chirpClip: 20 s of pictures; its sound a chirp
    };

protected:
    QTemporaryDir dir;
    QString clip;
    QString rawAudio;
    QString longClip;
    QString chirpClip;
    QString shortSound;

    // Makes the clips asked for and sets the player's options; a failure
    // is reported by the test framework (QTest::currentTestFailed()).
    void setUpCase(int clips);

    // A loop's passes, driven by the sound as the device pulls it: the
    // count is the number of jumps back (count + 1 passes), each delay lasts
    // its seconds of wall time with the sound held, and after the last pass
    // play goes on past the loop's end at the project's tempo and pitch,
    // with no gap in the sound there (it is not held at the end of a last
    // pass). With no delay the sound is never held: no gap at the repeats
    // either. The pictures follow every jump back. The table holds the
    // rows with a delay, or those without.
    static void addLoopPassRows(bool delayed);
    void playLoopPasses();

    QSharedPointer<Media> project(int fragments, const QString &file = QString())
    {
        const QString path = file.isEmpty() ? clip : file;
        QSharedPointer<Media> media(new Media);
        for (int i = 0; i < fragments; ++i)
            media->addTrack(QSharedPointer<MediaTrack>(new MediaTrack(path, 0, path)));
        media->updateFragmentPositions();
        return media;
    }

    // A project of many fragments of the clip through one track (probed
    // once, where project() probes the file for each fragment).
    QSharedPointer<Media> oneTrackProject(int fragments)
    {
        const QSharedPointer<MediaTrack> track(new MediaTrack(clip, 0, clip));
        QSharedPointer<Media> media(new Media);
        for (int i = 0; i < fragments; ++i)
            media->addTrack(track);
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
};

} // namespace TW::test
