#include "playback/AudioOutput.h"
#include "playback/DeviceBuffer.h"
#include "playback/MemoryStreamPlayer.h"

#include "TestEnv.h"
#include "core/Logger.h"
#include "core/Singleton.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

using namespace TW;

namespace {

// The playback trace (what this process writes to its standard output, with
// the log switched on) while it lives, in a file; read once it is gone, so
// that the test's own messages are not caught with it.
class TraceCapture
{
public:
    explicit TraceCapture(const QString &file) : m_file(file)
    {
        Singleton<Logger>::instance()->setEnabled(true);
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(file).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~TraceCapture() { end(); }
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    // Stops catching; what was written meanwhile.
    QByteArray end()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
            Singleton<Logger>::instance()->setEnabled(false);
        }
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString m_file;
    int m_saved = -1;
};

// The sound server stopped (SIGSTOP) while this lives, then going on again.
class StoppedServer
{
public:
    explicit StoppedServer(QProcess &server) : m_pid(pid_t(server.processId())) { ::kill(m_pid, SIGSTOP); }
    ~StoppedServer() { ::kill(m_pid, SIGCONT); }
    StoppedServer(const StoppedServer &) = delete;
    StoppedServer &operator=(const StoppedServer &) = delete;

private:
    pid_t m_pid;
};

} // namespace

// The sound device through a private PulseAudio server with a null sink
// (paced by the system clock), as the program meets it on a desktop.
class tst_AudioOutput : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QProcess server;
    std::atomic<qint64> pulled{0};
    std::atomic<bool> dry{false};
    std::atomic<int> stallMs{0};

    AudioOutput::Source tone()
    {
        return [this](qint16 *out, size_t frames, AudioOutput::Block *block) -> size_t {
            if (dry)
                return 0;
            // Kept from running (as by a busy machine) on the sound thread.
            if (const int ms = stallMs.exchange(0))
                QThread::msleep(ulong(ms));
            const qint64 first = pulled;
            for (size_t i = 0; i < frames; ++i) {
                const double t = double(first + qint64(i)) / 44100.0;
                const auto v = qint16(8000.0 * std::sin(2.0 * M_PI * 440.0 * t));
                out[2 * i] = v;
                out[2 * i + 1] = v;
            }
            block->mediaTime = first * 1000000 / 44100;
            block->mediaPerFrame = 1e6 / 44100.0;
            pulled += qint64(frames);
            return frames;
        };
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
            QSKIP("pulseaudio is not installed");
        QString why;
        QVERIFY2(TW::test::startNullSinkServer(server, dir.path(), &why), qPrintable(why));
    }

    // Each device starts as the process's first does: what an earlier one
    // learnt is kept for the next otherwise.
    void init() { AudioOutput::forgetLearntBuffer(); }

    void cleanupTestCase()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(3000))
                server.kill();
        }
    }

    // Played, the clock runs on, never ahead of what the source has given
    // and never further behind it than the device buffers; paused, it
    // stands exactly; flushed, it reads the new place until that is heard,
    // then runs on from there. Nothing is padded while the source has sound.
    void clockFollowsWhatIsHeard()
    {
        pulled = 0;
        dry = false;
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        QVERIFY(out.latencyMs() > 0 && out.latencyMs() <= DeviceBuffer::kStartUs / 1000);
        out.start();
        // An idle null sink may sleep up to its old latency (2 s) before it
        // takes a new stream's pace.
        const qint64 first = out.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > first + 4410, 5000);
        const qint64 from = out.heardTime();
        QVERIFY(from >= 0);
        qint64 last = from;
        // The device's buffer, its request and the sink's own latency: the
        // most that can be written and not heard yet.
        const qint64 buffered = 1000000;
        QElapsedTimer run;
        run.start();
        while (last < from + 300000 && run.elapsed() < 30000) {
            const qint64 t = out.heardTime();
            const qint64 given = pulled * 1000000 / 44100;
            QVERIFY2(t <= given + 1, qPrintable(QString("heard %1 of %2 given").arg(t).arg(given)));
            QVERIFY2(t >= given - buffered, qPrintable(QString("heard %1 of %2 given").arg(t).arg(given)));
            QVERIFY2(t >= last - 2000, qPrintable(QString("back from %1 to %2").arg(last).arg(t)));
            last = std::max(last, t);
            QTest::qWait(5);
        }
        QVERIFY2(last >= from + 300000, "the clock did not run");
        QCOMPARE(out.paddingFrames(), qint64(0));

        out.pause();
        QVERIFY(!out.isStarted());
        const qint64 held = out.heardTime();
        QTest::qWait(100);
        QCOMPARE(out.heardTime(), held);

        pulled = 44100 * 5; // the source now plays from 5 s
        out.flush(5000000);
        QCOMPARE(out.heardTime(), qint64(5000000));
        QTest::qWait(50);
        QCOMPARE(out.heardTime(), qint64(5000000));
        out.start();
        QTRY_VERIFY_WITH_TIMEOUT(out.heardTime() > 5100000, 10000);
        QVERIFY(out.heardTime() <= pulled * 1000000 / 44100 + 1); // rounding of the last frame
    }

    // A stream flushed before it ever played (a project is opened at a
    // place before Play) is heard a device buffer after it is written: the
    // clock trails what was given by about that much from the first start
    // on, as after any pause. The sound server's smoothed latency read 0
    // there for seconds, which put the clock, and the pictures following
    // it, at the end of what was written: a buffer ahead of the ear.
    void clockTrailsWhatWasWrittenAfterAFlushBeforePlay()
    {
        pulled = 0;
        dry = false;
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > 0, 5000);
        pulled = 44100;
        out.flush(1000000);
        out.start();
        std::vector<qint64> behind;
        QElapsedTimer run;
        run.start();
        while (behind.size() < 100 && run.elapsed() < 30000) {
            const qint64 t = out.heardTime();
            if (t > 1000000)
                behind.push_back(pulled * 1000000 / 44100 - t);
            QTest::qWait(5);
        }
        QCOMPARE(behind.size(), size_t(100));
        std::sort(behind.begin(), behind.end());
        const qint64 median = behind[behind.size() / 2];
        QVERIFY2(median >= 20000 && median <= 1000000, qPrintable(QString("%1 us behind").arg(median)));
    }

    // While the device is stopped a source with nothing yet is asked again
    // at the start instead of being padded: a seek's sound is not ready at
    // the flush, and no silence is heard for it.
    void nothingIsPaddedWhileStopped()
    {
        pulled = 0;
        dry = true;
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        out.flush(0);
        QCOMPARE(out.paddingFrames(), qint64(0));
        QCOMPARE(out.framesWritten(), qint64(0));
        dry = false;
        out.start();
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > 4410, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(out.heardTime() > 0, 10000);
        QCOMPARE(out.paddingFrames(), qint64(0));
    }

    // Kept from running for longer than its buffer lasts, the device runs
    // dry: each time its buffer grows, up to the bound, and it plays on.
    void bufferGrowsAfterTheDeviceRunsDry()
    {
        pulled = 0;
        dry = false;
        // An idle machine, whatever this one's load: the growth from the
        // short start is what is looked at.
        AudioOutput::setBusyProbe([] { return false; });
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        const qint64 start = DeviceBuffer::kStartUs / 1000;
        const qint64 bound = DeviceBuffer::kBoundUs / 1000;
        QCOMPARE(qint64(out.targetMs()), start);
        // Each underrun doubles the target, up to the bound (a busy machine
        // may add underruns of its own to the ones made here).
        auto expected = [&] { return std::min(start << std::min(out.underruns(), 8), bound); };
        out.start();
        const qint64 first = out.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > first + 4410, 5000);
        for (int i = 0; i < 4; ++i) {
            const int before = out.underruns();
            const int target = out.targetMs();
            const int granted = out.latencyMs();
            stallMs = target + 300;
            QTRY_VERIFY_WITH_TIMEOUT(out.underruns() > before, 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(
                out.targetMs() == expected(),
                qPrintable(QString("%1 ms after %2 underruns").arg(out.targetMs()).arg(out.underruns())), 5000);
            // The server grants more while the target grows.
            if (out.targetMs() > target)
                QTRY_VERIFY_WITH_TIMEOUT(out.latencyMs() > granted, 10000);
            // It plays on.
            const qint64 written = out.framesWritten();
            QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > written + 4410, 10000);
        }
        QCOMPARE(qint64(out.targetMs()), bound);
        QCOMPARE(out.paddingFrames(), qint64(0));
    }

    // At a sink paced by the clock, which takes its sound in blocks, the
    // server has the sink take one request's length at a time and keeps the
    // device's start queued beyond it: a request of the server's may come a
    // late request's worth late (kLateUs, as on an idle machine now and then)
    // and still find sound queued. (Asked for 80 ms in all, the sink took
    // 30 ms at once and the stream kept 50: a request 30 ms late ran it
    // dry.)
    void sinkTakesARequestAtATime()
    {
        pulled = 0;
        dry = false;
        AudioOutput::setBusyProbe([] { return false; });
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        const int request = int(DeviceBuffer::kRequestUs / 1000);
        for (int played = 0; played < 2; ++played) {
            QVERIFY2(out.sinkBlockMs() > 0 && out.sinkBlockMs() <= request,
                     qPrintable(QString("the sink takes %1 ms").arg(out.sinkBlockMs())));
            // A busy machine may have run the device dry while it played: it
            // keeps more then, granted by the server a while after.
            const qint64 latency = out.latencyMs();
            if (out.underruns() == 0)
                QCOMPARE(latency, DeviceBuffer::kStartUs / 1000);
            else
                QTRY_COMPARE_WITH_TIMEOUT(out.latencyMs(), out.targetMs(), 10000);
            QVERIFY(out.latencyMs() - out.sinkBlockMs() >= DeviceBuffer::kLateUs / 1000);
            // The same while it plays, as the server tells it then.
            out.start();
            QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > 44100 / 2, 10000);
        }
    }

    // A sink that takes a larger block at a time than a request (one of a
    // fixed latency, as the server tells it): the device keeps that block
    // and a late request's worth queued from the open on, and the server
    // grants it.
    void startHoldsTheSinksBlock()
    {
        QTemporaryDir folder;
        QProcess fixed;
        QString why;
        QVERIFY2(TW::test::startFixedPipeSinkServer(fixed, folder.path(), folder.filePath("out.fifo"), &why),
                 qPrintable(why));
        auto back = qScopeGuard([&] {
            TW::test::useSoundServer(dir.path());
            fixed.terminate();
            if (!fixed.waitForFinished(3000))
                fixed.kill();
        });
        AudioOutput::setBusyProbe([] { return false; });
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        // The whole pipe: 4 KiB of mono 16-bit sound at 44.1 kHz, 46.4 ms.
        const qint64 block = 4096 * 1000000LL / (2 * 44100);
        QVERIFY2(qAbs(qint64(out.targetMs()) - DeviceBuffer::startFor(block) / 1000) <= 1,
                 qPrintable(QString("%1 ms").arg(out.targetMs())));
        QVERIFY2(out.latencyMs() >= out.targetMs() - 1, qPrintable(QString("%1 ms").arg(out.latencyMs())));
    }

    // What an underrun taught is kept: at the next play of the device, and
    // for the next device this process opens (the next project's), which
    // asks the server for it from the start.
    void grownBufferIsKeptForTheNextPlay()
    {
        pulled = 0;
        dry = false;
        AudioOutput::setBusyProbe([] { return false; });
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        int grown = 0;
        {
            AudioOutput out;
            QVERIFY(out.open(44100, 2, tone()));
            out.start();
            QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > 4410, 10000);
            stallMs = out.targetMs() + 300;
            QTRY_VERIFY_WITH_TIMEOUT(out.underruns() > 0, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(out.targetMs() > DeviceBuffer::kStartUs / 1000, 5000);
            grown = out.targetMs();
            out.pause();
            QTest::qWait(200);
            out.start();
            const qint64 written = out.framesWritten();
            QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > written + 4410, 10000);
            QVERIFY(out.targetMs() >= grown); // another underrun here may grow it further
            grown = out.targetMs();
        }
        AudioOutput next;
        QVERIFY(next.open(44100, 2, tone()));
        QCOMPARE(next.targetMs(), grown);
        QTRY_COMPARE_WITH_TIMEOUT(next.latencyMs(), grown, 5000);
        next.start();
        const qint64 written = next.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(next.framesWritten() > written + 4410, 10000);
        QVERIFY(next.targetMs() >= grown);
    }

    // On a busy machine the device starts with the larger buffer as play
    // starts, and the server grants it; on an idle one it keeps the short
    // start, so a change is heard soon.
    void busyMachineStartsLarger_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<qint64>("startUs");
        QTest::newRow("idle") << false << DeviceBuffer::kStartUs;
        QTest::newRow("busy") << true << DeviceBuffer::kBusyStartUs;
    }
    void busyMachineStartsLarger()
    {
        QFETCH(bool, busy);
        QFETCH(qint64, startUs);
        pulled = 0;
        dry = false;
        AudioOutput::setBusyProbe(busy ? AudioOutput::BusyProbe([] { return true; })
                                       : AudioOutput::BusyProbe([] { return false; }));
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        const int granted = out.latencyMs();
        out.start();
        QCOMPARE(qint64(out.targetMs()), startUs / 1000);
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > 44100 / 2, 10000);
        if (busy)
            QTRY_VERIFY_WITH_TIMEOUT(out.latencyMs() > granted, 10000);
        else {
            // Run dry (this machine kept it from running), it grew: an
            // underrun is counted before the server grants more.
            const int latency = out.latencyMs();
            if (out.underruns() == 0)
                QCOMPARE(latency, granted);
            else
                QVERIFY(out.targetMs() > startUs / 1000);
        }
        QCOMPARE(out.paddingFrames(), qint64(0));
    }

    // When the source has nothing more, silence is written and counted, and
    // the clock stands at the end of what was heard.
    void drySourceIsPaddedAndTheClockStops()
    {
        pulled = 0;
        dry = false;
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        out.start();
        const qint64 first = out.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > first + 4410, 5000);
        dry = true;
        // Once what the device holds has played it pads; on a busy machine
        // it starts with a larger buffer, which takes longer to play out.
        QTRY_VERIFY_WITH_TIMEOUT(out.paddingFrames() > 0, 5000);
        const qint64 end = pulled * 1000000 / 44100;
        QTRY_VERIFY2_WITH_TIMEOUT(std::abs(out.heardTime() - end) < 5000,
                                  qPrintable(QString("%1 %2").arg(out.heardTime()).arg(end)), 5000);
    }
    // The volume slider as the user hears it, at the sink: the output's
    // level (1..100 onto 30..100 %) times the fragments' share (percent /
    // 100), so half way is about a third as loud and 0 is silence. The
    // sink's monitor is recorded while the output player plays a steady
    // tone; its loudest 100 ms (a whole stretch of the tone) against the
    // tone's own level.
    void volumeIsHeardAtTheSink_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<double>("gain");
        QTest::newRow("100") << 100.0f << 1.0;
        QTest::newRow("50") << 50.0f << 0.65 * 0.5;
        QTest::newRow("10") << 10.0f << 0.37 * 0.1;
        QTest::newRow("1") << 1.0f << 0.30 * 0.01;
        QTest::newRow("0") << 0.0f << 0.0;
    }
    void volumeIsHeardAtTheSink()
    {
        QFETCH(float, volume);
        QFETCH(double, gain);
        if (QStandardPaths::findExecutable("parec").isEmpty())
            QSKIP("parec is not installed");
        pulled = 0;
        dry = false;
        QProcess recorder;
        recorder.start("parec", {"--device=out.monitor", "--format=s16le", "--rate=44100", "--channels=1", "--raw"});
        QVERIFY(recorder.waitForStarted(5000));
        auto stop = qScopeGuard([&] {
            recorder.terminate();
            if (!recorder.waitForFinished(3000))
                recorder.kill();
        });
        QByteArray heard;
        MemoryStreamPlayer player;
        player.setAudioSource(tone());
        player.setupRenderer();
        QVERIFY(player.hasSound());
        player.setVolume(volume);
        player.play(0);
        // A second of sound past the tone's start, heard.
        QTRY_VERIFY_WITH_TIMEOUT(pulled > 44100 * 3 / 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT((heard += recorder.readAllStandardOutput()).size() >= 2 * 44100 * 3 / 2, 20000);
        const auto *samples = reinterpret_cast<const qint16 *>(heard.constData());
        const int count = int(heard.size() / 2);
        const int window = 4410;
        double loudest = 0;
        // The first 0.3 s may still carry the sink's tail of the row before.
        for (int from = 44100 * 3 / 10; from + window <= count; from += window / 2) {
            double sum = 0;
            for (int i = from; i < from + window; ++i)
                sum += double(samples[i]) * samples[i];
            loudest = std::max(loudest, std::sqrt(sum / window));
        }
        const double tone = 8000.0 / std::sqrt(2.0);
        const QString seen = QString("level %1 of %2 expected").arg(loudest).arg(tone * gain);
        if (gain == 0.0)
            QVERIFY2(loudest == 0.0, qPrintable(seen));
        else
            QVERIFY2(std::abs(loudest / (tone * gain) - 1.0) < 0.08, qPrintable(seen));
    }

    // A sound server that stays connected but does not answer (stopped,
    // swapped out, wedged) holds the window no longer than a bound: Play on
    // a busy machine, which waits for the larger buffer, goes on without it
    // and says so; once the server runs again the device plays and the
    // larger buffer is asked for and granted.
    void startGoesOnWhenTheServerDoesNotAnswer()
    {
        pulled = 0;
        dry = false;
        AudioOutput::setBusyProbe([] { return true; });
        auto restore = qScopeGuard([] { AudioOutput::setBusyProbe(nullptr); });
        AudioOutput out;
        QVERIFY(out.open(44100, 2, tone()));
        const int granted = out.latencyMs();
        QByteArray trace;
        qint64 took = 0;
        {
            StoppedServer stopped(server);
            TraceCapture capture(dir.filePath("start-trace"));
            QElapsedTimer clock;
            clock.start();
            out.start();
            took = clock.elapsed();
            trace = capture.end();
        }
        QVERIFY2(took < 1500, qPrintable(QString("Play waited %1 ms for a stopped sound server").arg(took)));
        QVERIFY2(trace.contains("sound server did not answer within"), trace.constData());
        QVERIFY(out.isStarted());
        const qint64 written = out.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > written + 44100 / 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(out.latencyMs() > granted, 10000);
        QCOMPARE(qint64(out.targetMs()), DeviceBuffer::kBusyStartUs / 1000);
    }

    // Everything else the window asks of a stopped server returns at once,
    // and the device is let go of (as at the program's exit) without
    // waiting for it; a device opened while the server does not answer
    // gives up within the bound (the picture plays without sound), and the
    // next one, once it answers, plays.
    void nothingElseWaitsForAStoppedServer()
    {
        pulled = 0;
        dry = false;
        QElapsedTimer clock;
        {
            auto out = std::make_unique<AudioOutput>();
            QVERIFY(out->open(44100, 2, tone()));
            out->start();
            QTRY_VERIFY_WITH_TIMEOUT(out->framesWritten() > 4410, 10000);
            StoppedServer stopped(server);
            clock.start();
            out->pause();
            out->hold();
            out->flush(1000000);
            out->start();
            out->pause();
            QVERIFY2(clock.elapsed() < 1500, qPrintable(QString("%1 ms").arg(clock.elapsed())));
            clock.start();
            out.reset();
            QVERIFY2(clock.elapsed() < 1500, qPrintable(QString("let go after %1 ms").arg(clock.elapsed())));
        }

        AudioOutput late;
        QByteArray trace;
        bool opened = true;
        {
            StoppedServer stopped(server);
            TraceCapture capture(dir.filePath("open-trace"));
            clock.start();
            opened = late.open(44100, 2, tone());
            trace = capture.end();
        }
        QVERIFY2(clock.elapsed() < 3500, qPrintable(QString("open waited %1 ms").arg(clock.elapsed())));
        QVERIFY(!opened);
        QVERIFY2(trace.contains("no sound device: the sound server did not answer within"), trace.constData());

        QVERIFY(late.open(44100, 2, tone()));
        late.start();
        const qint64 written = late.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(late.framesWritten() > written + 4410, 10000);
    }

    // A device that could not be opened (the server stopped, or not there)
    // is tried again without opening it afresh: while the server does not
    // answer each try returns at once (a stopped server is not waited for
    // again) and the device stays silent; once the server answers, a try
    // reaches it and the device plays from where it is flushed.
    void deviceComesBackOnceTheServerAnswers_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("server stopped") << true;
        QTest::newRow("no server") << false;
    }
    void deviceComesBackOnceTheServerAnswers()
    {
        QFETCH(bool, stopped);
        pulled = 0;
        dry = false;
        AudioOutput out;
        QVERIFY(!out.reopen()); // never opened: nothing to reach
        auto ours = qScopeGuard([this] { TW::test::useSoundServer(dir.path()); });
        QElapsedTimer clock;
        {
            std::unique_ptr<StoppedServer> stop;
            if (stopped)
                stop = std::make_unique<StoppedServer>(server);
            else
                qputenv("PULSE_SERVER", QFile::encodeName("unix:" + dir.filePath("no-sound-server")));
            QVERIFY(!out.open(44100, 2, tone()));
            clock.start();
            for (int i = 0; i < 3; ++i)
                QVERIFY(!out.reopen());
            QVERIFY2(clock.elapsed() < 1500, qPrintable(QString("3 tries took %1 ms").arg(clock.elapsed())));
            QVERIFY(!out.isOpen());
            out.flush(0);
            out.start();
            QVERIFY(!out.isStarted());
            QCOMPARE(out.heardTime(), qint64(-1));
            TW::test::useSoundServer(dir.path());
        }
        QTRY_VERIFY_WITH_TIMEOUT(out.reopen(), 10000);
        QVERIFY(out.isOpen());
        QVERIFY(out.reopen()); // open: nothing more to do
        pulled = 44100;
        out.flush(1000000);
        out.start();
        const qint64 written = out.framesWritten();
        QTRY_VERIFY_WITH_TIMEOUT(out.framesWritten() > written + 4410, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(out.heardTime() > 1000000, 10000);
        QVERIFY(out.heardTime() <= pulled * 1000000 / 44100 + 1);
    }
};

QTEST_MAIN(tst_AudioOutput)
#include "tst_AudioOutput.moc"
