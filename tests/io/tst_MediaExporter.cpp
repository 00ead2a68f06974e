// Export end to end on generated clips: a tone is shifted by the pitch,
// awkward file names export. Also the fixed pieces: segment lists, the
// fragment script's arguments and the concat list's quoting. The output
// types are in tst_MediaExporterFormats, the picture's size and rate in
// tst_MediaExporterPictures, loops in tst_MediaExporterLoops and
// tst_MediaExporterPauses, cancels, kills and failures in
// tst_MediaExporterStops.
#include "ExportTesting.h"

using namespace TW;
using namespace TW::test;

// Each private slot runs as one test and relies on dir, clip and helpers such as project, options,
// loop, lasts, probe and toneFrequency, which the slots use without declaring.
class tst_MediaExporter : public ExportTestBase
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once before the first test and cleanup after each test function, so
    // checkExportTemp follows every export below.
    void initTestCase() { setUpExports(); }
    void cleanup() { checkExportTemp(); }

    void toneIsShiftedByThePitch()
    {
        const QString tone = dir.filePath("tone.wav");
        // Three seconds of a 1000 Hz sine at 44100 Hz, made stereo by -ac 2, give the shift a
        // known reference frequency.
        QVERIFY(TestMedia::ffmpeg({"-f", "lavfi", "-i", "sine=f=1000:r=44100:d=3", "-ac", "2", tone}));
        MediaExporter exporter;
        exporter.setMedia(project(tone));
        ExportOptions o = options(dir.filePath("tone+2.wav"), 100, 2);
        o.audioOnly = true;
        // On failure the exporter's lastError becomes the message QVERIFY2 prints.
        QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        const double f = toneFrequency(TestMedia::decodeS16(o.file, 2), 2, 44100);
        // The deviation in cents from two semitones above 1000 Hz, 1000 · 2^(2/12) ≈ 1122.46 Hz; a
        // measured 1123 Hz gives about 0.8 cents, and the 2-cent limit allows roughly ±1.3 Hz.
        const double cents = 1200.0 * std::log2(f / (1000.0 * std::pow(2.0, 2.0 / 12.0)));
        QVERIFY2(std::fabs(cents) <= 2.0, qPrintable(QString("%1 Hz, %2 cents").arg(f).arg(cents)));
    }

    void awkwardNames()
    {
        const QString folder = dir.filePath("a folder with blanks");
        // The source path combines a folder name with blanks, an apostrophe, double quotes, an en
        // dash and an umlaut, each of which needs quoting when passed to external tools or list
        // files.
        const QString source = folder + "/it's \"quoted\" – ü.mp4";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(clip, source));
        MediaExporter exporter;
        exporter.setMedia(project(source));
        // The output name contains $(touch x), which a shell would run as a command; the check
        // below makes sure no file x appeared in the current directory.
        const ExportOptions o = options(folder + "/don't $(touch x) ü.mp4");
        QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        QString why;
        // lasts expects about 3 s and a video stream, and fills why with the reason when the file
        // does not match.
        QVERIFY2(lasts(o.file, 3.0, true, &why), qPrintable(why));
        QVERIFY(!QFile::exists(QDir::current().filePath("x")));
        // An ordinary file, not the private one the temporary file was.
        QVERIFY(QFile::permissions(o.file) & QFileDevice::ReadOther);
        // Only the output was added beside the source.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    void segmentLists()
    {
        QSharedPointer<Media> media = project(clip);
        MediaExporter exporter;
        exporter.setMedia(media);
        // With no loops the timeline is one segment from 0 to one unit before the media's
        // duration, carrying the tempo and volume passed in.
        MediaExporter::SegmentList none = exporter.convertTimeLineToSegments(90, 1, 80);
        QCOMPARE(none.size(), 1);
        QCOMPARE(none.at(0).segment->start.unitCount, qint64(0));
        QCOMPARE(none.at(0).segment->start.unitCount + none.at(0).segment->length.unitCount,
                 media->getDuration().unitCount - 1);
        QCOMPARE(none.at(0).tempo, 90.0f);
        QCOMPARE(none.at(0).volume, 80.0f);

        // Loops over frames 0–10 at 50 % with count 3 and delay 2, and over 30–40 at tempo 0 with
        // count 1 and no delay, split the timeline into five pieces: before the first loop, the
        // first loop, the gap, the second loop and the tail.
        media->getTimeline()->addLoop(loop(0, 10, 50, 3, 2));
        media->getTimeline()->addLoop(loop(30, 40, 0, 1, 0));
        const MediaExporter::SegmentList two = exporter.convertTimeLineToSegments(100, 0, 100);
        QCOMPARE(two.size(), 5);
        // Because the first loop starts at frame 0, the leading piece is either absent or has zero
        // length.
        QVERIFY(!two.at(0).segment || two.at(0).segment->length.unitCount == 0); // loop at frame 0
        QCOMPARE(two.at(1).tempo, 50.0f);
        QCOMPARE(two.at(1).repeat, 4); // count 3: three jumps back, four passes
        QCOMPARE(two.at(1).delay, 2);
        // The gap runs from frame 10 to frame 30; its 20 frames come to 800000 units, which is
        // 40000 per frame.
        QCOMPARE(two.at(2).segment->length.unitCount, qint64(800000));
        QCOMPARE(two.at(3).tempo, 100.0f); // tempo 0 means unchanged
    }

    void fragmentArguments_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<float>("tempo");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("apple");
        // The x264 options travel as one list element, and the times are printed with five
        // decimals.
        QTest::addColumn<QStringList>("expected"); // arguments 1, 3, 4, 5, 8, 17
        const QString x264 = "-codec:v libx264 -profile:v main -preset slow -threads 0";
        QTest::newRow("start 3 s") << 3.0 << 100.0f << "mp4" << false
                                   << QStringList{"3.00000", "0.00000", "2.00000", "1.00000", x264, "mp3"};
        // At 50 % the 2 s fragment becomes 4.00000 with a factor of 2.00000, and the apple flag
        // turns the mp4 audio from mp3 into aac.
        QTest::newRow("start 12.5 s at 50 %")
            << 12.5 << 50.0f << "mp4" << true << QStringList{"7.50000", "10.00000", "4.00000", "2.00000", x264, "aac"};
        // mpg selects mpeg1video and mp2 even with the apple flag set.
        QTest::newRow("mpg") << 0.0 << 100.0f << "mpg" << true
                             << QStringList{"0.00000", "0.00000", "2.00000", "1.00000", "-vcodec mpeg1video", "mp2"};
        // The extension match is case-sensitive, so MPG gets the x264 and mp3 choice.
        QTest::newRow("MPG is not mpg") << 0.0 << 100.0f << "MPG" << false
                                        << QStringList{"0.00000", "0.00000", "2.00000", "1.00000", x264, "mp3"};
        // Tempo 0 is treated like 100 %, giving a factor of 1.00000 and a length of 2.00000.
        QTest::newRow("tempo 0") << 0.0 << 0.0f << "mov" << false
                                 << QStringList{"0.00000", "0.00000", "2.00000", "1.00000", x264, "mp3"};
    }

    void fragmentArguments()
    {
        QFETCH(double, start);
        QFETCH(float, tempo);
        QFETCH(QString, extension);
        QFETCH(bool, apple);
        QFETCH(QStringList, expected);
        MediaExporter::FragmentCommand c;
        c.startSeconds = start;
        c.lengthSeconds = 2.0;
        c.tempo = tempo;
        c.extension = extension;
        ExportOptions o;
        o.appleCompatible = apple;
        const QStringList args = MediaExporter::fragmentArguments(c, o);
        // The argument list has the same length of 17 in every row.
        QCOMPARE(args.size(), 17);
        QCOMPARE((QStringList{args[0], args[2], args[3], args[4], args[7], args[16]}), expected);
    }

    void frameSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("expected");
        // The encoders need even sides, nothing more.
        QTest::newRow("even") << QSize(722, 480) << "722:480";
        // Each odd side drops by one, so 721×361 becomes 720:360.
        QTest::newRow("odd, rounded down") << QSize(721, 361) << "720:360";
        QTest::newRow("not a multiple of 16") << QSize(640, 360) << "640:360";
        // Both -1×-1 and 8×8 fall back to 320:240.
        QTest::newRow("project's source size") << QSize(-1, -1) << "320:240";
        QTest::newRow("too small") << QSize(8, 8) << "320:240";
    }

    void frameSizes()
    {
        QFETCH(QSize, size);
        QFETCH(QString, expected);
        ExportOptions o;
        o.videoSize = size;
        QCOMPARE(MediaExporter::frameSizeArgument(o), expected);
    }

    void frameRates_data()
    {
        QTest::addColumn<float>("fps");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        // Outside mpg the rate is printed with three decimals; mpg snaps it to rates it accepts
        // (29.97 to 30000/1001, 15 up to 24000/1001, 25 kept as 25), and an unknown rate of 0
        // becomes 25.000.
        QTest::newRow("mp4 keeps its rate") << 29.97f << "mp4"
                                            << "29.970";
        QTest::newRow("mpg NTSC") << 29.97f << "mpg"
                                  << "30000/1001";
        QTest::newRow("mpg 15 fps") << 15.0f << "mpg"
                                    << "24000/1001";
        QTest::newRow("mpg 25") << 25.0f << "mpg"
                                << "25";
        QTest::newRow("unknown") << 0.0f << "mov"
                                 << "25.000";
    }

    void frameRates()
    {
        QFETCH(float, fps);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        QCOMPARE(MediaExporter::frameRateArgument(fps, extension), expected);
    }

    void concatQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "/tmp/a.mp4"
                               << "file '/tmp/a.mp4'\n";
        QTest::newRow("blank") << "/tmp/a b.mp4"
                               << "file '/tmp/a b.mp4'\n";
        // A single quote inside the path closes the quoting, adds an escaped quote and reopens it,
        // so it's becomes it'\''s; a backslash is left as it is.
        QTest::newRow("quote") << "/tmp/it's.mp4"
                               << "file '/tmp/it'\\''s.mp4'\n";
        QTest::newRow("backslash") << "/tmp/a\\b.mp4"
                                   << "file '/tmp/a\\b.mp4'\n";
    }

    void concatQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QCOMPARE(MediaExporter::concatListLine(path), line);
    }
};

QTEST_GUILESS_MAIN(tst_MediaExporter)
#include "tst_MediaExporter.moc"
