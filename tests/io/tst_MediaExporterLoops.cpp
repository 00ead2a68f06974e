// Loops exported with their counts, every loop or one alone; and fragments
// whose picture or sound is switched off.
#include "ExportTesting.h"

using namespace TW;
using namespace TW::test;

class tst_MediaExporterLoops : public ExportTestBase
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpExports(); }
    void cleanup() { checkExportTemp(); }

    void loopsUnrolled_data()
    {
        QTest::addColumn<bool>("audioOnly");
        QTest::addColumn<bool>("useLoopCount");
        QTest::addColumn<double>("expected");
        // 3 s clip, a loop over 1 s to 2 s at 50 %, count 3 (three jumps
        // back: four passes), 1 s pause: 1 + 4 x 2 + 3 x 1 + 1 with the
        // counts, 1 + 2 + 1 without.
        QTest::newRow("video, counted") << false << true << 13.0;
        QTest::newRow("video, once") << false << false << 4.0;
        QTest::newRow("audio, counted") << true << true << 13.0;
    }

    void loopsUnrolled()
    {
        QFETCH(bool, audioOnly);
        QFETCH(bool, useLoopCount);
        QFETCH(double, expected);
        QSharedPointer<Media> media = project(clip);
        media->getTimeline()->addLoop(loop(25, 50, 50, 3, 1));
        MediaExporter exporter;
        exporter.setMedia(media);
        ExportOptions o = options(dir.filePath(audioOnly ? "loops.wav" : "loops.mp4"));
        o.audioOnly = audioOnly;
        o.useLoopCount = useLoopCount;
        QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        QString why;
        QVERIFY2(lasts(o.file, expected, !audioOnly, &why), qPrintable(why));
    }

    void allLoopsAndOneLoop()
    {
        QSharedPointer<Media> media = project(clip);
        // A loop tempo of 0 (an unreadable project value) plays at 100 %.
        media->getTimeline()->addLoop(loop(0, 25, 0, 2, 0));
        media->getTimeline()->addLoop(loop(50, 75, 200, 2, 0));
        MediaExporter exporter;
        exporter.setMedia(media);
        ExportOptions o = options(dir.filePath("all loops.mp4"));
        o.useLoopCount = true;
        QVERIFY2(exporter.exportAllLoops(o), qPrintable(exporter.lastError()));
        QString why;
        // Count 2: three passes of each.
        QVERIFY2(lasts(o.file, 3 * 1.0 + 3 * 0.5, true, &why), qPrintable(why));
        o.file = dir.filePath("one loop.mp4");
        MediaExporter second;
        second.setMedia(media);
        QVERIFY2(second.exportLoop(media->getTimeline()->getLoops().at(1).data(), o), qPrintable(second.lastError()));
        QVERIFY2(lasts(o.file, 3 * 0.5, true, &why), qPrintable(why));
    }

    // The fastest loop, 400 %: each pass of two seconds of the clip lasts
    // half a second, picture and sound, and the tone keeps its pitch (read
    // within the first pass: the join of two passes is not a pure tone).
    void fastestLoop()
    {
        QSharedPointer<Media> media = project(clip);
        media->getTimeline()->addLoop(loop(25, 75, 400, 1, 0));
        MediaExporter exporter;
        exporter.setMedia(media);
        ExportOptions o = options(dir.filePath("fastest loop.mp4"));
        o.useLoopCount = true;
        QVERIFY2(exporter.exportLoop(media->getTimeline()->getLoops().first().data(), o),
                 qPrintable(exporter.lastError()));
        QString why;
        QVERIFY2(lasts(o.file, 2 * 0.5, true, &why), qPrintable(why));
        const QByteArray firstPass = TestMedia::decodeS16(o.file, 2).left(int(0.45 * 44100) * 2 * 2);
        const double f = toneFrequency(firstPass, 2, 44100);
        QVERIFY2(std::fabs(1200.0 * std::log2(f / 1000.0)) <= 5.0, qPrintable(QString("%1 Hz").arg(f)));
    }

    void switchedOffTracks()
    {
        // Picture off: black from the silence file; sound off: silence.
        QSharedPointer<Media> media = project(clip);
        media->getTrackFragments().first()->playVideo = false;
        media->getTrackFragments().first()->playAudio = false;
        MediaExporter exporter;
        exporter.setMedia(media);
        const ExportOptions o = options(dir.filePath("switched off.mp4"), 150);
        QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        QString why;
        QVERIFY2(lasts(o.file, 2.0, true, &why), qPrintable(why));
        QProcess frame;
        frame.start(Util::externalProgram("ffmpeg"), {"-v", "error", "-ss", "1", "-i", o.file, "-frames:v", "1", "-f",
                                                      "rawvideo", "-pix_fmt", "gray", "-"});
        QVERIFY(frame.waitForFinished(60000));
        const QByteArray gray = frame.readAllStandardOutput();
        QCOMPARE(gray.size(), 320 * 240);
        qint64 sum = 0;
        for (char c : gray)
            sum += uchar(c);
        QVERIFY2(sum / gray.size() < 24, qPrintable(QString::number(sum / gray.size())));
        const QByteArray sound = TestMedia::decodeS16(o.file, 1);
        const auto *v = reinterpret_cast<const qint16 *>(sound.constData());
        int peak = 0;
        for (int i = 0; i < sound.size() / 2; ++i)
            peak = qMax(peak, qAbs(int(v[i])));
        QVERIFY2(peak < 40, qPrintable(QString::number(peak)));
    }
};

QTEST_GUILESS_MAIN(tst_MediaExporterLoops)
#include "tst_MediaExporterLoops.moc"
