#include "core/VideoFileParser.h"

#include "core/ToolProcess.h"

#include "core/ConversionRecord.h"
#include "core/Util.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace TW {

namespace {

// ffprobe writes some numbers as JSON numbers and others ("sample_rate",
// "duration") as text; a missing key reads as 0.
int toInt(const QJsonValue &v) { return v.isString() ? v.toString().toInt() : v.toInt(); }

// Frames per second beyond which a probed rate is not taken.
constexpr float MaxFrameRate = 240.0f;

// "30000/1001" as a single-precision quotient. A bare number is taken as
// it is; a zero denominator gives 0 rather than an infinite or undefined
// rate.
float frameRate(const QString &text)
{
    const QStringList parts = text.split('/');
    const float num = parts.value(0).toFloat();
    const float den = parts.size() < 2 ? 1.0f : parts.value(1).toFloat();
    const float rate = den != 0.0f ? num / den : 0.0f;
    // No rate at all rather than a negative, infinite or undefined one, or
    // one no picture stream plays at (an attached picture's "90000/1"); the
    // same bound as the conversion's and a project's.
    return std::isfinite(rate) && rate > 0.0f && rate <= MaxFrameRate ? rate : 0.0f;
}

// The longest duration taken from a probe, in seconds (30 days); beyond it,
// and for a negative or undefined text, the duration is unknown (0).
constexpr double MaxDurationSeconds = 30.0 * 24 * 3600;

// A picture stored with a song (cover art) or a thumbnail is no video: a
// file that holds only such pictures beside its sound is a sound file.
bool isStillPicture(const QJsonObject &stream)
{
    const QJsonObject disposition = stream.value("disposition").toObject();
    return toInt(disposition.value("attached_pic")) != 0 || toInt(disposition.value("timed_thumbnails")) != 0;
}

// Whether the stream is shown turned by a quarter (a phone's portrait
// video: stored 1280x720, shown 720x1280).
bool turnedOnItsSide(const QJsonObject &stream)
{
    int degrees = 0;
    for (const QJsonValue &v : stream.value("side_data_list").toArray()) {
        const QJsonObject side = v.toObject();
        if (side.contains("rotation"))
            degrees = int(std::lround(side.value("rotation").toDouble()));
    }
    // Older ffprobe gives the turn as a tag only.
    if (degrees == 0)
        degrees = stream.value("tags").toObject().value("rotate").toString().toInt();
    return ((degrees % 180) + 180) % 180 == 90;
}

// The length of an AVI (the form inputs are converted to) from its PCM
// sound's sample count over its rate, which is exact. ffprobe estimates a
// sound-only AVI's duration from its index, up to 1 % long (60.31 s for 60 s
// of stereo). With pictures it gives theirs, which end at the last
// picture's start: sound that goes on for more than a picture after that (a
// slideshow's last picture, pictures that stop early) makes the length.
// Otherwise, or without such a count, the container's duration.
double aviSeconds(const QJsonObject &root, double containerSeconds)
{
    if (root.value("format").toObject().value("format_name").toString() != QLatin1String("avi"))
        return containerSeconds;
    double sound = 0.0;
    float pictureRate = -1.0f; // none
    for (const QJsonValue &s : root.value("streams").toArray()) {
        const QJsonObject stream = s.toObject();
        const QString type = stream.value("codec_type").toString();
        if (type == QLatin1String("video") && pictureRate < 0.0f)
            pictureRate = frameRate(stream.value("r_frame_rate").toString());
        if (type != QLatin1String("audio") || !stream.value("codec_name").toString().startsWith("pcm_"))
            continue;
        const double samples = stream.value("nb_frames").toString().toDouble();
        const int rate = toInt(stream.value("sample_rate"));
        if (samples > 0.0 && rate > 0)
            sound = std::max(sound, samples / rate);
    }
    if (sound <= 0.0)
        return containerSeconds;
    if (pictureRate < 0.0f)
        return sound;
    const double picture = pictureRate > 0.0f ? 1.0 / pictureRate : 0.04;
    return sound > containerSeconds + picture ? sound : containerSeconds;
}

QString describe(const QJsonObject &tags)
{
    if (tags.contains("language") && tags.contains("title"))
        return QString("[%1] %2").arg(tags.value("language").toString(), tags.value("title").toString());
    if (tags.contains("title"))
        return tags.value("title").toString();
    return QStringLiteral("no description");
}

} // namespace

struct VideoFileParser::Impl
{
    QVector<AudioTrackInfo> audioTracks;
    QVector<VideoTrackInfo> videoTracks;
    Time duration;
    bool storedProbe = false;
    const std::atomic<bool> *stop = nullptr;
};

VideoFileParser::VideoFileParser() : d(std::make_unique<Impl>()) {}

VideoFileParser::~VideoFileParser() = default;

bool VideoFileParser::parseFile(const QString &path)
{
    // The path is made absolute against our own working folder, since
    // ffprobe runs in the executable's folder; an absolute path also never
    // starts with "-" and never reads as a protocol name ("a:b.mp4").
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // A converted file of the cache is probed once: its record keeps the
    // output for as long as the file stays as it was.
    const QByteArray kept = ConversionRecord::probeOutput(file);
    d->storedProbe = !kept.isEmpty();
    if (d->storedProbe) {
        qDebug() << "VideoFileParser::parseFile: stored probe of" << file;
        return parseOutput(kept);
    }
    const QString program = Util::externalProgram("ffprobe");
    const QStringList args{"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", file};

    ToolProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(QCoreApplication::applicationDirPath());
    process.setKeepOutput(true);
    process.setStopFlag(d->stop);
    const ToolProcess::Verdict verdict = process.run(TimeoutMs);
    if (verdict == ToolProcess::Cancelled) {
        qDebug() << "VideoFileParser::parseFile: the probe of" << file << "was called off";
        return false;
    }
    if (verdict == ToolProcess::FailedToStart) {
        qWarning() << "VideoFileParser::parseFile: cannot start" << program << ":" << process.errorString();
        return false;
    }
    if (verdict == ToolProcess::TimedOut)
        qWarning() << "VideoFileParser::parseFile: ffprobe did not end within" << TimeoutMs << "ms on" << file;
    const QString errors = process.errorTail(20);
    if (!errors.isEmpty()) {
        qDebug() << "--------------Logging to std::err";
        qDebug() << errors;
    }
    QByteArray output = process.standardOutput();
    const int nul = output.indexOf('\0');
    if (nul >= 0)
        output.truncate(nul);
    qDebug() << "VideoFileParser::parseFile: ffprobe output for" << file << ":" << output;
    const bool hasVideo = parseOutput(output);
    if (hasVideo || !d->audioTracks.isEmpty())
        ConversionRecord::storeProbeOutput(file, output);
    return hasVideo;
}

bool VideoFileParser::parseOutput(const QByteArray &json)
{
    if (json.isEmpty())
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "VideoFileParser: ffprobe output is not valid JSON:" << error.errorString();
        return false;
    }
    const QJsonObject root = doc.object();

    // Converted only once it is known to fit: a huge or undefined text must
    // not overflow the microseconds.
    const double seconds = aviSeconds(root, root.value("format").toObject().value("duration").toString().toDouble());
    d->duration = std::isfinite(seconds) && seconds > 0.0 && seconds <= MaxDurationSeconds
                      ? Time(qint64(float(seconds) * 1000000.0f))
                      : Time();

    const QJsonArray streams = root.value("streams").toArray();
    for (const QJsonValue &s : streams) {
        const QJsonObject stream = s.toObject();
        const QString type = stream.value("codec_type").toString();
        if (type == QLatin1String("audio")) {
            AudioTrackInfo a;
            a.channels = toInt(stream.value("channels"));
            a.sampleRate = toInt(stream.value("sample_rate"));
            a.trackId = toInt(stream.value("index"));
            a.description = describe(stream.value("tags").toObject());
            d->audioTracks << a;
        } else if (type == QLatin1String("video") && d->videoTracks.isEmpty() && !isStillPicture(stream)) {
            VideoTrackInfo v;
            // The size as the picture is shown.
            const bool turned = turnedOnItsSide(stream);
            v.width = toInt(stream.value(turned ? "height" : "width"));
            v.height = toInt(stream.value(turned ? "width" : "height"));
            v.trackId = toInt(stream.value("index"));
            v.frameRate = frameRate(stream.value("r_frame_rate").toString());
            d->videoTracks << v;
        }
    }
    return !d->videoTracks.isEmpty();
}

Time VideoFileParser::getDuration() const { return d->duration; }
bool VideoFileParser::usedStoredProbe() const { return d->storedProbe; }

void VideoFileParser::setStopFlag(const std::atomic<bool> *stop) { d->stop = stop; }

QVector<AudioTrackInfo> VideoFileParser::getAudioTracks() const { return d->audioTracks; }

QVector<VideoTrackInfo> VideoFileParser::getVideoTracks() const { return d->videoTracks; }

} // namespace TW
