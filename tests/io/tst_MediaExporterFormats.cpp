// Every output type has the length its tempo gives and its codecs; the
// picture's size and rate are in tst_MediaExporterPictures.
#include "ExportTesting.h"

using namespace TW;
using namespace TW::test;

// Each data row exports the clip to one container and checks its length, codecs and picture size.
class tst_MediaExporterFormats : public ExportTestBase
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpExports(); }
    void cleanup() { checkExportTemp(); }

    void formats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("apple");
        QTest::addColumn<bool>("audioOnly");
        QTest::addColumn<float>("tempo");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("audioCodec");
        // The file name's extension selects the container, while the apple and audioOnly columns
        // are set on the options before the export.
        QTest::newRow("mp4 at 75 %") << "out.mp4" << false << false << 75.0f << "h264"
                                     << "mp3";
        QTest::newRow("mp4 for devices") << "apple.mp4" << true << false << 100.0f << "h264"
                                         << "aac";
        QTest::newRow("mov at 150 %") << "out.mov" << false << false << 150.0f << "h264"
                                      << "mp3";
        QTest::newRow("mpg at 50 %") << "out.mpg" << true << false << 50.0f << "mpeg1video"
                                     << "mp2";
        QTest::newRow("flv") << "out.flv" << false << false << 100.0f << "h264"
                             << "mp3";
        // wav has no picture, so its empty videoCodec skips the video checks.
        QTest::newRow("wav at 80 %") << "out.wav" << false << true << 80.0f << ""
                                     << "pcm_s16le";
    }

    void formats()
    {
        QFETCH(QString, name);
        QFETCH(bool, apple);
        QFETCH(bool, audioOnly);
        QFETCH(float, tempo);
        QFETCH(QString, videoCodec);
        QFETCH(QString, audioCodec);
        MediaExporter exporter;
        exporter.setMedia(project(clip));
        ExportOptions o = options(dir.filePath(name), tempo);
        o.appleCompatible = apple;
        o.audioOnly = audioOnly;
        // Counting processingFinished checks that a single export emits it exactly once.
        QSignalSpy finished(&exporter, &MediaExporter::processingFinished);
        QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        QCOMPARE(finished.count(), 1);
        QString why;
        // Length scales inversely with tempo: the 3 s clip lasts 4 s at 75 %, 2 s at 150 % and 6 s
        // at 50 %; a video stream is expected unless the row is audio only.
        QVERIFY2(lasts(o.file, 3.0 * 100.0 / tempo, !audioOnly, &why), qPrintable(why));
        if (!videoCodec.isEmpty()) {
            QCOMPARE(probe(o.file, "stream=codec_name", "v:0"), videoCodec);
            // probe prints width and height on separate lines, so 320×240 reads as 320, a line
            // break and 240.
            QCOMPARE(probe(o.file, "stream=width,height", "v:0"), QString("320\n240"));
        }
        QCOMPARE(probe(o.file, "stream=codec_name", "a:0"), audioCodec);
    }
};

QTEST_GUILESS_MAIN(tst_MediaExporterFormats)
#include "tst_MediaExporterFormats.moc"
