/*
 * Implements the helpers the media player's tests share: measures of the sound heard, probes of
 * the process and of a player's fragment players, and the fixture's set-up and loop-pass test.
 * setUpCase must run first. It sets the OptionsHolder singleton's video and channel options and
 * makes the clips asked for. It also installs a function that hands each fragment player the raw
 * sound file matching its track's name, in place of decoding. playLoopPasses plays a loop project
 * on a ManualTimebase through a Driver. It counts jumps back from the times the Ear hears, then
 * checks gaps, picture positions, delay lengths and the settings restored after the loop.
 */
#include "MediaPlayerFixture.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include "AudioSignals.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cmath>

namespace TW::test {

// Reads nine blocks of 882 samples (20 ms), one every 441 samples (10 ms) from from. Each block's
// frequency is divided by the shift 2^(semitones/12) and turned into chirp time (f - 200) / 200,
// since the chirp's frequency is 200 + 200 t Hz. The result is the least-squares slope of chirp
// time against heard time. At +4 semitones a heard 315 Hz gives 315 / 1.26 = 250 Hz, i.e. 0.25 s
// into the chirp.
double chirpRate(const std::vector<qint16> &mono, size_t from, double semitones)
{
    const double shift = std::pow(2.0, semitones / 12.0);
    const int rate = 44100;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t k = 0; k <= 8; ++k) {
        const size_t first = from + k * 441;
        // The last block ends 4410 samples (100 ms) after from; a shorter tail gives 0.
        if (first + 882 > mono.size())
            return 0;
        QVector<double> block;
        for (size_t i = first; i < first + 882; ++i)
            block.append(mono[i]);
        const double f = TW::test::toneFrequency(block, rate) / shift;
        if (f <= 0)
            return 0;
        // x is the block's centre in seconds after from: 441 / 44100 = 0.01 for the first.
        const double x = double(first + 441 - from) / rate, y = (f - 200.0) / 200.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++n;
    }
    // The standard slope formula with n = 9, in chirp seconds per heard second.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Steps two samples at a time, reading only the first channel: for 0,x,0,x,5,x the run goes 1, 2,
// 0, giving 2.
size_t longestZeroRun(const std::vector<qint16> &stereo)
{
    size_t longest = 0, run = 0;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        run = stereo[i] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Linux-only; returns -1 when the status file cannot be read or has no Threads line. mid(8) skips
// the eight characters of "Threads:".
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

// Waits up to 15 s for the player to reach Idle. Returns null on a timeout, and also when the
// output player is missing or has no sound.
MemoryStreamPlayer *openForSound(MediaPlayer &player, const QSharedPointer<Media> &media)
{
    player.resetMedia();
    player.setPlaybackSettings(PlaybackSettings::of(media.data(), *Singleton<OptionsHolder>::instance()));
    player.openMedia(media);
    if (!QTest::qWaitFor([&] { return player.getState() == int(MediaPlayer::Idle); }, 15000))
        return nullptr;
    MemoryStreamPlayer *output = player.getOutputPlayer();
    return output && output->hasSound() ? output : nullptr;
}

// Calls getFragmentPlayer for every index below count and uses the result, so each of those
// players must already exist.
QList<int> playersHolding(const MediaPlayer &player, int count)
{
    QList<int> holding;
    for (int i = 0; i < count; ++i)
        if (player.getFragmentPlayer(i)->holdsDecoding())
            holding << i;
    return holding;
}

// A binary search for the first index with no fragment player. It is valid only because players
// are made in order, so the made ones form a prefix. For count 10 with 3 made: middle 5 is null,
// then 2 is made, then 4 and 3 are null, returning 3.
int playersMade(const MediaPlayer &player, int count)
{
    int low = 0, high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (player.getFragmentPlayer(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

namespace {

// A clip of that length in its own folder below dir, and, given raw, its
// sound decoded into a raw file beside it (its first rawSeconds, all of it
// at 0).
bool makeClip(const QTemporaryDir &dir, const QString &name, double seconds, QString *clip, QString *raw,
              double rawSeconds = 0)
{
    // Each clip gets its own folder, which TestMedia::make is given as its destination.
    QDir(dir.path()).mkpath(name);
    *clip = TestMedia::make(TestMedia::VideoStereo, dir.filePath(name), seconds);
    if (clip->isEmpty())
        return false;
    // With no raw wanted, the clip alone is a success.
    if (!raw)
        return true;
    *raw = dir.filePath(name + ".raw");
    QFile f(*raw);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Decoded as two-channel 16-bit samples, i.e. 4 bytes per frame at 44100 Hz.
    QByteArray sound = TestMedia::decodeS16(*clip, 2);
    // 2.5 s keeps 110250 frames, i.e. 441000 bytes.
    if (rawSeconds > 0)
        sound = sound.left(int(rawSeconds * 44100) * 4);
    // Succeeds only when every byte was written.
    return f.write(sound) == sound.size();
}

} // namespace

// clips is a bitwise OR of Clips values, and only the flagged clips are made, each in ffmpeg's
// time. A failed QVERIFY returns from here at once, leaving later clips and the sound function
// unset.
void MediaPlayerFixture::setUpCase(int clips)
{
    TW::test::isolateHome();
    QVERIFY(dir.isValid());
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    o->m_videoWidth = 320;
    o->m_videoHeight = 240;
    o->m_numChannels = 2;
    o->m_fps = 25.0f;
    // The ear stands in for the sound device: no sound server is reached,
    // whatever the machine runs.
    qputenv("PULSE_SERVER", QFile::encodeName(dir.filePath("no-sound-server")));
    if (clips & Short)
        QVERIFY(makeClip(dir, QStringLiteral("clip"), 3.0, &clip, &rawAudio));
    QString longRaw, shortRaw, chirpRaw;
    if (clips & Long)
        QVERIFY(makeClip(dir, QStringLiteral("long"), 20.0, &longClip, &longRaw));
    if (clips & ShortSound)
        QVERIFY(makeClip(dir, QStringLiteral("short"), 3.0, &shortSound, &shortRaw, 2.5));
    if (clips & Chirp) {
        // The pictures of a clip (a copy of the long one where there is
        // one: ffmpeg makes the same pictures again); its sound made here.
        if (longClip.isEmpty()) {
            QVERIFY(makeClip(dir, QStringLiteral("chirp"), 20.0, &chirpClip, nullptr));
        } else {
            QDir(dir.path()).mkpath(QStringLiteral("chirp"));
            chirpClip = dir.filePath(QStringLiteral("chirp/") + QFileInfo(longClip).fileName());
            QVERIFY(QFile::copy(longClip, chirpClip));
        }
        chirpRaw = dir.filePath("chirp.raw");
        QVector<qint16> chirp;
        // The phase 2π(200t + 100t²) gives a frequency of 200 + 200t Hz, rising from 200 Hz to
        // 4200 Hz over the 20 s. The amplitude is half of full scale, with the same sample on both
        // channels.
        for (int i = 0; i < 20 * 44100; ++i) {
            const double t = i / 44100.0;
            const auto v = qint16(std::lround(0.5 * 32767.0 * std::sin(2 * M_PI * (200 * t + 100 * t * t))));
            chirp << v << v;
        }
        QVERIFY(TW::test::writeRaw(chirpRaw, chirp));
    }
    // Local copies, because the lambda captures by value and holds the paths as they are now.
    const QString raw = rawAudio;
    const QString longName = longClip;
    const QString shortName = shortSound;
    const QString chirpName = chirpClip;
    // Maps a track's name to its raw sound: the long, chirp or short clip's raw file when the name
    // matches, and otherwise the 3 s clip's raw (empty when that clip was not made). The non-empty
    // checks keep a null track or an empty name from matching a clip that was never made.
    MediaTrackFragmentPlayer::setAudioSamplesFunction(
        [raw, longName, longRaw, shortName, shortRaw, chirpName, chirpRaw](QSharedPointer<MediaTrack> track) {
            const QString name = track ? track->getName() : QString();
            if (!name.isEmpty() && name == longName)
                return longRaw;
            if (!name.isEmpty() && name == chirpName)
                return chirpRaw;
            if (!name.isEmpty() && name == shortName)
                return shortRaw;
            return raw;
        });
}

// count is the number of jumps back to the loop's start. delay is in seconds; 0 and -1 mean no
// pause before a pass.
void MediaPlayerFixture::addLoopPassRows(bool delayed)
{
    QTest::addColumn<float>("projectTempo");
    QTest::addColumn<float>("projectPitch");
    QTest::addColumn<float>("loopTempo");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("delay");
    // The loop 14.08-18.12 s at +4, played from 12 s.
    if (delayed) {
        QTest::newRow("project 75 %, loop 60 %, 2 repeats after 1 s") << 75.0f << 2.0f << 60.0f << 2 << 1;
        QTest::newRow("project 100 %, loop 60 %, 2 repeats after 1 s") << 100.0f << 0.0f << 60.0f << 2 << 1;
        QTest::newRow("one repeat after 3 s") << 100.0f << 0.0f << 100.0f << 1 << 3;
        QTest::newRow("no repeat") << 75.0f << 0.0f << 60.0f << 0 << 2;
    } else {
        QTest::newRow("no delay") << 75.0f << 2.0f << 60.0f << 2 << 0;
        QTest::newRow("project 100 %, no delay") << 100.0f << 0.0f << 60.0f << 3 << 0;
        QTest::newRow("no delay set (-1)") << 100.0f << 0.0f << 125.0f << 1 << -1;
        QTest::newRow("loop 400 %, the fastest") << 100.0f << 0.0f << 400.0f << 2 << 0;
    }
}

void MediaPlayerFixture::playLoopPasses()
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
    // Frame 300 at 25 fps.
    player.seek(300, true, true); // 12 s
    player.play();

    // Frames 352 and 453 at 40000 µs each: 14.08 s and 18.12 s, the unit of heard.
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
            // A gap is a pull of fewer than 441 frames while Playing before 19 s. It is counted
            // only after the last jump, or throughout when there is no delay.
            if ((jumps == count || delay < 1) && heard >= 0 && player.getPhase() == MediaPlayer::Playing &&
                drive.ear.lastGot < Ear::kFrames && heard < 19000000)
                ++gaps;
            // A drop of more than 1 s in the heard time counts as a jump back.
            if (last >= 0 && heard < last - 1000000) {
                ++jumps;
                // The picture position of fragment player 0 is recorded at that moment.
                picturesAtJumps << player.getFragmentPlayer(0)->getProvider()->getCurrentPosition().unitCount;
                // Each repeat starts at the loop's start.
                if (heard < loopStart || heard > loopStart + 100000)
                    return true;
            }
            // Tempo is sampled only while Playing and at least 100 ms inside both of the loop's
            // ends, away from the switches at its edges.
            if (heard > loopStart + 100000 && heard < loopEnd - 100000 && player.getPhase() == MediaPlayer::Playing)
                tempoInLoop = tempoInLoop && player.getEffectiveTempo() == loopTempo;
            last = heard;
            // At most 20000 steps, i.e. 200 s of timebase.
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
    // One LoopDelay phase is expected per jump when there is a delay, none otherwise; each must
    // last its seconds to within 10 ms.
    QCOMPARE(delays.size(), delay >= 1 ? count : 0);
    for (qint64 d : std::as_const(delays))
        QVERIFY2(std::abs(d - qint64(delay) * 1000) <= 10, qPrintable(QString::number(d)));
    QVERIFY(tempoInLoop);
    QCOMPARE(player.getPhase(), MediaPlayer::Playing);
    QVERIFY(!player.getCurrentLoop());
    QCOMPARE(player.getEffectiveTempo(), projectTempo);
    QCOMPARE(player.getEffectivePitch(), projectPitch);
    // The passes must not change the count stored on the timeline's loop.
    QCOMPARE(loop->getLoopCount(), count); // the timeline's loop keeps its count
    // No timer may be left pending on the manual timebase.
    QCOMPARE(timebase->pendingTimers(), 0);
}

} // namespace TW::test
