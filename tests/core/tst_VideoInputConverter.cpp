// Input conversion: reading ffmpeg's description of an input and its
// progress lines, the conversion command line, and real conversions of
// generated media with ffmpeg.
#include "core/VideoInputConverter.h"

#include "core/ConversionRecord.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TW::VideoInputConverter;
using TW::VideoInputFile;
using TW::test::TestMedia;

namespace {

// The streams of a file as ffprobe reports them.
QJsonArray streams(const QString &path)
{
    // Runs ffprobe synchronously; waitForFinished waits at most 30 s by default. Output that is
    // not JSON gives an empty array, so a failed probe simply counts no streams.
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", path});
    p.waitForFinished();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("streams").toArray();
}

// Sign changes of the first channel of interleaved stereo samples.
int zeroCrossings(const QByteArray &s16)
{
    // Interleaved 16-bit stereo takes 4 bytes per frame, with the first channel at s[2*i]. The
    // division drops a trailing partial frame.
    const auto *s = reinterpret_cast<const qint16 *>(s16.constData());
    const qsizetype frames = s16.size() / 4;
    int crossings = 0;
    // Counting starts at the second frame, so each sample has one before it to compare with. Zero
    // counts as the positive side, so touching zero is no crossing.
    for (qsizetype i = 1; i < frames; ++i)
        if ((s[2 * (i - 1)] < 0) != (s[2 * i] < 0))
            ++crossings;
    return crossings;
}

// One converter on one record, with the states seen at each signal.
struct Run
{
    // Declared before converter, so it is destroyed after it. The converter is given this record,
    // and the tests read the changes it makes there.
    VideoInputFile file;
    // file.status as it stood at each progressUpdated signal, in the order the signals came.
    QList<int> statuses;
    std::unique_ptr<VideoInputConverter> converter;

    // An audioStream of -1 leaves the choice of sound stream to the converter, which then takes
    // the first audio stream.
    Run(const QString &input, const QString &output, int audioStream = -1)
    {
        file.inputPath = input;
        file.outputPath = output;
        file.audioStream = audioStream;
        // The converter starts its check on construction (convert sees Checking straight away), so
        // the record must be filled first.
        converter = std::make_unique<VideoInputConverter>(file);
        // The lambda captures this, so a Run must stay where it was built and never be copied or
        // moved. Using the converter as context ends the connection with it. missingProgram shows
        // that even an immediate failure arrives after this connect.
        QObject::connect(converter.get(), &VideoInputConverter::progressUpdated, converter.get(),
                         [this] { statuses << file.status; });
    }
    // Ended once the final status has been reported, not merely set: the
    // record changes before its signal arrives.
    bool ended() const
    {
        // Done and Failed are the two end states the tests wait for.
        return !statuses.isEmpty() &&
               (statuses.last() == VideoInputFile::Failed || statuses.last() == VideoInputFile::Done);
    }
};

} // namespace

// Each slot builds its own VideoInputFile records. The parsing slots drive a converter by hand
// through idle(); the others run ffmpeg on media generated into m_dir and wait on the event loop.
class VideoInputConverterTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A converter whose check run is stopped at once, for feeding lines by hand.
    static std::unique_ptr<VideoInputConverter> idle(VideoInputFile &file)
    {
        // Cancelling stops the check run that construction started, so no ffmpeg output reaches
        // the record. The status is then set to Checking so parseLine reads the lines fed to it as
        // check output; progressLines switches it to Converting.
        auto c = std::make_unique<VideoInputConverter>(file);
        c->cancel();
        file.status = VideoInputFile::Checking;
        return c;
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        // Every generated input lands in m_dir, so nothing can run without it.
        QVERIFY(m_dir.isValid());
        // Numbers on ffmpeg's command line must not follow the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // -1 marks an unknown value, and QSize(-1, -1) an unknown size or shape. aspect is the display
    // shape, as ffmpeg's DAR gives it.
    void checkLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("audioStream");
        QTest::addColumn<float>("fps");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("aspect");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("sampleRate");

        const QString dur = "Duration: 00:01:00.50, start: 0.000000, bitrate: 1234 kb/s";
        const QString stereo =
            "Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s (default)";
        // The bracketed DAR gives 16:9 directly, and the audio line gives 48000 Hz stereo.
        QTest::newRow("h264 25 fps")
            << QStringList{dur,
                           "Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), "
                           "1280x720 [SAR 1:1 DAR 16:9], 1000 kb/s, 25 fps, 25 tbr, 12800 tbn (default)",
                           stereo}
            << -1 << 25.0f << QSize(1280, 720) << QSize(16, 9) << 2 << 48000;
        // A fractional fps is read as the float 29.97, not rounded.
        QTest::newRow("29.97 fps")
            << QStringList{dur,
                           "Stream #0:0: Video: mpeg4 (Simple Profile), yuv420p, 640x480 [SAR 1:1 DAR 4:3], "
                           "29.97 fps, 29.97 tbr, 30k tbn",
                           stereo}
            << -1 << 29.97f << QSize(640, 480) << QSize(4, 3) << 2 << 48000;
        // With no fps, the tbr of 30 is taken. With no DAR, the shape is guessed from the size.
        // Going by the rows, 640x480 (4:3), 1280x720 (16:9) and 160x96 (5:3) are guessed, but
        // 720x576 (5:4) is not.
        QTest::newRow("only a base rate") << QStringList{"Stream #0:0: Video: mpeg4, yuv420p, 640x480, 30 tbr, 30 tbn"}
                                          << -1 << 30.0f << QSize(640, 480) << QSize(4, 3) << -1 << -1;
        // A song's picture is no video: the song is a sound file.
        QTest::newRow("cover art")
            << QStringList{"Duration: 00:03:10.12, start: 0.025057, bitrate: 129 kb/s",
                           "Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s",
                           "Stream #0:1: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 500x500 "
                           "[SAR 1:1 DAR 1:1], 90k tbr, 90k tbn (attached pic)",
                           "Metadata:", "comment         : Cover (front)"}
            << -1 << VideoInputConverter::DefaultFps << QSize(-1, -1) << QSize(-1, -1) << 2 << 44100;
        // The attached picture comes first and is passed over. The second video stream's 640x360
        // and 16:9 are taken.
        QTest::newRow("cover art ahead of a video")
            << QStringList{"Stream #0:0: Video: png, rgb24(pc), 64x64, 90k tbr, 90k tbn (attached pic)",
                           "Stream #0:1: Video: h264 (High), yuv420p, 640x360 [SAR 1:1 DAR 16:9], 30 fps, 30 tbr",
                           stereo}
            << -1 << 30.0f << QSize(640, 360) << QSize(16, 9) << 2 << 48000;
        // A phone's portrait video: stored on its side, shown (and converted)
        // upright.
        const QString phone = "Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709), "
                              "1280x720 [SAR 1:1 DAR 16:9], 2000 kb/s, 30 fps, 30 tbr, 90k tbn (default)";
        // Each is a quarter turn, so the size and shape swap to 720x1280 and 9:16. The rotation
        // sits on a Side data line after the video's own Metadata block.
        for (const char *degrees : {"90.00", "-90.00", "270.00"})
            QTest::addRow("rotation of %s", degrees)
                << QStringList{dur,          phone,
                               "Metadata:",  "handler_name    : VideoHandle",
                               "Side data:", QStringLiteral("displaymatrix: rotation of %1 degrees").arg(degrees),
                               stereo}
                << -1 << 30.0f << QSize(720, 1280) << QSize(9, 16) << 2 << 48000;
        // A half turn keeps the stored shape.
        QTest::newRow("upside down") << QStringList{dur, phone,
                                                    "Side data:", "displaymatrix: rotation of -180.00 degrees", stereo}
                                     << -1 << 30.0f << QSize(1280, 720) << QSize(16, 9) << 2 << 48000;
        // Only the side data of the video taken counts.
        QTest::newRow("another stream's rotation")
            << QStringList{dur,          phone,
                           stereo,       "Stream #0:2: Video: mjpeg, yuvj420p, 64x64, 1 fps",
                           "Side data:", "displaymatrix: rotation of 90.00 degrees"}
            << -1 << 30.0f << QSize(1280, 720) << QSize(16, 9) << 2 << 48000;
        // Slower than MPEG-2 carries: the record keeps the input's rate (the
        // conversion repeats the pictures at the default rate).
        QTest::newRow("slideshow at 0.5 fps")
            << QStringList{"Stream #0:0: Video: h264 (High), yuv420p, 160x96 [SAR 1:1 DAR 5:3], 5 kb/s, 0.50 fps, "
                           "0.50 tbr, 16384 tbn"}
            << -1 << 0.5f << QSize(160, 96) << QSize(5, 3) << -1 << -1;
        // MPEG-2 carries neither 12.32 nor 12.4: the base rate when it is
        // carried, else the nearest rate that is.
        QTest::newRow("variable rate")
            << QStringList{"Stream #0:0: Video: h264, yuv420p, 160x96, 2 kb/s, 12.32 fps, 25 tbr, 12800 tbn"} << -1
            << 25.0f << QSize(160, 96) << QSize(5, 3) << -1 << -1;
        // Neither 12.40 figure is carried, so the rate becomes the nearest carried one, 12.5.
        QTest::newRow("odd rate")
            << QStringList{"Stream #0:0: Video: h264, yuv420p, 160x96, 12.40 fps, 12.40 tbr, 12800 tbn"} << -1 << 12.5f
            << QSize(160, 96) << QSize(5, 3) << -1 << -1;
        // 1280/720 reduces to 16:9, which is guessed.
        QTest::newRow("no DAR, 16:9 guessed")
            << QStringList{"Stream #0:0: Video: mpeg4, yuv420p, 1280x720, 25 fps, 25 tbr"} << -1 << 25.0f
            << QSize(1280, 720) << QSize(16, 9) << -1 << -1;
        // 720x576 reduces to 5:4, and that shape stays unknown.
        QTest::newRow("no DAR, unknown shape") << QStringList{"Stream #0:0: Video: mpeg4, yuv420p, 720x576, 25 fps"}
                                               << -1 << 25.0f << QSize(720, 576) << QSize(-1, -1) << -1 << -1;
        // A zero size is kept, but no shape is taken from 0/0.
        QTest::newRow("zero height") << QStringList{"Stream #0:0: Video: rawvideo, 0x0, 25 fps"} << -1 << 25.0f
                                     << QSize(0, 0) << QSize(-1, -1) << -1 << -1;
        // Without a chosen stream the first audio stream is the one converted.
        QTest::newRow("second audio mono, first wins")
            << QStringList{"Stream #0:0: Video: mpeg4, yuv420p, 320x240, 25 fps", stereo,
                           "Stream #0:2(eng): Audio: pcm_s16le, 22050 Hz, mono, s16, 352 kb/s"}
            << -1 << 25.0f << QSize(320, 240) << QSize(4, 3) << 2 << 48000;
        // audioStream 1 picks the stereo stream: the choice matches the number in "#0:1", not the
        // stream's position among the audio streams.
        QTest::newRow("chosen stream wins")
            << QStringList{"Stream #0:0: Video: mpeg4, yuv420p, 320x240, 25 fps", stereo,
                           "Stream #0:2(eng): Audio: pcm_s16le, 22050 Hz, mono, s16, 352 kb/s"}
            << 1 << 25.0f << QSize(320, 240) << QSize(4, 3) << 2 << 48000;
        // The indented metadata text contains "Video:" but is no Stream line, so its 99x99 and 50
        // fps are ignored. The second real video stream is passed over as well.
        QTest::newRow("first video only, metadata ignored")
            << QStringList{"Stream #0:0: Video: mpeg4, yuv420p, 320x240, 25 fps",
                           "    comment         : Video: fake, 99x99, 50 fps",
                           "Stream #0:1: Video: mjpeg, yuvj420p, 1920x1080, 50 fps"}
            << -1 << 25.0f << QSize(320, 240) << QSize(4, 3) << -1 << -1;
    }
    void checkLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, audioStream);
        QFETCH(float, fps);
        QFETCH(QSize, size);
        QFETCH(QSize, aspect);
        QFETCH(int, channels);
        QFETCH(int, sampleRate);
        VideoInputFile f;
        f.audioStream = audioStream;
        // idle leaves the converter silent, with the status at Checking, so only the lines below
        // reach the record.
        auto c = idle(f);
        for (const QString &line : lines)
            c->parseLine(line);
        // Nothing is guessed before the check has ended (a song's picture
        // gives no aspect ratio).
        const QStringList shapes = lines.filter("DAR");
        if (!shapes.isEmpty() && !shapes.filter("(attached pic)").size())
            QVERIFY(f.aspectRatio.width() > 0);
        else
            QCOMPARE(f.aspectRatio, QSize(-1, -1));
        // completeCheck applies the guesses and the rate rules but leaves the status at Checking.
        c->completeCheck();
        QCOMPARE(f.status, int(VideoInputFile::Checking));
        QCOMPARE(f.fps, fps);
        QCOMPARE(QSize(f.width, f.height), size);
        QCOMPARE(f.aspectRatio, aspect);
        QCOMPARE(f.channels, channels);
        QCOMPARE(f.sampleRate, sampleRate);
    }

    void checkDetails()
    {
        VideoInputFile f;
        auto c = idle(f);
        // 01:02:03.45 is 3600 + 120 + 3.45 = 3723.45 s. The bitrate comes from the same line.
        c->parseLine("Duration: 01:02:03.45, start: 0.000000, bitrate: 1234 kb/s");
        // The codec is the text between "Video: " and the next comma. 32:27 and 16:9 fill the
        // sample and display ratios.
        c->parseLine("Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 720x480 "
                     "[SAR 32:27 DAR 16:9], 25 fps");
        // 5.1 sound is recorded as 2 channels, the count the conversion writes, as convert's
        // six-channel row shows.
        c->parseLine("Stream #0:1: Audio: aac (LC), 44100 Hz, 5.1(side), fltp, 384 kb/s");
        QCOMPARE(f.duration, 3723.45);
        QCOMPARE(f.bitrate, 1234);
        QCOMPARE(f.videoCodec, QString("h264 (High) (avc1 / 0x31637661)"));
        QCOMPARE(f.parNum, 32);
        QCOMPARE(f.parDen, 27);
        QCOMPARE(f.darNum, 16);
        QCOMPARE(f.darDen, 9);
        QCOMPARE(f.audioCodec, QString("aac (LC)"));
        QCOMPARE(f.audioBitrate, 384);
        QCOMPARE(f.channels, 2);

        // A line reporting invalid data ends the check as Failed at once.
        c->parseLine("/tmp/x.mp4: Invalid data found when processing input");
        QCOMPARE(f.status, int(VideoInputFile::Failed));
    }

    // progress is the whole percent of time= over the duration: 30 of 60 s gives 50, 6 of 60 gives
    // 10, 0.6 of 60 gives 1 and 3600 of 7200 gives 50.
    void progressLines_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("progress");
        QTest::newRow("half way")
            << 60.0 << "frame=  750 fps= 25 q=2.0 size=    1234kB time=00:00:30.00 bitrate=1234.5kbits/s speed=1x"
            << 50;
        QTest::newRow("ffmpeg 5 fractional fps")
            << 60.0 << "frame=  150 fps=5.9 q=2.0 size=     512kB time=00:00:06.00 bitrate= 699.1kbits/s speed=0.23x"
            << 10;
        QTest::newRow("ffmpeg 5 zero fps")
            << 60.0 << "frame=    1 fps=0.0 q=0.0 size=       6kB time=00:00:00.60 bitrate=N/A speed=   0x" << 1;
        QTest::newRow("last line")
            << 60.0 << "frame= 1500 fps=120 q=-1.0 Lsize=   10000kB time=00:01:00.00 bitrate=1365.3kbits/s speed=4.8x"
            << 100;
        // Sound-only lines have no frame= field and still count.
        QTest::newRow("audio only") << 60.0 << "size=     351kB time=00:00:15.00 bitrate=1438.1kbits/s speed= 795x"
                                    << 25;
        QTest::newRow("hours") << 7200.0
                               << "frame=90000 fps=500 q=2.0 size= 999999kB time=01:00:00.00 bitrate=1.0kbits/s" << 50;
        // A time alone is not enough: without a size figure the line leaves progress at 0, though
        // 4 of 60 s have passed.
        QTest::newRow("no size yet") << 60.0 << "frame=  100 fps= 25 q=2.0 size=N/A time=00:00:04.00 bitrate=N/A" << 0;
        // A negative time gives no progress.
        QTest::newRow("negative time") << 60.0 << "size=       0kB time=-00:00:00.02 bitrate=N/A" << 0;
        // A duration of -1 is unknown, so no share of it can be worked out.
        QTest::newRow("unknown duration")
            << -1.0 << "frame=  750 fps= 25 q=2.0 size=  1234kB time=00:00:30.00 bitrate=1.0kbits/s" << 0;
        QTest::newRow("other text") << 60.0 << "Press [q] to stop, [?] for help" << 0;
        // From ffmpeg 6.1 on the size is written in "KiB".
        QTest::newRow("KiB, half way")
            << 60.0 << "frame=  750 fps= 25 q=2.0 size=    1234KiB time=00:00:30.00 bitrate=1234.5kbits/s speed=1x"
            << 50;
        QTest::newRow("KiB, last line")
            << 60.0 << "frame= 1500 fps=120 q=-1.0 Lsize=   10000KiB time=00:01:00.00 bitrate=1365.3kbits/s speed=4.8x"
            << 100;
        QTest::newRow("KiB, audio only") << 60.0
                                         << "size=     351KiB time=00:00:15.00 bitrate=1438.1kbits/s speed= 795x" << 25;
    }
    // The duration and status are set by hand after idle, as a finished check would leave them.
    void progressLines()
    {
        QFETCH(double, duration);
        QFETCH(QString, line);
        QFETCH(int, progress);
        VideoInputFile f;
        auto c = idle(f);
        f.duration = duration;
        f.status = VideoInputFile::Converting;
        QSignalSpy spy(c.get(), &VideoInputConverter::progressUpdated);
        c->parseLine(line);
        QCOMPARE(f.progress, progress);
        // Only a line that moves progress off 0 sends a signal.
        QCOMPARE(spy.count(), progress != 0 ? 1 : 0);
        // The same figure again is no news.
        c->parseLine(line);
        QCOMPARE(spy.count(), progress != 0 ? 1 : 0);
    }

    // The list is compared entry by entry. Each value sits in its own argument with no quoting,
    // which is how the awkward-name tests reach ffmpeg intact.
    void conversionArguments()
    {
        VideoInputFile f;
        f.inputPath = "relative name.mp4";
        f.outputPath = "/cache/abc.avi";
        f.fps = 29.97f;
        f.channels = 1;
        QCOMPARE(VideoInputConverter::conversionArguments(f),
                 QStringList({"-i",      QFileInfo("relative name.mp4").absoluteFilePath(),
                              "-map",    "0:V:0?",
                              "-map",    "0:a:0?",
                              "-vcodec", "mpeg2video",
                              "-g",      "4",
                              "-r",      "29.9699993133544921875",
                              "-vb",     "10M",
                              "-acodec", "pcm_s16le",
                              "-ar",     "44100",
                              "-ac",     "1",
                              "-y",      "/cache/abc.avi"}));
        // Unknown channels and an explicitly chosen audio stream.
        f.fps = 25.0f;
        f.channels = -1;
        f.audioStream = 3;
        const QStringList args = VideoInputConverter::conversionArguments(f);
        // mid(2, 4) skips "-i" and the path. A chosen stream is mapped by its exact index instead
        // of the first audio stream.
        QCOMPARE(args.mid(2, 4), QStringList({"-map", "0:V:0?", "-map", "0:3"}));
        QCOMPARE(args.at(args.indexOf("-r") + 1), QString("25"));
        // Unknown channels (-1) convert to stereo.
        QCOMPARE(args.at(args.indexOf("-ac") + 1), QString("2"));
        // A slideshow's pictures are repeated at a rate MPEG-2 carries.
        f.fps = 0.5f;
        // The "-r" position is taken from the earlier list, which has the same layout.
        QCOMPARE(VideoInputConverter::conversionArguments(f).at(args.indexOf("-r") + 1), QString("25"));
    }

    // aspect is QSize(-1, -1) where there are no pictures. videoStreams counts the video streams
    // expected in the output.
    void convert_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("audioStream");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QSize>("aspect");
        QTest::addColumn<int>("videoStreams");
        QTest::newRow("video stereo") << int(TestMedia::VideoStereo) << -1 << 2 << QSize(4, 3) << 1;
        QTest::newRow("mono") << int(TestMedia::Mono) << -1 << 1 << QSize(4, 3) << 1;
        // The song's picture is left out: sound alone.
        QTest::newRow("cover art") << int(TestMedia::CoverArt) << -1 << 2 << QSize(-1, -1) << 0;
        QTest::newRow("six channels") << int(TestMedia::SixChannel) << -1 << 2 << QSize(4, 3) << 1;
        // Audio stream 2 is the second audio track, since stream 0 is the video.
        QTest::newRow("second of two tracks") << int(TestMedia::TwoAudioTracks) << 2 << 2 << QSize(4, 3) << 1;
    }
    void convert()
    {
        QFETCH(int, kind);
        QFETCH(int, audioStream);
        QFETCH(int, channels);
        QFETCH(QSize, aspect);
        QFETCH(int, videoStreams);
        const QString input = TestMedia::make(TestMedia::Kind(kind), m_dir.path(), 2.0);
        // An empty path means the input could not be generated, and the row stops here.
        QVERIFY(!input.isEmpty());
        QTemporaryDir out;
        Run run(input, out.filePath("converted.avi"), audioStream);
        // Checking is already visible right after construction, before the event loop has run.
        QCOMPARE(run.file.status, int(VideoInputFile::Checking));
        // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it waits, so the converter's
        // processes and signals move on for up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
        QCOMPARE(run.file.status, int(VideoInputFile::Done));
        QCOMPARE(run.file.progress, 100);
        // The reported states run from CheckPassed to Converting, through the progress updates, to
        // Done.
        QCOMPARE(run.statuses.first(), int(VideoInputFile::CheckPassed));
        QCOMPARE(run.statuses.at(1), int(VideoInputFile::Converting));
        QCOMPARE(run.statuses.last(), int(VideoInputFile::Done));
        QVERIFY(qAbs(run.file.duration - 2.0) < 0.2);
        // The generated media play at 25 fps.
        QCOMPARE(run.file.fps, 25.0f);
        QCOMPARE(run.file.aspectRatio, aspect);
        QCOMPARE(run.file.channels, channels);
        // The marker follows the signal.
        QTRY_VERIFY(QFile::exists(run.file.outputPath + ".finished"));

        // The output is probed on its own with ffprobe, rather than trusting what the record says.
        int video = 0, audio = 0;
        for (const auto &s : streams(run.file.outputPath)) {
            const QJsonObject o = s.toObject();
            if (o.value("codec_type") == "video") {
                ++video;
                QCOMPARE(o.value("codec_name").toString(), QString("mpeg2video"));
            } else if (o.value("codec_type") == "audio") {
                ++audio;
                QCOMPARE(o.value("codec_name").toString(), QString("pcm_s16le"));
                QCOMPARE(o.value("sample_rate").toString(), QString("44100"));
                QCOMPARE(o.value("channels").toInt(), channels);
            }
        }
        QCOMPARE(video, videoStreams);
        QCOMPARE(audio, 1);
        if (kind == TestMedia::TwoAudioTracks) {
            // The chosen stream is the 880 Hz one, not ffmpeg's own pick.
            const int crossings = zeroCrossings(TestMedia::decodeS16(run.file.outputPath));
            // An 880 Hz tone crosses zero twice per cycle, about 3520 times in 2 s, which is above
            // the 3000 bound.
            QVERIFY2(crossings > 3000, qPrintable(QString::number(crossings)));
        }
    }

    // What ffprobe tells of the streams' times: where the sound starts
    // against the pictures (only the streams converted count), and where an
    // MP4's AAC sound ends by its own account.
    void streamTimes_data()
    {
        // delay is the sound's start less the pictures', in seconds. end is where the sound ends,
        // or -1 when unknown. matters is timingMatters' answer.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("audioStream");
        QTest::addColumn<double>("delay");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("matters");
        // The format_name ffprobe gives for the MP4 family.
        const QJsonObject mp4{{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}};
        // pic sets attached_pic, so the same stream can play a song's picture.
        auto video = [](const char *start, int pic = 0) {
            return QJsonObject{{"index", 0},
                               {"codec_type", "video"},
                               {"codec_name", "h264"},
                               {"start_time", start},
                               {"disposition", QJsonObject{{"attached_pic", pic}, {"timed_thumbnails", 0}}}};
        };
        // packets fills nb_frames, the count of AAC packets.
        auto aac = [](int index, const char *start, const char *rate, const char *seconds, const char *packets) {
            return QJsonObject{
                {"index", index},       {"codec_type", "audio"},
                {"codec_name", "aac"},  {"sample_rate", rate},
                {"start_time", start},  {"duration", seconds},
                {"nb_frames", packets}, {"disposition", QJsonObject{{"attached_pic", 0}, {"timed_thumbnails", 0}}}};
        };
        // An empty format object leaves "format" out of the document entirely.
        auto doc = [](const QJsonObject &format, const QJsonArray &streams) {
            QJsonObject root{{"streams", streams}};
            if (!format.isEmpty())
                root.insert("format", format);
            return QJsonDocument(root).toJson();
        };
        // Both streams start at 0 and the sound ends at 0 + 6 = 6.0 s, so there is nothing to
        // correct.
        QTest::newRow("together") << doc(mp4, {video("0.000000"), aac(1, "0.000000", "44100", "6.000000", "260")}) << -1
                                  << 0.0 << 6.0 << false;
        // The end is start plus duration: 1.976009 + 4.023220 = 5.999229 s.
        QTest::newRow("sound 1.976 s late")
            << doc(mp4, {video("0.000000"), aac(1, "1.976009", "44100", "4.023220", "174")}) << -1 << 1.976009
            << 5.999229 << true;
        // Late pictures give a negative delay, here -1.5 s.
        QTest::newRow("pictures 1.5 s late")
            << doc(mp4, {video("1.500000"), aac(1, "0.000000", "44100", "6.000000", "260")}) << -1 << -1.5 << 6.0
            << true;
        // Without a format the end stays unknown, and a 0.4 ms gap is below the offset that
        // matters.
        QTest::newRow("a sliver apart") << doc({}, {video("0.000400"), aac(1, "0.000000", "44100", "6", "260")}) << -1
                                        << -0.0004 << -1.0 << false;
        // A song's picture is no video: nothing to start apart from.
        QTest::newRow("cover art") << doc(mp4, {video("0.000000", 1), aac(1, "0.500000", "44100", "6.0", "260")}) << -1
                                   << 0.0 << 6.0 << false;
        // Only the chosen stream 2, starting at 0.25 s, counts; stream 1 at 0 s is ignored.
        QTest::newRow("the chosen stream") << doc({}, {video("0.000000"), aac(1, "0.000000", "44100", "6", "260"),
                                                       aac(2, "0.250000", "44100", "6", "260")})
                                           << 2 << 0.25 << -1.0 << true;
        // 236 packets of 1024 samples at 8000 Hz less the priming: 30.08 s.
        QTest::newRow("8 kHz voice memo")
            << doc(mp4, {aac(0, "0.000000", "8000", "30.000000", "236")}) << -1 << 0.0 << 30.0 << true;
        // ffmpeg's time line starts with the file's earliest stream (here a
        // timecode track): the end is counted from there.
        QTest::newRow("another stream first")
            << doc(QJsonObject{{"format_name", "mov,mp4,m4a,3gp,3g2,mj2"}, {"start_time", "0.000000"}},
                   {aac(1, "0.500000", "44100", "6.000000", "260")})
            << -1 << 0.0 << 6.5 << false;
        // 1294 packets of 1024 samples at 44100 Hz hold about 30.05 s, close to the stated 30 s.
        // The end is read, yet timing does not matter.
        QTest::newRow("44.1 kHz song's padding")
            << doc(mp4, {aac(0, "0.000000", "44100", "30.000000", "1294")}) << -1 << 0.0 << 30.0 << false;
        // Only an MP4 gets a sound end.
        QTest::newRow("not an MP4") << doc(QJsonObject{{"format_name", "matroska,webm"}},
                                           {aac(0, "0.000000", "8000", "30.000000", "236")})
                                    << -1 << 0.0 << -1.0 << false;
        // 236 packets at 8000 Hz hold about 30 s, far from the stated 20 s, so no end is taken.
        QTest::newRow("a length the packets do not hold")
            << doc(mp4, {aac(0, "0.000000", "8000", "20.000000", "236")}) << -1 << 0.0 << -1.0 << false;
        // Missing start times leave a delay of 0 and an unknown end.
        QTest::newRow("no start times") << doc(mp4, {QJsonObject{{"index", 0}, {"codec_type", "video"}},
                                                     QJsonObject{{"index", 1}, {"codec_type", "audio"}}})
                                        << -1 << 0.0 << -1.0 << false;
        // Unreadable output leaves the defaults.
        QTest::newRow("not JSON") << QByteArray("Invalid data") << -1 << 0.0 << -1.0 << false;
    }
    void streamTimes()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, audioStream);
        QFETCH(double, delay);
        QFETCH(double, end);
        QFETCH(bool, matters);
        VideoInputFile f;
        f.audioStream = audioStream;
        f.width = 320;
        f.audioCodec = "aac";
        VideoInputConverter::readStreamTimes(json, &f);
        QVERIFY2(std::abs(f.soundDelay - delay) < 1e-9, qPrintable(QString::number(f.soundDelay)));
        QVERIFY2(std::abs(f.soundEnd - end) < 1e-9, qPrintable(QString::number(f.soundEnd)));
        QCOMPARE(VideoInputConverter::timingMatters(f), matters);
        const QStringList args = VideoInputConverter::conversionArguments(f);
        // A delay of at least MinStreamOffset in either direction adds a video filter. An audio
        // filter comes with such a delay or with any known end.
        QCOMPARE(args.contains("-vf"), std::abs(delay) >= VideoInputConverter::MinStreamOffset);
        QCOMPARE(args.contains("-af"), std::abs(delay) >= VideoInputConverter::MinStreamOffset || end > 0.0);
    }

    // Streams that start apart keep their places in the conversion: the
    // click and the white picture that agree in the source agree in the
    // converted file, which starts with a picture and with sound. A voice
    // memo's conversion is as long as the memo, without its decoder's
    // padding.
    void streamTimesConverted_data()
    {
        // Each kind is made 5 s long by the slot below.
        QTest::addColumn<int>("kind");
        QTest::newRow("sound 2 s late") << int(TestMedia::SoundLate);
        QTest::newRow("pictures 2 s late") << int(TestMedia::PictureLate);
        QTest::newRow("8 kHz voice memo") << int(TestMedia::VoiceMemo);
    }
    void streamTimesConverted()
    {
        QFETCH(int, kind);
        const double seconds = 5.0;
        const QString input = TestMedia::make(TestMedia::Kind(kind), m_dir.path(), seconds);
        QVERIFY(!input.isEmpty());
        QTemporaryDir out;
        Run run(input, out.filePath("converted.avi"));
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
        QCOMPARE(run.file.status, int(VideoInputFile::Done));
        const QByteArray sound = TestMedia::decodeS16(run.file.outputPath, 1);
        // Two bytes per sample of one channel at 44100 Hz, so 5 s is 441,000 bytes.
        const double soundSeconds = double(sound.size()) / 2.0 / 44100.0;
        if (kind == TestMedia::VoiceMemo) {
            // The memo's conversion must come within 1 ms of 5 s, so no decoder padding is left.
            QVERIFY2(std::abs(soundSeconds - seconds) < 0.001, qPrintable(QString::number(soundSeconds)));
            return;
        }
        QVERIFY2(std::abs(soundSeconds - seconds) < 0.05, qPrintable(QString::number(soundSeconds)));
        int pictures = 0;
        // flashSeconds also counts the pictures into pictures.
        const double flash = TestMedia::flashSeconds(run.file.outputPath, true, &pictures);
        const double click = TestMedia::clickSeconds(run.file.outputPath);
        QVERIFY2(std::abs(flash - TestMedia::MarkSeconds) < 0.001, qPrintable(QString::number(flash)));
        QVERIFY2(std::abs(click - TestMedia::MarkSeconds) < 0.005, qPrintable(QString::number(click)));
        // Pictures from the start (the first one held while only the sound
        // plays), and silence before a late sound.
        QCOMPARE(pictures, int(seconds * 25));
        const auto *s = reinterpret_cast<const qint16 *>(sound.constData());
        // For a late sound, everything up to 30 ms before LateSeconds must be silent. The margin
        // keeps the sound's onset out of the check.
        const qsizetype late = qsizetype((TestMedia::LateSeconds - 0.03) * 44100);
        bool silentBefore = true;
        for (qsizetype i = 0; i < late; ++i)
            silentBefore = silentBefore && s[i] == 0;
        // When the pictures are late the sound starts at once, so this stretch is not silent.
        QCOMPARE(silentBefore, kind == TestMedia::SoundLate);
    }

    // Awkward names reach ffmpeg intact, as one argument each.
    void awkwardNames()
    {
        QTemporaryDir dir;
        // The name starts with "-" and holds double quotes, $(...) and &.
        const QString input = dir.filePath(R"(-my "clip" $(id) & more.mp4)");
        QVERIFY(QFile::copy(TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0), input));
        // The output name holds single quotes and a blank.
        Run run(input, dir.filePath("out 'x'.avi"));
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
        QCOMPARE(run.file.status, int(VideoInputFile::Done));
        QVERIFY(QFileInfo(run.file.outputPath).size() > 0);
    }

    // An output with its marker is reused without a conversion run; one
    // without a marker is a leftover and is converted again. A finished one
    // recorded in an older form whose pictures differ from what the check
    // finds now (a song's picture kept as a video, a portrait video stood
    // on its side) is converted again; one whose pictures are the same is
    // kept.
    void existingOutput_data()
    {
        // recorded writes a ConversionRecord file in the older form, and recordedSize is the
        // picture size it names. converted says whether a fresh conversion is expected.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("recorded"); // in an older form
        QTest::addColumn<QSize>("recordedSize");
        QTest::addColumn<bool>("converted");
        // A marker and no record: the output is reused as it is.
        QTest::newRow("finished") << int(TestMedia::VideoStereo) << true << false << QSize() << false;
        QTest::newRow("left over") << int(TestMedia::VideoStereo) << false << false << QSize() << true;
        QTest::newRow("older form, song's picture as video")
            << int(TestMedia::CoverArt) << true << true << QSize(64, 64) << true;
        QTest::newRow("older form, another size")
            << int(TestMedia::VideoStereo) << true << true << QSize(240, 320) << true;
        QTest::newRow("older form, the same pictures")
            << int(TestMedia::VideoStereo) << true << true << QSize(320, 240) << false;
        // The record names no pictures, matching the sound-only source, so the output is kept.
        QTest::newRow("older form, sound alone") << int(TestMedia::AudioOnly) << true << true << QSize(-1, -1) << false;
        // Older forms started a late sound with the pictures and kept an AAC
        // decoder's padding: made again where the source has either.
        QTest::newRow("older form, sound starting late")
            << int(TestMedia::SoundLate) << true << true << QSize(320, 240) << true;
        QTest::newRow("older form, 8 kHz voice memo")
            << int(TestMedia::VoiceMemo) << true << true << QSize(-1, -1) << true;
    }
    void existingOutput()
    {
        QFETCH(int, kind);
        QFETCH(bool, marker);
        QFETCH(bool, recorded);
        QFETCH(QSize, recordedSize);
        QFETCH(bool, converted);
        QTemporaryDir out;
        const QString output = out.filePath("existing.avi");
        // A short placeholder: reuse leaves it byte for byte, while a conversion replaces it with
        // more than 10,000 bytes.
        QFile f(output);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("converted before");
        f.close();
        if (marker)
            QVERIFY(QFile(output + ".finished").open(QIODevice::WriteOnly));
        if (recorded) {
            const QFileInfo info(output);
            // The record's size and time are taken from the file as it is now, so the record fits
            // this output and only its pictures can disagree.
            const QJsonObject record{
                {"converted",
                 QJsonObject{{"size", info.size()}, {"modified", info.lastModified().toMSecsSinceEpoch()}}},
                {"conversion", QJsonObject{{"width", recordedSize.width()}, {"height", recordedSize.height()}}}};
            QFile r(TW::ConversionRecord::recordPath(output));
            QVERIFY(r.open(QIODevice::WriteOnly));
            r.write(QJsonDocument(record).toJson());
        }
        // The late-sound source is made 4 s long; every other kind is 2 s.
        const double seconds = kind == TestMedia::SoundLate ? 4.0 : 2.0;
        Run run(TestMedia::make(TestMedia::Kind(kind), m_dir.path(), seconds), output);
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
        QCOMPARE(run.file.status, int(VideoInputFile::Done));
        QCOMPARE(run.file.progress, 100);
        if (!converted) {
            // Reuse starts no conversion: only CheckPassed and Done are reported.
            QCOMPARE(run.statuses, QList<int>({VideoInputFile::CheckPassed, VideoInputFile::Done}));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("converted before"));
        } else {
            QVERIFY(run.statuses.contains(VideoInputFile::Converting));
            QVERIFY(QFileInfo(output).size() > 10000);
            QTRY_VERIFY(QFile::exists(output + ".finished"));
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("progress");
        // A missing input and a wrong chosen stream fail with progress -1. Random bytes fail
        // during the check with progress 0.
        QTest::newRow("missing file") << "missing.mp4" << -1;
        QTest::newRow("random bytes") << "random.mp4" << 0; // "Invalid data" during the check
        // Stream 0 of the generated clip is its video, so choosing it as audio must fail.
        QTest::newRow("chosen stream is no audio") << "chosen video" << -1;
    }
    void failures()
    {
        QFETCH(QString, input);
        QFETCH(int, progress);
        QTemporaryDir out;
        int audioStream = -1;
        QString path = out.filePath(input);
        if (input == "random.mp4") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Writes the same 50,000 bytes on every run, with no media structure in them.
            for (int i = 0; i < 50000; ++i)
                f.putChar(char((i * 7919 + 13) % 251));
        } else if (input == "chosen video") {
            path = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
            audioStream = 0;
        }
        Run run(path, out.filePath("out.avi"), audioStream);
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 30000);
        QCOMPARE(run.file.status, int(VideoInputFile::Failed));
        QCOMPARE(run.file.progress, progress);
        // Each of these fails in the check, so CheckPassed is never reported.
        QCOMPARE(run.statuses, QList<int>({VideoInputFile::Failed}));
        // A failed run leaves no marker.
        QVERIFY(!QFile::exists(out.filePath("out.avi.finished")));
    }

    // A failed check removes a leftover output but keeps a finished one.
    void failedCheckAndExistingOutput_data()
    {
        // marker says whether the existing output counts as finished.
        QTest::addColumn<bool>("marker");
        QTest::newRow("finished output") << true;
        QTest::newRow("leftover") << false;
    }
    void failedCheckAndExistingOutput()
    {
        QFETCH(bool, marker);
        QTemporaryDir out;
        const QString output = out.filePath("existing.avi");
        QVERIFY(QFile(output).open(QIODevice::WriteOnly));
        if (marker)
            QVERIFY(QFile(output + ".finished").open(QIODevice::WriteOnly));
        // The input does not exist, so the check fails before any conversion.
        Run run(out.filePath("missing input.mp4"), output);
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 30000);
        QCOMPARE(run.file.status, int(VideoInputFile::Failed));
        // The output survives only when its marker is there.
        QCOMPARE(QFile::exists(output), marker);
    }

    // A conversion run that fails removes its partial output.
    void failedConversionCleansUp()
    {
        QTemporaryDir out;
        const QString input = out.filePath("huge.mkv");
        // An 8192x4320 clip of 2 pictures (0.08 s at 25 fps). By the expected statuses, its check
        // passes and its conversion fails.
        QVERIFY(TestMedia::ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=8192x4320:rate=25:duration=0.08", "-c:v",
                                   "libx264", "-preset", "ultrafast", input}));
        Run run(input, out.filePath("out.avi"));
        QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
        QCOMPARE(run.file.status, int(VideoInputFile::Failed));
        // Progress goes back to -1 on failure.
        QCOMPARE(run.file.progress, -1);
        QCOMPARE(run.statuses, QList<int>({VideoInputFile::CheckPassed, VideoInputFile::Failed}));
        QVERIFY(!QFile::exists(run.file.outputPath));
        QVERIFY(!QFile::exists(run.file.outputPath + ".finished"));
    }

    // Without ffmpeg the failure is reported at once, after the owner has
    // had the chance to connect, and nothing is left open (QProcess leaks a
    // pipe for each start of a program that is not there).
    // The log tells how each run of the tool ended: the check's code 1, then
    // the conversion's 0.
    void finishLines()
    {
        // Static because the handler must be a lambda without captures to convert to a
        // QtMessageHandler function pointer.
        static QStringList lines;
        lines.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { lines << text; });
        const QString media = TestMedia::make(TestMedia::AudioOnly, m_dir.path(), 1.0);
        QTemporaryDir out;
        {
            Run run(media, out.filePath("out.avi"));
            QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 60000);
            QCOMPARE(run.file.status, int(VideoInputFile::Done));
        }
        qInstallMessageHandler(previous);
        // Only the finish lines are compared, since the rest of the log may vary.
        const QStringList ends = lines.filter(QStringLiteral("VideoInputConverter finished"));
        QCOMPARE(ends, QStringList({QStringLiteral("VideoInputConverter finished with code 1"),
                                    QStringLiteral("VideoInputConverter finished with code 0")}));
    }

    // Twenty runs with ffmpeg off the search path. Each must fail within 5 s, and the number of
    // open descriptors must not grow.
    void missingProgram()
    {
        const QString media = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
        const QByteArray path = qgetenv("PATH");
        // Counts this process's open file descriptors through /proc, which exists on Linux.
        auto openDescriptors = [] {
            return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
        };
        const qsizetype before = openDescriptors();
        for (int i = 0; i < 20; ++i) {
            // This folder under m_dir is never created, so no ffmpeg is found.
            qputenv("PATH", m_dir.filePath("empty-bin").toUtf8());
            QElapsedTimer timer;
            timer.start();
            Run run(media, m_dir.filePath("never.avi"));
            // PATH is restored right after construction, before the event loop runs. The run is
            // still expected to fail, so the program was already looked for when the converter was
            // made.
            qputenv("PATH", path);
            QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 5000);
            QVERIFY(timer.elapsed() < 5000);
            QCOMPARE(run.file.status, int(VideoInputFile::Failed));
            QCOMPARE(run.file.progress, -1);
            QCOMPARE(run.statuses, QList<int>({VideoInputFile::Failed}));
        }
        // Any descriptor left open by the twenty runs shows up as a difference here.
        QCOMPARE(openDescriptors(), before);
    }

    void cancelStopsEverything()
    {
        // 30 s of input keeps the conversion running long enough to cancel it part way through.
        const QString input = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 30.0);
        QTemporaryDir out;
        Run run(input, out.filePath("cancelled.avi"));
        // The cancel comes only once the conversion has started, not during the check.
        QTRY_VERIFY_WITH_TIMEOUT(run.file.status == VideoInputFile::Converting, 30000);
        run.converter->cancel();
        // The record and the number of signals are captured right after cancel, to compare against
        // later.
        const VideoInputFile before = run.file;
        const int reported = run.statuses.size();
        // qWait runs the event loop for 500 ms, so any late signal or change to the record would
        // arrive and show.
        QTest::qWait(500);
        QCOMPARE(run.statuses.size(), reported);
        QCOMPARE(run.file.status, before.status);
        QCOMPARE(run.file.progress, before.progress);
        QVERIFY(!QFile::exists(run.file.outputPath + ".finished"));
        // Nothing of the output it was writing is left.
        QVERIFY(!QFile::exists(run.file.outputPath));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(VideoInputConverterTest)
#include "tst_VideoInputConverter.moc"
