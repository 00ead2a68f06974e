#pragma once

// What the tests of the output's sample rate share: a clip of a 440 Hz
// tone at 48 kHz with a click every half second, the columns of their
// tables, and one row's export measured from the file (its rate, the
// tone's pitch, the sound's length and the clicks' places).
#include "ExportTesting.h"

namespace TW {
namespace test {

class RateExportBase : public ExportTestBase
{
protected:
    QString clicking;        // 2 s, clicks from 0.25 s every 0.5 s
    int chosenFrequency = 0; // the frequency chosen in the dialog; 0 keeps the project's quality

    void setUpRates()
    {
        setUpExports();
        TestMedia::Shape shape;
        shape.seconds = 2.0;
        clicking = TestMedia::make(TestMedia::ClickingTone, dir.path(), shape);
        QVERIFY(!clicking.isEmpty());
        // The clip itself reads as it should.
        const TestMedia::Heard source = TestMedia::listen(clicking);
        QCOMPARE(source.clicks.size(), 4);
        QVERIFY2(std::fabs(source.toneHz - 440.0) < 0.5, qPrintable(QString::number(source.toneHz)));
    }
    void cleanUpRates()
    {
        holder()->m_audioSampleRate = 44100;
        checkExportTemp();
    }

    static void addColumns()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("apple");
        QTest::addColumn<int>("projectRate");
        QTest::addColumn<int>("writtenRate");
        QTest::addColumn<float>("tempo");
        QTest::addColumn<float>("pitch");
        QTest::addColumn<bool>("inLoop"); // the tempo and pitch are a loop's, exported alone
    }

    // The row's project rate set, the clip exported and measured.
    void exportAndListen()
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
        // Small pictures: the sound is what is measured.
        o.videoSize = QSize(160, 120);
        o.audioOnly = name.endsWith(".wav");
        if (chosenFrequency > 0) {
            o.origQuality = false;
            o.freq = chosenFrequency;
        }
        if (inLoop) {
            QSharedPointer<VideoLoop> whole = loop(0, 50, tempo, 0, 0);
            whole->setPitch(pitch);
            media->getTimeline()->addLoop(whole);
            QVERIFY2(exporter.exportLoop(whole.data(), o), qPrintable(exporter.lastError()));
        } else {
            QVERIFY2(exporter.exportEntireMedia(o), qPrintable(exporter.lastError()));
        }

        QCOMPARE(probe(o.file, "stream=sample_rate", "a:0").toInt(), writtenRate);
        const double stretch = 100.0 / tempo;
        QString why;
        QVERIFY2(lasts(o.file, 2.0 * stretch, !o.audioOnly, &why), qPrintable(why));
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
        QVERIFY2(std::fabs(heard.soundSeconds - 2.0 * stretch) <= 0.05, qPrintable(measured));
        QVERIFY2(heard.clicks.size() == 4, qPrintable(measured));
        QVERIFY2(std::fabs(heard.clickSpacing() - TestMedia::ClickSpacing * stretch) <= 0.004, qPrintable(measured));
        QVERIFY2(std::fabs(heard.clicks.first() - TestMedia::ClickSpacing / 2 * stretch) <= 0.03, qPrintable(measured));
    }
};

} // namespace test
} // namespace TW
