#include "playback/AviSoundIndex.h"

#include <QFile>

#include <cstring>

namespace TW {

namespace {

constexpr quint32 tag(const char (&s)[5])
{
    return quint32(uchar(s[0])) | quint32(uchar(s[1])) << 8 | quint32(uchar(s[2])) << 16 | quint32(uchar(s[3])) << 24;
}

quint16 le16(const char *p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }
quint32 le32(const char *p) { return quint32(le16(p)) | quint32(le16(p + 2)) << 16; }
quint64 le64(const char *p) { return quint64(le32(p)) | quint64(le32(p + 4)) << 32; }

// Index entries read at a time.
constexpr qint64 EntriesPerRead = 65536;
// A super index of more chunk indexes than this is not one ffmpeg wrote.
constexpr quint32 MaxSuperEntries = 1 << 20;

class File
{
public:
    explicit File(const QString &path) : m_file(path) {}

    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = m_file.size();
        return true;
    }
    qint64 size() const { return m_size; }

    bool readAt(qint64 pos, char *out, qint64 n)
    {
        return pos >= 0 && n >= 0 && pos + n <= m_size && m_file.seek(pos) && m_file.read(out, n) == n;
    }
    // A chunk's header at pos: its id, its size and, for a "RIFF" or
    // "LIST", the type that follows.
    bool header(qint64 pos, quint32 *id, quint32 *size, quint32 *type = nullptr)
    {
        char h[12] = {};
        if (!readAt(pos, h, type ? 12 : 8))
            return false;
        *id = le32(h);
        *size = le32(h + 4);
        if (type)
            *type = le32(h + 8);
        return true;
    }

private:
    QFile m_file;
    qint64 m_size = 0;
};

// The next chunk after the one at pos of the given size (chunks are padded
// to an even length).
qint64 nextChunk(qint64 pos, quint32 size) { return pos + 8 + qint64(size) + (size & 1); }

struct Layout
{
    int audioStream = -1;
    AviSoundIndex::Stream stream;
    qint64 superIndexAt = -1; // the audio stream's "indx" data
    quint32 superIndexSize = 0;
    qint64 moviAt = -1; // the "movi" type of the first RIFF's movie list
    qint64 idx1At = -1; // the legacy index's data
    quint32 idx1Size = 0;
};

// One stream's list: its type, its format and its super index.
bool readStreamList(File &file, qint64 pos, qint64 end, int number, Layout &layout)
{
    quint32 kind = 0;
    qint64 formatAt = -1, indexAt = -1;
    quint32 formatSize = 0, indexSize = 0;
    while (pos + 8 <= end) {
        quint32 id = 0, size = 0;
        if (!file.header(pos, &id, &size))
            return false;
        if (id == tag("strh") && size >= 4) {
            char type[4];
            if (!file.readAt(pos + 8, type, 4))
                return false;
            kind = le32(type);
        } else if (id == tag("strf")) {
            formatAt = pos + 8;
            formatSize = size;
        } else if (id == tag("indx")) {
            indexAt = pos + 8;
            indexSize = size;
        }
        pos = nextChunk(pos, size);
    }
    if (kind != tag("auds") || layout.audioStream >= 0)
        return true;
    char format[16];
    if (formatAt < 0 || formatSize < 16 || !file.readAt(formatAt, format, 16))
        return false;
    layout.audioStream = number;
    layout.stream.formatTag = le16(format);
    layout.stream.channels = le16(format + 2);
    layout.stream.sampleRate = int(le32(format + 4));
    layout.stream.bitsPerSample = le16(format + 14);
    layout.superIndexAt = indexAt;
    layout.superIndexSize = indexSize;
    return true;
}

bool readHeaderList(File &file, qint64 pos, qint64 end, Layout &layout)
{
    int number = 0;
    while (pos + 8 <= end) {
        quint32 id = 0, size = 0, type = 0;
        if (!file.header(pos, &id, &size, &type))
            return false;
        if (id == tag("LIST") && type == tag("strl")) {
            if (!readStreamList(file, pos + 12, qMin(end, pos + 8 + qint64(size)), number, layout))
                return false;
            ++number;
        }
        pos = nextChunk(pos, size);
    }
    return true;
}

quint32 chunkId(int stream)
{
    const char id[5] = {char('0' + stream / 10), char('0' + stream % 10), 'w', 'b', '\0'};
    return le32(id);
}

bool addChunk(File &file, AviSoundIndex::Stream &stream, qint64 headerAt, quint32 size)
{
    if (headerAt < 0 || headerAt + 8 + qint64(size) > file.size())
        return false;
    if (size == 0)
        return true;
    stream.headerAt.push_back(headerAt);
    stream.sizes.push_back(size);
    return true;
}

// The OpenDML index: a super index in the stream's header pointing at one
// chunk index per RIFF, whose entries give each chunk's data from a base.
bool readOpenDmlIndex(File &file, const Layout &layout, quint32 id, AviSoundIndex::Stream &stream)
{
    char head[24];
    if (layout.superIndexSize < 24 || !file.readAt(layout.superIndexAt, head, 24))
        return false;
    const quint32 entries = le32(head + 4);
    // Four 32-bit words per entry, an index of indexes.
    if (le16(head) != 4 || uchar(head[3]) != 0 || le32(head + 8) != id || entries == 0 || entries > MaxSuperEntries ||
        24 + qint64(entries) * 16 > qint64(layout.superIndexSize))
        return false;
    QByteArray super(int(entries) * 16, Qt::Uninitialized);
    if (!file.readAt(layout.superIndexAt + 24, super.data(), super.size()))
        return false;
    for (quint32 i = 0; i < entries; ++i) {
        const qint64 at = qint64(le64(super.constData() + i * 16));
        quint32 ixId = 0, ixSize = 0;
        char ix[24];
        if (!file.header(at, &ixId, &ixSize) || ixSize < 24 || !file.readAt(at + 8, ix, 24))
            return false;
        const quint32 count = le32(ix + 4);
        // Two words per entry, an index of chunks (not of fields).
        if (le16(ix) != 2 || uchar(ix[2]) != 0 || uchar(ix[3]) != 1 || le32(ix + 8) != id ||
            24 + qint64(count) * 8 > qint64(ixSize))
            return false;
        const qint64 base = qint64(le64(ix + 12));
        QByteArray block;
        for (qint64 first = 0; first < count; first += EntriesPerRead) {
            const qint64 n = qMin<qint64>(EntriesPerRead, count - first);
            block.resize(n * 8);
            if (!file.readAt(at + 32 + first * 8, block.data(), n * 8))
                return false;
            for (qint64 k = 0; k < n; ++k) {
                const char *e = block.constData() + k * 8;
                // The top bit marks a chunk that is not a key frame.
                if (!addChunk(file, stream, base + qint64(le32(e)) - 8, le32(e + 4) & 0x7fffffffu))
                    return false;
            }
        }
    }
    return true;
}

// The legacy index at the end of the first RIFF: every stream's chunks, at
// offsets from the movie list (or, in some writers, from the file's start).
bool readLegacyIndex(File &file, const Layout &layout, quint32 id, AviSoundIndex::Stream &stream)
{
    const qint64 count = layout.idx1Size / 16;
    qint64 base = -1;
    QByteArray block;
    for (qint64 first = 0; first < count; first += EntriesPerRead) {
        const qint64 n = qMin(EntriesPerRead, count - first);
        block.resize(n * 16);
        if (!file.readAt(layout.idx1At + first * 16, block.data(), n * 16))
            return false;
        for (qint64 k = 0; k < n; ++k) {
            const char *e = block.constData() + k * 16;
            if (le32(e) != id)
                continue;
            const qint64 offset = le32(e + 8);
            const quint32 size = le32(e + 12);
            if (base < 0) {
                for (qint64 candidate : {layout.moviAt, qint64(0)}) {
                    quint32 foundId = 0, foundSize = 0;
                    if (file.header(candidate + offset, &foundId, &foundSize) && foundId == id && foundSize == size) {
                        base = candidate;
                        break;
                    }
                }
                if (base < 0)
                    return false;
            }
            if (!addChunk(file, stream, base + offset, size))
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<AviSoundIndex::Stream> AviSoundIndex::read(const QString &path)
{
    File file(path);
    if (!file.open())
        return std::nullopt;
    quint32 riff = 0, riffSize = 0, form = 0;
    if (!file.header(0, &riff, &riffSize, &form) || riff != tag("RIFF") || form != tag("AVI "))
        return std::nullopt;
    const qint64 end = qMin(file.size(), 8 + qint64(riffSize));
    Layout layout;
    for (qint64 pos = 12; pos + 8 <= end;) {
        quint32 id = 0, size = 0, type = 0;
        if (!file.header(pos, &id, &size, &type))
            return std::nullopt;
        if (id == tag("LIST") && type == tag("hdrl")) {
            if (!readHeaderList(file, pos + 12, qMin(end, pos + 8 + qint64(size)), layout))
                return std::nullopt;
        } else if (id == tag("LIST") && type == tag("movi") && layout.moviAt < 0) {
            layout.moviAt = pos + 8;
        } else if (id == tag("idx1") && layout.idx1At < 0) {
            layout.idx1At = pos + 8;
            layout.idx1Size = size;
        }
        pos = nextChunk(pos, size);
    }
    if (layout.audioStream < 0 || layout.audioStream > 99)
        return std::nullopt;
    const quint32 id = chunkId(layout.audioStream);
    Stream stream = layout.stream;
    bool read = false;
    if (layout.superIndexAt >= 0)
        read = readOpenDmlIndex(file, layout, id, stream);
    // The legacy index covers the first RIFF only: a file that goes on in
    // further ones is read through its OpenDML index or not at all.
    const bool oneRiff = file.size() < nextChunk(0, riffSize) + 8;
    if (!read && oneRiff && layout.idx1At >= 0 && layout.moviAt >= 0) {
        stream = layout.stream;
        read = readLegacyIndex(file, layout, id, stream);
    }
    if (!read)
        return std::nullopt;
    return stream;
}

} // namespace TW
