#include "playback/SoundSource.h"

#include "playback/AviSoundIndex.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace TW {

namespace {

const char SilenceFileName[] = "silence_1_hour.avi";
constexpr int Rate = SoundSource::SampleRate;
// The silence media lasts an hour; its sound is read as that much stereo
// (readers with one channel find zeros just the same).
constexpr qint64 SilenceBytesPerSecond = qint64(Rate) * 2 * 2;
constexpr qint64 SilenceSeconds = 3600;
// Index entries whose chunk header is read back to check the index against
// the file, spread evenly over the stream.
constexpr size_t CheckedEntries = 64;

// Where a file's sound lies: for an in-place file the start of each audio
// chunk in the sound and in the file, for the silence only its length.
struct SoundMap
{
    QString path;
    qint64 fileSize = -1;
    qint64 modifiedMs = -1;
    bool zeros = false;
    qint64 length = 0;           // bytes of sound
    std::vector<qint64> soundAt; // chunk i starts at this byte of the sound
    std::vector<qint64> fileAt;  // and its samples at this byte of the file
    std::vector<quint32> sizes;  // chunk i's bytes
};

struct FormatCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

bool isSilenceName(const QString &path) { return QFileInfo(path).fileName() == QLatin1String(SilenceFileName); }

// Checks one index entry against the file: the chunk header at its place
// names an audio stream ("##wb") and gives its size.
bool headerMatches(QFile &file, qint64 pos, quint32 size)
{
    char header[8];
    if (!file.seek(pos) || file.read(header, 8) != 8)
        return false;
    quint32 stored = 0;
    std::memcpy(&stored, header + 4, 4); // little-endian, as on every platform we build for
    return header[2] == 'w' && header[3] == 'b' && stored == size;
}

// Fills the map from chunk places (each given by its header) and checks
// them against the file; false when the sound cannot be read in place from
// them.
bool fillMap(SoundMap &map, const std::vector<qint64> &headers, const std::vector<quint32> &sizes, int channels)
{
    const int frameBytes = 2 * channels;
    map.soundAt.clear();
    map.fileAt.clear();
    map.sizes.clear();
    map.soundAt.reserve(sizes.size());
    map.fileAt.reserve(sizes.size());
    map.sizes.reserve(sizes.size());
    qint64 sound = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (headers[i] < 0 || headers[i] + 8 + qint64(sizes[i]) > map.fileSize)
            return false;
        map.soundAt.push_back(sound);
        map.fileAt.push_back(headers[i] + 8);
        map.sizes.push_back(sizes[i]);
        sound += sizes[i];
    }
    // A sound of whole frames, in chunks the file really has.
    if (map.sizes.empty() || sound % frameBytes != 0)
        return false;
    QFile file(map.path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const size_t n = map.sizes.size();
    const size_t step = std::max<size_t>(1, n / CheckedEntries);
    for (size_t i = 0; i < n; i += step) {
        if (!headerMatches(file, headers[i], map.sizes[i]))
            return false;
    }
    if (!headerMatches(file, headers[n - 1], map.sizes[n - 1]))
        return false;
    map.length = sound;
    return true;
}

bool isReadableSound(int formatTag, int bits, int rate, int channels)
{
    return formatTag == 1 && bits == 16 && rate == Rate && channels >= 1 && channels <= 2;
}

// Builds the map of a file, or returns null when its sound cannot be read
// in place.
std::shared_ptr<SoundMap> buildMap(const QString &path, const QFileInfo &info)
{
    auto map = std::make_shared<SoundMap>();
    map->path = path;
    map->fileSize = info.size();
    map->modifiedMs = info.lastModified().toMSecsSinceEpoch();

    // The file's own index, read directly, is enough for the files the
    // cache makes; anything else goes through the demuxer.
    if (const std::optional<AviSoundIndex::Stream> index = AviSoundIndex::read(path)) {
        if (isReadableSound(index->formatTag, index->bitsPerSample, index->sampleRate, index->channels) &&
            fillMap(*map, index->headerAt, index->sizes, index->channels))
            return map;
    }

    AVFormatContext *raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    const AVInputFormat *avi = av_find_input_format("avi");
    if (!avi || avformat_open_input(&raw, name.constData(), avi, nullptr) < 0)
        return nullptr;
    FormatPtr format(raw);

    int stream = -1;
    for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            stream = int(i);
    }
    const AVCodecParameters *audio = stream >= 0 ? format->streams[stream]->codecpar : nullptr;
    const bool pcm = audio && audio->codec_id == AV_CODEC_ID_PCM_S16LE && audio->sample_rate == Rate &&
                     audio->ch_layout.nb_channels >= 1 && audio->ch_layout.nb_channels <= 2;
    if (!pcm) {
        if (!isSilenceName(path) || !audio)
            return nullptr;
        qint64 seconds = SilenceSeconds;
        if (format->duration > 0)
            seconds = qMax(seconds, (qint64(format->duration) + AV_TIME_BASE - 1) / AV_TIME_BASE);
        map->zeros = true;
        map->length = seconds * SilenceBytesPerSecond;
        return map;
    }

    AVStream *st = format->streams[stream];
    const int entries = avformat_index_get_entries_count(st);
    std::vector<qint64> headers;
    std::vector<quint32> sizes;
    headers.reserve(size_t(qMax(0, entries)));
    sizes.reserve(size_t(qMax(0, entries)));
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry *e = avformat_index_get_entry(st, i);
        if (!e || e->pos < 0 || e->size < 0)
            return nullptr;
        if (e->size == 0)
            continue;
        headers.push_back(e->pos);
        sizes.push_back(quint32(e->size));
    }
    if (!fillMap(*map, headers, sizes, audio->ch_layout.nb_channels))
        return nullptr;
    return map;
}

// The maps made so far, by path; an entry is used while the file keeps its
// size and time. Shared by the devices open on them.
std::shared_ptr<const SoundMap> mapFor(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<const SoundMap>> maps;
    // Maps of files nobody reads any more: the last one is kept, so that a
    // check followed by an open (or a player made again) does not read the
    // index twice.
    static std::shared_ptr<const SoundMap> lastUsed;

    const QFileInfo info(name);
    if (!info.isFile())
        return nullptr;
    const QString path = info.absoluteFilePath();
    QMutexLocker lock(&mutex);
    std::shared_ptr<const SoundMap> map = maps.value(path).lock();
    if (!map || map->fileSize != info.size() || map->modifiedMs != info.lastModified().toMSecsSinceEpoch()) {
        map = buildMap(path, info);
        if (!map) {
            maps.remove(path);
            return nullptr;
        }
        maps.insert(path, map);
    }
    lastUsed = map;
    return map;
}

// The sound of an in-place file (or the silence) as a device.
class MappedSound : public QIODevice
{
public:
    explicit MappedSound(std::shared_ptr<const SoundMap> map) : m_map(std::move(map)) { setObjectName(m_map->path); }

    bool openReading()
    {
        if (!m_map->zeros) {
            m_file.setFileName(m_map->path);
            if (!m_file.open(QIODevice::ReadOnly))
                return false;
        }
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_map->length; }
    const std::shared_ptr<const SoundMap> &map() const { return m_map; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 start = pos();
        const qint64 want = qBound<qint64>(0, m_map->length - start, maxSize);
        if (want <= 0)
            return start >= m_map->length ? -1 : 0;
        if (m_map->zeros) {
            std::memset(data, 0, size_t(want));
            return want;
        }
        const std::vector<qint64> &soundAt = m_map->soundAt;
        size_t chunk = size_t(std::upper_bound(soundAt.begin(), soundAt.end(), start) - soundAt.begin()) - 1;
        qint64 done = 0;
        while (done < want && chunk < soundAt.size()) {
            const qint64 inChunk = start + done - soundAt[chunk];
            const qint64 take = qMin<qint64>(want - done, qint64(m_map->sizes[chunk]) - inChunk);
            if (!m_file.seek(m_map->fileAt[chunk] + inChunk))
                break;
            const qint64 got = m_file.read(data + done, take);
            if (got > 0)
                done += got;
            if (got != take)
                break;
            ++chunk;
        }
        return done > 0 ? done : -1;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<const SoundMap> m_map;
    QFile m_file;
};

std::unique_ptr<QIODevice> openMapped(std::shared_ptr<const SoundMap> map)
{
    auto device = std::make_unique<MappedSound>(std::move(map));
    if (!device->openReading())
        return nullptr;
    return device;
}

bool mayBeInPlace(const QString &name) { return name.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive); }

} // namespace

std::unique_ptr<QIODevice> SoundSource::open(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    if (mayBeInPlace(name)) {
        std::shared_ptr<const SoundMap> map = mapFor(name);
        if (!map) {
            qWarning() << "SoundSource: the sound of" << name << "cannot be read in place";
            return nullptr;
        }
        return openMapped(std::move(map));
    }
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    file->setObjectName(name);
    return file;
}

std::unique_ptr<QIODevice> SoundSource::reopen(const QIODevice *device)
{
    if (const auto *mapped = dynamic_cast<const MappedSound *>(device))
        return openMapped(mapped->map());
    if (const auto *file = qobject_cast<const QFile *>(device)) {
        auto copy = std::make_unique<QFile>(file->fileName());
        if (file->fileName().isEmpty() || !copy->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return nullptr;
        copy->setObjectName(file->fileName());
        return copy;
    }
    return nullptr;
}

QString SoundSource::nameOf(const QIODevice *device)
{
    if (const auto *file = qobject_cast<const QFile *>(device))
        return file->fileName();
    return device ? device->objectName() : QString();
}

bool SoundSource::inPlace(const QString &mediaFile) { return mayBeInPlace(mediaFile) && mapFor(mediaFile) != nullptr; }

} // namespace TW
