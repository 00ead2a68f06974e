// The converted-input cache: content names, the queue, reuse of finished
// conversions, deletion, cancelling, and a table of bad inputs run end to
// end through the probe and the conversion.
#include "core/Options.h"
#include "core/VideoFileParser.h"
#include "core/VideoInputStorage.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using TW::VideoInputFile;
using TW::VideoInputStorage;
using TW::test::TestMedia;

namespace {

// Builds the expected cache name: the raw digest is Base64-encoded first and that Base64 text is
// then hex-encoded, so the name uses only the characters 0-9 and a-f.
QString hexName(const QByteArray &digest) { return QString::fromLatin1(digest.toBase64().toHex()); }

QByteArray md5(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

// QVERIFY and QCOMPARE return from this helper on failure, not from the calling test, so a failed
// write only shows up as a failure in the calling test's later checks.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Everything a cache reports, in order.
struct Events
{
    // Holds every signal in arrival order, each paired with its kind and a copy of the record as
    // it was when emitted.
    QList<QPair<QString, VideoInputFile>> all;

    // Passing the storage as the context object disconnects these lambdas when the storage is
    // destroyed. The signals are delivered while the QTRY macros spin the event loop.
    explicit Events(VideoInputStorage &storage)
    {
        QObject::connect(&storage, &VideoInputStorage::currentFileProgress, &storage,
                         [this](const VideoInputFile &f) { all << qMakePair(QString("progress"), f); });
        QObject::connect(&storage, &VideoInputStorage::conversionFinished, &storage,
                         [this](const VideoInputFile &f) { all << qMakePair(QString("finished"), f); });
        QObject::connect(&storage, &VideoInputStorage::conversionFailed, &storage,
                         [this](const VideoInputFile &f) { all << qMakePair(QString("failed"), f); });
    }
    // The final reports (finished or failed), as "kind:input file name".
    QStringList ends() const
    {
        // Drops progress reports and keeps only the file name, so expectations need not depend on
        // temporary directory paths.
        QStringList out;
        for (const auto &e : all)
            if (e.first != "progress")
                out << e.first + ":" + QFileInfo(e.second.inputPath).fileName();
        return out;
    }
};

} // namespace

class VideoInputStorageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cache;

    // Each call creates a stereo test video of the given length in the shared temporary directory.
    QString clip(double seconds = 2.0) { return TestMedia::make(TestMedia::VideoStereo, m_dir.path(), seconds); }

private slots:
    void initTestCase()
    {
        // Runs before the options singleton is first used in this test.
        TW::test::isolateHome();
        QVERIFY(m_dir.isValid());
        m_cache = m_dir.filePath("cache");
        // Points the cache into the temporary directory. Every expected output path below is built
        // from m_cache.
        TW::Options::instance()->setPath(TW::CacheFolder, m_cache);
        // Compares absolute paths because getPath may return an equivalent path in a different
        // form.
        QCOMPARE(QDir(TW::Options::instance()->getPath(TW::CacheFolder)).absolutePath(), QDir(m_cache).absolutePath());
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        // Fixed names for small inputs. A whole input of at most one block is named from the plain
        // MD5 of its bytes.
        QTest::newRow("abc") << QByteArray("abc") << "6b4146516d447a53543744576c6a39394b4f462f63673d3d";
        QTest::newRow("empty") << QByteArray() << "3142324d325938417367547067416d593750684366673d3d";
        // The block is 1048576 bytes. Every 4099th byte is set to the low byte of its offset, so
        // the block is not one repeated byte.
        QByteArray block(1048576, 'x');
        for (int i = 0; i < block.size(); i += 4099)
            block[i] = char(i);
        // Exactly 1048576 bytes is still one block, so the name is the plain MD5 of the content.
        QTest::newRow("exactly one block") << block << hexName(md5(block));
        // 1048577 bytes splits into the full block and "y". The name is then the MD5 of the two
        // per-block digests joined together.
        QTest::newRow("one byte more") << block + "y" << hexName(md5(md5(block) + md5("y")));
        // 2097153 bytes gives three blocks: block, block and "z". Their three digests are
        // concatenated before the final hash.
        QTest::newRow("three blocks") << block + block + "z" << hexName(md5(md5(block) + md5(block) + md5("z")));
    }
    void names()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        const QString path = m_dir.filePath("source.bin");
        writeFile(path, content);
        QCOMPARE(VideoInputStorage::contentName(path), name);
        // The index argument adds "_N" before the extension. With no index, the name is just the
        // content name plus ".avi".
        QCOMPARE(VideoInputStorage::getTempFilename(path), m_cache + QDir::separator() + name + ".avi");
        QCOMPARE(VideoInputStorage::getTempFilename(path, 2), m_cache + QDir::separator() + name + "_2.avi");
    }

    void unreadableSourceHasEmptyName()
    {
        const QString missing = m_dir.filePath("gone.mp4");
        // A missing source gets an empty name instead of an error, so its cache file is a bare
        // ".avi" in the cache folder.
        QCOMPARE(VideoInputStorage::contentName(missing), QString());
        QCOMPARE(VideoInputStorage::getTempFilename(missing), m_cache + QDir::separator() + ".avi");
    }

    void sameContentSameName()
    {
        const QString a = clip();
        QTemporaryDir other;
        const QString b = other.filePath("renamed copy.mp4");
        QVERIFY(QFile::copy(a, b));
        // The name depends only on the bytes, so a copy with another name in another directory
        // maps to the same cache file.
        QCOMPARE(VideoInputStorage::getTempFilename(b), VideoInputStorage::getTempFilename(a));
    }

    void convertThenReuse()
    {
        const QString source = clip();
        QString output;
        {
            VideoInputStorage storage;
            Events events(storage);
            // Nothing else is queued, so the first registration starts checking at once. The
            // returned reference points at the record held inside the storage.
            VideoInputFile &record = storage.addInputFile(source);
            QCOMPARE(record.status, int(VideoInputFile::Checking));
            QCOMPARE(record.outputPath, VideoInputStorage::getTempFilename(source));
            // The same path again is the same record and starts nothing.
            QCOMPARE(&storage.addInputFile(source), &record);
            QTRY_COMPARE_WITH_TIMEOUT(events.ends(), QStringList{"finished:" + QFileInfo(source).fileName()}, 60000);
            // ends() has exactly one entry here, so the last event is the finished report.
            const VideoInputFile done = events.all.last().second;
            QCOMPARE(done.status, int(VideoInputFile::Done));
            QCOMPARE(done.progress, 100);
            QCOMPARE(storage.getInputFiles().value(source).status, int(VideoInputFile::Done));
            // value() on an unknown key returns a default-constructed record, whose status is
            // Waiting.
            QCOMPARE(storage.getInputFiles().value("not registered").status, int(VideoInputFile::Waiting));
            // Every report before the final one is a progress report from the check or conversion
            // phase.
            for (const auto &e : events.all.mid(0, events.all.size() - 1))
                QVERIFY(e.second.status == VideoInputFile::CheckPassed ||
                        e.second.status == VideoInputFile::Converting);
            output = done.outputPath;
            // The ".finished" marker next to the output is what marks a conversion as complete for
            // later runs.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output + ".finished"), 60000);
        }
        const QDateTime written = QFileInfo(output).lastModified();

        // A new cache (a later run) finds it finished, also under another name.
        QTemporaryDir moved;
        const QString renamed = moved.filePath("moved.mp4");
        QVERIFY(QFile::copy(source, renamed));
        VideoInputStorage storage;
        Events events(storage);
        // A fresh storage with no records still finds the marker for this content and reports
        // finished without converting again. The unchanged modification time checked below
        // confirms that nothing was rewritten.
        storage.addInputFile(renamed);
        QTRY_COMPARE_WITH_TIMEOUT(events.ends(), QStringList{"finished:moved.mp4"}, 30000);
        QCOMPARE(events.all.last().second.outputPath, output);
        QCOMPARE(events.all.last().second.progress, 100);
        QCOMPARE(QFileInfo(output).lastModified(), written);
    }

    // One conversion at a time; of those waiting, the path that sorts first
    // starts first, whatever the order of registration.
    void queueOrder()
    {
        QTemporaryDir dir;
        const QString m = dir.filePath("m.mp4");
        const QString z = dir.filePath("z.mp4");
        const QString a = dir.filePath("a.mp4");
        // m gets the longer clip, and z and a are shorter re-encodes of it. Their different bytes
        // give each one its own cache name.
        QVERIFY(QFile::copy(clip(1.0), m));
        // Different contents, so that each has a file of its own.
        QVERIFY(TestMedia::ffmpeg({"-i", m, "-c:v", "mpeg4", "-c:a", "aac", "-t", "0.8", z}));
        QVERIFY(TestMedia::ffmpeg({"-i", m, "-c:v", "mpeg4", "-c:a", "aac", "-t", "0.6", a}));
        VideoInputStorage storage;
        Events events(storage);
        // m is registered first and starts at once. z and a wait. Once m ends, a sorts before z
        // and runs next, which gives the order m, a, z.
        VideoInputFile &running = storage.addInputFile(m);
        VideoInputFile &last = storage.addInputFile(z);
        VideoInputFile &next = storage.addInputFile(a);
        QCOMPARE(running.status, int(VideoInputFile::Checking));
        QCOMPARE(last.status, int(VideoInputFile::Waiting));
        QCOMPARE(next.status, int(VideoInputFile::Waiting));
        QTRY_COMPARE_WITH_TIMEOUT(events.ends(), QStringList({"finished:m.mp4", "finished:a.mp4", "finished:z.mp4"}),
                                  60000);
    }

    void failedRecordIsNotRetried()
    {
        const QString bad = m_dir.filePath("garbage.mp4");
        // 20000 bytes of one repeated value that no probe accepts.
        writeFile(bad, QByteArray(20000, '\x7f'));
        VideoInputStorage storage;
        Events events(storage);
        storage.addInputFile(bad);
        QTRY_COMPARE_WITH_TIMEOUT(events.ends(), QStringList{"failed:garbage.mp4"}, 30000);
        // Registering a failed path again returns the existing record unchanged. The wait then
        // shows that no second attempt emits anything.
        QCOMPARE(storage.addInputFile(bad).status, int(VideoInputFile::Failed));
        QTest::qWait(200);
        QCOMPARE(events.ends().size(), 1);
    }

    void cancelWhileConverting()
    {
        // A 30-second clip keeps the conversion running long enough to cancel it mid-way.
        const QString source = clip(30.0);
        VideoInputStorage storage;
        Events events(storage);
        VideoInputFile &record = storage.addInputFile(source);
        QTRY_VERIFY_WITH_TIMEOUT(record.status == VideoInputFile::Converting, 30000);
        // The output path is read before cancel(), which empties the table that holds the record.
        const QString output = record.outputPath;
        storage.cancel();
        // The event count is taken right after cancelling. Staying at this count through the wait
        // means no late progress or end reports arrive.
        const int reported = events.all.size();
        QVERIFY(storage.getInputFiles().isEmpty());
        QTest::qWait(500);
        QCOMPARE(events.all.size(), reported);
        // Cancelling removes both the partial output and its marker.
        QVERIFY(!QFile::exists(output + ".finished"));
        QVERIFY(!QFile::exists(output));

        // Registering again starts afresh.
        VideoInputFile &again = storage.addInputFile(source);
        // The table is empty after cancel, so the same path is treated as new and goes back to
        // checking.
        QCOMPARE(again.status, int(VideoInputFile::Checking));
        QTRY_COMPARE_WITH_TIMEOUT(events.ends(), QStringList{"finished:" + QFileInfo(source).fileName()}, 120000);
        QVERIFY(QFile::exists(output + ".finished"));
    }

    void deleteCached()
    {
        const QString source = m_dir.filePath("to delete.bin");
        writeFile(source, "some content");
        const QString path = VideoInputStorage::getTempFilename(source);
        const QString variant = VideoInputStorage::getTempFilename(source, 1);
        QDir().mkpath(m_cache);
        // Creates the base file and its index-1 variant, each with ".finished" and ".info"
        // companions, plus an unrelated file that must survive.
        for (const QString &p :
             {path, path + ".finished", path + ".info", variant, variant + ".finished", variant + ".info"})
            writeFile(p, "x");
        const QString unrelated = m_cache + "/unrelated.avi";
        writeFile(unrelated, "x");
        // deleteCached returns the unindexed cache path while removing the indexed variants as
        // well.
        QCOMPARE(VideoInputStorage::deleteCached(source), path);
        for (const QString &p :
             {path, path + ".finished", path + ".info", variant, variant + ".finished", variant + ".info"})
            QVERIFY2(!QFile::exists(p), qPrintable(p));
        QVERIFY(QFile::exists(unrelated));

        // A source that is gone names the file ".avi".
        const QString empty = m_cache + QDir::separator() + ".avi";
        writeFile(empty, "x");
        writeFile(empty + ".finished", "");
        // An unreadable source maps to the bare ".avi" name, so deleting its cache removes that
        // file and its marker.
        QCOMPARE(VideoInputStorage::deleteCached(m_dir.filePath("gone")), empty);
        QVERIFY(!QFile::exists(empty));
        QVERIFY(!QFile::exists(empty + ".finished"));
    }

    // Unusual and broken inputs, end to end: the probe and the conversion
    // give a clear result, never a crash or a hang.
    void badInput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("probeOk");
        QTest::addColumn<bool>("converts");
        // probeOk is the parser's verdict and converts is the storage's final report. The two can
        // differ: audio-only input fails the probe but converts, and a huge frame passes the probe
        // but fails to convert.
        QTest::newRow("empty file") << "empty" << false << false;
        QTest::newRow("random bytes named .mp4") << "random" << false << false;
        QTest::newRow("truncated file") << "truncated" << false << false;
        QTest::newRow("missing file") << "missing" << false << false;
        QTest::newRow("no audio") << "silent" << true << true;
        QTest::newRow("no video") << "audio" << false << true;
        QTest::newRow("six channels") << "six" << true << true;
        QTest::newRow("eight audio tracks") << "eight" << true << true;
        QTest::newRow("huge frame size") << "huge" << true << false;
    }
    void badInput()
    {
        QFETCH(QString, kind);
        QFETCH(bool, probeOk);
        QFETCH(bool, converts);
        QTemporaryDir dir;
        QString path = dir.filePath(kind + ".mp4");
        if (kind == "empty") {
            writeFile(path, QByteArray());
        } else if (kind == "random") {
            QByteArray bytes(300000, Qt::Uninitialized);
            // A fixed-seed linear congruential generator, so the bytes are the same on every run.
            // Each byte is the top 8 bits of the 32-bit state, and unsigned wrap-around is well
            // defined.
            quint32 x = 12345;
            for (char &c : bytes)
                c = char((x = x * 1103515245u + 12345u) >> 24);
            writeFile(path, bytes);
        } else if (kind == "truncated") {
            QFile full(clip());
            QVERIFY(full.open(QIODevice::ReadOnly));
            // Only the first half of a valid clip is written, so the container is cut off
            // mid-stream.
            writeFile(path, full.read(full.size() / 2));
        } else if (kind == "missing") {
            // The path is never created, so the storage sees a file that does not exist.
            path = dir.filePath("not here.mp4");
        } else if (kind == "silent") {
            path = TestMedia::make(TestMedia::SilentVideo, dir.path(), 1.0);
        } else if (kind == "audio") {
            path = TestMedia::make(TestMedia::AudioOnly, dir.path(), 1.0);
        } else if (kind == "six") {
            path = TestMedia::make(TestMedia::SixChannel, dir.path(), 1.0);
        } else if (kind == "eight") {
            // One video stream plus eight copies of the same sine input, mapped as separate audio
            // tracks in Matroska with PCM audio.
            path = dir.filePath("eight.mkv");
            QStringList args{"-f",   "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                             "-f",   "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                             "-map", "0:v"};
            for (int i = 0; i < 8; ++i)
                args << "-map"
                     << "1:a";
            QVERIFY(TestMedia::ffmpeg(args << "-c:v"
                                           << "mpeg4"
                                           << "-c:a"
                                           << "pcm_s16le" << path));
        } else if (kind == "huge") {
            path = dir.filePath("huge.mkv");
            // 8192x4320 frames for two frames at 25 fps. The test expects this to probe fine but
            // fail in conversion.
            QVERIFY(TestMedia::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=8192x4320:rate=25:duration=0.08", "-c:v",
                                       "libx264", "-preset", "ultrafast", path}));
        }

        TW::VideoFileParser parser;
        QCOMPARE(parser.parseFile(path), probeOk);
        if (kind == "eight")
            QCOMPARE(parser.getAudioTracks().size(), 8);

        VideoInputStorage storage;
        Events events(storage);
        // The chosen track of an eight-track file is converted alone.
        storage.addInputFile(path, kind == "eight" ? 6 : -1);
        QTRY_COMPARE_WITH_TIMEOUT(events.ends().size(), 1, 60000);
        const VideoInputFile end = events.all.last().second;
        QCOMPARE(events.all.last().first, QString(converts ? "finished" : "failed"));
        if (converts) {
            QCOMPARE(end.status, int(VideoInputFile::Done));
            QVERIFY(QFileInfo(end.outputPath).size() > 0);
            QVERIFY(end.fps > 0.0f);
        } else {
            QCOMPARE(end.status, int(VideoInputFile::Failed));
            // A failed end never reaches positive progress and leaves no marker, so a later run
            // will not treat it as finished.
            QVERIFY(end.progress <= 0);
            QVERIFY(!QFile::exists(end.outputPath + ".finished"));
        }
    }
};

// Runs with a GUI-less application object, which provides the event loop that the QTRY macros and
// the storage signals rely on.
QTEST_GUILESS_MAIN(VideoInputStorageTest)
#include "tst_VideoInputStorage.moc"
