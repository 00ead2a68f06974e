// Playback as the user hears and sees it.
//
// The program runs in its own X server (Xvfb) and its own PulseAudio server
// with a null sink, which plays at the pace of the system clock. One ffmpeg
// records the screen area of the picture (50 times a second) together with
// the sink's monitor; both carry wall-clock time stamps. The clip's picture
// shows its frame number as ten red and green bars and its sound is a chirp
// whose frequency gives the media time, so every grabbed picture and every
// 20 ms of sound say which moment of the clip they are.
//
// First a bare libvlc player plays the clip through the same chain: its
// offsets are the chain's own and must read about 0. Then the real window is
// driven through its widgets (space, the transport, the tempo buttons and
// slider) and the figures are printed: inserted silence, picture against
// sound per scene, the delays from Play, a seek and a tempo change to what
// is heard and seen, and how far the time counter runs ahead of the picture.
// Each picture is also timed when the window paints it ("painted - sound"):
// that figure leaves out the X server and the recorder, which a busy
// machine delays as it delays the program (the bare player's offset moves
// with them), and reads a few ms on an idle one.
// The project has a section deleted (30-32 s of the clip) and a loop played
// twice (33-35 s of the timeline), so that the last two scenes cross from
// one fragment into the next and jump back to a loop's start.
//
// Last, a loop with a pause: a steady 440 Hz tone with a click every 0.5 s
// (so the sound says which moment of the clip it is), a loop 2.92-4.92 s
// repeated 4 times after a delay of 1 s each, at 100 % and at 75 % +2. Its
// figures: how long after the sound comes back from each pause its first
// click is heard (the loop's first click lies 80 ms into it: 80 ms at
// 100 %, 106.7 at 75 %, when the pass is heard from its first frame), each
// pass's length between two pauses (2000 ms at 100 %, 2666.7 at 75 %), each
// pause's length (1000 ms) and the runs of exact zeros (2 ms or more)
// elsewhere, where the sound must go on with no gap. The bare libvlc player
// playing the same clip, paused by hand for a second four times, is the
// measurement's reference: its clicks 500 ms apart within each stretch of
// sound (error about 0), no zero runs, pauses of about a second.
//
// Usage: bench_playback_output [--seconds-per-scene S] [--size WxH] [--keep]
//                              [--loop-pause-only]
// Needs Xvfb, pulseaudio and ffmpeg (with x11grab and pulse input).

#include "app/AddLoopCommand.h"
#include "app/Application.h"
#include "app/MainController.h"
#include "core/Util.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "model/VideoLoop.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/TimeAreaWidget.h"
#include "ui/VideoWidget.h"
#include "playback/AudioOutput.h"
#include "playback/MediaPlayer.h"
#include "playback/MemoryStreamPlayer.h"
#include "bench_children.h"

#include "bench_open.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWidget>

#include <vlc/vlc.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" int XInitThreads(void);

namespace {

constexpr double Fps = 25.0;
constexpr int Bars = 10;             // bits of the frame number
constexpr double ChirpStart = 200.0; // Hz at media time 0
constexpr double ChirpRate = 200.0;  // Hz per second of media time
constexpr int Rate = 44100;
constexpr int GrabFps = 50;

double wallNow()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A child process that lives until stopped (Xvfb, the sound server).
using Daemon = TW::bench::Child;

bool waitFor(const std::function<bool()> &ready, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (ready())
            return true;
        usleep(20000);
    }
    return ready();
}

void spin(int ms)
{
    const double end = wallNow() + ms / 1000.0;
    while (wallNow() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(1000);
    }
}

bool ffmpeg(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    TW::bench::endWithBench(p);
    p.start(TW::Util::externalProgram(QStringLiteral("ffmpeg")),
            QStringList{"-y", "-hide_banner", "-loglevel", "error"} + args);
    if (!p.waitForStarted(10000))
        return false;
    QByteArray data;
    while (!p.waitForFinished(100)) {
        if (out)
            data += p.readAllStandardOutput();
        if (p.state() == QProcess::NotRunning)
            break;
    }
    if (out) {
        data += p.readAllStandardOutput();
        *out = data;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// The clip: ten bars (red 0, green 1) give the frame number; a chirp from
// 200 Hz rising 200 Hz a second gives the media time.
bool makeClip(const QString &path, int seconds, const QString &size)
{
    const QString bit = QStringLiteral("bitand(N\\,pow(2\\,floor(X*%1/W)))").arg(Bars);
    const QString video =
        QStringLiteral("color=c=black:s=320x180:r=25:d=%1,format=gbrp,"
                       "geq=r='if(%2\\,0\\,230)':g='if(%2\\,230\\,0)':b=0")
            .arg(seconds)
            .arg(bit)
        // A larger picture is the small one scaled up (bars stay sharp).
        +
        (size.isEmpty() ? QString() : QStringLiteral(",scale=%1:flags=neighbor").arg(QString(size).replace('x', ':')));
    const QString phase = QStringLiteral("2*PI*(%1*t+%2*t*t)").arg(ChirpStart).arg(ChirpRate / 2.0);
    const QString audio =
        QStringLiteral("aevalsrc='0.5*sin(%1)|0.5*sin(%1)':s=%2:d=%3").arg(phase).arg(Rate).arg(seconds);
    return ffmpeg({"-f",   "lavfi",   "-i",      video,       "-f",        "lavfi",   "-i",   audio,
                   "-c:v", "libx264", "-preset", "veryfast",  "-pix_fmt",  "yuv444p", "-crf", "10",
                   "-g",   "25",      "-c:a",    "pcm_s16le", "-shortest", path});
}

// The loop scene's clip: the same pictures with a steady 440 Hz tone, whose
// samples are never zero for even 1 ms, and a click (1 ms, twice the tone's
// level) every 0.5 s from 0.
bool makeToneClip(const QString &path, int seconds)
{
    const QString bit = QStringLiteral("bitand(N\\,pow(2\\,floor(X*%1/W)))").arg(Bars);
    const QString video = QStringLiteral("color=c=black:s=320x180:r=25:d=%1,format=gbrp,"
                                         "geq=r='if(%2\\,0\\,230)':g='if(%2\\,230\\,0)':b=0")
                              .arg(seconds)
                              .arg(bit);
    const QString wave = QStringLiteral("0.3*sin(2*PI*440*t)+0.6*lt(mod(t\\,0.5)\\,0.001)");
    const QString audio = QStringLiteral("aevalsrc='%1|%1':s=%2:d=%3").arg(wave).arg(Rate).arg(seconds);
    return ffmpeg({"-f",   "lavfi",   "-i",      video,       "-f",        "lavfi",   "-i",   audio,
                   "-c:v", "libx264", "-preset", "veryfast",  "-pix_fmt",  "yuv444p", "-crf", "10",
                   "-g",   "25",      "-c:a",    "pcm_s16le", "-shortest", path});
}

// What the recording holds: grabbed pictures decoded to frame numbers (-1:
// none shown) with their wall times, and the sound with the wall time of its
// first sample.
struct Recording
{
    std::vector<double> pictureAt;
    std::vector<int> frame;
    double soundStart = 0.0;
    std::vector<qint16> samples;
};

bool classify(const uchar *p, int *bit)
{
    const int r = p[0], g = p[1], b = p[2];
    if (r > 120 && g < 90 && b < 90) {
        *bit = 0;
        return true;
    }
    if (g > 120 && r < 90 && b < 90) {
        *bit = 1;
        return true;
    }
    return false;
}

int decodeFrame(const uchar *rgb, int w, int h)
{
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int bit;
            if (classify(rgb + 3 * (y * w + x), &bit)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    if (x1 - x0 < Bars * 3 || y1 - y0 < 4)
        return -1;
    int value = 0;
    const int y = (y0 + y1) / 2;
    for (int i = 0; i < Bars; ++i) {
        const int x = x0 + int((i + 0.5) * (x1 - x0 + 1) / Bars);
        int bit;
        if (!classify(rgb + 3 * (y * w + x), &bit))
            return -1;
        value |= bit << i;
    }
    return value;
}

// The sink's monitor, read by parec on a thread of its own. Every block is
// stamped on arrival; a block cannot arrive before it was played, so the
// earliest arrival against its position gives the wall time of the first
// sample (the monitor's own constant delay is the chain's, which the bare
// reference measures).
class SoundCapture
{
public:
    bool start()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            samples_.clear();
            first_ = 0.0;
        }
        // Our own parec, ended by its id: other programs may run one too.
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execlp("parec", "parec", "--device=out.monitor", "--format=s16le", "--rate=44100", "--channels=1",
                   "--latency-msec=5", "--raw", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return false;
        }
        pipe_ = fdopen(fds[0], "r");
        if (!pipe_)
            return false;
        thread_ = std::thread([this] {
            std::vector<qint16> block(441);
            for (;;) {
                const size_t got = std::fread(block.data(), 2, block.size(), pipe_);
                const double at = wallNow();
                if (got == 0)
                    break;
                std::lock_guard<std::mutex> lock(mutex_);
                samples_.insert(samples_.end(), block.begin(), block.begin() + long(got));
                const double start = at - double(samples_.size()) / Rate;
                if (first_ == 0.0 || start < first_)
                    first_ = start;
            }
        });
        return true;
    }
    void stop(Recording *rec)
    {
        if (pipe_) {
            kill(pid_, SIGINT);
            thread_.join();
            std::fclose(pipe_);
            pipe_ = nullptr;
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        rec->samples = samples_;
        rec->soundStart = first_;
    }

private:
    FILE *pipe_ = nullptr;
    pid_t pid_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<qint16> samples_;
    double first_ = 0.0;
};

bool readRecording(const QString &file, Recording *rec)
{
    QProcess probe;
    TW::bench::endWithBench(probe);
    const QString ffprobe = TW::Util::externalProgram(QStringLiteral("ffprobe"));
    probe.start(ffprobe,
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file});
    probe.waitForFinished(60000);
    std::vector<double> pts;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            pts.push_back(line.trimmed().toDouble());
    std::sort(pts.begin(), pts.end());

    const int w = 160, h = 90;
    QByteArray pictures;
    if (!ffmpeg({"-i", file, "-map", "0:v:0", "-vf", QStringLiteral("scale=%1:%2:flags=neighbor").arg(w).arg(h),
                 "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                &pictures))
        return false;
    const int size = w * h * 3;
    const int count = int(std::min<size_t>(pts.size(), size_t(pictures.size() / size)));
    for (int i = 0; i < count; ++i) {
        rec->pictureAt.push_back(pts[size_t(i)]);
        rec->frame.push_back(
            decodeFrame(reinterpret_cast<const uchar *>(pictures.constData()) + size_t(i) * size, w, h));
    }
    return count > 0 && !rec->samples.empty();
}

// Media time heard in 20 ms windows every 10 ms: -1 where it is silent.
struct Heard
{
    double at;    // wall time of the window's centre
    double media; // seconds of the clip, -1 when silent
};

std::vector<Heard> listen(const Recording &rec)
{
    std::vector<Heard> out;
    const int win = Rate / 50, hop = Rate / 100;
    const auto &s = rec.samples;
    for (size_t start = 0; start + size_t(win) <= s.size(); start += size_t(hop)) {
        double energy = 0.0;
        for (int i = 0; i < win; ++i)
            energy += double(s[start + size_t(i)]) * s[start + size_t(i)];
        const double rms = std::sqrt(energy / win);
        Heard h{rec.soundStart + (double(start) + win / 2.0) / Rate, -1.0};
        if (rms > 1500.0) {
            double first = -1.0, last = -1.0;
            int crossings = 0;
            for (int i = 1; i < win; ++i) {
                const double a = s[start + size_t(i) - 1], b = s[start + size_t(i)];
                if (a < 0 && b >= 0) {
                    const double t = (i - 1) + (-a) / (b - a);
                    if (first < 0)
                        first = t;
                    last = t;
                    ++crossings;
                }
            }
            if (crossings >= 3) {
                const double f = (crossings - 1) * Rate / (last - first);
                h.media = (f - ChirpStart) / ChirpRate;
            }
        }
        out.push_back(h);
    }
    return out;
}

// The wall time at which media time t is heard, from the windows within
// 100 ms either side of where the sound crosses t (first guess: between
// windows i - 1 and i), in one run of sound: a line fitted to them, windows
// further than three median deviations from it left out. One window's
// reading wanders (a stretched chirp's frequency wobbles: at 25 % by up to
// 30 ms of media, 120 ms of wall time); the line through its neighbours
// does not, and within 200 ms the sound itself runs at one rate.
double fittedAt(const std::vector<Heard> &heard, size_t i, double t, double guess)
{
    const double reach = 0.1;
    auto joined = [&](size_t j) { // windows j and j + 1 in one run of sound
        return heard[j].media >= 0 && heard[j + 1].media >= 0 && std::abs(heard[j + 1].media - heard[j].media) < 0.1;
    };
    size_t lo = i - 1, hi = i;
    while (lo > 0 && joined(lo - 1) && heard[lo - 1].at >= guess - reach)
        --lo;
    while (hi + 1 < heard.size() && joined(hi) && heard[hi + 1].at <= guess + reach)
        ++hi;
    std::vector<size_t> use;
    for (size_t j = lo; j <= hi; ++j)
        use.push_back(j);
    double slope = 0, at0 = 0, media0 = 0;
    for (int round = 0; round < 2; ++round) {
        if (use.size() < 5)
            return guess;
        double sw = 0, sm = 0;
        for (size_t j : use) {
            sw += heard[j].at;
            sm += heard[j].media;
        }
        at0 = sw / double(use.size());
        media0 = sm / double(use.size());
        double sww = 0, swm = 0;
        for (size_t j : use) {
            sww += (heard[j].at - at0) * (heard[j].at - at0);
            swm += (heard[j].at - at0) * (heard[j].media - media0);
        }
        if (sww <= 0)
            return guess;
        slope = swm / sww;
        std::vector<double> dev;
        for (size_t j : use)
            dev.push_back(std::abs(heard[j].media - (media0 + slope * (heard[j].at - at0))));
        std::vector<double> sorted = dev;
        std::sort(sorted.begin(), sorted.end());
        const double limit = std::max(0.001, 3.0 * sorted[sorted.size() / 2]);
        std::vector<size_t> kept;
        for (size_t k = 0; k < use.size(); ++k)
            if (dev[k] <= limit)
                kept.push_back(use[k]);
        use.swap(kept);
    }
    if (slope <= 0.05)
        return guess;
    const double at = at0 + (t - media0) / slope;
    return std::abs(at - guess) <= reach ? at : guess;
}

// When media time t is heard between from and to; heard more than once
// (a seek back or a loop plays it again), the hearing nearest to near, and
// only within half a second of it: a picture whose own hearing was not
// made out (the 20 ms windows around a jump hold two places) is left out
// rather than set against another pass's. NaN when it is not heard.
double heardAt(const std::vector<Heard> &heard, double t, double from, double to, double near)
{
    double best = std::nan("");
    for (size_t i = 1; i < heard.size(); ++i) {
        const Heard &a = heard[i - 1], &b = heard[i];
        if (a.at < from || b.at > to || a.media < 0 || b.media < 0)
            continue;
        if (a.media <= t && b.media >= t && b.media - a.media < 0.1) {
            const double k = b.media > a.media ? (t - a.media) / (b.media - a.media) : 0.0;
            const double at = fittedAt(heard, i, t, a.at + k * (b.at - a.at));
            if (std::isnan(best) || std::abs(at - near) < std::abs(best - near))
                best = at;
        }
    }
    return std::abs(best - near) <= 0.5 ? best : std::nan("");
}

struct Action
{
    QString name;
    double at;
    double tempo;    // after the action, percent / 100
    double busy = 0; // s the window spent in the action itself
};

struct Figures
{
    double gapsPercent = 0.0;
    std::map<QString, std::vector<double>> offsets; // per scene, ms (picture after sound > 0)
    // The same, from when the window painted each picture: without the X
    // server and the recorder, which a busy machine delays too.
    std::map<QString, std::vector<double>> paintedOffsets;
    std::vector<std::pair<QString, double>> latencies;
};

// When the window painted which picture (wall time, timeline microseconds).
using PaintLog = std::vector<std::pair<double, qint64>>;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v[size_t(std::clamp(p, 0.0, 1.0) * double(v.size() - 1))];
}

// With --keep, the timelines behind the figures, for a closer look.
QString g_dumpPrefix;

void dump(const Recording &rec, const std::vector<Heard> &heard, const std::vector<Action> &actions)
{
    if (g_dumpPrefix.isEmpty())
        return;
    QFile out(g_dumpPrefix + QStringLiteral("-timeline.txt"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    for (const Action &a : actions)
        out.write(QStringLiteral("action %1 %2\n").arg(a.at, 0, 'f', 3).arg(a.name).toUtf8());
    for (size_t i = 0; i < rec.pictureAt.size(); ++i)
        out.write(QStringLiteral("picture %1 %2\n").arg(rec.pictureAt[i], 0, 'f', 3).arg(rec.frame[i]).toUtf8());
    for (const Heard &h : heard)
        out.write(QStringLiteral("heard %1 %2\n").arg(h.at, 0, 'f', 3).arg(h.media, 0, 'f', 3).toUtf8());
}

// The clip's media time (s) a timeline time (us) shows in the project the
// bench edits: frames kCutFrom .. kCutTo of the clip are deleted.
double clipTimeOf(qint64 timeline);

Figures measure(const Recording &rec, const std::vector<Action> &actions, double end, const PaintLog *painted = nullptr)
{
    Figures fig;
    const std::vector<Heard> heard = listen(rec);
    dump(rec, heard, actions);

    // Inserted silence: runs of 8 or more zero samples while sound plays,
    // from the first sound after each action that starts sound to just
    // before the next (the wall times of the sound and of the actions agree
    // within a few milliseconds: a seek's own cut is not counted in the
    // scene before it).
    qint64 playing = 0, holes = 0;
    for (size_t a = 0; a < actions.size(); ++a) {
        if (actions[a].name == QLatin1String("pause"))
            continue;
        const double from = actions[a].at + 0.05, to = (a + 1 < actions.size() ? actions[a + 1].at : end) - 0.03;
        qint64 i0 = qint64((from - rec.soundStart) * Rate), i1 = qint64((to - rec.soundStart) * Rate);
        i0 = std::max<qint64>(0, i0);
        i1 = std::min<qint64>(qint64(rec.samples.size()), i1);
        while (i0 < i1 && std::abs(rec.samples[size_t(i0)]) < 200)
            ++i0; // not yet sounding
        qint64 run = 0;
        for (qint64 i = i0; i < i1; ++i) {
            ++playing;
            if (rec.samples[size_t(i)] == 0) {
                ++run;
            } else {
                if (run >= 8) {
                    holes += run;
                    if (!g_dumpPrefix.isEmpty())
                        std::fprintf(stderr, "silence of %lld samples %.3f s after %s (%s)\n", (long long)run,
                                     double(i - run) / Rate + rec.soundStart - actions[a].at,
                                     qPrintable(actions[a].name), qPrintable(QFileInfo(g_dumpPrefix).fileName()));
                }
                run = 0;
            }
        }
    }
    fig.gapsPercent = playing > 0 ? 100.0 * double(holes) / double(playing) : 0.0;

    // Picture against sound: each frame number's first grab against the
    // moment its media time is heard, within each scene after it settled.
    const double grab = 1.0 / GrabFps;
    for (size_t a = 0; a < actions.size(); ++a) {
        if (actions[a].name == QLatin1String("pause"))
            continue;
        const double from = actions[a].at + 0.3, to = a + 1 < actions.size() ? actions[a + 1].at : end;
        int last = -2;
        for (size_t i = 0; i < rec.pictureAt.size(); ++i) {
            const double at = rec.pictureAt[i];
            const int n = rec.frame[i];
            if (at < from || at > to || n < 0 || n == last) {
                if (n >= 0)
                    last = n;
                continue;
            }
            const bool fresh = last >= 0 && n != last;
            last = n;
            if (!fresh)
                continue;
            const double sound = heardAt(heard, n / Fps, from - 1.0, to + 1.0, at);
            if (!std::isnan(sound))
                fig.offsets[actions[a].name].push_back((at - grab / 2.0 - sound) * 1000.0);
        }
    }

    // Picture painted against sound: each new picture the window painted,
    // within each scene after it settled.
    if (painted) {
        for (size_t a = 0; a < actions.size(); ++a) {
            if (actions[a].name == QLatin1String("pause"))
                continue;
            const double from = actions[a].at + 0.3, to = a + 1 < actions.size() ? actions[a + 1].at : end;
            qint64 last = -1;
            for (const auto &[at, time] : *painted) {
                if (at < from || at > to || time < 0 || time == last) {
                    last = time;
                    continue;
                }
                const bool fresh = last >= 0;
                last = time;
                if (!fresh)
                    continue;
                const double sound = heardAt(heard, clipTimeOf(time), from - 1.0, to + 1.0, at);
                if (!std::isnan(sound))
                    fig.paintedOffsets[actions[a].name].push_back((at - sound) * 1000.0);
            }
        }
    }

    // Delays: to the first sound and the first new picture after Play; to
    // the new place after a seek; to the new tempo in the sound.
    for (size_t a = 0; a < actions.size(); ++a) {
        const Action &act = actions[a];
        const double to = a + 1 < actions.size() ? actions[a + 1].at : end;
        if (act.name.startsWith(QLatin1String("play"))) {
            double sound = std::nan(""), picture = std::nan("");
            for (const Heard &h : heard)
                if (h.at > act.at && h.at < to && h.media >= 0) {
                    sound = h.at - 0.01;
                    break;
                }
            int before = -1;
            for (size_t i = 0; i < rec.pictureAt.size(); ++i) {
                if (rec.pictureAt[i] <= act.at) {
                    before = rec.frame[i];
                } else if (rec.pictureAt[i] < to && rec.frame[i] >= 0 && rec.frame[i] != before) {
                    picture = rec.pictureAt[i] - grab / 2.0;
                    break;
                }
            }
            fig.latencies.push_back({act.name + QStringLiteral(" -> first sound"), (sound - act.at) * 1000.0});
            fig.latencies.push_back({act.name + QStringLiteral(" -> first picture"), (picture - act.at) * 1000.0});
        } else if (act.name.startsWith(QLatin1String("seek"))) {
            // The place jumps back by more than half a second. The sound's
            // wall times can read a little early against the actions' (see
            // "first sound"): the place before is taken from 50 ms before
            // the action, where no window holds the new place yet.
            double before = -1.0, sound = std::nan(""), picture = std::nan("");
            for (const Heard &h : heard) {
                if (h.media < 0)
                    continue;
                if (h.at <= act.at - 0.05)
                    before = h.media;
                else if (h.at < to && before >= 0 && h.media < before - 0.5) {
                    sound = h.at - 0.01;
                    break;
                }
            }
            int shown = -1;
            for (size_t i = 0; i < rec.pictureAt.size(); ++i) {
                if (rec.pictureAt[i] <= act.at)
                    shown = rec.frame[i];
                else if (rec.pictureAt[i] < to && rec.frame[i] >= 0 && shown >= 0 && rec.frame[i] < shown - Fps / 2) {
                    picture = rec.pictureAt[i] - grab / 2.0;
                    break;
                }
            }
            fig.latencies.push_back({act.name + QStringLiteral(" -> sound there"), (sound - act.at) * 1000.0});
            fig.latencies.push_back({act.name + QStringLiteral(" -> picture there"), (picture - act.at) * 1000.0});
        } else if (act.name.startsWith(QLatin1String("tempo")) && a > 0) {
            // From when the heard media time runs on the new tempo's line
            // (fitted from 0.3 s after the change to 1.5 s), for three
            // windows in a row: the first 20 ms window all of the new
            // sound. A burst of changes is heard when its last one is.
            double sw = 0, sm = 0, sww = 0, swm = 0, n = 0;
            for (const Heard &h : heard)
                if (h.media >= 0 && h.at > act.at + 0.3 && h.at < std::min(to, act.at + 1.5)) {
                    const double x = h.at - act.at; // small: no loss of precision
                    sw += x;
                    sm += h.media;
                    sww += x * x;
                    swm += x * h.media;
                    ++n;
                }
            double heardNew = std::nan("");
            if (n > 20) {
                const double slope = (n * swm - sw * sm) / (n * sww - sw * sw);
                const double intercept = (sm - slope * sw) / n;
                // Within 5 ms of media time, or the readings' own spread
                // about the line where it is wider (a stretched chirp's).
                double spread = 0;
                for (const Heard &h : heard)
                    if (h.media >= 0 && h.at > act.at + 0.3 && h.at < std::min(to, act.at + 1.5))
                        spread += std::pow(h.media - (intercept + slope * (h.at - act.at)), 2);
                const double near = std::max(0.005, 2.5 * std::sqrt(spread / n));
                int run = 0;
                for (size_t i = 0; i < heard.size(); ++i) {
                    const Heard &h = heard[i];
                    if (h.at <= act.at)
                        continue;
                    if (h.at > to)
                        break;
                    run =
                        h.media >= 0 && std::abs(h.media - (intercept + slope * (h.at - act.at))) < near ? run + 1 : 0;
                    if (run == 3) {
                        heardNew = heard[i - 2].at - 0.01;
                        break;
                    }
                }
            }
            fig.latencies.push_back({act.name + QStringLiteral(" heard after"), (heardNew - act.at) * 1000.0});
        }
    }
    // The window's own time in the longest of its actions (a burst of key
    // presses is one action): time the sound and the pictures cannot help.
    double busy = 0;
    for (const Action &act : actions)
        busy = std::max(busy, act.busy);
    if (busy > 0)
        fig.latencies.push_back({QStringLiteral("window busy in an action, worst"), busy * 1000.0});
    return fig;
}

void print(const char *subject, const Figures &fig, double calibration)
{
    std::printf("\n== %s\n", subject);
    std::printf("inserted silence while playing: %.2f %% of samples\n", fig.gapsPercent);
    for (const auto &[scene, v] : fig.offsets) {
        std::vector<double> c;
        for (double x : v)
            c.push_back(x - calibration);
        std::vector<double> abs;
        for (double x : c)
            abs.push_back(std::abs(x));
        std::printf("picture - sound, %-22s median %+7.1f ms, worst %+7.1f ms (p95 |x| %.1f ms, %zu frames)\n",
                    qPrintable(scene), percentile(c, 0.5),
                    c.empty() ? 0.0
                              : *std::max_element(c.begin(), c.end(),
                                                  [](double a, double b) { return std::abs(a) < std::abs(b); }),
                    percentile(abs, 0.95), c.size());
    }
    for (const auto &[scene, v] : fig.paintedOffsets) {
        std::vector<double> abs;
        for (double x : v)
            abs.push_back(std::abs(x));
        std::printf("painted - sound, %-22s median %+7.1f ms, worst %+7.1f ms (p95 |x| %.1f ms, %zu frames)\n",
                    qPrintable(scene), percentile(v, 0.5),
                    v.empty() ? 0.0
                              : *std::max_element(v.begin(), v.end(),
                                                  [](double a, double b) { return std::abs(a) < std::abs(b); }),
                    percentile(abs, 0.95), v.size());
    }
    // Before the chain's offset is taken off: the reference's own reading
    // moves from run to run (more so under load, where the bare player
    // itself may drop sound), this does not depend on it.
    if (calibration != 0.0) {
        double low = 0, high = 0;
        bool any = false;
        for (const auto &[scene, v] : fig.offsets)
            for (double x : v) {
                low = any ? std::min(low, x) : x;
                high = any ? std::max(high, x) : x;
                any = true;
            }
        if (any)
            std::printf("picture - sound raw, every scene: %+.1f to %+.1f ms (chain offset not taken off)\n", low,
                        high);
    }
    for (const auto &[what, ms] : fig.latencies)
        std::printf("%-40s %7.0f ms\n", qPrintable(what), ms);
}

struct Environment
{
    QTemporaryDir dir;
    Daemon xvfb, wm, pulse, recorder;
    SoundCapture sound;
    QString display;

    bool start()
    {
        display = TW::bench::startXvfb(xvfb, "1280x800x24", dir.filePath("xvfb.log"), dir.filePath("display"), 10000);
        if (display.isEmpty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return false;
        }
        qputenv("DISPLAY", display.toLocal8Bit());
        wm.start({"openbox"}, qPrintable(dir.filePath("openbox.log")));
        const QString runtime = dir.filePath("pulse");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        const QString socket = runtime + "/native";
        if (!pulse.start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                          "module-null-sink sink_name=out rate=44100", "-L",
                          ("module-native-protocol-unix auth-anonymous=1 socket=" + socket).toStdString(), "-L",
                          "module-always-sink"},
                         qPrintable(dir.filePath("pulse.log"))) ||
            !waitFor([&] { return QFile::exists(socket); }, 10000)) {
            std::fprintf(stderr, "pulseaudio did not start\n");
            return false;
        }
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        qputenv("PULSE_SINK", "out");
        const QString home = dir.filePath("home");
        QDir().mkpath(home);
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
        return true;
    }

    bool record(const QRect &area, const QString &file)
    {
        const QString ff = TW::Util::externalProgram(QStringLiteral("ffmpeg"));
        const bool ok =
            recorder.start({ff.toStdString(),
                            "-y",
                            "-hide_banner",
                            "-loglevel",
                            "error",
                            "-f",
                            "x11grab",
                            "-framerate",
                            std::to_string(GrabFps),
                            "-video_size",
                            QStringLiteral("%1x%2").arg(area.width() & ~1).arg(area.height() & ~1).toStdString(),
                            "-i",
                            QStringLiteral("%1+%2,%3").arg(display).arg(area.x()).arg(area.y()).toStdString(),
                            "-c:v",
                            "libx264",
                            "-preset",
                            "ultrafast",
                            "-qp",
                            "0",
                            "-copyts",
                            file.toStdString()},
                           qPrintable(dir.filePath("recorder.log")));
        const bool listening = sound.start();
        usleep(1500000); // the recorder's first pictures
        return ok && listening;
    }

    void stopRecording(Recording *rec)
    {
        sound.stop(rec);
        if (recorder.pid > 0) {
            kill(recorder.pid, SIGINT);
            int status = 0;
            for (int i = 0; i < 250 && waitpid(recorder.pid, &status, WNOHANG) == 0; ++i)
                usleep(20000);
            recorder.stop();
        }
    }
};

// libvlc with a clip loaded, to play into a window of its own (shown at the
// top left, titled as given); stopped and released at stop() or when it goes.
class BarePlayer
{
public:
    BarePlayer(const QString &clip, const QString &title)
    {
        const char *args[] = {"--no-video-title-show", "--quiet", "--verbose=0"};
        vlc_ = libvlc_new(3, args);
        if (!vlc_)
            return;
        window.setWindowTitle(title);
        window.resize(640, 360);
        window.move(0, 0);
        window.setAttribute(Qt::WA_NativeWindow);
        window.show();
        spin(500);
        libvlc_media_t *media = libvlc_media_new_path(vlc_, clip.toLocal8Bit().constData());
        player_ = libvlc_media_player_new_from_media(media);
        libvlc_media_release(media);
        libvlc_media_player_set_xwindow(player_, uint32_t(window.winId()));
    }
    ~BarePlayer() { stop(); }
    BarePlayer(const BarePlayer &) = delete;
    BarePlayer &operator=(const BarePlayer &) = delete;

    bool ok() const { return player_ != nullptr; }
    libvlc_media_player_t *player() const { return player_; }

    void stop()
    {
        if (player_) {
            libvlc_media_player_stop(player_);
            libvlc_media_player_release(player_);
            player_ = nullptr;
        }
        if (vlc_) {
            libvlc_release(vlc_);
            vlc_ = nullptr;
        }
    }

    QWidget window;

private:
    libvlc_instance_t *vlc_ = nullptr;
    libvlc_media_player_t *player_ = nullptr;
};

// The bare reference: libvlc playing the clip into a window of its own.
bool runBare(Environment &env, const QString &clip, double scene, Figures *fig)
{
    BarePlayer bare(clip, QStringLiteral("bare"));
    if (!bare.ok())
        return false;
    libvlc_media_player_t *player = bare.player();
    QWidget &window = bare.window;
    const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QString file = env.dir.filePath("bare.mkv");
    env.record(area, file);
    std::vector<Action> actions;
    const int ms = int(scene * 1000);
    actions.push_back({"play", wallNow(), 1.0});
    libvlc_media_player_play(player);
    spin(ms);
    actions.push_back({"pause", wallNow(), 1.0});
    libvlc_media_player_set_pause(player, 1);
    spin(1000);
    actions.push_back({"play after pause", wallNow(), 1.0});
    libvlc_media_player_set_pause(player, 0);
    spin(ms);
    actions.push_back({"seek back", wallNow(), 1.0});
    libvlc_media_player_set_time(player, 1000);
    spin(ms);
    const double end = wallNow();
    Recording rec;
    env.stopRecording(&rec);
    bare.stop();
    if (!readRecording(file, &rec))
        return false;
    if (!g_dumpPrefix.isEmpty())
        g_dumpPrefix = env.dir.filePath(QStringLiteral("bare"));
    *fig = measure(rec, actions, end);
    return true;
}

QPushButton *button(TW::MainWindow *w, const char *name) { return w->findChild<QPushButton *>(QLatin1String(name)); }

// Where a key the user presses arrives: the widget with the focus, else the
// window.
QWidget *keyTarget(QWidget *window)
{
    QWidget *focus = QApplication::focusWidget();
    return focus && focus->window() == window ? focus : window;
}

// A click on the transport bar where it shows this frame.
void clickTransportAt(QSlider *slider, int frame)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const int span = std::max(1, groove.width() - handle.width());
    const int x = groove.x() + handle.width() / 2 +
                  QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), frame, span);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
}

// The clip's frames 750-800 (30-32 s) deleted: the timeline goes on at 30 s
// with the second fragment. A loop at 33-35 s of the timeline at 100 %,
// played twice with no delay.
constexpr int kCutFrom = 750, kCutTo = 800, kLoopFrom = 825, kLoopTo = 875;

double clipTimeOf(qint64 timeline)
{
    const double t = double(timeline) / 1e6;
    return t < kCutFrom / Fps ? t : t + (kCutTo - kCutFrom) / Fps;
}

// Notes each paint of the video view with the picture it shows. Installed
// after the output player's own filter, it sees the paint first.
class PaintWatch : public QObject
{
public:
    PaintWatch(TW::MediaPlayer *player, PaintLog *log) : player_(player), log_(log) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            if (TW::MemoryStreamPlayer *out = player_->getOutputPlayer())
                log_->push_back({wallNow(), out->currentPictureTime()});
        return false;
    }

private:
    TW::MediaPlayer *player_;
    PaintLog *log_;
};

bool editProject(TW::MainController *controller, TW::MainWindow *window)
{
    window->getTimeArea()->setSelection({kCutFrom, kCutTo});
    controller->onDelete();
    window->getTimeArea()->setSelection({-1, -1});
    QSharedPointer<TW::VideoLoop> loop(new TW::VideoLoop);
    loop->setName(QStringLiteral("loop"));
    loop->setStartFrame(kLoopFrom);
    loop->setEndFrame(kLoopTo);
    loop->setTempo(100);
    loop->setPitch(0);
    loop->setLoopCount(1);
    loop->setDelay(0);
    controller->onExecute(new TW::AddLoopCommand(loop));
    spin(1500);
    return controller->getMedia()->getTrackFragments().size() == 2;
}

// The program's window, made and placed the first time.
TW::MainWindow *shownWindow(TW::MainController *controller)
{
    if (!controller->getMainWindow()) {
        controller->exec();
        controller->getMainWindow()->move(0, 0);
        controller->getMainWindow()->resize(1200, 780);
    }
    return controller->getMainWindow();
}

bool runTarnwell(Environment &env, const QString &clip, double scene, Figures *fig, double *counterLead)
{
    TW::MainController *controller = TW::Application::instance()->getMainController();
    TW::MainWindow *window = shownWindow(controller);
    TW::bench::openAndWait(controller, clip);
    if (controller->getMedia()->isEmpty()) {
        std::fprintf(stderr, "the clip did not open\n");
        return false;
    }
    spin(1500);
    if (!editProject(controller, window)) {
        std::fprintf(stderr, "the section was not deleted\n");
        return false;
    }
    QWidget *view = window->getVideoWidget();
    const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QString file = env.dir.filePath("tarnwell.mkv");
    PaintLog painted;
    PaintWatch watch(controller->getMediaPlayer().data(), &painted);
    window->getRenderingWidget()->installEventFilter(&watch);
    env.record(area, file);

    // The counter as the window shows it, sampled with wall times.
    std::vector<std::pair<double, int>> counter;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { counter.push_back({wallNow(), window->getCurFrame()}); });
    sampler.start(20);

    std::vector<Action> actions;
    const int ms = int(scene * 1000);
    auto act = [&](const char *name, double tempo, const std::function<void()> &what) {
        actions.push_back({QLatin1String(name), wallNow(), tempo});
        what();
        actions.back().busy = wallNow() - actions.back().at;
    };
    window->activateWindow();
    act("play", 1.0, [&] { QTest::keyClick(keyTarget(window), Qt::Key_Space); });
    spin(ms);
    act("pause", 1.0, [&] { QTest::keyClick(keyTarget(window), Qt::Key_Space); });
    spin(1000);
    act("play after pause", 1.0, [&] { QTest::keyClick(keyTarget(window), Qt::Key_Space); });
    spin(ms);
    act("seek back", 1.0, [&] {
        QSlider *slider = window->getMasterSlider();
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 8, slider->height() / 2));
    });
    spin(ms);
    act("tempo 50 %", 0.5, [&] { button(window, "tempo50Btn")->click(); });
    spin(ms);
    act("tempo 25 %", 0.25, [&] { button(window, "tempo20Btn")->click(); });
    spin(ms);
    act("tempo 100 %", 1.0, [&] { button(window, "resetTempoBtn")->click(); });
    spin(ms);
    QSlider *tempo = window->getEditVideoWidget()->tempoSlider();
    // One change, as a drag of the slider's handle gives when it is let go
    // (the value is taken on release): how soon one change is heard.
    act("tempo 150 %", 1.5, [&] {
        tempo->setFocus();
        tempo->setSliderDown(true);
        tempo->setSliderPosition(15000);
        tempo->setSliderDown(false);
    });
    spin(ms);
    // Five changes in a burst (PageUp five times, 10 % each): every step is
    // played in turn, so the last is heard later than a single change.
    act("tempo 200 % by five PageUp", 2.0, [&] {
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(tempo, Qt::Key_PageUp);
    });
    spin(ms);
    // 1.4 s before the cut, at 100 %: across it into the second fragment.
    act("fragment boundary", 1.0, [&] {
        button(window, "resetTempoBtn")->click();
        clickTransportAt(window->getMasterSlider(), kCutFrom - 35);
    });
    spin(ms);
    // 0.6 s before the loop: into it, back to its start once, and on.
    act("loop repeat", 1.0, [&] { clickTransportAt(window->getMasterSlider(), kLoopFrom - 15); });
    spin(ms + 2000);
    const double end = wallNow();
    sampler.stop();
    Recording rec;
    env.stopRecording(&rec);
    controller->onStopVideo();
    if (!readRecording(file, &rec))
        return false;
    if (!g_dumpPrefix.isEmpty())
        g_dumpPrefix = env.dir.filePath(QStringLiteral("tarnwell"));
    window->getRenderingWidget()->removeEventFilter(&watch);
    *fig = measure(rec, actions, end, &painted);

    // The counter against the picture on screen at the same moment.
    std::vector<double> lead;
    size_t p = 0;
    for (const auto &[at, frame] : counter) {
        while (p + 1 < rec.pictureAt.size() && rec.pictureAt[p + 1] <= at)
            ++p;
        if (p < rec.frame.size() && rec.frame[p] >= 0 && frame > 0)
            lead.push_back((frame - rec.frame[p]) * 1000.0 / Fps);
    }
    *counterLead = percentile(lead, 0.5);
    // Silence the program wrote itself because its sound was not made in
    // time (the rest of any inserted silence is the device or the server
    // not being served in time).
    // How often the device ran dry and what it grew its buffer to: a change
    // is heard after about that buffer.
    if (TW::MemoryStreamPlayer *out = controller->getMediaPlayer()->getOutputPlayer()) {
        std::printf("padded by the program: %lld of %lld frames\n", out->audioOutput()->paddingFrames(),
                    out->audioOutput()->framesWritten());
        std::printf("device ran dry: %d times, its target %d ms at the end\n", out->audioOutput()->underruns(),
                    out->audioOutput()->targetMs());
    }
    return true;
}

// Runs of exact zeros in a recording, between its first and its last sound:
// those of 400 ms or more are pauses, the shorter ones of 2 ms or more
// silence inserted into the sound. The clicks (a sample above 0.55 of full
// scale, the tone alone never reaches it) give the figures of the passes.
struct PauseFigures
{
    double played = 0.0;        // s from the first sound to the last
    std::vector<double> pauses; // ms
    struct Hole
    {
        double ms;
        double after; // s after the end of the pause before it (-1: before any)
    };
    std::vector<Hole> holes;
    // ms from the sound coming back after each pause to its first click.
    std::vector<double> firstClick;
    // ms of each pass heard between two pauses.
    std::vector<double> passes;
    // The largest difference (ms) between two clicks' spacing and the
    // spacing given (500 ms of the clip at the tempo) within a pass heard
    // between two pauses, with no zero run in it; -1 when none was.
    double clickError = -1.0;
};

PauseFigures measurePauses(const std::vector<qint16> &s, double tempo)
{
    PauseFigures f;
    size_t first = 0, last = s.size();
    while (first < last && s[first] == 0)
        ++first;
    while (last > first && s[last - 1] == 0)
        --last;
    if (first >= last)
        return f;
    f.played = double(last - first) / Rate;
    const size_t shortest = Rate / 500, pause = Rate * 2 / 5;
    double resumed = -1.0;
    std::vector<size_t> pauseStart, pauseEnd, breaks;
    for (size_t i = first; i < last;) {
        if (s[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < last && s[j] == 0)
            ++j;
        const double ms = double(j - i) * 1000.0 / Rate;
        if (j - i >= pause) {
            f.pauses.push_back(ms);
            resumed = double(j - first) / Rate;
            pauseStart.push_back(i);
            pauseEnd.push_back(j);
        } else if (j - i >= shortest) {
            f.holes.push_back({ms, resumed >= 0 ? double(i - first) / Rate - resumed : -1.0});
        }
        if (j - i >= shortest)
            breaks.push_back(i);
        i = j;
    }
    std::vector<size_t> clicks;
    for (size_t i = first; i < last;) {
        if (std::abs(int(s[i])) > 18000) {
            clicks.push_back(i);
            i += Rate / 5;
        } else {
            ++i;
        }
    }
    for (size_t k = 0; k < pauseEnd.size(); ++k) {
        const auto c = std::lower_bound(clicks.begin(), clicks.end(), pauseEnd[k]);
        if (c != clicks.end())
            f.firstClick.push_back(double(*c - pauseEnd[k]) * 1000.0 / Rate);
        if (k + 1 < pauseStart.size())
            f.passes.push_back(double(pauseStart[k + 1] - pauseEnd[k]) * 1000.0 / Rate);
    }
    // Within the passes heard between the first pause and the last (the
    // sound before and after them is at the project's tempo).
    const double spacing = 500.0 / (tempo / 100.0);
    for (size_t k = 0; k + 1 < clicks.size() && pauseEnd.size() >= 2; ++k) {
        if (clicks[k] < pauseEnd.front() || clicks[k + 1] > pauseStart.back())
            continue;
        const auto brk = std::lower_bound(breaks.begin(), breaks.end(), clicks[k]);
        if (brk != breaks.end() && *brk < clicks[k + 1])
            continue; // a pause or a zero run between them
        const double gap = double(clicks[k + 1] - clicks[k]) * 1000.0 / Rate;
        f.clickError = std::max(f.clickError, std::abs(gap - spacing));
    }
    return f;
}

QString listMs(const std::vector<double> &v)
{
    QStringList parts;
    for (double x : v)
        parts << QString::number(x, 'f', 1);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

void printPauses(const char *subject, const PauseFigures &f)
{
    std::printf("\n== %s\n", subject);
    std::vector<double> p = f.pauses;
    std::sort(p.begin(), p.end());
    if (p.empty())
        std::printf("loop pauses: none in %.1f s of sound\n", f.played);
    else
        std::printf("loop pauses: %zu, %.0f to %.0f ms (median %.0f ms): %s\n", p.size(), p.front(), p.back(),
                    percentile(p, 0.5), qPrintable(listMs(f.pauses)));
    double total = 0.0, longest = 0.0;
    QString where;
    for (const PauseFigures::Hole &h : f.holes) {
        total += h.ms;
        longest = std::max(longest, h.ms);
        where += QStringLiteral(" %1@%2").arg(h.ms, 0, 'f', 0).arg(h.after, 0, 'f', 2);
    }
    std::printf("loop zero runs of 2 ms or more: %zu, %.1f ms in all, longest %.1f ms%s\n", f.holes.size(), total,
                longest, where.isEmpty() ? "" : qPrintable(QStringLiteral(" (ms@s after a pause:") + where + ")"));
    std::printf("loop first click after each pause: %s ms\n", qPrintable(listMs(f.firstClick)));
    std::printf("loop passes between pauses: %s ms\n", qPrintable(listMs(f.passes)));
    std::printf("loop click spacing error within sound: %.1f ms\n", f.clickError);
}

// The reference for the loop scene: libvlc playing the tone, paused by hand
// for a second four times, 2.7 s of sound between.
bool runBarePauses(Environment &env, const QString &clip, PauseFigures *fig)
{
    BarePlayer bare(clip, QStringLiteral("bare pauses"));
    if (!bare.ok())
        return false;
    libvlc_media_player_t *player = bare.player();
    if (!env.sound.start())
        return false;
    spin(300);
    libvlc_media_player_play(player);
    spin(2700);
    for (int i = 0; i < 4; ++i) {
        libvlc_media_player_set_pause(player, 1);
        spin(1000);
        libvlc_media_player_set_pause(player, 0);
        spin(2700);
    }
    Recording rec;
    env.sound.stop(&rec);
    bare.stop();
    *fig = measurePauses(rec.samples, 100.0);
    return true;
}

// The loop with a pause in the window: 2.92-4.92 s at the tempo and pitch
// given, repeated 4 times after 1 s each, played from 2 s to past its end.
bool runLoopPause(Environment &env, const QString &clip, float tempo, float pitch, PauseFigures *fig)
{
    TW::MainController *controller = TW::Application::instance()->getMainController();
    TW::MainWindow *window = shownWindow(controller);
    controller->getUndoStack()->setClean(); // the edits of a scene before: no question asked
    TW::bench::openAndWait(controller, clip);
    if (controller->getMedia()->isEmpty()) {
        std::fprintf(stderr, "the tone clip did not open\n");
        return false;
    }
    spin(1500);
    QSharedPointer<TW::VideoLoop> loop(new TW::VideoLoop);
    loop->setName(QStringLiteral("paused loop"));
    loop->setStartFrame(73);
    loop->setEndFrame(123);
    loop->setTempo(tempo);
    loop->setPitch(pitch);
    loop->setLoopCount(4);
    loop->setDelay(1);
    controller->onExecute(new TW::AddLoopCommand(loop));
    spin(500);
    clickTransportAt(window->getMasterSlider(), 50);
    spin(1000);
    if (!env.sound.start())
        return false;
    spin(300);
    window->activateWindow();
    QTest::keyClick(keyTarget(window), Qt::Key_Space);
    // 0.92 s to the loop, five passes, four pauses, 2 s on past it.
    const int pass = int(2000 * 100 / tempo);
    spin(920 + 5 * pass + 4 * 1000 + 2000);
    Recording rec;
    env.sound.stop(&rec);
    controller->onStopVideo();
    *fig = measurePauses(rec.samples, tempo);
    return true;
}

// The scenes of the clock clip: the bare reference, then the window.
bool runScenes(Environment &env, const QString &clip, double scene)
{
    Figures bare;
    if (!runBare(env, clip, scene, &bare)) {
        std::fprintf(stderr, "bare reference failed\n");
        return false;
    }
    // The chain's own offset: the bare player in steady play. Its seek is
    // left out: libvlc itself shows the pictures late for a while after a
    // seek (+100 ms and more), which is the player's, not the chain's.
    std::vector<double> steady;
    for (const auto &[scene_, v] : bare.offsets)
        if (!scene_.startsWith(QLatin1String("seek")))
            steady.insert(steady.end(), v.begin(), v.end());
    const double calibration = percentile(steady, 0.5);
    print("bare libvlc player (reference, raw)", bare, 0.0);
    std::printf("chain calibration (bare median in steady play): %+.1f ms, subtracted below\n", calibration);

    Figures tw;
    double counterLead = std::nan("");
    if (!runTarnwell(env, clip, scene, &tw, &counterLead)) {
        std::fprintf(stderr, "tarnwell run failed\n");
        return false;
    }
    print("Tarnwell", tw, calibration);
    std::printf("%-40s %7.0f ms\n", "time counter ahead of the picture", counterLead);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (TW::bench::printedUsage(argc, argv,
                                "[--seconds-per-scene S] [--size WxH] [--keep]\n"
                                "Playback as the user hears and sees it, in an X server and a sound\n"
                                "server of its own (Xvfb, openbox, pulseaudio; ffmpeg records).\n"))
        return 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TW::bench::endChildrenOnSignals();
    double scene = 3.0;
    QString size; // of the clip, WxH; 320x180 when not given
    bool keep = false;
    bool loopPauseOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds-per-scene") && i + 1 < argc)
            scene = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            size = QString::fromLatin1(argv[++i]);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--loop-pause-only"))
            loopPauseOnly = true;
    }
    Environment env;
    env.dir.setAutoRemove(!keep);
    if (keep)
        g_dumpPrefix = env.dir.path();
    if (!env.start())
        return 1;
    XInitThreads();
    qputenv("QT_QPA_PLATFORM", "xcb");
    Q_INIT_RESOURCE(resources);
    TW::Util::init();
    // The window's own command line must not see the bench's arguments.
    int appArgc = 1;
    TW::Application app(appArgc, argv);
    const QString clip = env.dir.filePath("clock.mkv");
    if (!makeClip(clip, 40, size)) {
        std::fprintf(stderr, "could not make the clip\n");
        return 1;
    }
    std::printf("playback at the output (%s, a null sink paced by the system clock; %d grabs/s)\n",
                qPrintable(env.display), GrabFps);
    if (!loopPauseOnly && !runScenes(env, clip, scene))
        return 1;

    const QString tone = env.dir.filePath("tone.mkv");
    if (!makeToneClip(tone, 20)) {
        std::fprintf(stderr, "could not make the tone clip\n");
        return 1;
    }
    PauseFigures barePauses, loopPauses;
    if (!runBarePauses(env, tone, &barePauses)) {
        std::fprintf(stderr, "bare pauses failed\n");
        return 1;
    }
    printPauses("loop with a pause: bare libvlc player paused by hand (reference)", barePauses);
    const struct
    {
        float tempo, pitch;
        const char *title;
    } loops[] = {
        {100.0f, 0.0f, "loop with a pause: Tarnwell, 100 % 0 (first click 80 ms, pass 2000 ms, pause 1000 ms)"},
        {75.0f, 2.0f, "loop with a pause: Tarnwell, 75 % +2 (first click 106.7 ms, pass 2666.7 ms, pause 1000 ms)"},
    };
    for (const auto &l : loops) {
        if (!runLoopPause(env, tone, l.tempo, l.pitch, &loopPauses)) {
            std::fprintf(stderr, "loop with a pause failed\n");
            return 1;
        }
        printPauses(l.title, loopPauses);
    }
    if (keep)
        std::printf("recordings kept in %s\n", qPrintable(env.dir.path()));
    return 0;
}
