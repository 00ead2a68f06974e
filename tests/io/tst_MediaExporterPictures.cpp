// The exported picture keeps the source's size (even sides suffice) and
// the media's own frame rate; MPEG-1 gets the nearest rate it accepts.
#include "ExportTesting.h"

using namespace TW;
using namespace TW::test;

class tst_MediaExporterPictures : public ExportTestBase
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpExports(); }
    void cleanup() { checkExportTemp(); }

    void mpegGetsARateItAccepts()
    {
        // 29.97 frames per second is written as MPEG-1's own 30000/1001.
        const QString ntsc = makeClip(dir.filePath("ntsc.mp4"), 2.0, "30000/1001");
        QVERIFY(!ntsc.isEmpty());
        MediaExporter exporter;
        exporter.setMedia(project(ntsc));
        const ExportOptions o = options(dir.filePath("ntsc.mpg"));
        QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        QCOMPARE(probe(o.file, "stream=r_frame_rate", "v:0"), QString("30000/1001"));
    }

    void sourceSizeKeptWhenNotAMultipleOf16()
    {
        // "Same as original quality" on a 640 x 360 source.
        const QString wide = dir.filePath("wide.mp4");
        QVERIFY(TestMedia::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x360:r=25:d=1", "-f", "lavfi", "-i",
                                   "sine=f=1000:r=44100:d=1", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast",
                                   "-c:a", "aac", "-shortest", wide}));
        OptionsHolder *o = holder();
        o->m_originalvideoWidth = o->m_videoWidth = 640;
        o->m_originalvideoHeight = o->m_videoHeight = 360;
        MediaExporter exporter;
        exporter.setMedia(project(wide));
        const ExportOptions out = options(dir.filePath("wide out.mp4"));
        const bool ok = exporter.exportEntireMedia(out);
        prepareProject(exportTemp);
        QVERIFY2(ok, qPrintable(exporter.lastError()));
        QCOMPARE(probe(out.file, "stream=width,height", "v:0"), QString("640\n360"));
    }

    // The output runs at the media's own frame rate, whatever the
    // project's (which counts frames at 25 a second unless a project file
    // says otherwise).
    void mediaFrameRateKept_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<double>("fps");
        QTest::newRow("30 fps") << "30" << 30.0;
        QTest::newRow("29.97 fps") << "30000/1001" << 30000.0 / 1001.0;
    }

    void mediaFrameRateKept()
    {
        QFETCH(QString, rate);
        QFETCH(double, fps);
        const QString source = makeClip(dir.filePath("rate " + QString::number(fps) + ".mp4"), 2.0, rate);
        QVERIFY(!source.isEmpty());
        MediaExporter exporter;
        exporter.setMedia(project(source));
        const ExportOptions o = options(dir.filePath("rate out " + QString::number(fps) + ".mp4"), 80);
        QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        const QStringList r = probe(o.file, "stream=r_frame_rate", "v:0").split('/');
        QCOMPARE(r.size(), 2);
        const double written = r[0].toDouble() / r[1].toDouble();
        QVERIFY2(std::fabs(written - fps) < 0.01, qPrintable(QString::number(written)));
        // Every picture of 2 s at 80 %: 2.5 s of the media's frames.
        const Played p = played(o.file);
        QVERIFY2(std::fabs(p.video - 2.5) <= 1.0 / fps + 1e-6, qPrintable(QString::number(p.video)));
        QVERIFY2(std::fabs(p.audio - 2.5) <= 1.0 / fps + 1e-6, qPrintable(QString::number(p.audio)));
    }
};

QTEST_GUILESS_MAIN(tst_MediaExporterPictures)
#include "tst_MediaExporterPictures.moc"
