// A track's sound as a device: a converted file's samples read in place
// are those ffmpeg decodes from it, byte for byte and wherever a read
// starts; the silence media reads as an hour of zeros; other media are not
// read in place; a plain sample file reads as it is.
#include "TestEnv.h"
#include "TestMedia.h"

#include "playback/SoundSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using TW::SoundSource;
using TW::test::TestMedia;

class SoundSourceTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A converted file as the cache makes it: MPEG-2 video (when the source
    // has a picture) and 16-bit PCM at 44100 Hz in AVI.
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

    void convertedFileReadsInPlace_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channels");
        QTest::newRow("picture and stereo") << int(TestMedia::VideoStereo) << 2;
        QTest::newRow("picture and mono") << int(TestMedia::Mono) << 1;
        QTest::newRow("sound only") << int(TestMedia::AudioOnly) << 2;
    }
    void convertedFileReadsInPlace()
    {
        QFETCH(int, kind);
        QFETCH(int, channels);
        const QString source = TestMedia::make(TestMedia::Kind(kind), m_dir.path(), 3.0);
        QVERIFY(!source.isEmpty());
        const QString converted = convert(source, channels, QString("%1_%2.avi").arg(kind).arg(channels));
        QVERIFY(!converted.isEmpty());
        const QByteArray expected = TestMedia::decodeS16(converted, channels);
        QVERIFY(expected.size() > 44100 * 2 * channels);

        QVERIFY(SoundSource::inPlace(converted));
        const std::unique_ptr<QIODevice> sound = SoundSource::open(converted);
        QVERIFY(sound);
        QCOMPARE(SoundSource::nameOf(sound.get()), converted);
        QCOMPARE(sound->size(), qint64(expected.size()));
        QVERIFY(sound->readAll() == expected);
        QVERIFY(sound->atEnd());

        // Reads that start and end anywhere, across the file's chunks, on
        // two devices at once.
        const std::unique_ptr<QIODevice> other = SoundSource::reopen(sound.get());
        QVERIFY(other);
        const qint64 size = expected.size();
        for (qint64 at : {qint64(0), qint64(1), qint64(4095), qint64(4097), size / 2 + 3, size - 5}) {
            QVERIFY(sound->seek(at));
            QVERIFY(other->seek(size - 1 - at));
            const QByteArray piece = sound->read(10001);
            QCOMPARE(piece.size(), int(qMin<qint64>(10001, size - at)));
            QVERIFY2(piece == expected.mid(int(at), 10001), qPrintable(QString("at %1").arg(at)));
            QCOMPARE(other->read(1), expected.mid(int(size - 1 - at), 1));
        }
        QVERIFY(sound->seek(size));
        QVERIFY(sound->read(16).isEmpty());
    }

    // The silence media's sound is an hour of zeros, however short the file
    // and whatever its audio; another file with such audio is not read in
    // place.
    void silence()
    {
        const QString folder = m_dir.filePath("silence");
        QVERIFY(QDir().mkpath(folder));
        const QString silence = folder + "/silence_1_hour.avi";
        const QString other = folder + "/other.avi";
        for (const QString &out : {silence, other})
            QVERIFY(TestMedia::ffmpeg(
                {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "1", "-c:a", "mp2", "-b:a", "32k", out}));
        QVERIFY(SoundSource::inPlace(silence));
        const std::unique_ptr<QIODevice> zeros = SoundSource::open(silence);
        QVERIFY(zeros);
        QCOMPARE(zeros->size(), 3600LL * 44100 * 2 * 2);
        for (qint64 at : {qint64(0), zeros->size() / 3, zeros->size() - 100}) {
            QVERIFY(zeros->seek(at));
            QCOMPARE(zeros->read(100), QByteArray(100, '\0'));
        }
        QVERIFY(!SoundSource::inPlace(other));
        QVERIFY(!SoundSource::open(other));
    }

    // A file of samples (an extracted sound) reads as it is; a missing one
    // does not open.
    void sampleFile()
    {
        const QString name = m_dir.filePath("samples.raw");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
        f.close();
        QVERIFY(!SoundSource::inPlace(name));
        const std::unique_ptr<QIODevice> sound = SoundSource::open(name);
        QVERIFY(sound);
        QVERIFY(sound->seek(4));
        QCOMPARE(sound->read(3), QByteArray("456"));
        const std::unique_ptr<QIODevice> again = SoundSource::reopen(sound.get());
        QVERIFY(again);
        QCOMPARE(again->read(2), QByteArray("01"));
        QCOMPARE(SoundSource::nameOf(sound.get()), name);
        QVERIFY(!SoundSource::open(m_dir.filePath("absent.raw")));
        QVERIFY(!SoundSource::open(m_dir.filePath("absent.avi")));
    }
};

QTEST_MAIN(SoundSourceTest)
#include "tst_SoundSource.moc"
