// The libvlc instance and media wrapper: option strings, parsing real
// files into track descriptions, clones and copies.
#include "core/LibvlcInstance.h"
#include "core/Logger.h"
#include "core/Singleton.h"
#include "core/VlcMedia.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QLocale>
#include <QPoint>
#include <QTemporaryDir>
#include <QtTest>

#include <vlc/vlc.h>

using TW::Time;
using TW::VlcMedia;
using TW::test::TestMedia;

// Test fixture whose temporary directory m_dir holds every generated clip and copy for the whole
// run, so files made by one test can be reused by later ones.
class VlcMediaTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns a 2-second stereo video clip made by TestMedia::make inside m_dir.
    QString clip() { return TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0); }

    // A short video of the given size in the given container.
    QString sized(int width, int height, const QString &name)
    {
        // The file name picks the container, because ffmpeg chooses its muxer from the output
        // extension.
        const QString path = m_dir.filePath(name);
        // A file already present is returned as it is, so each distinct name is encoded only once
        // per run, even when several data rows or tests ask for it.
        if (!QFile::exists(path))
            TestMedia::ffmpeg({"-f", "lavfi", "-i",
                               QString("testsrc=size=%1x%2:rate=25:duration=1").arg(width).arg(height), "-f", "lavfi",
                               "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "mpeg2video", "-c:a",
                               "mp2", "-shortest", path});
        return path;
    }

private slots:
    // Runs once before any test: it isolates the home directory, checks the temporary directory
    // and creates the libvlc instance.
    void initTestCase()
    {
        // Keeps user configuration out of the run before libvlc or the logger is first touched.
        TW::test::isolateHome();
        QVERIFY(m_dir.isValid());
        // Numbers in option strings must not follow the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Fails the whole run early if libvlc cannot start, since every later test builds media on
        // this instance.
        QVERIFY(TW::Singleton<TW::LibvlcInstance>::instance()->getHandle());
    }

    // Checks the exact libvlc argument list, in order.
    void instanceArguments()
    {
        const QStringList args = TW::LibvlcInstance::arguments();
        // The logger's state picks the verbosity entry, so the expected list follows the logging
        // setup of the run.
        const bool logging = TW::Singleton<TW::Logger>::instance()->isEnabled();
        // The whole list: nothing beyond these but the test mode's outputs.
        QCOMPARE(
            args.mid(0, args.size() - 3),
            QStringList({"--ignore-config", "--skip-frames", "--text-renderer", "dummy", "-I", "dumy",
                         "--no-video-title-show", "--no-stats", "--no-sub-autodetect-file", "--no-disable-screensaver",
                         logging ? "--verbose=3" : "--verbose=0", "--no-osd", "--input-fast-seek"}));
        // Tests run with TW_TEST_MODE=1: no sound card or display is touched.
        QCOMPARE(args.mid(args.size() - 3), QStringList({"--aout=dummy", "--vout=dummy", "--verbose=0"}));
    }

    // A file's location is "file:///" and its percent-encoded path; names
    // with blanks, '#', '%', '?' and non-ASCII letters are found through it.
    void locationOfAnyName()
    {
        // The name holds a blank, '#', '%', '?' and 'ü' (UTF-8 bytes C3 BC), each of which must be
        // percent-encoded.
        const QString name = QString::fromUtf8("a b#1%?\xC3\xBC.mkv");
        const QString path = m_dir.filePath(name);
        // The content is copied from a known good 160x120 clip, so any parse failure can only come
        // from the name.
        QVERIFY(QFile::copy(sized(160, 120, "plain.mkv"), path));
        const QString location = VlcMedia::locationForFile(path);
        // Only the directory is encoded with '/' kept literal; the file name becomes
        // "a%20b%231%25%3F%C3%BC.mkv": blank to %20, '#' to %23, '%' to %25, '?' to %3F and 'ü' to
        // its two UTF-8 bytes.
        QCOMPARE(location, "file:///" + QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path(), "/")) +
                               "/a%20b%231%25%3F%C3%BC.mkv");
        QVERIFY(location.startsWith("file:////"));
        // The round trip through QUrl must give back the original path; cleanPath folds the extra
        // slash.
        QCOMPARE(QDir::cleanPath(QUrl(location).toLocalFile()), path);
        VlcMedia media(location);
        media.parse();
        // A video width of 160 shows that libvlc really opened the renamed file.
        QCOMPARE(media.getMediaInfo().videoTracks.size(), 1);
        QCOMPARE(media.getMediaInfo().videoTracks.first().width, 160);
    }

    // The operation column selects the setter: 0 start, 1 end, 2 repeat count, 3 frame location.
    // Values are in microseconds, so 2500000 becomes "2.500".
    void options_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("start 0") << 0 << qint64(0) << QStringList{":start-time=0.000"};
        QTest::newRow("start 2.5 s") << 0 << qint64(2500000) << QStringList{":start-time=2.500"};
        // Rounded to three decimals: 1234567 µs is 1.234567 s, written as "1.235".
        QTest::newRow("start rounded") << 0 << qint64(1234567) << QStringList{":start-time=1.235"};
        QTest::newRow("end 90 s") << 1 << qint64(90000000) << QStringList{":stop-time=90.000"};
        // The option is one less than the count and never below zero: 1, 0 and -3 all give
        // "input-repeat=0", and 4 gives 3.
        QTest::newRow("repeat 1") << 2 << qint64(1) << QStringList{":input-repeat=0"};
        QTest::newRow("repeat 0") << 2 << qint64(0) << QStringList{":input-repeat=0"};
        QTest::newRow("repeat -3") << 2 << qint64(-3) << QStringList{":input-repeat=0"};
        QTest::newRow("repeat 4") << 2 << qint64(4) << QStringList{":input-repeat=3"};
        // The value is the x coordinate; y is always 12 (see the setter call below), so two
        // options come out in x-then-y order.
        QTest::newRow("frame location") << 3 << qint64(-7) << QStringList{":video-x=-7", ":video-y=12"};
    }
    // Each row builds a fresh media, so options from one row never add up with another's.
    void options()
    {
        QFETCH(int, operation);
        QFETCH(qint64, value);
        QFETCH(QStringList, options);
        VlcMedia media(VlcMedia::locationForFile(clip()));
        switch (operation) {
        case 0:
            media.setStartPosition(Time(value));
            // The getter must return the exact microsecond count set, with no rounding.
            QCOMPARE(media.getStartPosition().unitCount, value);
            break;
        case 1:
            media.setEndPosition(Time(value));
            QCOMPARE(media.getEndPosition().unitCount, value);
            break;
        case 2:
            media.setRepeatCount(int(value));
            // The expected count is read from the option itself, so the getter reports the clamped
            // value (4 reads back as 3, -3 as 0).
            QCOMPARE(media.getRepeatCount(), options.first().section('=', 1).toInt());
            break;
        case 3:
            media.setFrameLocation(QPoint(int(value), 12));
            break;
        }
        // The setter must add exactly the listed options and nothing more; under the German
        // default locale a comma here would fail the comparison.
        QCOMPARE(media.getOptions(), options);
    }

    // Pointers set as callbacks or data contexts are written as decimal addresses. Options keep
    // the order in which they were set, with added options after them.
    void callbackPointersAreDecimal()
    {
        // This location is never parsed, so no file is needed.
        VlcMedia media("imem://");
        int a = 0;
        void *p = &a;
        const QString n = QString::number(qlonglong(reinterpret_cast<qintptr>(p)));
        media.setVideoLockCallback(p);
        media.setVideoUnlockCallback(p);
        media.setAudioLockCallback(p);
        media.setAudioUnlockCallback(p);
        media.setVideoDataContext(p);
        media.setAudioDataContext(p);
        media.addOption(":sout=#transcode");
        // Non-ASCII text in an added option must pass through unchanged.
        media.addOption(QString(":meta-title=Grüße"));
        QCOMPARE(media.getOptions(),
                 QStringList({":sout-smem-video-prerender-callback=" + n, ":sout-smem-video-postrender-callback=" + n,
                              ":sout-smem-audio-prerender-callback=" + n, ":sout-smem-audio-postrender-callback=" + n,
                              ":sout-smem-video-data=" + n, ":sout-smem-audio-data=" + n, ":sout=#transcode",
                              ":meta-title=Grüße"}));
    }

    // Before the parse the media handle already exists but no tracks are known; the parse fills
    // tracks, the per-id maps and the length.
    void parseTracks()
    {
        VlcMedia media(VlcMedia::locationForFile(clip()));
        QVERIFY(media.getMedia());
        QVERIFY(media.getMediaInfo().audioTracks.isEmpty());
        media.parse();
        const TW::MediaInfo &info = media.getMediaInfo();
        QCOMPARE(info.audioTracks.size(), 1);
        QCOMPARE(info.videoTracks.size(), 1);
        QCOMPARE(info.audioTracks.first().channels, 2);
        QCOMPARE(info.audioTracks.first().sampleRate, 44100);
        QCOMPARE(info.audioTracks.first().description, QString());
        QCOMPARE(info.videoTracks.first().width, 320);
        QCOMPARE(info.videoTracks.first().height, 240);
        // 320x240 (4:3) gives aspect class 1, matching the "640x480" row of the aspect test.
        QCOMPARE(info.videoTracks.first().aspect, 1);
        QVERIFY(info.videoTracks.first().codec != 0);
        // The per-id map must agree with the list entry of the same track id.
        QCOMPARE(info.audioTracksById.value(info.audioTracks.first().trackId).channels, 2);
        // Only program streams get a frame rate.
        QCOMPARE(media.getFrameRate(), 0.0f);
        // The length must be within 0.2 s of the clip's 2 s. The remainder check below requires
        // whole milliseconds, i.e. the length is a millisecond value scaled to microseconds.
        QVERIFY2(qAbs(media.getEndPosition().unitCount - 2000000) < 200000,
                 qPrintable(QString::number(media.getEndPosition().unitCount)));
        QCOMPARE(media.getEndPosition().unitCount % 1000, qint64(0));

        // A second parse replaces the entries of the same ids.
        media.parse();
        // Still one track of each kind: entries are keyed by id, so the repeated parse overwrites
        // and does not append.
        QCOMPARE(media.getMediaInfo().audioTracks.size(), 1);
        QCOMPARE(media.getMediaInfo().videoTracks.size(), 1);
    }

    // Three size classes: 4:3 landscape gives 1, portrait gives 0, and 704x240 (about 2.9:1) gives
    // 2.
    void aspect_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("aspect");
        QTest::newRow("640x480") << 640 << 480 << 1;
        QTest::newRow("480x640") << 480 << 640 << 0;
        QTest::newRow("wide") << 704 << 240 << 2;
    }
    void aspect()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, aspect);
        // The size is encoded in the file name, so sized() makes each resolution once.
        VlcMedia media(VlcMedia::locationForFile(sized(width, height, QString("s%1x%2.mkv").arg(width).arg(height))));
        media.parse();
        QCOMPARE(media.getMediaInfo().videoTracks.size(), 1);
        QCOMPARE(media.getMediaInfo().videoTracks.first().aspect, aspect);
    }

    // A program stream's frame rate comes from the parse, which leaves no
    // option behind that would silence later playback. (libvlc 3's parse
    // finds neither the streams nor the rate of a program stream; any rate
    // it does give must be the stream's.)
    void programStreamParse()
    {
        // The ".mpg" extension makes ffmpeg write an MPEG program stream.
        const QString path = m_dir.filePath("program.mpg");
        QVERIFY(TestMedia::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "mpeg2video", "-c:a",
                                   "mp2", "-shortest", path}));
        VlcMedia media(VlcMedia::locationForFile(path));
        media.parse();
        // Either no rate at all or the stream's true 25 fps is accepted; any other value fails.
        QVERIFY(media.getFrameRate() == 0.0f || qFuzzyCompare(media.getFrameRate(), 25.0f));
        // Every video track found must carry the media's rate; if the parse finds no tracks, the
        // loop checks nothing.
        for (const TW::VideoTrackInfo &v : media.getMediaInfo().videoTracks)
            QCOMPARE(v.frameRate, media.getFrameRate());
        // No option may be left behind by the parse.
        QVERIFY(media.getOptions().isEmpty());
    }

    // Two rows: a well-formed location whose file does not exist, and a string that is no URL at
    // all.
    void unreadableLocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("missing file") << VlcMedia::locationForFile(m_dir.filePath("missing.avi"));
        QTest::newRow("garbage") << "no such scheme at all";
    }
    void unreadableLocation()
    {
        QFETCH(QString, location);
        VlcMedia media(location);
        media.parse();
        QVERIFY(media.getMediaInfo().audioTracks.isEmpty());
        QVERIFY(media.getMediaInfo().videoTracks.isEmpty());
        // An unreadable source leaves the length at -1000 µs, a length of -1 in milliseconds, and
        // no tracks.
        QCOMPARE(media.getEndPosition().unitCount, qint64(-1000));
    }

    // 100000 bytes from a fixed formula, so every run parses the same non-media content under an
    // .mp4 name; the parse must return and report no video.
    void garbageFile()
    {
        const QString path = m_dir.filePath("random.mp4");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(100000, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        f.write(bytes);
        f.close();
        VlcMedia media(VlcMedia::locationForFile(path));
        media.parse();
        QVERIFY(media.getMediaInfo().videoTracks.isEmpty());
    }

    // Clone and copy differ. A clone keeps location and parsed tracks but starts over at 0 with
    // the full length. A copy keeps the start and end that were set. Neither takes over option
    // strings or shares the libvlc handle.
    void cloneAndCopy()
    {
        VlcMedia media(VlcMedia::locationForFile(clip()));
        media.parse();
        media.setStartPosition(Time(500000));
        media.setEndPosition(Time(1500000));
        media.setRepeatCount(3);

        std::unique_ptr<VlcMedia> clone(media.clone());
        QCOMPARE(clone->getLocation(), media.getLocation());
        QVERIFY(clone->getMedia() != media.getMedia());
        QVERIFY(clone->getOptions().isEmpty());
        QCOMPARE(clone->getStartPosition().unitCount, qint64(0));
        QCOMPARE(clone->getMediaInfo().audioTracks.size(), 1);
        // The end position is the file's length, not the 1.5 s end that was set.
        QVERIFY(clone->getEndPosition().unitCount > 1500000);

        VlcMedia copy(media);
        QVERIFY(copy.getMedia() != media.getMedia());
        QVERIFY(copy.getOptions().isEmpty());
        QCOMPARE(copy.getStartPosition().unitCount, qint64(500000));
        QCOMPARE(copy.getEndPosition().unitCount, qint64(1500000));
        QCOMPARE(copy.getMediaInfo().videoTracks.size(), 1);
    }

    // A clone of a media whose tracks are known (parsed, or described from
    // a stored probe) takes them over without reading the file: the file
    // is gone by the time of the clone, and the clone still knows its
    // tracks, its length and the rate it was told. Many fragments of one
    // file clone its media, each clone used to parse the file again.
    void cloneKeepsWhatIsKnown_data()
    {
        QTest::addColumn<bool>("described");
        QTest::newRow("parsed") << false;
        QTest::newRow("described") << true;
    }
    // Two rows: tracks come from a parse, or from describe() with hand-built info.
    void cloneKeepsWhatIsKnown()
    {
        QFETCH(bool, described);
        // A separate file per row, so removing one row's file cannot affect the other row.
        const QString path = m_dir.filePath(described ? "gone-described.mp4" : "gone-parsed.mp4");
        QVERIFY(QFile::copy(clip(), path));
        VlcMedia media(VlcMedia::locationForFile(path));
        if (described) {
            TW::MediaInfo info;
            TW::AudioTrackInfo audio;
            audio.channels = 2;
            audio.sampleRate = 44100;
            audio.trackId = 1;
            info.audioTracksById.insert(1, audio);
            TW::VideoTrackInfo video;
            video.width = 320;
            video.height = 240;
            info.videoTracksById.insert(0, video);
            // 1960000 µs is 1.96 s, which passes the later 1.5 s length check just as a parsed
            // length would.
            media.describe(info, Time(1960000));
        } else {
            media.parse();
        }
        // The length is taken before the end is moved to 0.9 s; the clone must report this length,
        // not the moved end.
        const Time length = media.getEndPosition();
        QVERIFY(length.unitCount > 1500000);
        media.setFrameRate(29.97f);
        media.setStartPosition(Time(500000));
        media.setEndPosition(Time(900000));
        // With the file removed, a clone that tried to read it would find no tracks.
        QVERIFY(QFile::remove(path));

        std::unique_ptr<VlcMedia> clone(media.clone());
        QCOMPARE(clone->getLocation(), media.getLocation());
        QVERIFY(clone->getOptions().isEmpty());
        QCOMPARE(clone->getStartPosition().unitCount, qint64(0));
        QCOMPARE(clone->getEndPosition(), length);
        QCOMPARE(clone->getFrameRate(), 29.97f);
        QCOMPARE(clone->getMediaInfo().audioTracks.size(), 1);
        QCOMPARE(clone->getMediaInfo().audioTracks.first().channels, 2);
        QCOMPARE(clone->getMediaInfo().videoTracks.size(), 1);
        QCOMPARE(clone->getMediaInfo().videoTracks.first().width, media.getMediaInfo().videoTracks.first().width);
        // A clone of the clone too.
        std::unique_ptr<VlcMedia> again(clone->clone());
        QCOMPARE(again->getEndPosition(), length);
        QCOMPARE(again->getMediaInfo().audioTracks.size(), 1);
    }

    // The rate a track is told (the project's source rate) replaces what
    // libvlc reported: copies keep it, it adds no option, and a later parse
    // of a file that is no program stream leaves it and describes the video
    // track with it.
    void frameRateSet()
    {
        // A parsed file that is not a program stream gets rate 0 on its video track.
        VlcMedia media(VlcMedia::locationForFile(clip()));
        media.parse();
        QCOMPARE(media.getMediaInfo().videoTracks.first().frameRate, 0.0f);
        media.setFrameRate(29.97f);
        QCOMPARE(media.getFrameRate(), 29.97f);
        QVERIFY(media.getOptions().isEmpty());
        // Setting the rate leaves the stored track info alone until the next parse.
        QCOMPARE(media.getMediaInfo().videoTracks.first().frameRate, 0.0f);

        VlcMedia copy(media);
        QCOMPARE(copy.getFrameRate(), 29.97f);

        // The re-parse keeps the rate that was set and writes it into the video track.
        media.parse();
        QCOMPARE(media.getFrameRate(), 29.97f);
        QCOMPARE(media.getMediaInfo().videoTracks.size(), 1);
        QCOMPARE(media.getMediaInfo().videoTracks.first().frameRate, 29.97f);

        // Zero clears the set rate.
        media.setFrameRate(0.0f);
        QCOMPARE(media.getFrameRate(), 0.0f);
    }

    // Each row uses its own QTemporaryDir, removed when the test function returns.
    void awkwardFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << "my clip (1).mp4";
        QTest::newRow("hash and percent") << "take #2 at 100%.mp4";
        // The name includes a character outside Latin-1 as well as accented letters.
        QTest::newRow("non-ASCII") << "Übung für Geige ♪.mp4";
    }
    void awkwardFileNames()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(QFile::copy(clip(), path));
        VlcMedia media(VlcMedia::locationForFile(path));
        media.parse();
        QCOMPARE(media.getMediaInfo().videoTracks.size(), 1);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(VlcMediaTest)
#include "tst_VlcMedia.moc"
