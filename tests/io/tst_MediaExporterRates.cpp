// The project's audio rate is the rate of the output's sound, never the
// rate the rendered samples are taken to be: whatever rate the project
// states, the tone keeps its pitch, the clicks their spacing and the sound
// its length, in the whole project and in a loop with its own tempo and
// pitch. A codec that cannot hold the project's rate gets the nearest it
// can above it.
#include "ExportTesting.h"

using namespace TW;
using namespace TW::test;

class tst_MediaExporterRates : public ExportTestBase
{
    Q_OBJECT

    QString clicking; // 3 s of a 440 Hz tone at 48 kHz, clicks from 0.25 s every 0.5 s

private slots:
    void initTestCase()
    {
        setUpExports();
        TestMedia::Shape shape;
        shape.seconds = 3.0;
        clicking = TestMedia::make(TestMedia::ClickingTone, dir.path(), shape);
        QVERIFY(!clicking.isEmpty());
        // The clip itself reads as it should.
        const TestMedia::Heard source = TestMedia::listen(clicking);
        QCOMPARE(source.clicks.size(), 6);
        QVERIFY2(std::fabs(source.toneHz - 440.0) < 0.5, qPrintable(QString::number(source.toneHz)));
    }
    void cleanup()
    {
        holder()->m_audioSampleRate = 44100;
        checkExportTemp();
    }

    void projectRate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("apple");
        QTest::addColumn<int>("projectRate");
        QTest::addColumn<int>("writtenRate");
        QTest::addColumn<float>("tempo");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<bool>("inLoop"); // the tempo and pitch are a loop's, exported alone
        for (int rate : {22050, 44100, 48000, 96000}) {
            QTest::addRow("wav at %d", rate) << "tone.wav" << false << rate << rate << 100.0f << 0.0f << false;
            // MP3 holds 48000 at most.
            QTest::addRow("mp4 at %d", rate)
                << "tone.mp4" << false << rate << qMin(rate, 48000) << 100.0f << 0.0f << false;
        }
        QTest::newRow("mp4 for devices at 96000") << "devices.mp4" << true << 96000 << 96000 << 100.0f << 0.0f << false;
        QTest::newRow("wav at 48000, 75 % +2") << "slow.wav" << false << 48000 << 48000 << 75.0f << 2.0f << false;
        QTest::newRow("mp4 at 48000, a loop at 75 % +2")
            << "loop.mp4" << false << 48000 << 48000 << 75.0f << 2.0f << true;
        QTest::newRow("wav at 22050, a loop at 125 % -3")
            << "loop.wav" << false << 22050 << 22050 << 125.0f << -3.0f << true;
        // What the codecs and containers refuse: FLV's MP3 has no 32000,
        // MP4's no 8000, and MP2 below 32000 not the bitrates offered.
        QTest::newRow("flv at 32000") << "tone.flv" << false << 32000 << 44100 << 100.0f << 0.0f << false;
        QTest::newRow("mp4 at 8000") << "low.mp4" << false << 8000 << 16000 << 100.0f << 0.0f << false;
        QTest::newRow("mpg at 8000") << "low.mpg" << false << 8000 << 32000 << 100.0f << 0.0f << false;
    }

    void projectRate()
    {
        QFETCH(QString, name);
        QFETCH(bool, apple);
        QFETCH(int, projectRate);
        QFETCH(int, writtenRate);
        QFETCH(float, tempo);
        QFETCH(float, pitch);
        QFETCH(bool, inLoop);
        holder()->m_audioSampleRate = projectRate;
        QSharedPointer<Media> media = project(clicking);
        MediaExporter exporter;
        exporter.setMedia(media);
        ExportOptions o =
            options(dir.filePath(QString::number(projectRate) + " " + name), inLoop ? 100 : tempo, inLoop ? 0 : pitch);
        o.appleCompatible = apple;
        o.audioOnly = name.endsWith(".wav");
        if (inLoop) {
            QSharedPointer<VideoLoop> whole = loop(0, 75, tempo, 0, 0);
            whole->setPitch(pitch);
            media->getTimeline()->addLoop(whole);
            QVERIFY2(exporter.exportLoop(whole.data(), o), qPrintable(exporter.lastError()));
        } else {
            QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        }

        QCOMPARE(probe(o.file, "stream=sample_rate", "a:0").toInt(), writtenRate);
        const double stretch = 100.0 / tempo;
        QString why;
        QVERIFY2(lasts(o.file, 3.0 * stretch, !o.audioOnly, &why), qPrintable(why));
        const TestMedia::Heard heard = TestMedia::listen(o.file);
        const double tone = 440.0 * std::pow(2.0, pitch / 12.0);
        const QString measured = QString("tone %1 Hz (expected %2), sound %3 s, clicks %4 s apart, %5 clicks")
                                     .arg(heard.toneHz)
                                     .arg(tone)
                                     .arg(heard.soundSeconds)
                                     .arg(heard.clickSpacing())
                                     .arg(heard.clicks.size());
        qInfo().noquote() << measured;
        QVERIFY2(std::fabs(1200.0 * std::log2(heard.toneHz / tone)) <= 5.0, qPrintable(measured));
        QVERIFY2(std::fabs(heard.soundSeconds - 3.0 * stretch) <= 0.05, qPrintable(measured));
        QVERIFY2(heard.clicks.size() == 6, qPrintable(measured));
        QVERIFY2(std::fabs(heard.clickSpacing() - TestMedia::ClickSpacing * stretch) <= 0.004, qPrintable(measured));
        QVERIFY2(std::fabs(heard.clicks.first() - TestMedia::ClickSpacing / 2 * stretch) <= 0.03, qPrintable(measured));
    }
};

QTEST_GUILESS_MAIN(tst_MediaExporterRates)
#include "tst_MediaExporterRates.moc"
