/*
 * Keeps what is known about each finished conversion in a JSON record beside the converted file,
 * and answers lookups from it. Every reader goes through readRecord, which gives an empty object
 * for a missing, oversized or unparsable file, so each query then finds nothing. Writers read,
 * change and rewrite a record under one process-wide mutex and commit through QSaveFile. A
 * record's conversion facts and probe output count only while convertedUnchanged holds: the marker
 * file exists and the stored size and modification time still match the converted file.
 */
#include "core/ConversionRecord.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>

#include <sys/stat.h>

namespace TW {

namespace {

const char RecordSuffix[] = ".info";
const char MarkerSuffix[] = ".finished";
// A record is a few kilobytes; anything much larger is not one.
constexpr qint64 MaxRecordBytes = 4 * 1024 * 1024;

// Read, change and write of one record happen under this lock, so two
// threads of the process never lose each other's change.
QMutex &recordMutex()
{
    static QMutex mutex;
    return mutex;
}

// A record that cannot be opened or is over MaxRecordBytes yields an empty object without being
// read, which callers take as no record at all.
QJsonObject readRecord(const QString &convertedPath)
{
    QFile file(ConversionRecord::recordPath(convertedPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxRecordBytes)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error, or a document whose top level is an array, also gives an empty object.
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

bool writeRecord(const QString &convertedPath, const QJsonObject &record)
{
    // QSaveFile writes a temporary file and renames it over the record only on commit, so a failed
    // write leaves the previous record as it was.
    QSaveFile file(ConversionRecord::recordPath(convertedPath));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        qWarning() << "ConversionRecord: cannot write" << file.fileName() << ":" << file.errorString();
        return false;
    }
    return true;
}

QJsonObject fileKey(const QFileInfo &info)
{
    return {{"size", info.size()}, {"modified", info.lastModified().toMSecsSinceEpoch()}};
}

// Whether the converted file is finished and unchanged since the record
// was written.
bool convertedUnchanged(const QString &convertedPath, const QJsonObject &record)
{
    const QFileInfo info(convertedPath);
    // The marker is looked for on disk on each call: removing "<converted>.finished" makes the
    // record untrusted without changing the record.
    if (!info.isFile() || !QFileInfo::exists(convertedPath + QLatin1String(MarkerSuffix)))
        return false;
    const QJsonObject stored = record.value("converted").toObject();
    // A record with no "converted" key never matches, even when fileKey would give something.
    return !stored.isEmpty() && stored == fileKey(info);
}

// JSON numbers are doubles: the identity and the nanoseconds are kept as
// decimal text, exact whatever their size.
QJsonObject sourceObject(const ConversionRecord::SourceKey &key)
{
    return {{"path", key.path},
            {"size", key.size},
            {"modified", key.modifiedMs},
            {"device", QString::number(key.device)},
            {"inode", QString::number(key.inode)},
            {"changed", QString::number(key.changedNs)}};
}

ConversionRecord::SourceKey sourceKeyOf(const QJsonObject &o)
{
    ConversionRecord::SourceKey key;
    key.path = o.value("path").toString();
    key.size = qint64(o.value("size").toDouble(-1));
    key.modifiedMs = qint64(o.value("modified").toDouble(-1));
    bool ok = false;
    key.device = o.value("device").toString().toULongLong(&ok);
    if (ok)
        key.inode = o.value("inode").toString().toULongLong(&ok);
    // The status change time is parsed with a check only when device and inode both parsed;
    // otherwise ok stays false and changedNs becomes -1. A key with a missing size or time reads
    // -1 there too, and since SourceKey::of gives valid keys non-negative fields, such a stored
    // key never equals one.
    const qint64 changed = o.value("changed").toString().toLongLong(ok ? &ok : nullptr);
    // A source recorded without them (an older record) matches nothing.
    key.changedNs = ok ? changed : -1;
    return key;
}

// The codec is not stored, so tracks read back from a record have codec 0.
QJsonArray audioArray(const QVector<AudioTrackInfo> &tracks)
{
    QJsonArray array;
    for (const AudioTrackInfo &t : tracks)
        array.append(QJsonObject{{"channels", t.channels},
                                 {"sampleRate", t.sampleRate},
                                 {"trackId", t.trackId},
                                 {"description", t.description}});
    return array;
}

QVector<AudioTrackInfo> audioTracksOf(const QJsonArray &array)
{
    QVector<AudioTrackInfo> tracks;
    for (const QJsonValue &v : array) {
        // An entry that is not an object gives a track whose fields are all zero.
        const QJsonObject o = v.toObject();
        AudioTrackInfo t;
        t.channels = o.value("channels").toInt();
        t.sampleRate = o.value("sampleRate").toInt();
        t.trackId = o.value("trackId").toInt();
        t.description = o.value("description").toString();
        tracks.append(t);
    }
    return tracks;
}

} // namespace

ConversionRecord::SourceKey ConversionRecord::SourceKey::of(const QString &source)
{
    SourceKey key;
    const QFileInfo info(source);
    if (!info.isFile() || !info.isReadable())
        return key;
    struct stat st;
    // stat follows a link, so device, inode and change time are those of the target, while path
    // keeps the absolute path as given, not the target's.
    if (::stat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return key;
    key.path = info.absoluteFilePath();
    key.size = info.size();
    key.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    key.device = quint64(st.st_dev);
    key.inode = quint64(st.st_ino);
    // Seconds and nanoseconds joined into one count: tv_sec 2 and tv_nsec 5 give 2000000005.
    key.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return key;
}

QString ConversionRecord::recordPath(const QString &convertedPath)
{
    return convertedPath + QLatin1String(RecordSuffix);
}

bool ConversionRecord::findSource(const QString &cacheFolder, const SourceKey &key, KnownSource *found)
{
    if (!key.isValid() || cacheFolder.isEmpty())
        return false;
    const QDir dir(cacheFolder);
    // Only records of ".avi" converted files are read, sorted by name, so when several records
    // name the key, the first in name order wins.
    const QStringList records =
        dir.entryList({QStringLiteral("*.avi") + QLatin1String(RecordSuffix)}, QDir::Files, QDir::Name);
    for (const QString &name : records) {
        // Stripping ".info" gives the converted file's path inside the cache folder.
        const QString converted = dir.filePath(name.chopped(int(qstrlen(RecordSuffix))));
        const QJsonObject record = readRecord(converted);
        bool named = false;
        for (const QJsonValue &v : record.value("sources").toArray())
            named = named || sourceKeyOf(v.toObject()) == key;
        if (!named)
            continue;
        // The conversions of one content share its 48-digit name; one of a
        // chosen stream adds "_<stream>".
        const QString contentName = QFileInfo(converted).completeBaseName().section(QLatin1Char('_'), 0, 0);
        if (contentName.size() != 48)
            continue;
        if (found) {
            found->contentName = contentName;
            // audioKnown tells a record with no "sourceAudio" apart from one that stored an empty
            // list of streams.
            found->audioKnown = record.value("sourceAudio").isArray();
            found->audioTracks = audioTracksOf(record.value("sourceAudio").toArray());
        }
        return true;
    }
    return false;
}

bool ConversionRecord::readConversion(const QString &convertedPath, VideoInputFile *file)
{
    const QJsonObject record = readRecord(convertedPath);
    const QJsonObject c = record.value("conversion").toObject();
    // A missing "form" reads as 0, so an unmarked record counts as older; one of form 2 is refused
    // while CurrentForm is 3.
    if (c.isEmpty() || c.value("form").toInt() < CurrentForm || !convertedUnchanged(convertedPath, record))
        return false;
    // With a null file the call only tells whether the record is usable.
    if (!file)
        return true;
    // A field the record lacks becomes -1, or 0 for soundDelay.
    file->duration = c.value("duration").toDouble(-1.0);
    file->fps = float(c.value("fps").toDouble(-1.0));
    file->videoCodec = c.value("videoCodec").toString();
    file->width = c.value("width").toInt(-1);
    file->height = c.value("height").toInt(-1);
    file->bitrate = c.value("bitrate").toInt(-1);
    file->parNum = c.value("parNum").toInt(-1);
    file->parDen = c.value("parDen").toInt(-1);
    file->darNum = c.value("darNum").toInt(-1);
    file->darDen = c.value("darDen").toInt(-1);
    file->audioCodec = c.value("audioCodec").toString();
    file->sampleRate = c.value("sampleRate").toInt(-1);
    file->audioBitrate = c.value("audioBitrate").toInt(-1);
    file->channels = c.value("channels").toInt(-1);
    file->aspectRatio = QSize(c.value("aspectX").toInt(-1), c.value("aspectY").toInt(-1));
    file->soundDelay = c.value("soundDelay").toDouble(0.0);
    file->soundEnd = c.value("soundEnd").toDouble(-1.0);
    file->status = VideoInputFile::Done;
    file->progress = 100;
    return true;
}

bool ConversionRecord::writeConversion(const QString &convertedPath, const VideoInputFile &file,
                                       const SourceKey &source, const QVector<AudioTrackInfo> *sourceAudio)
{
    QMutexLocker lock(&recordMutex());
    QJsonObject record = readRecord(convertedPath);
    const QFileInfo converted(convertedPath);
    // The record is read under the lock before this check, so a write that happened meanwhile is
    // kept in what is rewritten.
    if (!converted.isFile())
        return false;
    const QJsonObject key = fileKey(converted);
    // What was stored for another converted file of this name goes.
    if (record.value("converted").toObject() != key) {
        record.remove("probe");
        record.remove("sources");
        record.remove("sourceAudio");
    }
    record.insert("converted", key);
    record.insert("conversion", QJsonObject{{"form", CurrentForm},
                                            {"duration", file.duration},
                                            {"fps", double(file.fps)},
                                            {"videoCodec", file.videoCodec},
                                            {"width", file.width},
                                            {"height", file.height},
                                            {"bitrate", file.bitrate},
                                            {"parNum", file.parNum},
                                            {"parDen", file.parDen},
                                            {"darNum", file.darNum},
                                            {"darDen", file.darDen},
                                            {"audioCodec", file.audioCodec},
                                            {"sampleRate", file.sampleRate},
                                            {"audioBitrate", file.audioBitrate},
                                            {"channels", file.channels},
                                            {"aspectX", file.aspectRatio.width()},
                                            {"aspectY", file.aspectRatio.height()},
                                            {"soundDelay", file.soundDelay},
                                            {"soundEnd", file.soundEnd}});
    if (source.isValid()) {
        QJsonArray sources;
        // Each other path keeps its entry, so one converted file can list several sources.
        for (const QJsonValue &v : record.value("sources").toArray()) {
            // The same path with an older key is replaced.
            if (sourceKeyOf(v.toObject()).path != source.path)
                sources.append(v);
        }
        sources.append(sourceObject(source));
        record.insert("sources", sources);
    }
    // Left untouched when null, the earlier streams stay unless they were dropped above for a
    // changed converted file.
    if (sourceAudio)
        record.insert("sourceAudio", audioArray(*sourceAudio));
    return writeRecord(convertedPath, record);
}

bool ConversionRecord::olderFormDiffers(const QString &convertedPath, const VideoInputFile &checked, bool timingMatters)
{
    // The marker and converted key are not checked here: any readable record of an older form
    // counts.
    const QJsonObject c = readRecord(convertedPath).value("conversion").toObject();
    if (c.isEmpty() || c.value("form").toInt() >= CurrentForm)
        return false;
    // Forms before 3 kept no stream timing.
    return timingMatters || c.value("width").toInt(-1) != checked.width ||
           c.value("height").toInt(-1) != checked.height;
}

QByteArray ConversionRecord::probeOutput(const QString &convertedPath)
{
    // A converted file with no record returns at once, without reading.
    if (!QFileInfo::exists(recordPath(convertedPath)))
        return {};
    const QJsonObject record = readRecord(convertedPath);
    if (!convertedUnchanged(convertedPath, record))
        return {};
    // A record without "probe" gives an empty array.
    return record.value("probe").toString().toUtf8();
}

void ConversionRecord::storeProbeOutput(const QString &convertedPath, const QByteArray &json)
{
    // Empty output is never stored, and a file without a record gets none, so the cache only keeps
    // probes of its own conversions.
    if (json.isEmpty() || !QFileInfo::exists(recordPath(convertedPath)))
        return;
    QMutexLocker lock(&recordMutex());
    QJsonObject record = readRecord(convertedPath);
    // The record is read again under the lock so that fields written by another thread are kept,
    // and output of a converted file changed since its record is not stored.
    if (!convertedUnchanged(convertedPath, record))
        return;
    record.insert("probe", QString::fromUtf8(json));
    writeRecord(convertedPath, record);
}

} // namespace TW
