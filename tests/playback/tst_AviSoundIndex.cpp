// The audio chunks of an AVI file read from its own index: the same chunks,
// in the same order, as the demuxer finds, for the converted forms the
// cache makes, for a legacy index counted from the file's start and for a
// file past the first gigabyte (OpenDML). Whatever is not an index this
// reader knows gives nothing rather than a part of the sound.
#include "TestEnv.h"
#include "TestMedia.h"

#include "playback/AviSoundIndex.h"
#include "playback/SoundSource.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

using TW::AviSoundIndex;
using TW::test::TestMedia;

namespace {

struct Chunks
{
    std::vector<qint64> headerAt;
    std::vector<quint32> sizes;
};

// The first audio stream's chunks as the demuxer indexes them.
Chunks demuxerChunks(const QString &path)
{
    Chunks chunks;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return chunks;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        for (int k = 0; k < avformat_index_get_entries_count(st); ++k) {
            const AVIndexEntry *e = avformat_index_get_entry(st, k);
            if (e->size > 0) {
                chunks.headerAt.push_back(e->pos);
                chunks.sizes.push_back(quint32(e->size));
            }
        }
        break;
    }
    avformat_close_input(&format);
    return chunks;
}

void compareWithDemuxer(const QString &path, int channels)
{
    const std::optional<AviSoundIndex::Stream> read = AviSoundIndex::read(path);
    QVERIFY(read);
    QCOMPARE(read->formatTag, 1);
    QCOMPARE(read->channels, channels);
    QCOMPARE(read->sampleRate, 44100);
    QCOMPARE(read->bitsPerSample, 16);
    const Chunks expected = demuxerChunks(path);
    QVERIFY(!expected.sizes.empty());
    QCOMPARE(read->sizes.size(), expected.sizes.size());
    QVERIFY(read->headerAt == expected.headerAt);
    QVERIFY(read->sizes == expected.sizes);
}

quint32 le32(const QByteArray &b, qint64 at)
{
    quint32 v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

} // namespace

class AviSoundIndexTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString convert(const QString &source, int channels, const QString &name)
    {
        const QString out = m_dir.filePath(name);
        return TestMedia::convertLikeCache(source, out, channels) ? out : QString();
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        QVERIFY(m_dir.isValid());
    }

    void convertedForms_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channels");
        QTest::newRow("picture and stereo") << int(TestMedia::VideoStereo) << 2;
        QTest::newRow("picture and mono") << int(TestMedia::Mono) << 1;
        QTest::newRow("sound only") << int(TestMedia::AudioOnly) << 2;
    }
    void convertedForms()
    {
        QFETCH(int, kind);
        QFETCH(int, channels);
        const QString source = TestMedia::make(TestMedia::Kind(kind), m_dir.path(), 3.0);
        QVERIFY(!source.isEmpty());
        const QString converted = convert(source, channels, QString("form_%1_%2.avi").arg(kind).arg(channels));
        QVERIFY(!converted.isEmpty());
        compareWithDemuxer(converted, channels);
    }

    // Some writers count the legacy index's offsets from the file's start
    // instead of from the movie list.
    void legacyIndexFromFileStart()
    {
        const QString source = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 3.0);
        const QString converted = convert(source, 2, "absolute.avi");
        QVERIFY(!converted.isEmpty());
        const std::optional<AviSoundIndex::Stream> relative = AviSoundIndex::read(converted);
        QVERIFY(relative);

        QFile f(converted);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qint64 movi = bytes.indexOf("movi");
        const qint64 idx1 = bytes.lastIndexOf("idx1");
        QVERIFY(movi > 0 && idx1 > movi);
        const qint64 entries = le32(bytes, idx1 + 4) / 16;
        QVERIFY(entries > 10);
        for (qint64 i = 0; i < entries; ++i) {
            const qint64 at = idx1 + 8 + i * 16 + 8;
            const quint32 offset = le32(bytes, at) + quint32(movi);
            std::memcpy(bytes.data() + at, &offset, 4);
        }
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
        f.close();

        const std::optional<AviSoundIndex::Stream> absolute = AviSoundIndex::read(converted);
        QVERIFY(absolute);
        QVERIFY(absolute->headerAt == relative->headerAt);
        QVERIFY(absolute->sizes == relative->sizes);
    }

    // Past the first gigabyte the writer goes on in further RIFF lists,
    // indexed by an OpenDML super index; the legacy index covers the first
    // only, so a damaged super index gives nothing, never the first part.
    void pastTheFirstGigabyte()
    {
        if (QStorageInfo(m_dir.path()).bytesAvailable() < 4LL << 30)
            QSKIP("needs 4 GiB free for a file past the first gigabyte");
        const QString big = m_dir.filePath("big.avi");
        // 1280x720 RGB pictures of 2.6 MiB: 420 of them fill 1.1 GiB.
        QVERIFY(TestMedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=16.8", "-f", "lavfi", "-i",
                                   "sine=f=440:r=44100:d=16.8", "-c:v", "rawvideo", "-pix_fmt", "rgb24", "-c:a",
                                   "pcm_s16le", "-ac", "2", big},
                                  600000));
        QVERIFY(QFileInfo(big).size() > (1LL << 30));
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.seek(0));
            const QByteArray head = f.read(12);
            QVERIFY(f.seek(8 + le32(head, 4)));
            QCOMPARE(f.read(12).mid(8, 4), QByteArray("AVIX"));
        }
        compareWithDemuxer(big, 2);

        // The samples read in place are those ffmpeg decodes, to the end.
        const QByteArray expected = TestMedia::decodeS16(big, 2);
        const std::unique_ptr<QIODevice> sound = TW::SoundSource::open(big);
        QVERIFY(sound);
        QCOMPARE(sound->size(), qint64(expected.size()));
        QVERIFY(sound->readAll() == expected);

        // A super index of an unknown form.
        QFile f(big);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray header = f.read(64 * 1024);
        qint64 indx = -1;
        for (qint64 at = header.indexOf("indx"); at >= 0; at = header.indexOf("indx", at + 4)) {
            if (header.mid(at + 16, 4) == "01wb")
                indx = at;
        }
        QVERIFY(indx > 0);
        QVERIFY(f.seek(indx + 8));
        QCOMPARE(f.write("\x03\x00", 2), qint64(2));
        f.close();
        QVERIFY(!AviSoundIndex::read(big));
        QFile::remove(big);
    }

    void notAnIndexItKnows()
    {
        QVERIFY(!AviSoundIndex::read(m_dir.filePath("absent.avi")));
        const QString wav = TestMedia::make(TestMedia::AudioOnly, m_dir.path(), 1.0);
        QVERIFY(!AviSoundIndex::read(wav));

        // Cut off before its index.
        const QString source = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 3.0);
        const QString converted = convert(source, 2, "cut.avi");
        QVERIFY(!converted.isEmpty());
        QFile f(converted);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll();
        QVERIFY(f.resize(bytes.lastIndexOf("idx1")));
        f.close();
        QVERIFY(!AviSoundIndex::read(converted));

        // No audio stream.
        const QString silent = TestMedia::make(TestMedia::SilentVideo, m_dir.path(), 1.0);
        const QString noSound = m_dir.filePath("no_sound.avi");
        QVERIFY(TestMedia::ffmpeg({"-i", silent, "-vcodec", "mpeg2video", noSound}));
        QVERIFY(!AviSoundIndex::read(noSound));
    }
};

QTEST_MAIN(AviSoundIndexTest)
#include "tst_AviSoundIndex.moc"
