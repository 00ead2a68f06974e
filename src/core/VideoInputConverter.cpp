#include "core/VideoInputConverter.h"

#include "core/ConversionRecord.h"
#include "core/Util.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace TW {

namespace {

// The expressions that read ffmpeg's description of its input. Stream lines
// begin with "Stream #0:N"; only they are read as stream descriptions, so a
// metadata text such as "comment : Video: ..." is not taken for one.
const QRegularExpression &re(int which)
{
    static const QRegularExpression all[] = {
        QRegularExpression(R"(Duration: (\d+):(\d+):(\d+)\.(\d+))"),
        QRegularExpression(R"(bitrate: (\d+) kb/s)"),
        QRegularExpression(R"(^Stream #\d+:(\d+))"),
        QRegularExpression(R"(Video: ([^,]+))"),
        QRegularExpression(R"(, (\d+)x(\d+))"),
        // ffmpeg names the pixel aspect ratio "SAR" nowadays, "PAR" before.
        QRegularExpression(R"([PS]AR (\d+):(\d+) DAR (\d+):(\d+))"),
        QRegularExpression(R"(DAR (\d+):(\d+))"),
        // Rates are printed as "25", "29.97" or "90k".
        QRegularExpression(R"((\d+(?:\.\d+)?)(k?) fps)"),
        QRegularExpression(R"((\d+(?:\.\d+)?)(k?) tbr)"),
        QRegularExpression(R"(Audio: ([^,]+))"),
        QRegularExpression(R"((\d+) kb/s)"),
        QRegularExpression(R"((\d+) Hz)"),
        // The turn a picture is shown at, given under its stream's line.
        QRegularExpression(R"(displaymatrix: rotation of (-?\d+(?:\.\d+)?) degrees)"),
        // A progress line; ffmpeg 5 also prints fractional rates ("fps=5.9"),
        // a negative quality on the last line and no frame count for audio.
        // The size is in "kB" up to ffmpeg 6.0 and in "KiB" from 6.1 on.
        QRegularExpression(R"((?:frame=\s*\d+\s+fps=\s*\d+(?:\.\d+)?\s+q=\s*-?\d+(?:\.\d+)?\s+)?)"
                           R"(L?size=\s*\d+(?:kB|KiB)\s+time=\s*(-?)(\d+):(\d+):(\d+(?:\.\d+)?))"),
    };
    return all[which];
}

enum {
    Dur,
    VideoRate,
    StreamIndex,
    Video,
    VideoRes,
    ParDar,
    Dar,
    Fps,
    Tbr,
    Audio,
    AudioRate,
    AudioRes,
    Rotation,
    Progress
};

// A picture stored with a song (cover art) or a thumbnail: no video.
bool isStillPicture(const QString &streamLine)
{
    return streamLine.endsWith(QLatin1String("(attached pic)")) ||
           streamLine.endsWith(QLatin1String("(timed thumbnails)"));
}

// A frame rate as ffmpeg prints it, or 0 when the text gives no usable one
// (an attached picture's "90k tbr" is no frame rate).
float plausibleRate(const QRegularExpressionMatch &m)
{
    double rate = m.captured(1).toDouble();
    if (!m.captured(2).isEmpty())
        rate *= 1000.0;
    return rate > 0.0 && rate <= 240.0 ? float(rate) : 0.0f;
}

// MPEG-2 carries no rate below 24000/1001 / 32 (about 0.75 pictures a
// second).
constexpr float SlowestMpeg2Rate = 24000.0f / 1001.0f / 32.0f;

// The rate MPEG-2 carries that is nearest to a rate: one of its eight base
// rates times (n + 1) / (d + 1), n from 0 to 3 and d from 0 to 31.
float nearestMpeg2Rate(float rate)
{
    static const double bases[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    double best = bases[2];
    for (double base : bases)
        for (int n = 1; n <= 4; ++n)
            for (int d = 1; d <= 32; ++d) {
                const double carried = base * n / d;
                if (std::abs(carried - rate) < std::abs(best - rate))
                    best = carried;
            }
    return float(best);
}

QString absoluteNative(const QString &path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// A number of ffprobe's JSON (it writes them as text); NaN when absent.
double probedNumber(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    bool ok = false;
    const double x = v.isString() ? v.toString().toDouble(&ok) : v.toDouble();
    return v.isString() ? (ok ? x : std::nan("")) : (v.isDouble() ? x : std::nan(""));
}

// The padding an AAC decoder's last packet may add is under 1024 samples:
// 23 ms at 44100 Hz. A conversion whose sound runs on further than this
// past the sound's end (a low-rate voice memo's) is worth making again.
constexpr double OverrunWorthRemaking = 0.024;

} // namespace

struct VideoInputConverter::Impl
{
    explicit Impl(VideoInputFile &f) : file(f) {}

    VideoInputFile &file;
    ToolProcess *process = nullptr;
    bool videoStreamParsed = false;
    bool audioStreamParsed = false;
    // The lines read belong to the video stream taken (its side data).
    bool inTakenVideo = false;
    // That stream is shown turned by a quarter: its size is swapped once
    // the check ends (ffmpeg's conversion turns the pictures upright).
    bool quarterTurn = false;
    // The base rate of the video taken ("tbr"), 0 when none was given.
    float baseRate = 0.0f;
    // The check's second run, ffprobe's account of the streams' times, is
    // running.
    bool probingTimes = false;
    // Set by cancel: from then on the record, which its owner may have
    // dropped, is never touched again and nothing more is reported.
    bool cancelled = false;
    // The output being written by the conversion run, until that run has
    // ended; empty otherwise.
    QString writing;

    void stopProcess()
    {
        if (!process)
            return;
        process->blockSignals(true);
        if (process->isRunning()) {
            process->cancel();
            if (!process->waitForFinished(30000)) {
                process->cancel();
                process->waitForFinished(-1);
            }
        }
        // Later, not now: we may be inside one of the process's own signals.
        process->deleteLater();
        process = nullptr;
    }
};

VideoInputConverter::VideoInputConverter(VideoInputFile &file, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(file))
{
    startChecking();
}

// Ended before it finished, the conversion leaves no part of its output:
// ffmpeg is killed (ended, not asked to finish its file) and what it wrote
// is removed, unless the output was finished (marked), by this run or one
// before it.
VideoInputConverter::~VideoInputConverter() { cancel(); }

void VideoInputConverter::cancel()
{
    if (d->cancelled)
        return;
    d->cancelled = true;
    d->stopProcess();
    const QString output = std::exchange(d->writing, QString());
    if (!output.isEmpty() && QFile::exists(output) && !QFile::exists(output + ".finished")) {
        qDebug() << "VideoInputConverter: the unfinished output" << output << "is removed";
        QFile::remove(output);
    }
}

const VideoInputFile &VideoInputConverter::getFile() const { return d->file; }

void VideoInputConverter::startChecking()
{
    d->videoStreamParsed = false;
    d->audioStreamParsed = false;
    d->inTakenVideo = false;
    d->quarterTurn = false;
    d->baseRate = 0.0f;
    qDebug() << "VideoInputConverter: Start checking file.";
    d->file.status = VideoInputFile::Checking;
    runffmpeg({"-i", absoluteNative(d->file.inputPath)});
}

QStringList VideoInputConverter::conversionArguments(const VideoInputFile &file)
{
    QStringList args{"-i", absoluteNative(file.inputPath)};
    // Without a chosen stream the first audio stream is taken (ffmpeg's own
    // pick, the one with most channels, is not the track the user sees first).
    // "V" leaves out a song's picture: a sound file converts to sound alone.
    args << "-map"
         << "0:V:0?"
         << "-map" << (file.audioStream >= 0 ? QString("0:%1").arg(file.audioStream) : QStringLiteral("0:a:0?"));
    // A slower rate (a slideshow's 0.5) would be written as MPEG-2's slowest
    // while the pictures are made at the rate asked, so they would run fast:
    // they are repeated at the default rate instead. The record keeps the
    // input's own rate.
    const float rate = file.fps >= SlowestMpeg2Rate ? file.fps : DefaultFps;
    // Streams that start apart keep their places: ffmpeg puts the sound
    // after its start on the common time line, and the filters fill the
    // time before it, silence before the sound (which AVI would otherwise
    // start at 0, early against the pictures) or the first picture held.
    // Gaps of more than a millisecond later in the sound are filled too.
    const bool apart = std::abs(file.soundDelay) >= MinStreamOffset && file.width > 0 && !file.audioCodec.isEmpty();
    QStringList sound;
    if (apart) {
        args << "-vf" << QStringLiteral("fps=%1:start_time=0").arg(QString::number(double(rate), 'g', 50));
        sound << QStringLiteral("aresample=async=1:min_hard_comp=%1:first_pts=0").arg(MinStreamOffset);
    }
    // The decoder's padding after the sound's own end is left out.
    if (file.soundEnd > 0.0)
        sound << QStringLiteral("atrim=end=%1").arg(QString::number(file.soundEnd, 'f', 6));
    if (!sound.isEmpty())
        args << "-af" << sound.join(QLatin1Char(','));
    // QString::number is locale-free: "29.97", never "29,97".
    args << "-vcodec"
         << "mpeg2video"
         << "-g" << QString::number(KeyframeInterval) << "-r" << QString::number(double(rate), 'g', 50) << "-vb"
         << "10M"
         << "-acodec"
         << "pcm_s16le"
         << "-ar"
         << "44100"
         << "-ac" << QString::number(file.channels > 0 ? file.channels : 2) << "-y" << file.outputPath;
    return args;
}

void VideoInputConverter::startConversion()
{
    qDebug() << "VideoInputConverter: Start converting file.";
    const QString output = d->file.outputPath;
    if (QFile::exists(output)) {
        if (QFile::exists(output + ".finished") &&
            ConversionRecord::olderFormDiffers(output, d->file, timingMatters(d->file))) {
            qDebug() << "VideoInputConverter: made in an older form, converting again:" << output;
            QFile::remove(output + ".finished");
        }
        if (QFile::exists(output + ".finished")) {
            d->file.progress = 100;
            d->file.status = VideoInputFile::Done;
            emit progressUpdated();
            return;
        }
        // Left over from a conversion that never completed.
        QFile::remove(output);
    }
    qDebug() << "fps:" << d->file.fps;
    d->file.status = VideoInputFile::Converting;
    d->writing = output;
    runffmpeg(conversionArguments(d->file));
}

void VideoInputConverter::runffmpeg(const QStringList &args)
{
    d->process = new ToolProcess(this);
    d->process->setProgram(QStringLiteral("ffmpeg"));
    d->process->setArguments(args);
    // ffmpeg describes its input and reports progress on the error output.
    connect(d->process, &ToolProcess::errorLine, this, &VideoInputConverter::readLine);
    connect(d->process, &ToolProcess::outputLine, this, &VideoInputConverter::readLine);
    connect(d->process, &ToolProcess::finished, this, &VideoInputConverter::finished);
    qDebug() << "Start ffmpeg at:" << Util::externalProgram("ffmpeg") << "with params:" << args;
    // A program that cannot be started is reported from the event loop,
    // after our owner has connected to progressUpdated().
    d->process->start();
}

void VideoInputConverter::readLine(const QString &line)
{
    if (d->cancelled || sender() != d->process)
        return;
    if (d->probingTimes) {
        qDebug() << "ffprobe:" << line;
        return;
    }
    qDebug() << "ffmpeg output:" << line;
    parseLine(line);
}

void VideoInputConverter::parseLine(const QString &line)
{
    if (d->file.status == VideoInputFile::Checking)
        parseLineChecking(line);
    else if (d->file.status == VideoInputFile::Converting)
        parseLineConverting(line);
}

void VideoInputConverter::parseLineChecking(const QString &line)
{
    VideoInputFile &f = d->file;
    if (line.contains("Invalid data found when processing input")) {
        f.status = VideoInputFile::Failed;
        qDebug() << "ffmpeg: invalid input";
        return;
    }
    QRegularExpressionMatch m = re(Dur).match(line);
    if (m.hasMatch()) {
        f.duration = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble() +
                     m.captured(4).toDouble() / 100;
        m = re(VideoRate).match(line);
        if (m.hasMatch())
            f.bitrate = m.captured(1).toInt();
        return;
    }
    const QRegularExpressionMatch stream = re(StreamIndex).match(line);
    if (!stream.hasMatch()) {
        if (d->inTakenVideo && (m = re(Rotation).match(line)).hasMatch()) {
            const int degrees = int(std::lround(m.captured(1).toDouble()));
            d->quarterTurn = ((degrees % 180) + 180) % 180 == 90;
        }
        return;
    }
    d->inTakenVideo = false;
    m = re(Video).match(line);
    if (m.hasMatch()) {
        if (d->videoStreamParsed || isStillPicture(line))
            return;
        d->videoStreamParsed = true;
        d->inTakenVideo = true;
        f.videoCodec = m.captured(1);
        if ((m = re(VideoRes).match(line)).hasMatch()) {
            f.width = m.captured(1).toInt();
            f.height = m.captured(2).toInt();
        }
        if ((m = re(ParDar).match(line)).hasMatch()) {
            f.parNum = m.captured(1).toInt();
            f.parDen = m.captured(2).toInt();
            f.darNum = m.captured(3).toInt();
            f.darDen = m.captured(4).toInt();
        }
        if ((m = re(Dar).match(line)).hasMatch())
            f.aspectRatio = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        float rate = 0.0f;
        if ((m = re(Fps).match(line)).hasMatch())
            rate = plausibleRate(m);
        if ((m = re(Tbr).match(line)).hasMatch())
            d->baseRate = plausibleRate(m);
        if (rate <= 0.0f)
            rate = d->baseRate;
        if (rate > 0.0f)
            f.fps = rate;
        return;
    }
    m = re(Audio).match(line);
    if (m.hasMatch()) {
        // With a chosen stream only its own line counts; otherwise the first
        // audio stream, the one converted.
        if (f.audioStream >= 0 && stream.captured(1).toInt() != f.audioStream)
            return;
        if (f.audioStream < 0 && d->audioStreamParsed)
            return;
        d->audioStreamParsed = true;
        f.audioCodec = m.captured(1);
        if ((m = re(AudioRate).match(line)).hasMatch())
            f.audioBitrate = m.captured(1).toInt();
        if ((m = re(AudioRes).match(line)).hasMatch())
            f.sampleRate = m.captured(1).toInt();
        f.channels = line.contains("mono") ? 1 : 2;
    }
}

void VideoInputConverter::parseLineConverting(const QString &line)
{
    const QRegularExpressionMatch m = re(Progress).match(line);
    if (!m.hasMatch() || !m.captured(1).isEmpty())
        return;
    const double elapsed = m.captured(2).toDouble() * 3600 + m.captured(3).toDouble() * 60 + m.captured(4).toDouble();
    // Without a known duration the percentage stays where it is; it never
    // leaves 0..100, so it is never mistaken for the failure value.
    if (!(d->file.duration > 0.0))
        return;
    // Bounded as a double: a huge time in a line must not overflow the int.
    const double share = elapsed / d->file.duration * 100.0 + 0.5;
    const int percent = std::isfinite(share) ? int(qBound(0.0, share, 100.0)) : d->file.progress;
    if (percent != d->file.progress) {
        d->file.progress = percent;
        emit progressUpdated();
    }
}

void VideoInputConverter::completeCheck()
{
    VideoInputFile &f = d->file;
    if (d->quarterTurn) {
        // The size and shape the pictures are shown at, and converted to.
        qDebug() << "VideoInputConverter: the pictures are shown turned by a quarter";
        d->quarterTurn = false;
        std::swap(f.width, f.height);
        std::swap(f.parNum, f.parDen);
        std::swap(f.darNum, f.darDen);
        f.aspectRatio.transpose();
    }
    qDebug() << "aspect ratio is" << f.aspectRatio;
    if (f.aspectRatio.width() <= 0 || f.aspectRatio.height() <= 0) {
        qDebug() << "guessing aspect ratio";
        static const QList<QPair<int, QSize>> known{
            {100, QSize(1, 1)}, {133, QSize(4, 3)},  {150, QSize(3, 2)}, {160, QSize(16, 10)},
            {166, QSize(5, 3)}, {177, QSize(16, 9)}, {200, QSize(2, 1)}, {300, QSize(3, 1)},
        };
        f.aspectRatio = QSize(-1, -1);
        if (f.width > 0 && f.height > 0) {
            const qint64 r = qint64(f.width) * 100 / f.height;
            for (const auto &k : known)
                if (k.first == r)
                    f.aspectRatio = k.second;
        }
        qDebug() << "aspect ratio is" << f.aspectRatio;
    }
    if (!(f.fps > 0.0f) || !std::isfinite(f.fps)) {
        qDebug() << "VideoInputConverter: no usable frame rate in the input, using" << DefaultFps;
        f.fps = DefaultFps;
    }
    // A rate MPEG-2 does not carry (a variable rate's average, 12.32) would
    // be written as the nearest one it does while the pictures are made at
    // the rate asked, so they would run fast against the sound. The base
    // rate is taken instead when MPEG-2 carries it, else the nearest rate
    // it carries.
    if (f.fps >= SlowestMpeg2Rate && std::abs(nearestMpeg2Rate(f.fps) / f.fps - 1.0f) > 0.001f) {
        const bool base = d->baseRate > 0.0f && std::abs(nearestMpeg2Rate(d->baseRate) / d->baseRate - 1.0f) <= 0.001f;
        const float carried = base ? d->baseRate : nearestMpeg2Rate(f.fps);
        qDebug() << "VideoInputConverter: MPEG-2 carries no rate of" << f.fps << "fps, using" << carried;
        f.fps = carried;
    }
}

void VideoInputConverter::startTimingProbe()
{
    d->probingTimes = true;
    d->process = new ToolProcess(this);
    d->process->setProgram(QStringLiteral("ffprobe"));
    d->process->setKeepOutput(true);
    d->process->setArguments({"-v", "error", "-show_entries",
                              "format=format_name,start_time:stream=index,codec_type,codec_name,sample_rate,start_time,"
                              "duration,nb_frames:stream_disposition=attached_pic,timed_thumbnails",
                              "-of", "json", absoluteNative(d->file.inputPath)});
    connect(d->process, &ToolProcess::errorLine, this, &VideoInputConverter::readLine);
    connect(d->process, &ToolProcess::finished, this, &VideoInputConverter::finished);
    d->process->start();
}

void VideoInputConverter::passCheck()
{
    completeCheck();
    d->file.status = VideoInputFile::CheckPassed;
    emit progressUpdated();
    if (!d->cancelled)
        startConversion();
}

void VideoInputConverter::readStreamTimes(const QByteArray &json, VideoInputFile *file)
{
    file->soundDelay = 0.0;
    file->soundEnd = -1.0;
    file->soundOverrun = 0.0;
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonObject video, audio;
    for (const QJsonValue &v : root.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value("codec_type").toString();
        const QJsonObject disposition = s.value("disposition").toObject();
        if (type == QLatin1String("video") && video.isEmpty() && disposition.value("attached_pic").toInt() == 0 &&
            disposition.value("timed_thumbnails").toInt() == 0)
            video = s;
        if (type == QLatin1String("audio") && audio.isEmpty() &&
            (file->audioStream < 0 || s.value("index").toInt(-1) == file->audioStream))
            audio = s;
    }
    if (audio.isEmpty())
        return;
    const double soundStart = probedNumber(audio, "start_time");
    double origin = soundStart;
    if (!video.isEmpty()) {
        const double pictureStart = probedNumber(video, "start_time");
        if (std::isfinite(pictureStart) && std::isfinite(soundStart)) {
            file->soundDelay = soundStart - pictureStart;
            origin = std::min(soundStart, pictureStart);
        }
    }
    // MP4 and its kin give a stream's exact length (its edit list); the
    // AAC decoder's output runs on to the end of the last packet, up to
    // 1023 samples more (128 ms at 8000 Hz).
    const QJsonObject format = root.value("format").toObject();
    const bool mp4Family = format.value("format_name").toString().contains("mp4");
    // ffmpeg's time line starts where the file's earliest stream does.
    const double fileStart = probedNumber(format, "start_time");
    if (std::isfinite(fileStart))
        origin = fileStart;
    const double seconds = probedNumber(audio, "duration");
    const double packets = probedNumber(audio, "nb_frames");
    const double rate = probedNumber(audio, "sample_rate");
    if (!mp4Family || audio.value("codec_name").toString() != QLatin1String("aac") || !std::isfinite(soundStart) ||
        !std::isfinite(origin) || !(seconds > 0.0) || !(packets > 1.0) || !(rate > 0.0))
        return;
    // The packets less the encoder's priming of one packet.
    const double overrun = (packets - 1.0) * 1024.0 / rate - seconds;
    // A length far from what the packets hold is no exact account.
    if (overrun < -0.25 || overrun > 0.5)
        return;
    file->soundEnd = soundStart - origin + seconds;
    file->soundOverrun = std::max(0.0, overrun);
}

bool VideoInputConverter::timingMatters(const VideoInputFile &file)
{
    const bool apart = std::abs(file.soundDelay) >= MinStreamOffset && file.width > 0 && !file.audioCodec.isEmpty();
    return apart || (file.soundEnd > 0.0 && file.soundOverrun > OverrunWorthRemaking);
}

void VideoInputConverter::fail()
{
    if (d->cancelled)
        return;
    d->file.status = VideoInputFile::Failed;
    d->file.progress = -1;
    // An incomplete output goes, so that a later attempt starts clean; a
    // finished one (marked) is a complete conversion of the same contents
    // and stays, whatever went wrong with this check.
    const QString output = d->file.outputPath;
    if (QFile::exists(output) && !QFile::exists(output + ".finished"))
        QFile::remove(output);
    emit progressUpdated();
}

void VideoInputConverter::finished(ToolProcess::Verdict verdict)
{
    // The tool gave every line, the last one included, before its end.
    if (d->cancelled || sender() != d->process)
        return;
    if (d->probingTimes) {
        d->probingTimes = false;
        if (verdict == ToolProcess::Succeeded)
            readStreamTimes(d->process->standardOutput(), &d->file);
        else
            qWarning() << "VideoInputConverter: the streams' times are unknown (" << d->process->describe()
                       << "); they are taken to start together";
        qDebug() << "VideoInputConverter: the sound starts" << d->file.soundDelay
                 << "s after the pictures; its own end:" << d->file.soundEnd;
        d->process->deleteLater();
        d->process = nullptr;
        passCheck();
        return;
    }
    const int exitCode = d->process->exitCode();
    qDebug() << "VideoInputConverter finished with code" << exitCode;
    // A run that did not end by itself has no code worth the name.
    if (verdict != ToolProcess::Succeeded && verdict != ToolProcess::NonZeroExit)
        qDebug() << "VideoInputConverter:" << d->process->describe();
    if (verdict == ToolProcess::FailedToStart)
        qWarning() << "VideoInputConverter: ffmpeg could not be started:" << d->process->errorString();
    d->process->deleteLater();
    d->process = nullptr;
    VideoInputFile &f = d->file;
    // Only a run that ended by itself has an exit code to judge.
    const bool crashed = verdict != ToolProcess::Succeeded && verdict != ToolProcess::NonZeroExit;

    if (f.status == VideoInputFile::Failed) {
        emit progressUpdated();
        return;
    }
    if (f.status == VideoInputFile::Checking) {
        // ffmpeg given an input and no output ends with code 1 once it has
        // described the input; the check also needs a stream to convert.
        if (crashed || exitCode != 1) {
            fail();
            return;
        }
        if (!d->videoStreamParsed && !d->audioStreamParsed) {
            qWarning() << "VideoInputConverter: no audio or video stream found in" << f.inputPath;
            fail();
            return;
        }
        if (f.audioStream >= 0 && !d->audioStreamParsed) {
            qWarning() << "VideoInputConverter: stream" << f.audioStream << "of" << f.inputPath
                       << "is not an audio stream";
            fail();
            return;
        }
        startTimingProbe();
        return;
    }
    if (f.status == VideoInputFile::Converting) {
        d->writing.clear();
        if (crashed || exitCode != 0) {
            fail();
            return;
        }
        const QString marker = f.outputPath + ".finished";
        f.progress = 100;
        f.status = VideoInputFile::Done;
        emit progressUpdated();
        // Written last: its presence alone says that the output is complete.
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly))
            qWarning() << "VideoInputConverter: cannot write the marker" << marker << ":" << file.errorString();
    }
}

} // namespace TW
