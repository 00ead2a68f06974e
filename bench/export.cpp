// Export speed: a clip exported at 75 % tempo and +2 semitones to mp4
// through the program's exporter (audio stretched in the program, picture
// by the fragment script, pieces joined), against one ffmpeg command doing
// the same with its own stretcher (rubberband and setpts filters), the same
// codecs and the same sizes. Two clips: 640x360 and 1920x1080, both 25 fps
// with stereo sound at 44100 Hz. The two exports of a clip take turns,
// run after run, so a change of the machine's load falls on both.
// Prints, per run and as medians, the wall time and the processor time
// (user + system of the program and of every tool it waited for) of each,
// and their ratios. The clip's audio is extracted before the clock starts,
// as the player has always done it by the time a user exports.
//
// Before the exports, the sound stage alone (the clip's extracted sound
// stretched into an AIFF file by the program's audio exporter) is timed
// beside the rubberband tool (Debian's rubberband-cli) run on the same
// sound with the same engine and options ("-3 --realtime -T 0.75 -p 2"),
// the two taking turns likewise; without the tool that line is skipped.
//
// Usage: bench_export [--runs N] [--seconds S] [--hd-seconds S]
//                     [--only small|hd] [--sound-only]
// Defaults: 3 runs, a 60 s small clip and a 20 s 1080p clip.
// --sound-only exports the sound alone to wav both ways: the program's
// stretcher (Rubber Band's finer engine) against ffmpeg's filter (its
// faster engine), which is most of the difference in processor time.

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "io/AudioFilterExporter.h"
#include "io/ExportOptions.h"
#include "io/MediaExporter.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTrack.h"

#include "bench_children.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

using namespace TW;

namespace {

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    TW::bench::endWithBench(p);
    p.start(Util::externalProgram(QStringLiteral("ffmpeg")),
            QStringList{"-y", "-hide_banner", "-loglevel", "error", "-nostdin"} + args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

double seconds(const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Processor seconds of this process and of the children it has waited for.
double processorSeconds()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

struct Figure
{
    double wall = 0;
    double cpu = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The sound stage alone against the rubberband tool with the same engine
// and options, on the clip's extracted sound: each a median of runs.
bool benchSoundStage(const QString &sound, int length, int runs, const QString &folder)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("rubberband"));
    const QString wav = folder + "/sound.wav";
    const bool withTool =
        !tool.isEmpty() && ffmpeg({"-f", "s16le", "-ar", "44100", "-ac", "2", "-i", sound, "-c:a", "pcm_s16le", wav});
    if (tool.isEmpty())
        std::printf("  (the rubberband tool is not installed: the sound stage is timed alone)\n");
    std::printf("  sound stage, %d s at 75 %%, +2 semitones:\n", length);
    std::printf("  run   exporter wall / cpu      rubberband wall / cpu  ratio wall / cpu\n");
    std::vector<double> ourWall, ourCpu, toolWall, toolCpu, wallRatio, cpuRatio;
    for (int run = 1; run <= runs; ++run) {
        AudioFilterExporter exporter;
        exporter.tempo = 75;
        exporter.pitch = 2;
        exporter.volume = 100;
        // Every thread of this process (the stage renders a channel on a
        // thread of its own); nothing else runs meanwhile.
        QElapsedTimer clock;
        double cpu = processorSeconds();
        clock.start();
        if (!exporter.exportFragment(sound, Time(0), Time(qint64(length) * 1000000), folder + "/stage.aiff")) {
            std::fprintf(stderr, "sound stage failed: %s\n", qPrintable(exporter.error()));
            return false;
        }
        const Figure ours{clock.elapsed() / 1000.0, processorSeconds() - cpu};
        ourWall.push_back(ours.wall);
        ourCpu.push_back(ours.cpu);
        if (!withTool) {
            std::printf("  %3d   %7.2f s / %7.2f s\n", run, ours.wall, ours.cpu);
            std::fflush(stdout);
            continue;
        }
        QProcess p;
        TW::bench::endWithBench(p);
        cpu = processorSeconds();
        clock.restart();
        p.start(tool, {"-q", "-3", "--realtime", "-T", "0.75", "-p", "2", wav, folder + "/tool.wav"});
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "rubberband failed: %s\n", p.readAllStandardError().constData());
            return false;
        }
        const Figure reference{clock.elapsed() / 1000.0, processorSeconds() - cpu};
        toolWall.push_back(reference.wall);
        toolCpu.push_back(reference.cpu);
        wallRatio.push_back(ours.wall / reference.wall);
        cpuRatio.push_back(ours.cpu / reference.cpu);
        std::printf("  %3d   %7.2f s / %7.2f s   %7.2f s / %7.2f s   %5.2f / %5.2f\n", run, ours.wall, ours.cpu,
                    reference.wall, reference.cpu, wallRatio.back(), cpuRatio.back());
        std::fflush(stdout);
    }
    std::printf("  sound stage, median of %d:\n", runs);
    std::printf("  Tarnwell sound stage:  wall %7.2f s   cpu %7.2f s\n", median(ourWall), median(ourCpu));
    if (withTool) {
        std::printf("  rubberband -3 -R:      wall %7.2f s   cpu %7.2f s\n", median(toolWall), median(toolCpu));
        std::printf("  ratio:                 wall %7.2f     cpu %7.2f\n", median(wallRatio), median(cpuRatio));
    }
    std::fflush(stdout);
    return true;
}

// One clip: made, opened as a project, exported both ways in turn.
bool benchClip(const QString &name, int width, int height, int length, int runs, const QString &folder, bool soundOnly)
{
    const QString clip = folder + "/" + name + ".mp4";
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    const QString d = QString::number(length);
    std::printf("\n%s: making a %d s clip (%s, 25 fps, stereo 44100 Hz)...\n", qPrintable(name), length,
                qPrintable(size));
    std::fflush(stdout);
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=s=" + size + ":r=25:d=" + d, "-f", "lavfi", "-i",
                 "sine=f=440:r=44100:d=" + d, "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac",
                 "-shortest", clip}))
        return false;

    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    o->m_originalvideoWidth = o->m_videoWidth = width;
    o->m_originalvideoHeight = o->m_videoHeight = height;
    o->m_fps = 25.0f;
    o->m_numChannels = 2;
    o->m_audioSampleRate = 44100;
    o->m_exportTempDirPath = folder + "/tmp/";

    QSharedPointer<Media> media(new Media);
    media->addTrack(QSharedPointer<MediaTrack>(new MediaTrack(clip, 0, clip)));
    media->updateFragmentPositions();
    QString sound;
    if (!ResourceManager::tryExtractAudioSamples(media->getTrackFragments().first()->track, &sound)) {
        std::fprintf(stderr, "audio extraction failed\n");
        return false;
    }
    if (!benchSoundStage(sound, length, runs, folder))
        return false;

    ExportOptions options;
    options.file = folder + (soundOnly ? "/ours.wav" : "/ours.mp4");
    options.audioOnly = soundOnly;
    options.tempo = 75;
    options.pitch = 2;
    options.volume = 100;
    options.cropArea = QRectF(0, 0, 1, 1);
    const QString frame = MediaExporter::frameSizeArgument(options);

    std::vector<double> ourWall, ourCpu, refWall, refCpu;
    std::printf("  run   exporter wall / cpu      ffmpeg wall / cpu      ratio wall / cpu\n");
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer clock;
        double cpu = processorSeconds();
        clock.start();
        {
            MediaExporter exporter;
            exporter.setMedia(media);
            if (!exporter.exportEntireMedia(options)) {
                std::fprintf(stderr, "export failed: %s\n", qPrintable(exporter.lastError()));
                return false;
            }
        }
        const Figure ours{clock.elapsed() / 1000.0, processorSeconds() - cpu};

        cpu = processorSeconds();
        clock.restart();
        const QStringList command =
            soundOnly ? QStringList{"-i",
                                    clip,
                                    "-vn",
                                    "-filter:a",
                                    "rubberband=tempo=0.75:pitch=1.12246",
                                    "-c:a",
                                    "pcm_s16le",
                                    "-ar",
                                    "44100",
                                    "-ac",
                                    "2",
                                    folder + "/ffmpeg.wav"}
                      : QStringList{"-i",
                                    clip,
                                    "-filter:v",
                                    "setpts=PTS/0.75,scale=" + frame + ",setsar=1,fps=25,format=yuv420p",
                                    "-filter:a",
                                    "rubberband=tempo=0.75:pitch=1.12246",
                                    "-codec:v",
                                    "libx264",
                                    "-profile:v",
                                    "main",
                                    "-preset",
                                    "slow",
                                    "-threads",
                                    "0",
                                    "-b:v",
                                    "1500k",
                                    "-c:a",
                                    "mp3",
                                    "-b:a",
                                    "192k",
                                    "-ar",
                                    "44100",
                                    "-ac",
                                    "2",
                                    folder + "/ffmpeg.mp4"};
        if (!ffmpeg(command))
            return false;
        const Figure reference{clock.elapsed() / 1000.0, processorSeconds() - cpu};

        ourWall.push_back(ours.wall);
        ourCpu.push_back(ours.cpu);
        refWall.push_back(reference.wall);
        refCpu.push_back(reference.cpu);
        std::printf("  %3d   %7.2f s / %7.2f s   %7.2f s / %7.2f s   %5.2f / %5.2f\n", run, ours.wall, ours.cpu,
                    reference.wall, reference.cpu, ours.wall / reference.wall, ours.cpu / reference.cpu);
        std::fflush(stdout);
    }
    std::vector<double> wallRatio, cpuRatio;
    for (size_t i = 0; i < ourWall.size(); ++i) {
        wallRatio.push_back(ourWall[i] / refWall[i]);
        cpuRatio.push_back(ourCpu[i] / refCpu[i]);
    }
    std::printf("%s, %d s at 75 %%, +2 semitones to %s (%s), median of %d:\n", qPrintable(name), length,
                soundOnly ? "wav, sound alone" : "mp4", qPrintable(frame), runs);
    std::printf("  Tarnwell exporter:   wall %7.2f s   cpu %7.2f s\n", median(ourWall), median(ourCpu));
    std::printf("  one ffmpeg command:  wall %7.2f s   cpu %7.2f s\n", median(refWall), median(refCpu));
    std::printf("  ratio:               wall %7.2f     cpu %7.2f\n", median(wallRatio), median(cpuRatio));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    int smallSeconds = 60;
    int hdSeconds = 20;
    QString only;
    bool soundOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            smallSeconds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--hd-seconds") && i + 1 < argc)
            hdSeconds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--sound-only"))
            soundOnly = true;
        else {
            std::printf("usage: %s [--runs N] [--seconds S] [--hd-seconds S] [--only small|hd] [--sound-only]\n",
                        argv[0]);
            return std::strcmp(argv[i], "--help") ? 2 : 0;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TW_TEST_MODE", "1");
    qSetMessagePattern("%{if-critical}%{message}%{endif}%{if-fatal}%{message}%{endif}");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("%d processors\n", QThread::idealThreadCount());
    if ((only.isEmpty() || only == "small") && !benchClip("small", 640, 360, smallSeconds, runs, dir.path(), soundOnly))
        return 1;
    if ((only.isEmpty() || only == "hd") && !benchClip("1080p", 1920, 1080, hdSeconds, runs, dir.path(), soundOnly))
        return 1;
    return 0;
}
