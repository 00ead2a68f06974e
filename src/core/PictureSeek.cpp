#include "core/PictureSeek.h"

#include "core/ToolProcess.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

namespace TW {

namespace {

// A file's probe is kept while its size and time of change stay: the
// converted files never change, and thumbnails take many pictures of each.
struct Probed
{
    qint64 size = -1;
    QDateTime modified;
    double fps = 25.0;
    double offset = 0.0;
};
QMutex s_probedLock;
QHash<QString, Probed> s_probed;

double seconds(const QJsonValue &value, bool *ok) { return value.toString().toDouble(ok); }

// "25/1", "30000/1001"; 0 when it is no rate.
double rate(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    bool okN = false, okD = true;
    const double n = parts.value(0).toDouble(&okN);
    const double d = parts.size() > 1 ? parts.at(1).toDouble(&okD) : 1.0;
    if (!okN || !okD || !(d > 0.0) || !(n > 0.0))
        return 0.0;
    const double r = n / d;
    return std::isfinite(r) && r >= 1.0 && r <= 1000.0 ? r : 0.0;
}

} // namespace

PictureSeek PictureSeek::probe(const QString &file, int timeoutMs, bool background, const std::atomic<bool> *stop)
{
    PictureSeek seek;
    const QFileInfo info(file);
    const QString key = info.absoluteFilePath();
    {
        QMutexLocker lock(&s_probedLock);
        const auto it = s_probed.constFind(key);
        if (it != s_probed.constEnd() && it->size == info.size() && it->modified == info.lastModified()) {
            seek.fps = it->fps;
            seek.offset = it->offset;
            return seek;
        }
    }
    if (!info.isFile())
        return seek;

    ToolProcess ffprobe;
    ffprobe.setProgram(QStringLiteral("ffprobe"));
    ffprobe.setKeepOutput(true);
    ffprobe.setBackground(background);
    ffprobe.setStopFlag(stop);
    ffprobe.setArguments({QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                          QStringLiteral("v:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#2"),
                          QStringLiteral("-show_entries"),
                          QStringLiteral("stream=r_frame_rate,avg_frame_rate:format=start_time:"
                                         "frame=best_effort_timestamp_time"),
                          QStringLiteral("-of"), QStringLiteral("json"), QDir::toNativeSeparators(key)});
    const ToolProcess::Verdict verdict = ffprobe.run(timeoutMs);
    if (verdict == ToolProcess::Cancelled) {
        qDebug() << "PictureSeek: the probe of" << file << "was called off";
        return seek;
    }
    if (verdict != ToolProcess::Succeeded) {
        qWarning() << "PictureSeek: ffprobe failed for" << file << ":" << ffprobe.describe();
        return seek;
    }
    const QJsonObject top = QJsonDocument::fromJson(ffprobe.standardOutput()).object();
    const QJsonObject stream = top.value(QStringLiteral("streams")).toArray().first().toObject();
    double fps = rate(stream.value(QStringLiteral("r_frame_rate")).toString());
    if (fps <= 0.0)
        fps = rate(stream.value(QStringLiteral("avg_frame_rate")).toString());
    if (fps > 0.0)
        seek.fps = fps;
    bool okFirst = false, okOrigin = false;
    const double first = seconds(top.value(QStringLiteral("frames"))
                                     .toArray()
                                     .first()
                                     .toObject()
                                     .value(QStringLiteral("best_effort_timestamp_time")),
                                 &okFirst);
    const double origin =
        seconds(top.value(QStringLiteral("format")).toObject().value(QStringLiteral("start_time")), &okOrigin);
    // Only a first picture a little after the start is a late stamp; an
    // earlier one, or one far on, says nothing about the seek.
    if (okFirst && okOrigin && first - origin > 0.0 && first - origin < 1.0)
        seek.offset = first - origin;

    QMutexLocker lock(&s_probedLock);
    s_probed.insert(key, Probed{info.size(), info.lastModified(), seek.fps, seek.offset});
    return seek;
}

qint64 PictureSeek::frameAt(double seconds) const
{
    if (!(seconds > 0.0))
        return 0;
    return qint64(std::floor((seconds + 0.001) * fps));
}

qint64 PictureSeek::framesBetween(double from, double to) const { return qMax<qint64>(0, frameAt(to) - frameAt(from)); }

QStringList PictureSeek::inputArguments(const QString &file, qint64 frame) const
{
    const QString input = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    frame = qMax<qint64>(0, frame);
    // A quarter of a frame short of the picture's own stamp: past the one
    // before. ffmpeg rounds the seek to the stream's time base (a frame's
    // length in these files), so half way would fall either side.
    const double at = double(frame) / fps + offset - 0.25 / fps;
    if (at >= NearStartSeconds)
        return {QStringLiteral("-ss"), QString::number(at, 'f', 6), QStringLiteral("-i"), input};
    // Read from the first picture; the counting filter passes the wanted one
    // and those after it, each as it is (no picture repeated or dropped to
    // fill a rate).
    return {QStringLiteral("-i"),        input,
            QStringLiteral("-vf"),       QStringLiteral("select=gte(n\\,%1)").arg(frame),
            QStringLiteral("-fps_mode"), QStringLiteral("passthrough")};
}

} // namespace TW
