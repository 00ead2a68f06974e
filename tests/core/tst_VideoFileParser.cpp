// The ffprobe media probe: how its JSON is read, and real runs on generated
// media, awkward file names and a missing ffprobe.
#include "core/VideoFileParser.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using TW::VideoFileParser;
using TW::test::TestMedia;

// Qt Test case for the ffprobe probe. Most slots feed hand-written ffprobe JSON to parseOutput.
// The rest run parseFile on media that TestMedia generates into m_dir, which lasts for the whole
// run and is removed with the object.
class VideoFileParserTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Wraps stream objects into a full probe document with a fixed 10.01 s format duration. The
    // body must already be comma-separated stream objects: stream("{a},{b}") yields
    // {"streams":[{a},{b}],"format":{"duration":"10.010000"}}.
    static QByteArray stream(const QByteArray &body)
    {
        return "{\"streams\":[" + body + "],\"format\":{\"duration\":\"10.010000\"}}";
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        // realFiles, awkwardNames, missingFile and missingProgram all write into m_dir, so a
        // directory that could not be made stops the run here rather than in each of them.
        QVERIFY(m_dir.isValid());
    }

    // Each tags cell is spliced into the audio stream object just before its closing brace, so it
    // either begins with a comma or is empty. Going by the rows, a title is needed for any
    // description, and a language only adds a bracketed prefix to it.
    void descriptions_data()
    {
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<QString>("description");
        QTest::newRow("language and title")
            << QByteArray(R"(,"tags":{"language":"eng","title":"Commentary"})") << "[eng] Commentary";
        QTest::newRow("title only") << QByteArray(R"(,"tags":{"title":"Director"})") << "Director";
        QTest::newRow("language only") << QByteArray(R"(,"tags":{"language":"deu"})") << "no description";
        QTest::newRow("no tags") << QByteArray() << "no description";
    }
    void descriptions()
    {
        QFETCH(QByteArray, tags);
        QFETCH(QString, description);
        VideoFileParser p;
        // The output holds only an audio stream, so parseOutput reports false: its result follows
        // whether a video track was found. The audio track list is still filled.
        QVERIFY(!p.parseOutput(
            stream(R"({"codec_type":"audio","index":3,"channels":6,"sample_rate":"48000")" + tags + "}")));
        QCOMPARE(p.getAudioTracks().size(), 1);
        const TW::AudioTrackInfo a = p.getAudioTracks().first();
        QCOMPARE(a.description, description);
        // trackId is the stream's own index, 3, not the track's position among the audio tracks,
        // which would be 0.
        QCOMPARE(a.trackId, 3);
        QCOMPARE(a.channels, 6);
        // ffprobe gives sample_rate as the JSON string "48000", which must come out as the
        // integer.
        QCOMPARE(a.sampleRate, 48000);
    }

    // Rates come as "num/den" or as a bare number. A rejected rate reads as 0 and does not drop
    // the stream. 240/1 is still taken, while 90000/1, the rate an attached picture carries, is
    // not.
    void frameRates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("rate");
        // The expectation uses the same float division, so QCOMPARE's fuzzy float check lines up
        // with the parser's quotient of about 29.97.
        QTest::newRow("ntsc") << "30000/1001" << 30000.0f / 1001.0f;
        QTest::newRow("pal") << "25/1" << 25.0f;
        QTest::newRow("no slash") << "24" << 24.0f;
        QTest::newRow("zero denominator") << "0/0" << 0.0f;
        QTest::newRow("missing") << "" << 0.0f;
        // Found by fuzzing: no negative, infinite or undefined rate passes.
        QTest::newRow("negative") << "-25/1" << 0.0f;
        // 1e39 is above the largest float, about 3.4e38, so it cannot be held as a finite rate.
        QTest::newRow("beyond a float") << "1e39/1" << 0.0f;
        // Each part fits a float, but the quotient, 1e76, does not.
        QTest::newRow("infinite quotient") << "1e38/1e-38" << 0.0f;
        QTest::newRow("not a number") << "nan/1" << 0.0f;
        // A bare number far too large to be a picture rate reads as 0 too, just like the slash
        // forms.
        QTest::newRow("no picture rate") << "9999999999999" << 0.0f;
        QTest::newRow("attached picture") << "90000/1" << 0.0f;
        QTest::newRow("highest taken") << "240/1" << 240.0f;
    }
    void frameRates()
    {
        QFETCH(QString, text);
        QFETCH(float, rate);
        VideoFileParser p;
        // parseOutput must still return true when the rate is rejected. The stream stays a video
        // track and only its rate becomes 0, as the width check below confirms.
        QVERIFY(p.parseOutput(stream(QString(R"({"codec_type":"video","index":0,"width":640,"height":480,)"
                                             R"("r_frame_rate":"%1"})")
                                         .arg(text)
                                         .toUtf8())));
        QCOMPARE(p.getVideoTracks().size(), 1);
        QCOMPARE(p.getVideoTracks().first().frameRate, rate);
        QCOMPARE(p.getVideoTracks().first().width, 640);
    }

    // Seconds arrive as a decimal string in the format object. The expected values are whole
    // microseconds, with 0 for anything unusable.
    void durations_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<qint64>("micros");
        // 10,010,000 µs is below 2^24, so a float holds it exactly. The next row's 7,200,123,456
        // µs is not exact: floats near 2^32 are 512 apart, and 7200123456 / 512 = 14062741.125
        // rounds to 14062741 × 512 = 7,200,123,392.
        QTest::newRow("10.01 s") << "10.010000" << qint64(10010000);
        // Single precision before the truncation, as the project files expect.
        QTest::newRow("two hours") << "7200.123456" << qint64(7200123392);
        QTest::newRow("not a number") << "N/A" << qint64(0);
        // Found by fuzzing: a huge duration overflowed the microseconds
        // (undefined); it and a negative one read as unknown.
        QTest::newRow("huge") << "1e300" << qint64(0);
        // 30 days are 2,592,000 s, so one second more is past the bound and reads as unknown.
        QTest::newRow("beyond 30 days") << "2592001" << qint64(0);
        QTest::newRow("negative") << "-3.5" << qint64(0);
        QTest::newRow("infinite") << "inf" << qint64(0);
    }
    // The document has no streams, so parseOutput's false result is ignored here and only the
    // duration is checked.
    void durations()
    {
        QFETCH(QString, seconds);
        QFETCH(qint64, micros);
        VideoFileParser p;
        p.parseOutput(QString(R"({"streams":[],"format":{"duration":"%1"}})").arg(seconds).toUtf8());
        // unitCount holds microseconds, and 0 means unknown.
        QCOMPARE(p.getDuration().unitCount, micros);
    }

    // Only the first video stream is taken: the 64x64 stream at index 3 is dropped and the
    // subtitle stream is skipped. Every audio stream is kept, in order, each with its own index.
    void streamOrderAndFirstVideo()
    {
        VideoFileParser p;
        QVERIFY(
            p.parseOutput(stream(R"({"codec_type":"video","index":0,"width":320,"height":240,"r_frame_rate":"25/1"},)"
                                 R"({"codec_type":"audio","index":1,"channels":2,"sample_rate":"44100"},)"
                                 R"({"codec_type":"subtitle","index":2},)"
                                 R"({"codec_type":"video","index":3,"width":64,"height":64,"r_frame_rate":"1/1"},)"
                                 R"({"codec_type":"audio","index":4,"channels":1,"sample_rate":"22050"})")));
        QCOMPARE(p.getVideoTracks().size(), 1);
        QCOMPARE(p.getVideoTracks().first().trackId, 0);
        QCOMPARE(p.getVideoTracks().first().width, 320);
        QCOMPARE(p.getAudioTracks().size(), 2);
        QCOMPARE(p.getAudioTracks().at(0).trackId, 1);
        QCOMPARE(p.getAudioTracks().at(1).trackId, 4);
        QCOMPARE(p.getAudioTracks().at(1).sampleRate, 22050);
    }

    // What the streams show: a song's picture is no video, a phone's
    // portrait video is as tall as it is shown, and a converted sound-only
    // file is as long as its samples.
    void shownStreams_data()
    {
        // size is the shown size after any rotation. duration is the expected microseconds,
        // checked to within 1 ms.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("duration");
        // The trailing comma lets a video object follow the song. format begins with "]" to close
        // the streams array.
        const QByteArray song = R"({"codec_type":"audio","index":0,"channels":2,"sample_rate":"44100"},)";
        const QByteArray format = R"(],"format":{"format_name":"mp3","duration":"60.029388"}})";
        // The attached_pic disposition means the 500x500 stream is no video. parseOutput returns
        // false and the duration is the format's 60.029388 s.
        QTest::newRow("cover art")
            << QByteArray(R"({"streams":[)" + song +
                          R"({"codec_type":"video","index":1,"width":500,"height":500,"r_frame_rate":"90000/1",)"
                          R"("disposition":{"default":0,"attached_pic":1}})" +
                          format)
            << false << QSize() << qint64(60029388);
        // A timed_thumbnails disposition keeps a stream out of the video tracks in the same way.
        QTest::newRow("thumbnail")
            << QByteArray(R"({"streams":[)" + song +
                          R"({"codec_type":"video","index":1,"width":64,"height":64,"r_frame_rate":"1/1",)"
                          R"("disposition":{"timed_thumbnails":1}})" +
                          format)
            << false << QSize() << qint64(60029388);
        // The cover picture is passed over, and the later 320x240 stream becomes the one video
        // track.
        QTest::newRow("cover art, then a video")
            << QByteArray(R"({"streams":[)" + song +
                          R"({"codec_type":"video","index":1,"width":500,"height":500,"r_frame_rate":"90000/1",)"
                          R"("disposition":{"attached_pic":1}},)"
                          R"({"codec_type":"video","index":2,"width":320,"height":240,"r_frame_rate":"25/1"})" +
                          format)
            << true << QSize(320, 240) << qint64(60029388);
        // QByteArray has no arg(), so the %1 placeholder is filled with replace in the loop below.
        const QByteArray turned = R"({"codec_type":"video","index":0,"width":1280,"height":720,"r_frame_rate":"30/1",)"
                                  R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":%1}]})";
        // degrees % 180 is nonzero for 90, for -90 (C++ keeps the sign, giving -90) and for 270
        // (giving 90). Those quarter turns swap width and height; 180 and 0 keep 1280x720.
        for (int degrees : {90, -90, 270, 180, 0}) {
            const bool side = degrees % 180 != 0;
            QTest::addRow("rotation %d", degrees)
                << QByteArray(R"({"streams":[)" + QByteArray(turned).replace("%1", QByteArray::number(degrees)) +
                              R"(],"format":{"duration":"2.000000"}})")
                << true << (side ? QSize(720, 1280) : QSize(1280, 720)) << qint64(2000000);
        }
        // The older rotate tag, given as a string, turns the picture just like the Display Matrix
        // side data.
        QTest::newRow("rotate tag")
            << QByteArray(R"({"streams":[{"codec_type":"video","index":0,"width":1280,"height":720,)"
                          R"("r_frame_rate":"30/1","tags":{"rotate":"270"}}],"format":{"duration":"2.0"}})")
            << true << QSize(720, 1280) << qint64(2000000);
        // 2,646,000 samples are 60 s, whatever the index makes of them.
        QTest::newRow("converted sound")
            << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"pcm_s16le","index":0,"channels":2,)"
                          R"("sample_rate":"44100","nb_frames":"2646000"}],)"
                          R"("format":{"format_name":"avi","duration":"60.312698"}})")
            << false << QSize() << qint64(60000000);
        // 158,761,764 / 44,100 = 3600.04 s, so the expectation is 3,600,040,000 µs and not the
        // index's 3618.75 s.
        QTest::newRow("converted sound, an hour")
            << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"pcm_s16le","index":0,"channels":2,)"
                          R"("sample_rate":"44100","nb_frames":"158761764"}],)"
                          R"("format":{"format_name":"avi","duration":"3618.750000"}})")
            << false << QSize() << qint64(3600040000);
        // Sound that goes on after the last picture's start (a slideshow):
        // the sound's length.
        QTest::newRow("converted slideshow")
            << QByteArray(R"({"streams":[{"codec_type":"video","index":0,"width":320,"height":240,)"
                          R"("r_frame_rate":"25/1","nb_frames":"151"},)"
                          R"({"codec_type":"audio","codec_name":"pcm_s16le","index":1,"channels":2,)"
                          R"("sample_rate":"44100","nb_frames":"353280"}],)"
                          R"("format":{"format_name":"avi","duration":"6.040000"}})")
            << true << QSize(320, 240) << qint64(8010884);
        // Sound that ends within a picture of the pictures' end (a decoder's
        // padding): the pictures' length, as ffprobe gives it.
        QTest::newRow("converted video, sound a little longer")
            << QByteArray(R"({"streams":[{"codec_type":"video","index":0,"width":320,"height":240,)"
                          R"("r_frame_rate":"25/1","nb_frames":"50"},)"
                          R"({"codec_type":"audio","codec_name":"pcm_s16le","index":1,"channels":2,)"
                          R"("sample_rate":"44100","nb_frames":"89088"}],)"
                          R"("format":{"format_name":"avi","duration":"2.000000"}})")
            << true << QSize(320, 240) << qint64(2000000);
        // The two rows above: 151 pictures at 25 fps end at 6.04 s but 353,280 samples last 8.0109
        // s, so the slideshow takes 8,010,884 µs. 50 pictures end at 2.0 s and 89,088 samples at
        // 2.0201 s, less than one 0.04 s picture later, so 2.0 s is kept. Here 1500 pictures make
        // 60 s and 2,646,016 samples 60.0004 s.
        QTest::newRow("converted video")
            << QByteArray(R"({"streams":[{"codec_type":"video","index":0,"width":320,"height":240,)"
                          R"("r_frame_rate":"25/1","nb_frames":"1500"},)"
                          R"({"codec_type":"audio","codec_name":"pcm_s16le","index":1,"channels":2,)"
                          R"("sample_rate":"44100","nb_frames":"2646016"}],)"
                          R"("format":{"format_name":"avi","duration":"60.000000"}})")
            << true << QSize(320, 240) << qint64(60000000);
        // Going by the rows, only the AVI files are timed by their samples. 44,100 samples would
        // be 1 s, yet this WAV file keeps its format duration of 2 s.
        QTest::newRow("sound file of another form")
            << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"pcm_s16le","index":0,"channels":2,)"
                          R"("sample_rate":"44100","nb_frames":"44100"}],)"
                          R"("format":{"format_name":"wav","duration":"2.000000"}})")
            << false << QSize() << qint64(2000000);
    }
    void shownStreams()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, video);
        QFETCH(QSize, size);
        QFETCH(qint64, duration);
        VideoFileParser p;
        // The return value must match whether a video track was taken.
        QCOMPARE(p.parseOutput(output), video);
        QCOMPARE(p.getVideoTracks().size(), video ? 1 : 0);
        if (video) {
            QCOMPARE(QSize(p.getVideoTracks().first().width, p.getVideoTracks().first().height), size);
            QVERIFY(p.getVideoTracks().first().frameRate > 0.0f);
        }
        // Single precision: within a millisecond at an hour.
        QVERIFY2(qAbs(p.getDuration().unitCount - duration) < 1000,
                 qPrintable(QString::number(p.getDuration().unitCount)));
    }

    void invalidOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray(R"({"streams":[{"codec_type":"video")");
        QTest::newRow("not json") << QByteArray("Segmentation fault");
    }
    // Each broken output must leave the parser empty, with no tracks and an unknown duration, not
    // half filled.
    void invalidOutput()
    {
        QFETCH(QByteArray, output);
        VideoFileParser p;
        QVERIFY(!p.parseOutput(output));
        QVERIFY(p.getAudioTracks().isEmpty());
        QVERIFY(p.getVideoTracks().isEmpty());
        QCOMPARE(p.getDuration().unitCount, qint64(0));
    }

    // Kinds travel as int because the rows hold a TestMedia enum. result is parseFile's return,
    // which the rows expect true only where a video stream exists.
    void realFiles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("audioTracks");
        QTest::addColumn<int>("firstChannels");
        QTest::newRow("video stereo") << int(TestMedia::VideoStereo) << true << 1 << 2;
        QTest::newRow("audio only") << int(TestMedia::AudioOnly) << false << 1 << 2;
        QTest::newRow("two tracks") << int(TestMedia::TwoAudioTracks) << true << 2 << 2;
        // A song's picture is no video stream: the file is a sound file.
        QTest::newRow("cover art") << int(TestMedia::CoverArt) << false << 1 << 2;
        QTest::newRow("six channels") << int(TestMedia::SixChannel) << true << 1 << 6;
        // A video without sound still returns true. firstChannels is unused when no audio tracks
        // are expected.
        QTest::newRow("silent video") << int(TestMedia::SilentVideo) << true << 0 << 0;
    }
    void realFiles()
    {
        QFETCH(int, kind);
        QFETCH(bool, result);
        QFETCH(int, audioTracks);
        QFETCH(int, firstChannels);
        // Each row generates a fresh 2 s file in m_dir. An empty path stops the row before any
        // probing.
        const QString path = TestMedia::make(TestMedia::Kind(kind), m_dir.path(), 2.0);
        QVERIFY(!path.isEmpty());
        VideoFileParser p;
        QCOMPARE(p.parseFile(path), result);
        QCOMPARE(p.getAudioTracks().size(), audioTracks);
        if (audioTracks > 0) {
            QCOMPARE(p.getAudioTracks().first().channels, firstChannels);
            QCOMPARE(p.getAudioTracks().first().sampleRate, 44100);
        }
        // 200,000 µs allows 0.2 s either side of the 2 s the file was made with.
        QVERIFY2(qAbs(p.getDuration().unitCount - 2000000) < 200000,
                 qPrintable(QString::number(p.getDuration().unitCount)));
        // Picture details are checked only for the plain stereo clip, whose generated form is
        // known.
        if (kind == TestMedia::VideoStereo) {
            QCOMPARE(p.getVideoTracks().first().frameRate, 25.0f);
            QCOMPARE(p.getVideoTracks().first().width, 320);
            QCOMPARE(p.getVideoTracks().first().height, 240);
        }
        if (kind == TestMedia::TwoAudioTracks) {
            // Track ids are the streams' own indexes, counting the video.
            QCOMPARE(p.getAudioTracks().at(0).trackId, 1);
            // Stream 0 is the video, so the two audio streams carry the ids 1 and 2.
            QCOMPARE(p.getAudioTracks().at(1).trackId, 2);
        }
    }

    // Quotes, blanks, a leading "-" and a protocol-like colon must reach
    // ffprobe as one intact argument.
    void awkwardNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks and quotes") << R"(my "best" clip 'take 2'.mp4)";
        QTest::newRow("leading dash") << "-i.mp4";
        QTest::newRow("colon") << "file:clip.mp4";
        // These characters mean something to a shell. The probe must still find the file under
        // this exact name.
        QTest::newRow("shell characters") << "$(touch x); `id` & | ; *.mp4";
        QTest::newRow("non-ASCII") << "Übung für Geige – ♪.mp4";
    }
    void awkwardNames()
    {
        QFETCH(QString, name);
        // Each row copies a generated clip under the awkward name into its own temporary folder,
        // so the names never clash.
        const QString source = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(QFile::copy(source, path));
        VideoFileParser p;
        QVERIFY(p.parseFile(path));
        QCOMPARE(p.getAudioTracks().size(), 1);

        // A relative name is taken against our working folder, not ffprobe's.
        const QString before = QDir::currentPath();
        // The relative name only resolves from inside the temporary folder.
        QDir::setCurrent(dir.path());
        VideoFileParser relative;
        const bool ok = relative.parseFile(name);
        // The old working folder is restored before any check. A failing QVERIFY returns at once
        // and would otherwise leave later tests in the temporary folder.
        QDir::setCurrent(before);
        QVERIFY(ok);
    }

    void missingFile()
    {
        VideoFileParser p;
        // A nonexistent path gives false and leaves no tracks behind.
        QVERIFY(!p.parseFile(m_dir.filePath("does-not-exist.mp4")));
        QVERIFY(p.getAudioTracks().isEmpty());
    }

    // Without ffprobe the probe fails at once instead of waiting.
    void missingProgram()
    {
        const QString clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
        QVERIFY(!clip.isEmpty());
        const QByteArray path = qgetenv("PATH");
        // This folder under m_dir is never created, so no ffprobe can be found on the search path.
        qputenv("PATH", m_dir.filePath("empty-bin").toUtf8());
        QElapsedTimer timer;
        timer.start();
        VideoFileParser p;
        const bool ok = p.parseFile(clip);
        // PATH is put back before the checks, for the same reason the working folder is restored
        // in awkwardNames.
        qputenv("PATH", path);
        QVERIFY(!ok);
        // The bound only catches a wait for the program, with room for a
        // loaded machine.
        QVERIFY(timer.elapsed() < 20000);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(VideoFileParserTest)
#include "tst_VideoFileParser.moc"
