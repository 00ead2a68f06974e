#include "playback/MediaPlayer.h"

#include "core/Logger.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/PlaybackSettings.h"
#include "model/VideoLoop.h"
#include "playback/AudioOutput.h"
#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/MemoryStreamPlayer.h"

#include "AudioSignals.h"
#include "MediaPlayerFixture.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <vector>

using namespace TW;
using TW::test::openForSound;
using TW::test::TestMedia;

// Loops as they are heard: the media player plays through a private
// PulseAudio server whose null sink (paced by the system clock) is recorded
// at its monitor. The sound is a steady tone with a click every 0.25 s, so
// the recording says which moment of the media each click is; every pass of
// a loop must be the loop's sound from its first frame to its last, once
// and in order, its pauses as long as the loop's delay. At 400 % and -12
// the stretcher leaves nothing of a 1 ms click, so that row's sound is a
// tone that is loud for 125 ms from the same moments and soft between: its
// events are where it turns loud.
//
// Where playback starts (from a stop, after a pause by hand) is heard at a
// sink that hands on every frame it plays (see startPipeSinkServer): the
// null sink's monitor drops the first milliseconds of a stream that starts,
// which a device plays.
namespace {

constexpr int kRate = 44100;
// The clicks lie at 0.1 s + k x 0.25 s of the media; the loop starts at
// 1.00 s (frame 25), its first click 100 ms into it. Most rows end it at
// 1.52 s (frame 38): its clicks at 100 and 350 ms into it, the next one
// 80 ms after its end.
constexpr double kFirstClick = 0.1;
constexpr double kClickEvery = 0.25;
constexpr int kLoopStartFrame = 25;
constexpr double kLoopStart = 1.0;
// A click: 1 ms at 0.6 of full scale over the tone's 0.3; found where the
// sound first passes 0.55 of full scale.
constexpr int kClickLevel = 18000;
// The stepped tone: 0.8 of full scale from each click's moment for 125 ms,
// 0.1 between; an event where the level over 3 ms passes 0.45 of the loud
// level, the next only once it has fallen below 0.3 of it.
constexpr double kLoudFor = 0.125;
constexpr double kLoudRms = 0.8 * 0.7071 * 32767.0;
// The finer stretcher's hop at the device's rate: where its output puts a
// click may move by up to this much (ms).
constexpr double kStretchBlockMs = 512.0 * 1000.0 / kRate;

QVector<qint16> clickTrack(double seconds)
{
    QVector<qint16> out;
    const int frames = int(seconds * kRate);
    out.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0.3 * std::sin(2.0 * M_PI * 440.0 * t);
        const double since = std::fmod(t - kFirstClick + 10 * kClickEvery, kClickEvery);
        if (t >= kFirstClick && since < 0.001)
            v += 0.6;
        const auto s = qint16(std::lround(v * 32767.0));
        out << s << s;
    }
    return out;
}

QVector<qint16> steppedTrack(double seconds)
{
    QVector<qint16> out;
    const int frames = int(seconds * kRate);
    out.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double since = std::fmod(t - kFirstClick + 10 * kClickEvery, kClickEvery);
        const double level = t >= kFirstClick && since < kLoudFor ? 0.8 : 0.1;
        const auto s = qint16(std::lround(level * std::sin(2.0 * M_PI * 500.0 * t) * 32767.0));
        out << s << s;
    }
    return out;
}

// What the recording holds: its clicks and its runs of zeros (frames),
// between its first sound and its last.
struct Heard
{
    std::vector<double> clicks; // ms from the recording's start
    struct Run
    {
        double from, ms;
    };
    std::vector<Run> zeros; // 2 ms or more
};

Heard listen(const QByteArray &raw, bool stepped = false)
{
    const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
    const size_t n = size_t(raw.size() / 2);
    Heard h;
    size_t first = 0, last = n;
    while (first < last && s[first] == 0)
        ++first;
    while (last > first && s[last - 1] == 0)
        --last;
    for (size_t i = first; i < last;) {
        if (s[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < last && s[j] == 0)
            ++j;
        if (j - i >= kRate / 500)
            h.zeros.push_back({double(i) * 1000.0 / kRate, double(j - i) * 1000.0 / kRate});
        i = j;
    }
    if (stepped) {
        const size_t window = kRate * 3 / 1000;
        double power = 0.0;
        bool loud = false;
        for (size_t i = first; i < last; ++i) {
            power += double(s[i]) * s[i];
            if (i >= first + window)
                power -= double(s[i - window]) * s[i - window];
            const double rms = std::sqrt(std::max(0.0, power) / double(window));
            if (!loud && rms > 0.45 * kLoudRms) {
                h.clicks.push_back((double(i) - double(window) / 2) * 1000.0 / kRate);
                loud = true;
            } else if (loud && rms < 0.3 * kLoudRms) {
                loud = false;
            }
        }
        return h;
    }
    for (size_t i = first; i < last;) {
        if (std::abs(int(s[i])) > kClickLevel) {
            h.clicks.push_back(double(i) * 1000.0 / kRate);
            i += kRate / 10;
        } else {
            ++i;
        }
    }
    return h;
}

// The first frame of a recording that is not silent.
qsizetype onsetOf(const QByteArray &raw)
{
    const auto *s = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype n = raw.size() / 2;
    qsizetype onset = 0;
    while (onset < n && s[onset] == 0)
        ++onset;
    return onset;
}

// The clicks of the media at or after `from` and before `to` (seconds).
std::vector<double> clicksIn(double from, double to)
{
    std::vector<double> out;
    for (double c = kFirstClick; c < to - 1e-9; c += kClickEvery)
        if (c >= from - 1e-9)
            out.push_back(c);
    return out;
}

// A project of the one file.
QSharedPointer<Media> oneTrack(const QString &file)
{
    QSharedPointer<Media> media(new Media);
    media->addTrack(QSharedPointer<MediaTrack>(new MediaTrack(file, 0, file)));
    media->updateFragmentPositions();
    return media;
}

// With TW_KEEP_HEARD naming a folder, what each row heard is kept there
// for a look after a failure: the recording (16-bit mono at 44.1 kHz,
// <row>.raw) and the player's changes of phase with the wall time and the
// clock at each (<row>.txt). The playback trace is on, on the output.
struct Keeper
{
    QElapsedTimer wall;
    QStringList lines;

    static QString folder() { return QString::fromLocal8Bit(qgetenv("TW_KEEP_HEARD")); }

    void watch(MediaPlayer &player, MemoryStreamPlayer *output)
    {
        wall.start();
        QObject::connect(&player, &MediaPlayer::stateChanged, &player, [this, output](int phase) {
            lines << QString("%1 ms: phase %2, clock %3 us").arg(wall.elapsed()).arg(phase).arg(output->clockTime());
        });
    }

    void keep(const QByteArray &raw, int dry) const
    {
        const QString dir = folder();
        if (dir.isEmpty() || !QDir().mkpath(dir))
            return;
        QString name = QString::fromUtf8(QTest::currentDataTag());
        name.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
        QFile sound(QDir(dir).filePath(name + ".raw"));
        if (sound.open(QIODevice::WriteOnly))
            sound.write(raw);
        QFile text(QDir(dir).filePath(name + ".txt"));
        if (text.open(QIODevice::WriteOnly | QIODevice::Text))
            text.write((lines.join('\n') + QString("\nthe device ran dry %1 times\n").arg(dry)).toUtf8());
    }
};

// Why a play is not judged: a gap heard because the machine kept the sound
// server or the device's thread from running says nothing of what the engine
// gave the device.
QString tooBusy(int dry)
{
    return QString("the sound device ran dry %1 times: the machine was too busy to hear this play").arg(dry);
}

// How often a row is played at most until one play is heard without the
// device running dry.
constexpr int kPlaysPerRow = 4;

// Records what the sink "out" of the sound server in use plays, from the
// start on (what it played before is read and dropped); ended with it.
struct Recorder : QProcess
{
    // At the null sink's monitor.
    bool atMonitor()
    {
        start("parec",
              {"--device=out.monitor", "--format=s16le", "--rate=44100", "--channels=1", "--raw", "--latency-msec=5"});
        return started();
    }
    // At the pipe sink's FIFO.
    bool atFifo(const QString &fifo)
    {
        start("cat", {fifo});
        return started();
    }
    ~Recorder() override
    {
        kill();
        waitForFinished(3000);
    }

private:
    bool started()
    {
        if (!waitForStarted(5000))
            return false;
        QTest::qWait(300);
        readAllStandardOutput();
        return true;
    }
};

} // namespace

class tst_LoopsHeard : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QProcess server;
    QProcess pipeServer;
    QString clip;
    QString shortClip;
    // Rows run, rows judged (heard without the device running dry, each
    // time they are played), and plays heard again because it ran dry.
    int rows = 0;
    int judgedRows = 0;
    int playedAgain = 0;
    QString clicks;
    QString steps;
    // What the player takes as the clip's sound.
    QString sound;

    static void setProjectSettings()
    {
        OptionsHolder *o = Singleton<OptionsHolder>::instance();
        o->m_tempo = 100.0f;
        o->m_pitch = 0.0f;
        o->m_volume = 100.0f;
    }

    // Hears a row `times` times: each time it is played until a play is
    // heard without the sound device running dry, at most kPlaysPerRow
    // plays. play sets *dry to the times the device ran dry, and judges
    // what it heard only when that is 0. A row fails when one of its times
    // found no play to judge: it did not show that the engine gives the
    // device what it should.
    void judge(void (tst_LoopsHeard::*play)(int *dry), int times = 1)
    {
        ++rows;
        for (int time = 1; time <= times; ++time) {
            for (int i = 1;; ++i) {
                int dry = -1;
                (this->*play)(&dry);
                // Judged: heard without a gap the machine made, as it should
                // be every time, or not as it should be.
                if (dry == 0 && (time == times || QTest::currentTestFailed()))
                    ++judgedRows;
                if (QTest::currentTestFailed())
                    return;
                if (dry == 0)
                    break;
                if (i == kPlaysPerRow)
                    QFAIL(qPrintable(
                        QString("none of %1 plays could be judged: %2").arg(kPlaysPerRow).arg(tooBusy(dry))));
                ++playedAgain;
                qInfo("play %d of at most %d: %s; played again", i, kPlaysPerRow, qPrintable(tooBusy(dry)));
            }
        }
        if (times > 1)
            qInfo("heard %d times as it should be", times);
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        QVERIFY(dir.isValid());
        if (!Keeper::folder().isEmpty())
            Singleton<Logger>::instance()->setEnabled(true);
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("parec").isEmpty())
            QSKIP("pulseaudio or parec is not installed");
        QString why;
        QVERIFY2(TW::test::startPipeSinkServer(pipeServer, dir.filePath("pipe"), dir.filePath("pipe/out.fifo"), &why),
                 qPrintable(why));
        QVERIFY2(TW::test::startNullSinkServer(server, dir.path(), &why), qPrintable(why));

        OptionsHolder *o = Singleton<OptionsHolder>::instance();
        o->m_videoWidth = 160;
        o->m_videoHeight = 120;
        o->m_numChannels = 2;
        o->m_audioSampleRate = kRate;
        o->m_fps = 25.0f;
        clip = TestMedia::make(TestMedia::VideoStereo, dir.path(), 4.0);
        QVERIFY(!clip.isEmpty());
        clicks = dir.filePath("clicks.raw");
        QVERIFY(TW::test::writeRaw(clicks, clickTrack(4.0)));
        steps = dir.filePath("steps.raw");
        QVERIFY(TW::test::writeRaw(steps, steppedTrack(4.0)));
        MediaTrackFragmentPlayer::setAudioSamplesFunction([this](QSharedPointer<MediaTrack>) { return sound; });
    }

    void cleanupTestCase()
    {
        qInfo("%d of %d rows judged; %d plays heard again because the sound device ran dry", judgedRows, rows,
              playedAgain);
        MediaTrackFragmentPlayer::setAudioSamplesFunction(nullptr);
        for (QProcess *p : {&server, &pipeServer}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
            }
        }
    }

    // Each row: the loop's end frame, tempo and pitch, its repeats and
    // delay, and how playback is started before it: from a stop (at 0), by
    // a seek while playing (to 0.4 s), or again after a pause by hand.
    void everyPassIsTheWholeLoop_data()
    {
        QTest::addColumn<int>("endFrame");
        QTest::addColumn<float>("tempo");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("start");
        QTest::newRow("100 % 0, 4 repeats after 1 s, from a stop") << 38 << 100.0f << 0.0f << 4 << 1 << "stop";
        QTest::newRow("75 % +2, 4 repeats after 1 s, after a seek") << 38 << 75.0f << 2.0f << 4 << 1 << "seek";
        QTest::newRow("60 % -3, 1 repeat after 1 s, after a pause") << 38 << 60.0f << -3.0f << 1 << 1 << "pause";
        QTest::newRow("140 % +4, 4 repeats at once, from a stop") << 38 << 140.0f << 4.0f << 4 << 0 << "stop";
        QTest::newRow("100 % 0, 1 repeat at once, after a seek") << 38 << 100.0f << 0.0f << 1 << 0 << "seek";
        QTest::newRow("75 % +2, 4 repeats at once, after a pause") << 38 << 75.0f << 2.0f << 4 << 0 << "pause";
        QTest::newRow("400 % -12, 4 repeats after 1 s, from a stop") << 38 << 400.0f << -12.0f << 4 << 1 << "stop";
        // A loop of 2 s (1-3 s) with pauses as long as its passes.
        QTest::newRow("100 % 0, 2 s loop, 2 repeats after 2 s, from a stop")
            << 75 << 100.0f << 0.0f << 2 << 2 << "stop";
    }

    void everyPassIsTheWholeLoop() { judge(&tst_LoopsHeard::hearEveryPass); }

private:
    void hearEveryPass(int *dry)
    {
        QFETCH(int, endFrame);
        QFETCH(float, tempo);
        QFETCH(float, pitch);
        QFETCH(int, count);
        QFETCH(int, delay);
        QFETCH(QString, start);
        const bool stepped = tempo > 200.0f;
        sound = stepped ? steps : clicks;
        TW::test::useSoundServer(dir.path());
        setProjectSettings();
        QSharedPointer<Media> media = oneTrack(clip);
        const double loopEnd = endFrame / 25.0; // s
        VideoLoopPtr loop = media->getTimeline()->allocLoop(kLoopStartFrame, endFrame);
        loop->setLoopCount(count);
        loop->setDelay(delay);
        loop->setTempo(tempo);
        loop->setPitch(pitch);
        media->getTimeline()->addLoop(loop);

        MediaPlayer player;
        MemoryStreamPlayer *output = openForSound(player, media);
        QVERIFY2(output, "the player did not open the clip with sound");

        Recorder recorder;
        QVERIFY(recorder.atMonitor());
        QByteArray raw;
        Keeper keeper;
        keeper.watch(player, output);

        // A gap heard because the machine kept the sound server from running
        // (the device ran dry) says nothing of what the engine gave it.
        const int dryBefore = output->audioOutput()->underruns();
        // Where the sound before the loop starts from (s of the media).
        double from = 0.0;
        player.stop();
        player.play();
        if (start == "seek") {
            QTRY_VERIFY_WITH_TIMEOUT(output->clockTime() >= 100000, 10000);
            player.seek(10, false, true); // 0.4 s, playing
            from = 0.4;
        } else if (start == "pause") {
            QTRY_VERIFY_WITH_TIMEOUT(output->clockTime() >= 100000, 10000);
            player.pause();
            from = double(output->clockTime()) / 1e6;
            QVERIFY2(from < 0.6, qPrintable(QString::number(from))); // before the clicks looked at
            QTest::qWait(300);
            player.play();
        }
        // The loop's passes and pauses, and a little after them.
        const double pass = (loopEnd - kLoopStart) * 100.0 / tempo;
        const double heardFor = (kLoopStart - from) + (count + 1) * pass + count * delay + 0.5;
        QTRY_VERIFY_WITH_TIMEOUT((raw += recorder.readAllStandardOutput()).size() >= 2 * kRate * (heardFor + 0.3),
                                 int(heardFor * 1000) + 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!player.getCurrentLoop() && output->clockTime() > qint64(loopEnd * 1e6) + 100000,
                                 20000);
        const qsizetype had = raw.size();
        QTRY_VERIFY_WITH_TIMEOUT((raw += recorder.readAllStandardOutput()).size() >= had + 2 * kRate / 5, 5000);
        player.stop();
        *dry = output->audioOutput()->underruns() - dryBefore;
        keeper.keep(raw, *dry);
        if (*dry > 0)
            return;

        // The clicks expected, from the last one before the loop to the
        // first one after it, with the time heard between each and the next
        // (ms) and whether a pause lies between them.
        struct Expected
        {
            double gapMs;
            bool pause;
        };
        std::vector<Expected> expected;
        const double k = 100.0 / tempo;
        const std::vector<double> inside = clicksIn(kLoopStart, loopEnd);
        const double before = clicksIn(from + 0.2, kLoopStart).back();
        const double after = clicksIn(loopEnd, 10.0).front();
        expected.push_back({(kLoopStart - before) * 1000.0 + (inside.front() - kLoopStart) * 1000.0 * k, false});
        for (int p = 0; p <= count; ++p) {
            for (size_t i = 0; i + 1 < inside.size(); ++i)
                expected.push_back({(inside[i + 1] - inside[i]) * 1000.0 * k, false});
            const double tail = (loopEnd - inside.back()) * 1000.0 * k;
            if (p < count)
                expected.push_back({tail + delay * 1000.0 + (inside.front() - kLoopStart) * 1000.0 * k, delay > 0});
            else
                expected.push_back({tail + (after - loopEnd) * 1000.0, false});
        }

        const Heard heard = listen(raw, stepped);
        const double tolerance = tempo == 100.0f && pitch == 0.0f ? 2.0 : kStretchBlockMs;
        QString all;
        for (double c : heard.clicks)
            all += QString(" %1").arg(c, 0, 'f', 1);
        // The last click before the loop (0.85 s, heard after any start):
        // where the clicks heard go on as expected.
        auto matchesFrom = [&](size_t i) {
            if (i + expected.size() >= heard.clicks.size())
                return false;
            for (size_t j = 0; j < expected.size(); ++j)
                if (std::abs(heard.clicks[i + j + 1] - heard.clicks[i + j] - expected[j].gapMs) > tolerance)
                    return false;
            return true;
        };
        size_t at = 0;
        while (at < heard.clicks.size() && !matchesFrom(at))
            ++at;
        QString wanted;
        for (const Expected &e : expected)
            wanted += QString(" %1").arg(e.gapMs, 0, 'f', 1);
        QString gaps;
        for (size_t i = at; i + 1 < heard.clicks.size() && i < at + expected.size(); ++i)
            gaps += QString(" %1").arg(heard.clicks[i + 1] - heard.clicks[i], 0, 'f', 1);
        QString zeros;
        for (const Heard::Run &z : heard.zeros)
            zeros += QString(" %1").arg(z.ms, 0, 'f', 1);
        qInfo("gaps between clicks heard:%s (expected:%s); zero runs:%s", qPrintable(gaps), qPrintable(wanted),
              qPrintable(zeros));
        QVERIFY2(at < heard.clicks.size(),
                 qPrintable(QString("no run of clicks as expected (gaps%1); clicks:%2").arg(wanted, all)));
        for (size_t i = 0; i < expected.size(); ++i) {
            const double from = heard.clicks[at + i], to = heard.clicks[at + i + 1];
            const double gap = to - from;
            QVERIFY2(std::abs(gap - expected[i].gapMs) <= tolerance,
                     qPrintable(QString("click %1 -> %2: %3 ms, %4 expected; clicks:%5")
                                    .arg(i)
                                    .arg(i + 1)
                                    .arg(gap, 0, 'f', 1)
                                    .arg(expected[i].gapMs, 0, 'f', 1)
                                    .arg(all)));
            // Between two clicks: no zero run but the loop's pause, as long
            // as its delay, and the pass's first click as far after the
            // sound's return as the media puts it.
            int pauses = 0;
            for (const Heard::Run &z : heard.zeros) {
                if (z.from < from || z.from > to)
                    continue;
                QVERIFY2(expected[i].pause && z.ms >= 400.0,
                         qPrintable(QString("%1 ms of zeros at %2 ms").arg(z.ms, 0, 'f', 1).arg(z.from, 0, 'f', 1)));
                ++pauses;
                QVERIFY2(std::abs(z.ms - delay * 1000.0) <= 5.0, qPrintable(QString("a pause of %1 ms").arg(z.ms)));
                const double firstClick = to - (z.from + z.ms);
                const double wanted = (inside.front() - kLoopStart) * 1000.0 * k;
                QVERIFY2(std::abs(firstClick - wanted) <= tolerance,
                         qPrintable(QString("first click %1 ms after the pause, %2 expected")
                                        .arg(firstClick, 0, 'f', 1)
                                        .arg(wanted, 0, 'f', 1)));
            }
            QCOMPARE(pauses, expected[i].pause ? 1 : 0);
        }
        // Each pass heard between two pauses lasts the loop's length.
        std::vector<Heard::Run> pauses;
        for (const Heard::Run &z : heard.zeros)
            if (z.ms >= 400.0 && z.from > heard.clicks[at])
                pauses.push_back(z);
        QCOMPARE(int(pauses.size()), delay > 0 ? count : 0);
        for (size_t i = 0; i + 1 < pauses.size(); ++i) {
            const double heardPass = pauses[i + 1].from - (pauses[i].from + pauses[i].ms);
            QVERIFY2(std::abs(heardPass - pass * 1000.0) <= tolerance,
                     qPrintable(QString("a pass of %1 ms, %2 expected").arg(heardPass).arg(pass * 1000.0)));
        }
    }

private slots:
    // Playback started from a stop (at 0, or at 2 s chosen while stopped)
    // and again after a pause by hand is heard from the frame it starts
    // at: the first click lies as far after the sound's start as the media
    // puts it, and a pause takes nothing from the sound on either side.
    void startsAreHeardWhole_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<bool>("pauseByHand");
        QTest::newRow("from a stop at 0") << 0.0 << false;
        QTest::newRow("from a stop at 2 s") << 2.0 << false;
        QTest::newRow("again after a pause by hand") << 0.0 << true;
    }

    void startsAreHeardWhole() { judge(&tst_LoopsHeard::hearStart); }

private:
    void hearStart(int *dry)
    {
        QFETCH(double, from);
        QFETCH(bool, pauseByHand);
        sound = clicks;
        TW::test::useSoundServer(dir.filePath("pipe"));
        setProjectSettings();
        QSharedPointer<Media> media = oneTrack(clip);

        MediaPlayer player;
        MemoryStreamPlayer *output = openForSound(player, media);
        QVERIFY2(output, "the player did not open the clip with sound");

        Recorder recorder;
        QVERIFY(recorder.atFifo(dir.filePath("pipe/out.fifo")));
        QByteArray raw;

        const int dryBefore = output->audioOutput()->underruns();
        player.stop();
        if (from > 0)
            player.seek(qRound(from * 25), false, true);
        player.play();
        if (pauseByHand) {
            QTRY_VERIFY_WITH_TIMEOUT(output->clockTime() >= 420000, 10000);
            player.pause();
            QTest::qWait(300);
            player.play();
        }
        QTRY_VERIFY_WITH_TIMEOUT(output->clockTime() >= qint64((from + 1.0) * 1e6), 10000);
        player.stop();
        const qsizetype had = (raw += recorder.readAllStandardOutput()).size();
        QTRY_VERIFY_WITH_TIMEOUT((raw += recorder.readAllStandardOutput()).size() >= had + 2 * kRate / 2, 5000);
        *dry = output->audioOutput()->underruns() - dryBefore;
        if (*dry > 0)
            return;

        const qsizetype onset = onsetOf(raw);
        QVERIFY2(onset < raw.size() / 2, "nothing was heard");
        const Heard heard = listen(raw.mid(onset * 2));
        QVERIFY(heard.clicks.size() >= 3);
        QString all;
        for (double c : heard.clicks)
            all += QString(" %1").arg(c, 0, 'f', 1);
        const double wanted = (clicksIn(from, from + 1.0).front() - from) * 1000.0;
        qInfo("first click %.1f ms after the sound starts (%.1f expected); clicks:%s", heard.clicks.front(), wanted,
              qPrintable(all));
        QVERIFY2(std::abs(heard.clicks.front() - wanted) <= 2.0,
                 qPrintable(QString("the first click %1 ms after the sound's start, %2 expected")
                                .arg(heard.clicks.front(), 0, 'f', 1)
                                .arg(wanted, 0, 'f', 1)));
        std::vector<Heard::Run> pauses;
        for (const Heard::Run &z : heard.zeros)
            if (z.from < heard.clicks.back())
                pauses.push_back(z);
        QCOMPARE(int(pauses.size()), pauseByHand ? 1 : 0);
        // Across the pause, the clicks are the media's, 250 ms apart, once
        // the pause is taken out.
        for (size_t i = 0; i + 1 < heard.clicks.size(); ++i) {
            double gap = heard.clicks[i + 1] - heard.clicks[i];
            for (const Heard::Run &z : pauses)
                if (z.from > heard.clicks[i] && z.from < heard.clicks[i + 1])
                    gap -= z.ms;
            QVERIFY2(std::abs(gap - kClickEvery * 1000.0) <= 2.0,
                     qPrintable(QString("clicks %1 ms apart, less any pause; clicks:%2").arg(gap, 0, 'f', 1).arg(all)));
        }
    }

private slots:
    // A loop of three frames that starts 80 ms into a clip of half a
    // second, repeated many times, played from the start: the device has
    // pulled past the loop's end before the loop is heard. The sound before
    // it is heard once, each pass whole (its click once, a pass apart) and
    // nothing but the loop from the first pass to the last.
    void aShortLoopInAShortClip_data()
    {
        QTest::addColumn<float>("tempo");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<bool>("longBuffer");
        QTest::newRow("100 % 0") << 100.0f << 0.0f << false;
        QTest::newRow("85 % -2") << 85.0f << -2.0f << false;
        // The device holds more than two passes when it stops: what it
        // pulled (jumps back included) goes with the place the play takes.
        QTest::newRow("100 % 0, a buffer longer than a pass") << 100.0f << 0.0f << true;
        QTest::newRow("85 % -2, a buffer longer than a pass") << 85.0f << -2.0f << true;
    }

    void aShortLoopInAShortClip() { judge(&tst_LoopsHeard::hearShortLoop); }

private:
    void hearShortLoop(int *dry)
    {
        QFETCH(float, tempo);
        QFETCH(float, pitch);
        QFETCH(bool, longBuffer);
        sound = clicks;
        TW::test::useSoundServer(dir.filePath("pipe"));
        setProjectSettings();
        if (shortClip.isEmpty()) {
            QVERIFY(QDir().mkpath(dir.filePath("short")));
            shortClip = TestMedia::make(TestMedia::VideoStereo, dir.filePath("short"), 0.5);
            QVERIFY(!shortClip.isEmpty());
        }
        constexpr int kCount = 12;
        QSharedPointer<Media> media = oneTrack(shortClip);
        // 0.08-0.20 s: the click at 0.1 s, 20 ms into each pass.
        VideoLoopPtr loop = media->getTimeline()->allocLoop(2, 5);
        loop->setLoopCount(kCount);
        loop->setDelay(0);
        loop->setTempo(tempo);
        loop->setPitch(pitch);
        media->getTimeline()->addLoop(loop);

        MediaPlayer player;
        MemoryStreamPlayer *output = openForSound(player, media);
        QVERIFY2(output, "the player did not open the clip with sound");
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        if (longBuffer) {
            // As on a busy machine: the device starts at its longest, and
            // keeps it.
            AudioOutput::setBusyProbe([] { return true; });
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(output->audioOutput()->targetMs() >= 300, 5000);
            player.stop();
        }

        Recorder recorder;
        QVERIFY(recorder.atFifo(dir.filePath("pipe/out.fifo")));
        QByteArray raw;
        const int dryBefore = output->audioOutput()->underruns();
        player.stop();
        player.play();
        const double pass = 0.12 * 100.0 / tempo;
        QTRY_VERIFY_WITH_TIMEOUT((raw += recorder.readAllStandardOutput()).size() >=
                                     2 * kRate * (0.08 + (kCount + 1) * pass + 0.3 + 0.3),
                                 20000);
        player.stop();
        *dry = output->audioOutput()->underruns() - dryBefore;
        if (*dry > 0)
            return;
        const Heard heard = listen(raw.mid(onsetOf(raw) * 2));
        QString all;
        for (double c : heard.clicks)
            all += QString(" %1").arg(c, 0, 'f', 1);
        QString zeros;
        for (const Heard::Run &z : heard.zeros)
            zeros += QString(" %1 ms at %2").arg(z.ms, 0, 'f', 1).arg(z.from, 0, 'f', 1);
        qInfo("clicks:%s; zero runs:%s", qPrintable(all), qPrintable(zeros));
        QVERIFY2(heard.clicks.size() >= size_t(kCount + 1), qPrintable(all));
        const double tolerance = tempo == 100.0f && pitch == 0.0f ? 2.0 : kStretchBlockMs;
        // 80 ms before the loop, then 20 ms into its first pass.
        const double first = 80.0 + 20.0 * 100.0 / tempo;
        QVERIFY2(std::abs(heard.clicks.front() - first) <= tolerance,
                 qPrintable(QString("the first click %1 ms after the sound's start, %2 expected; clicks:%3")
                                .arg(heard.clicks.front(), 0, 'f', 1)
                                .arg(first, 0, 'f', 1)
                                .arg(all)));
        for (int i = 0; i < kCount; ++i)
            QVERIFY2(std::abs(heard.clicks[size_t(i) + 1] - heard.clicks[size_t(i)] - pass * 1000.0) <= tolerance,
                     qPrintable(QString("pass %1; clicks:%2").arg(i).arg(all)));
        for (const Heard::Run &z : heard.zeros)
            QVERIFY2(z.from > heard.clicks[kCount],
                     qPrintable(QString("%1 ms of zeros at %2 ms").arg(z.ms, 0, 'f', 1).arg(z.from, 0, 'f', 1)));
    }

private slots:
    // A loop of three frames (0.08-0.20 s, a pass of 120 ms) repeated 12
    // times at 100 %, in the clip of 4 s, with the device at its longest
    // buffer (more than two passes): every pass is heard whole, and the
    // sound after the last one goes on as the media has it, with no sound
    // left out or heard twice and no silence, for 1.7 s. Played from a
    // stop, and as a user plays it again: Play, Pause inside the loop
    // some passes in, Home, Play. Each many times: what goes wrong with
    // the last pass's end depends on where the device and the reader stand
    // when the loop is left.
    void soundGoesOnAfterAShortLoop_data()
    {
        QTest::addColumn<bool>("home");
        QTest::newRow("from a stop") << false;
        QTest::newRow("after a pause inside it and Home") << true;
    }

    void soundGoesOnAfterAShortLoop() { judge(&tst_LoopsHeard::hearAfterShortLoop, kShortLoopPlays); }

private:
    static constexpr int kShortLoopPlays = 8;

    void hearAfterShortLoop(int *dry)
    {
        QFETCH(bool, home);
        sound = clicks;
        TW::test::useSoundServer(dir.filePath("pipe"));
        setProjectSettings();
        constexpr int kCount = 12;
        constexpr int kAfter = 7; // clicks after the loop: 0.35 - 1.85 s
        QSharedPointer<Media> media = oneTrack(clip);
        VideoLoopPtr loop = media->getTimeline()->allocLoop(2, 5);
        loop->setLoopCount(kCount);
        loop->setDelay(0);
        media->getTimeline()->addLoop(loop);

        MediaPlayer player;
        MemoryStreamPlayer *output = openForSound(player, media);
        QVERIFY2(output, "the player did not open the clip with sound");
        // As on a busy machine: the device plays at its longest buffer.
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        AudioOutput::setBusyProbe([] { return true; });
        Recorder recorder;
        QVERIFY(recorder.atFifo(dir.filePath("pipe/out.fifo")));
        Keeper keeper;
        keeper.watch(player, output);
        const int dryBefore = output->audioOutput()->underruns();
        player.stop();
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(output->audioOutput()->targetMs() >= 300, 5000);
        if (home) {
            QTRY_VERIFY_WITH_TIMEOUT(player.getCurrentLoop() && player.getCurrentLoop()->getLoopCount() <= kCount - 5,
                                     10000);
            player.pause();
            player.seek(0, true, true);
            QTest::qWait(300);
            player.play();
        }
        QByteArray raw;
        QTRY_VERIFY_WITH_TIMEOUT(!player.getCurrentLoop() && output->clockTime() >= 2000000, 20000);
        player.pause();
        // What the sink plays of the rest of the buffer.
        const qsizetype had = (raw += recorder.readAllStandardOutput()).size();
        QTRY_VERIFY_WITH_TIMEOUT((raw += recorder.readAllStandardOutput()).size() >= had + 2 * kRate / 2, 5000);
        player.stop();
        *dry = output->audioOutput()->underruns() - dryBefore;
        keeper.keep(raw, *dry);
        if (*dry > 0)
            return;

        // From the last play's start: the pause by hand left silence
        // before it.
        qsizetype from = 0;
        if (home) {
            const Heard all = listen(raw);
            for (const Heard::Run &z : all.zeros)
                if (z.ms >= 200.0)
                    from = qsizetype((z.from + z.ms) * kRate / 1000.0);
        }
        const QByteArray played = raw.mid(from * 2);
        const Heard heard = listen(played.mid(onsetOf(played) * 2));
        QString all;
        for (double c : heard.clicks)
            all += QString(" %1").arg(c, 0, 'f', 1);
        // 100 ms to the first click (80 ms before the loop, 20 into it),
        // then a pass between the loop's clicks, then the media's 250 ms.
        std::vector<double> wanted{100.0};
        for (int i = 0; i < kCount; ++i)
            wanted.push_back(wanted.back() + 120.0);
        for (int i = 0; i < kAfter; ++i)
            wanted.push_back(wanted.back() + 250.0);
        QVERIFY2(heard.clicks.size() >= wanted.size(),
                 qPrintable(
                     QString("%1 clicks heard, %2 expected:%3").arg(heard.clicks.size()).arg(wanted.size()).arg(all)));
        for (size_t i = 0; i < wanted.size(); ++i)
            QVERIFY2(std::abs(heard.clicks[i] - wanted[i]) <= 2.0,
                     qPrintable(QString("click %1 at %2 ms, %3 expected; clicks:%4")
                                    .arg(i)
                                    .arg(heard.clicks[i], 0, 'f', 1)
                                    .arg(wanted[i], 0, 'f', 1)
                                    .arg(all)));
        for (const Heard::Run &z : heard.zeros)
            QVERIFY2(z.from > wanted.back(),
                     qPrintable(QString("%1 ms of zeros at %2 ms").arg(z.ms, 0, 'f', 1).arg(z.from, 0, 'f', 1)));
    }

private slots:
    // A sound server that did not answer while the project opened (stopped
    // for a moment) leaves the picture playing alone: Play says so once,
    // however often it is pressed, and waits for no server meanwhile. Once
    // the server answers, Play brings the sound back, heard from where
    // playback stands (its first click where the media has it), and says
    // so once. The sound then plays on: a feed that stalls once the server
    // is back fails the play however busy the machine is; a play in which
    // the machine made a gap (the device ran dry) is played again for the
    // clicks' exact places.
    void soundComesBackWhenTheServerAnswers() { judge(&tst_LoopsHeard::hearSoundComeBack); }

private:
    void hearSoundComeBack(int *dry)
    {
        sound = clicks;
        TW::test::useSoundServer(dir.filePath("pipe"));
        setProjectSettings();
        QSharedPointer<Media> media = oneTrack(clip);
        MediaPlayer player;
        QSignalSpy missing(&player, &MediaPlayer::soundDeviceMissing);
        QSignalSpy back(&player, &MediaPlayer::soundDeviceBack);
        MemoryStreamPlayer *output = nullptr;
        {
            const pid_t pid = pid_t(pipeServer.processId());
            ::kill(pid, SIGSTOP);
            auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
            QVERIFY(!openForSound(player, media));
            output = player.getOutputPlayer();
            QVERIFY(output);
            QCOMPARE(missing.count(), 0);
            qint64 pausedAt = output->clockTime();
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer took;
                took.start();
                player.play();
                QVERIFY2(took.elapsed() < 1000, qPrintable(QString("Play took %1 ms").arg(took.elapsed())));
                QTRY_VERIFY_WITH_TIMEOUT(output->clockTime() >= pausedAt + 100000, 10000);
                player.pause();
                pausedAt = output->clockTime();
            }
            QVERIFY(!output->hasSound());
            QCOMPARE(missing.count(), 1);
        }

        Recorder recorder;
        QVERIFY(recorder.atFifo(dir.filePath("pipe/out.fifo")));
        // The server answers this process's other client by now; a Play
        // before its answer to the player's attempt arrives plays without
        // sound as before, told no more.
        int plays = 0;
        qint64 pausedFrame = 0;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            ++plays;
            pausedFrame = player.getPositionFrame();
            player.play();
            if (output->hasSound() || waited.elapsed() > 10000)
                break;
            player.pause();
            QTest::qWait(50);
        }
        QVERIFY2(output->hasSound(), "Play did not reach the sound server once it answered");
        qInfo("the sound came back at Play number %d after the server answered", plays);
        QCOMPARE(missing.count(), 1);
        QCOMPARE(back.count(), 1);
        // Where the pictures stood: the sound goes on from there.
        QVERIFY(pausedFrame > 0);
        const double from = double(Time::fromFrameUnits(pausedFrame).unitCount) / 1e6;
        AudioOutput *device = output->audioOutput();
        const int dryBefore = device->underruns();
        const qint64 paddedBefore = device->paddingFrames();
        const qint64 writtenBefore = device->framesWritten();
        QByteArray raw;
        qint64 least = std::numeric_limits<qint64>::max();
        const qint64 second = qint64((from + 1.0) * 1e6);
        QElapsedTimer run;
        run.start();
        // The clock stands still over silence put in for sound the feed did
        // not make: a busy machine delays this second, a stalled feed never
        // ends it.
        while (output->clockTime() < second && run.elapsed() < 30000) {
            least = std::min(least, output->clockTime());
            QTest::qWait(5);
        }
        const qint64 padded = device->paddingFrames() - paddedBefore;
        const qint64 written = device->framesWritten() - writtenBefore;
        QVERIFY2(output->clockTime() >= second,
                 qPrintable(QString("the sound stopped once the server was back: the clock stood at %1 us after "
                                    "%2 ms playing from %3 s; of the %4 frames written since, %5 were silence put "
                                    "in for sound the feed did not make; the device ran dry %6 times")
                                .arg(output->clockTime())
                                .arg(run.elapsed())
                                .arg(from)
                                .arg(written)
                                .arg(padded)
                                .arg(device->underruns() - dryBefore)));
        // The clock is the device's from the place played from on.
        QVERIFY2(least >= qint64(from * 1e6) - 1000,
                 qPrintable(QString("the clock read %1 us playing from %2 s").arg(least).arg(from)));
        player.pause();
        QCOMPARE(missing.count(), 1);
        QCOMPARE(back.count(), 1);
        const qsizetype had = (raw += recorder.readAllStandardOutput()).size();
        QTRY_VERIFY_WITH_TIMEOUT((raw += recorder.readAllStandardOutput()).size() >= had + 2 * kRate / 2, 5000);
        player.stop();
        const qsizetype onset = onsetOf(raw);
        QVERIFY2(onset < raw.size() / 2, "nothing was heard");
        const Heard heard = listen(raw.mid(onset * 2));
        QString all;
        for (double c : heard.clicks)
            all += QString(" %1").arg(c, 0, 'f', 1);
        // Every click of that second is heard, in order: none lost or
        // skipped (a gap the machine made only moves the later ones on).
        const std::vector<double> inMedia = clicksIn(from, from + 1.0);
        QVERIFY2(heard.clicks.size() >= inMedia.size(),
                 qPrintable(QString("%1 clicks of %2 heard:%3").arg(heard.clicks.size()).arg(inMedia.size()).arg(all)));
        for (size_t i = 1; i < inMedia.size(); ++i)
            QVERIFY2(heard.clicks[i] - heard.clicks[i - 1] >= kClickEvery * 1000.0 - 2.0,
                     qPrintable(QString("click %1 came early: sound was skipped; clicks:%2").arg(i).arg(all)));

        // Where they lie is judged only in a play the machine left no gap in.
        *dry = device->underruns() - dryBefore;
        if (*dry > 0)
            return;
        const double wanted = (inMedia.front() - from) * 1000.0;
        QVERIFY2(std::abs(heard.clicks.front() - wanted) <= 2.0,
                 qPrintable(QString("the first click %1 ms after the sound's start, %2 expected (from %3 s)")
                                .arg(heard.clicks.front(), 0, 'f', 1)
                                .arg(wanted, 0, 'f', 1)
                                .arg(from)));
        for (size_t i = 1; i < inMedia.size(); ++i)
            QVERIFY2(std::abs(heard.clicks[i] - heard.clicks[i - 1] - kClickEvery * 1000.0) <= 2.0,
                     qPrintable(QString("click %1; clicks:%2").arg(i).arg(all)));
    }
};

QTEST_MAIN(tst_LoopsHeard)
#include "tst_LoopsHeard.moc"
