/*
 * Builds short synthetic clips with ffmpeg's lavfi sources and measures media files: decoded
 * samples, where a click falls, the clicks and tone of a clicking tone, and where a white picture
 * falls. Each step runs the ffmpeg program as a child, mostly through ffmpeg(), which adds quiet,
 * non-interactive, overwriting flags and a time limit. make() derives a file name from kind and
 * shape and reuses a non-empty file of that name. The measurements decode to temporary raw files
 * and scan 16-bit samples, or read ffmpeg's per-picture log lines.
 */
#include "TestMedia.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace TW::test {

namespace {

// The C locale keeps '.' as the decimal point inside filter arguments and file names whatever the
// system locale; 2.0 becomes "2.000".
QString num(double v) { return QLocale::c().toString(v, 'f', 3); }

} // namespace

bool TestMedia::convertLikeCache(const QString &source, const QString &out, int channels)
{
    // ffmpeg chooses the container from out's file name; -g 4 puts a key picture every four
    // frames.
    return ffmpeg({"-i", source, "-vcodec", "mpeg2video", "-g", "4", "-r", "25", "-vb", "10M", "-acodec", "pcm_s16le",
                   "-ar", "44100", "-ac", QString::number(channels), out});
}

bool TestMedia::ffmpeg(const QStringList &args, int timeoutMs)
{
    QProcess p;
    // -y overwrites an existing output, -nostdin keeps ffmpeg from reading the terminal, and only
    // errors reach stderr.
    QStringList all{"-y", "-hide_banner", "-loglevel", "error", "-nostdin"};
    all += args;
    p.start("ffmpeg", all);
    if (!p.waitForStarted(10000)) {
        qWarning() << "TestMedia: ffmpeg did not start";
        return false;
    }
    // On timeout the child is killed and waited for so it is not left running.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        qWarning() << "TestMedia: ffmpeg timed out" << args;
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "TestMedia: ffmpeg failed" << args << p.readAllStandardError();
        return false;
    }
    return true;
}

QString TestMedia::make(Kind kind, const QString &folder, double seconds)
{
    Shape shape;
    shape.seconds = seconds;
    return make(kind, folder, shape);
}

QString TestMedia::make(Kind kind, const QString &folder, const Shape &shape)
{
    // d serves both the filters' durations and the file name, so clips of different lengths never
    // share a file.
    const QString d = num(shape.seconds);
    const QString size = QStringLiteral("%1x%2").arg(shape.size.width()).arg(shape.size.height());
    QString name;
    QStringList args;
    const QString video = QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size, d);
    // The sound of the kinds made at 48 kHz, with the channel count asked for.
    const QStringList sound48{"-f",  "lavfi",
                              "-i",  QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(d),
                              "-ac", QString::number(shape.channels)};
    const QStringList h264{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast"};
    // A 44.1 kHz sine source of the given frequency and channel layout, lasting d.
    auto sine = [&](int freq, const QString &layout) {
        return QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2,aformat=channel_layouts=%3")
            .arg(freq)
            .arg(d, layout);
    };
    // Each case sets the name, whose base and suffix are reused below, and the inputs and codecs;
    // the output path is appended after the switch.
    switch (kind) {
    case VideoStereo:
        name = "video_stereo";
        args << "-f"
             << "lavfi"
             << "-i" << video << "-f"
             << "lavfi"
             << "-i" << sine(440, "stereo") << "-c:v"
             << "libx264"
             << "-pix_fmt"
             << "yuv420p"
             << "-preset"
             << "ultrafast"
             << "-c:a"
             << "aac"
             << "-shortest";
        name += ".mp4";
        break;
    case AudioOnly:
        name = "audio_only.wav";
        args << "-f"
             << "lavfi"
             << "-i" << sine(440, "stereo") << "-c:a"
             << "pcm_s16le";
        break;
    case Mono:
        name = "mono.mkv";
        args << "-f"
             << "lavfi"
             << "-i" << video << "-f"
             << "lavfi"
             << "-i" << sine(440, "mono") << "-c:v"
             << "mpeg4"
             << "-c:a"
             << "pcm_s16le"
             << "-shortest";
        break;
    case TwoAudioTracks:
        name = "two_tracks.mkv";
        args << "-f"
             << "lavfi"
             << "-i" << video << "-f"
             << "lavfi"
             << "-i" << sine(440, "stereo") << "-f"
             << "lavfi"
             << "-i" << sine(880, "stereo") << "-map"
             << "0:v"
             << "-map"
             << "1:a"
             << "-map"
             << "2:a"
             << "-c:v"
             << "mpeg4"
             << "-c:a"
             << "pcm_s16le"
             << "-shortest";
        break;
    case CoverArt:
        name = "cover_art.mp3";
        // The one-second blue source yields a single picture (-frames:v 1), stored as the mp3's
        // attached picture in an ID3v2.3 tag.
        args << "-f"
             << "lavfi"
             << "-i" << sine(440, "stereo") << "-f"
             << "lavfi"
             << "-i"
             << "color=c=blue:size=64x64:duration=1"
             << "-map"
             << "0:a"
             << "-map"
             << "1:v"
             << "-frames:v"
             << "1"
             << "-c:a"
             << "libmp3lame"
             << "-c:v"
             << "mjpeg"
             << "-disposition:v"
             << "attached_pic"
             << "-id3v2_version"
             << "3";
        break;
    case SilentVideo:
        name = "silent_video.mp4";
        args << "-f"
             << "lavfi"
             << "-i" << video << "-c:v"
             << "libx264"
             << "-pix_fmt"
             << "yuv420p"
             << "-preset"
             << "ultrafast";
        break;
    case SixChannel:
        name = "six_channel.mkv";
        args << "-f"
             << "lavfi"
             << "-i" << video << "-f"
             << "lavfi"
             << "-i" << sine(440, "5.1") << "-c:v"
             << "mpeg4"
             << "-c:a"
             << "pcm_s16le"
             << "-shortest";
        break;
    case FlacSong:
        name = "song.flac";
        args << sound48 << "-c:a"
             << "flac";
        break;
    case WebmOpus:
        name = "clip.webm";
        args << "-f"
             << "lavfi"
             << "-i" << video << sound48 << "-c:v"
             << "libvpx"
             << "-deadline"
             << "realtime"
             << "-cpu-used"
             << "8"
             << "-b:v"
             << "200k"
             << "-c:a"
             << "libopus"
             << "-shortest";
        break;
    case Slideshow:
        name = "slides.mp4";
        // At 0.5 pictures a second a two-second clip holds one picture; with sound, -t caps the
        // output at d.
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("testsrc=size=%1:rate=0.5:duration=%2").arg(size, d);
        if (shape.channels > 0)
            args << sound48 << h264 << "-c:a"
                 << "aac"
                 << "-t" << d;
        else
            args << h264;
        break;
    case SoundLate:
    case PictureLate: {
        // The late stream's own time of the mark.
        const bool soundLate = kind == SoundLate;
        // With MarkSeconds 3 and LateSeconds 2, SoundLate draws the white picture at 3 s and the
        // click at 1 s of the sound's own time, which -itsoffset 2 moves to 3 s; PictureLate swaps
        // the roles. The late stream is made shorter so both end together. The mark is in the clip
        // only when seconds exceeds MarkSeconds.
        const double pictureMark = soundLate ? MarkSeconds : MarkSeconds - LateSeconds;
        const double soundMark = soundLate ? MarkSeconds - LateSeconds : MarkSeconds;
        // The white fill lasts 0.02 s around the mark, so at 25 pictures a second only the picture
        // stamped at the mark, 0.04 s from its neighbours, is white.
        const QString pictures =
            QStringLiteral("color=c=0x202020:size=%1:rate=25:duration=%2,drawbox=x=0:y=0:w=iw:h=ih:"
                           "color=white:t=fill:enable='between(t,%3,%4)'")
                .arg(size, num(shape.seconds - (soundLate ? 0 : LateSeconds)), num(pictureMark - 0.01),
                     num(pictureMark + 0.01));
        // A 3 ms step to 0.9 of full scale, about 132 samples at 44.1 kHz, stands far above the
        // tone at 0.1.
        const QString sound =
            QStringLiteral("aevalsrc='if(between(t,%1,%2),0.9,0.1*sin(2*PI*440*t))':s=44100:d=%3")
                .arg(num(soundMark), num(soundMark + 0.003), num(shape.seconds - (soundLate ? LateSeconds : 0)));
        const QStringList late{"-itsoffset", num(LateSeconds)};
        name = soundLate ? "sound_late.mp4" : "picture_late.mkv";
        // -itsoffset applies to the input that follows it, so it is placed before the pictures or
        // before the sound.
        args << (soundLate ? QStringList() : late) << "-f"
             << "lavfi"
             << "-i" << pictures << (soundLate ? late : QStringList()) << "-f"
             << "lavfi"
             << "-i" << sound << h264 << "-c:a" << (soundLate ? "aac" : "pcm_s16le");
        break;
    }
    case ClickingTone: {
        // A 4 ms burst at 3 kHz on top of the tone: loud, short and far
        // above the tone, so a stretched click is still found.
        const QString sound = QStringLiteral("aevalsrc='0.25*sin(2*PI*440*t)+0.7*lt(mod(t+%1,%2),0.004)*"
                                             "sin(2*PI*3000*t)':s=48000:d=%3")
                                  .arg(num(ClickSpacing / 2), num(ClickSpacing), d);
        // With ClickSpacing 0.5 the burst is on where mod(t + 0.25, 0.5) < 0.004, that is from
        // 0.25 s, 0.75 s, 1.25 s and so on; tone and burst together peak near 0.95 of full scale.
        name = "clicking_tone.mp4";
        args << "-f"
             << "lavfi"
             << "-i" << video << "-f"
             << "lavfi"
             << "-i" << sound << "-ac" << QString::number(shape.channels) << h264 << "-c:a"
             << "aac"
             << "-b:a"
             << "256k"
             << "-shortest";
        break;
    }
    case VoiceMemo:
        name = "memo.m4a";
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(d) << "-ac"
             << "1"
             << "-c:a"
             << "aac";
        break;
    }
    QDir().mkpath(folder);
    // VideoStereo with the default shape becomes video_stereo_2_000.mp4; a 640x360 size adds
    // _640x360 and one channel adds _1ch, as each is named only when it differs from Shape's
    // default.
    QString base = QFileInfo(name).completeBaseName() + "_" + QString(d).replace('.', '_');
    if (shape.size != Shape().size)
        base += "_" + size;
    if (shape.channels != Shape().channels)
        base += QStringLiteral("_%1ch").arg(shape.channels);
    const QString path = QDir(folder).absoluteFilePath(base + "." + QFileInfo(name).suffix());
    // A non-empty file of that name is taken as already made, and ffmpeg is not run.
    if (QFileInfo(path).size() > 0)
        return path;
    args << path;
    return ffmpeg(args) ? path : QString();
}

QByteArray TestMedia::decodeS16(const QString &path, int channels)
{
    QTemporaryFile out;
    // The temporary file only reserves a unique name; it is closed so ffmpeg, told -y, writes over
    // it, and it is removed when out goes out of scope.
    out.setFileTemplate(QDir::temp().absoluteFilePath("tw_decode_XXXXXX.raw"));
    if (!out.open())
        return {};
    out.close();
    // Takes the first audio stream only and writes interleaved samples with no header.
    if (!ffmpeg({"-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-ar", "44100", "-ac",
                 QString::number(channels), out.fileName()}))
        return {};
    QFile f(out.fileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace TW::test

namespace TW::test {

double TestMedia::Heard::clickSpacing() const
{
    // Clicks at 0.25, 0.75 and 1.25 s give (1.25 - 0.25) / 2 = 0.5.
    return clicks.size() > 1 ? (clicks.last() - clicks.first()) / double(clicks.size() - 1) : 0.0;
}

TestMedia::Heard TestMedia::listen(const QString &path)
{
    Heard heard;
    const QByteArray bytes = decodeS16(path, 1);
    const auto *s = reinterpret_cast<const qint16 *>(bytes.constData());
    const qsizetype n = bytes.size() / 2;
    constexpr int Rate = 44100;
    // Silence is below a sixteenth of full scale, the tone well above it.
    for (qsizetype i = n; i > 0; --i) {
        // 2048 is a sixteenth of 32768; i counts one past the loud sample, so soundSeconds marks
        // its end.
        if (std::abs(int(s[i - 1])) > 2048) {
            heard.soundSeconds = double(i) / Rate;
            break;
        }
    }
    // A click starts where the sound first passes 60 % of the loudest after
    // a fifth of a second below it; the tone never comes near.
    int loudest = 0;
    for (qsizetype i = 0; i < n; ++i)
        loudest = std::max(loudest, std::abs(int(s[i])));
    // Without a peak above 15000 no click is sought, and toneHz and clicks stay empty.
    if (loudest < 15000)
        return heard;
    QVector<qsizetype> starts;
    // Starting a second before the file makes the first loud sample a click start.
    qsizetype lastLoud = -Rate;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::abs(int(s[i])) <= loudest * 6 / 10)
            continue;
        // Rate / 5 is 8820 samples: loud samples closer than that to the previous loud one belong
        // to the same click.
        if (i - lastLoud > Rate / 5)
            starts << i;
        lastLoud = i;
    }
    for (qsizetype at : starts)
        heard.clicks << double(at) / Rate;
    // The tone is read between the clicks, clear of where a stretched
    // click rings on (80 ms) or is foreshadowed (30 ms).
    QVector<double> tones;
    for (int k = 0; k + 1 < starts.size(); ++k) {
        // 80 ms is 3528 samples after a click and 30 ms is 1323 before the next; with clicks 0.5 s
        // (22050 samples) apart the window holds 17199 samples, above the 4410 (100 ms) required.
        const qsizetype from = starts[k] + Rate * 8 / 100;
        const qsizetype to = starts[k + 1] - Rate * 3 / 100;
        if (to - from > Rate / 10)
            tones << crossingFrequency(s, from, to);
    }
    if (!tones.isEmpty()) {
        std::sort(tones.begin(), tones.end());
        // The middle value after sorting; with an even count, the upper of the two.
        heard.toneHz = tones[tones.size() / 2];
    }
    return heard;
}

double TestMedia::clickSeconds(const QString &path)
{
    QTemporaryFile out;
    out.setFileTemplate(QDir::temp().absoluteFilePath("tw_click_XXXXXX.raw"));
    if (!out.open())
        return -1.0;
    out.close();
    // The resampler told where the first sample belongs fills the time
    // before a late sound with silence.
    if (!ffmpeg({"-i", path, "-map", "0:a:0", "-af", "aresample=async=1:min_hard_comp=0.001:first_pts=0", "-f", "s16le",
                 "-acodec", "pcm_s16le", "-ar", "44100", "-ac", "1", out.fileName()}))
        return -1.0;
    QFile f(out.fileName());
    if (!f.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray bytes = f.readAll();
    // The click is the loudest thing in the file, though a tempo or pitch
    // change may have softened it: the first sample near the loudest.
    const auto *s = reinterpret_cast<const qint16 *>(bytes.constData());
    // A SoundLate click then lands near sample 132300, three seconds in.
    const qsizetype n = bytes.size() / 2;
    int loudest = 0;
    for (qsizetype i = 0; i < n; ++i)
        loudest = std::max(loudest, std::abs(int(s[i])));
    if (loudest < 15000)
        return -1.0;
    // Scanning from the start finds the click's first loud sample rather than its peak.
    for (qsizetype i = 0; i < n; ++i)
        if (std::abs(int(s[i])) > loudest * 7 / 10)
            return double(i) / 44100.0;
    return -1.0;
}

double TestMedia::flashSeconds(const QString &path, bool byIndex, int *pictures)
{
    QProcess p;
    // Run directly rather than through ffmpeg(), whose -loglevel error would hide showinfo's
    // per-picture lines; each picture is shrunk to 16x16 gray, so its mean is a brightness from 0
    // to 255, and the output is discarded.
    p.start("ffmpeg", {"-hide_banner", "-nostdin", "-i", path, "-map", "0:v:0", "-vf",
                       "scale=16:16,format=gray,showinfo", "-f", "null", "-"});
    // When ffmpeg fails or runs past two minutes, -1 is returned and pictures is left unwritten.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1.0;
    // Captures the picture's index n, its pts_time and the first value of its mean.
    static const QRegularExpression line(R"(n:\s*(\d+)\s+pts:\s*-?\d+\s+pts_time:(-?[0-9.]+).*mean:\[(\d+))");
    double found = -1.0;
    int count = 0;
    for (const QString &l : QString::fromUtf8(p.readAllStandardError()).split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        ++count;
        // Only the first picture with a mean above 128, mostly white, is taken; later lines are
        // still counted. With byIndex, picture 75 gives 75 / 25 = 3.0 s.
        if (found < 0.0 && m.captured(3).toInt() > 128)
            found = byIndex ? m.captured(1).toInt() / 25.0 : m.captured(2).toDouble();
    }
    if (pictures)
        *pictures = count;
    return found;
}

} // namespace TW::test
