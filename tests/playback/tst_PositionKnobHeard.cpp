// The position slider's knob held and let go, as heard. While the knob is
// held the sound is muted; the media player plays through a private
// PulseAudio server whose pipe sink hands on every frame it plays, recorded
// from its FIFO. The sound is a chirp (200 Hz rising 200 Hz a second of the
// clip), so 20 ms of it say which moment of the clip they are, and the
// projects lay the clip's pieces end to end, so that a moment of the clip is
// the same moment of the timeline. Once the knob is let go, the first sound
// heard is that of the place it was let go at (sought as it is let go), or
// of where playback stood then (nothing sought after it), and it runs on
// from there at the tempo: what the device was given while the sound was
// muted is never heard as silence with the place moving on under it.
#include "MediaPlayerFixture.h"

#include "model/MediaTrackFragment.h"
#include "playback/AudioOutput.h"
#include "playback/MediaTrackFragmentPlayer.h"

#include "AudioSignals.h"
#include "TestEnv.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace TW;
using namespace TW::test;

namespace {

constexpr int kRate = 44100;
constexpr qint64 kFrame = 40000; // microseconds
// Frames the tests let go of the knob at: 13.6 s, in the fifth piece of a
// project of pieces, and 9.2 s.
constexpr int kLetGoFrame = 340;
constexpr int kOnTheWay = 230;
// The silence the sound is muted to while the knob is held: at least this
// long (frames of the recording) where the hold is looked for.
constexpr int kHoldFrames = kRate * 15 / 100;

// Records what the pipe sink plays from now on, until destroyed.
struct Recorder : QProcess
{
    explicit Recorder(const QString &fifo)
    {
        start(QStringLiteral("cat"), {fifo});
        if (waitForStarted(5000)) {
            QTest::qWait(300);
            readAllStandardOutput();
        }
    }
    ~Recorder() override
    {
        kill();
        waitForFinished(3000);
    }
};

// The chirp's place (s of the clip) heard over the 20 ms from a frame of
// the recording, at the pitch shift played; -1 where it holds no tone.
double placeAt(const QVector<qint16> &heard, qsizetype from, double semitones)
{
    constexpr qsizetype kBlock = kRate / 50;
    if (from < 0 || from + kBlock > heard.size())
        return -1;
    QVector<double> block;
    for (qsizetype i = from; i < from + kBlock; ++i)
        block.append(heard.at(i));
    const double f = toneFrequency(block, kRate) / std::pow(2.0, semitones / 12.0);
    return f > 0 ? (f - 200.0) / 200.0 : -1;
}

// Where the sound comes back after the knob is let go: the first frame
// heard after the first silence of a hold's length that follows sound; -1
// when there is none.
qsizetype comeBack(const QVector<qint16> &heard)
{
    qsizetype i = 0;
    while (i < heard.size() && heard.at(i) == 0)
        ++i;
    while (i < heard.size()) {
        if (heard.at(i) != 0) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < heard.size() && heard.at(j) == 0)
            ++j;
        if (j - i >= kHoldFrames && j < heard.size())
            return j;
        i = j;
    }
    return -1;
}

} // namespace

class tst_PositionKnobHeard : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

    QProcess server;

    // The chirp clip cut into pieces of `seconds`, laid end to end.
    QSharedPointer<Media> pieces(double seconds)
    {
        QSharedPointer<Media> media = project(1, chirpClip);
        const MediaTrackFragmentPtr whole = media->getTrackFragments().value(0);
        if (!whole)
            return {};
        QList<MediaTrackFragmentPtr> cut;
        const qint64 length = whole->endPosition.unitCount;
        const qint64 step = qint64(seconds * 1e6);
        for (qint64 at = 0; at < length; at += step) {
            MediaTrackFragmentPtr f(new MediaTrackFragment(whole->track));
            f->startPosition = Time(at);
            f->endPosition = Time(std::min(length, at + step));
            cut << f;
        }
        media->replaceTrackFragments(cut);
        media->updateFragmentPositions();
        return media;
    }

private slots:
    void initTestCase()
    {
        setUpCase(Chirp);
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
            QSKIP("pulseaudio is not installed");
        QString why;
        QVERIFY2(startPipeSinkServer(server, dir.filePath(QStringLiteral("pipe")),
                                     dir.filePath(QStringLiteral("pipe/out.fifo")), &why),
                 qPrintable(why));
    }

    void cleanupTestCase()
    {
        MediaTrackFragmentPlayer::setAudioSamplesFunction(nullptr);
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(3000))
                server.kill();
        }
    }

    // Each row: the pieces' length (0: the clip whole), tempo and pitch,
    // whether playback plays or rests while the knob is held, and what
    // follows the knob let go: a seek to where it was let go (as the window
    // does), a seek made before it is let go (the seek of its last move
    // arriving just then), or nothing.
    void soundComesBackWhereTheKnobIsLetGo_data()
    {
        QTest::addColumn<double>("piece");
        QTest::addColumn<float>("tempo");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("release");
        QTest::newRow("the clip whole, let go, then sought") << 0.0 << 100.0f << 0.0f << true << "then sought";
        QTest::newRow("pieces of 3.2 s, let go, then sought") << 3.2 << 100.0f << 0.0f << true << "then sought";
        QTest::newRow("pieces at 75 % +2, let go, then sought") << 3.2 << 75.0f << 2.0f << true << "then sought";
        QTest::newRow("the clip whole, sought, then let go") << 0.0 << 100.0f << 0.0f << true << "sought before";
        QTest::newRow("pieces of 3.2 s, sought, then let go") << 3.2 << 100.0f << 0.0f << true << "sought before";
        QTest::newRow("pieces at 75 % +2, sought, then let go") << 3.2 << 75.0f << 2.0f << true << "sought before";
        QTest::newRow("pieces of 3.2 s, let go alone") << 3.2 << 100.0f << 0.0f << true << "alone";
        QTest::newRow("pieces of 3.2 s, paused, sought, then let go, then Play")
            << 3.2 << 100.0f << 0.0f << false << "sought before";
    }

    void soundComesBackWhereTheKnobIsLetGo()
    {
        QFETCH(double, piece);
        QFETCH(float, tempo);
        QFETCH(float, pitch);
        QFETCH(bool, playing);
        QFETCH(QString, release);
        setProjectSettings(tempo, pitch);
        const QSharedPointer<Media> media = piece > 0 ? pieces(piece) : project(1, chirpClip);
        QVERIFY(media);
        MediaPlayer player;
        MemoryStreamPlayer *output = openForSound(player, media);
        QVERIFY2(output, "the player did not open the clip with sound");
        Recorder recorder(dir.filePath(QStringLiteral("pipe/out.fifo")));
        QByteArray raw;

        player.seek(25, true, true); // 1 s
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(output->clockTime() >= 1500000, 10000);
        if (!playing) {
            player.pause();
            QTest::qWait(300);
        }
        // Held, moved on the way and to where it is let go, held for longer
        // than the device's buffer (the last move's seek coming as the knob
        // is let go, or before the hold).
        const bool lastMoveLate = release == QLatin1String("sought before");
        player.enableSeekMode();
        player.seek(kOnTheWay, true, true);
        QTest::qWait(100);
        if (!lastMoveLate)
            player.seek(kLetGoFrame, true, true);
        QTest::qWait(600);
        if (lastMoveLate)
            player.seek(kLetGoFrame, true, true);
        const qint64 clockAtLetGo = output->clockTime();
        player.disableSeekMode(true);
        if (release == QLatin1String("then sought"))
            player.seek(kLetGoFrame, true, true);
        if (!playing) {
            QTest::qWait(300);
            player.play();
        }
        const qint64 backAt = std::max<qint64>(kLetGoFrame * kFrame, clockAtLetGo);
        QTRY_VERIFY_WITH_TIMEOUT(output->clockTime() >= backAt + 700000, 10000);
        QTRY_VERIFY_WITH_TIMEOUT((raw += recorder.readAllStandardOutput()).size() > 0, 5000);
        QTest::qWait(300);
        raw += recorder.readAllStandardOutput();
        player.stop();

        QVector<qint16> heard(raw.size() / 2);
        std::memcpy(heard.data(), raw.constData(), size_t(heard.size()) * 2);
        const qsizetype back = comeBack(heard);
        QVERIFY2(back > 0, "no sound after a silence of the knob's hold");
        // Where the sound comes back: the place let go at, or where
        // playback stood as the knob was let go (the frame of the place
        // heard then, or the place sought just before, which it may still
        // be at), a frame of the recording after its first loud one.
        const double rate = tempo / 100.0;
        const double first = placeAt(heard, back + 2, pitch) - (2.0 + kRate / 100.0) / kRate * rate;
        double from = kLetGoFrame * kFrame / 1e6, to = from;
        if (release != QLatin1String("then sought") && playing) {
            from = std::min(from, double(Time(clockAtLetGo).toFrameUnits(false)) * kFrame / 1e6);
            to = std::max(to, clockAtLetGo / 1e6);
        }
        const double tolerance = 0.015 * rate + (tempo == 100.0f ? 0.0 : 0.012);
        QVERIFY2(first >= from - tolerance && first <= to + tolerance,
                 qPrintable(QString("the sound came back at %1 s of the clip, between %2 and %3 s expected")
                                .arg(first, 0, 'f', 3)
                                .arg(from, 0, 'f', 3)
                                .arg(to, 0, 'f', 3)));
        // And runs on from there at the tempo: nothing skipped or heard
        // twice over the next half second.
        for (int ms = 100; ms <= 500; ms += 100) {
            const qsizetype at = back + 2 + qsizetype(ms) * kRate / 1000;
            const double place = placeAt(heard, at, pitch) - (2.0 + kRate / 100.0) / kRate * rate;
            const double wanted = first + ms / 1000.0 * rate;
            QVERIFY2(std::abs(place - wanted) <= tolerance + 0.005,
                     qPrintable(QString("%1 ms after the sound came back: %2 s of the clip, %3 s expected")
                                    .arg(ms)
                                    .arg(place, 0, 'f', 3)
                                    .arg(wanted, 0, 'f', 3)));
        }
    }
};

QTEST_MAIN(tst_PositionKnobHeard)
#include "tst_PositionKnobHeard.moc"
