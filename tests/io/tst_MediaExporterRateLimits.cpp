// A project rate other than the program's own, with a tempo and pitch for
// the whole project or a loop's, keeps the tone's pitch, the clicks'
// spacing and the sound's length; a codec or container that cannot hold
// the project's rate gets the nearest rate above it that it can; without
// the project's own quality, the frequency chosen is the one written.
#include "RateExporting.h"

using namespace TW;
using namespace TW::test;

class tst_MediaExporterRateLimits : public RateExportBase
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpRates(); }
    void cleanup() { cleanUpRates(); }

    void projectRate_data()
    {
        addColumns();
        QTest::newRow("wav at 48000, 75 % +2") << "slow.wav" << false << 48000 << 48000 << 75.0f << 2.0f << false;
        QTest::newRow("mp4 at 48000, a loop at 75 % +2")
            << "loop.mp4" << false << 48000 << 48000 << 75.0f << 2.0f << true;
        QTest::newRow("wav at 22050, a loop at 125 % -3")
            << "loop.wav" << false << 22050 << 22050 << 125.0f << -3.0f << true;
        // What the codecs and containers refuse: MP3 above 48000, FLV's MP3
        // at 32000, MP4's at 8000, and MP2 below 32000 the bitrates offered.
        QTest::newRow("mp4 for devices at 96000") << "devices.mp4" << true << 96000 << 96000 << 100.0f << 0.0f << false;
        QTest::newRow("flv at 32000") << "tone.flv" << false << 32000 << 44100 << 100.0f << 0.0f << false;
        QTest::newRow("mp4 at 8000") << "low.mp4" << false << 8000 << 16000 << 100.0f << 0.0f << false;
        QTest::newRow("mpg at 8000") << "low.mpg" << false << 8000 << 32000 << 100.0f << 0.0f << false;
    }
    void projectRate() { exportAndListen(); }

    // Without the project's own quality, the frequency chosen in the
    // dialog is the one written.
    void chosenRate_data()
    {
        addColumns();
        QTest::addColumn<int>("chosen");
        QTest::newRow("wav, 22050 chosen at 48000")
            << "chosen.wav" << false << 48000 << 22050 << 100.0f << 0.0f << false << 22050;
        QTest::newRow("mp4, 11025 chosen at 44100, 75 % +2")
            << "chosen.mp4" << false << 44100 << 16000 << 75.0f << 2.0f << false << 11025;
    }
    void chosenRate()
    {
        QFETCH(int, chosen);
        chosenFrequency = chosen;
        exportAndListen();
        chosenFrequency = 0;
    }
};

QTEST_GUILESS_MAIN(tst_MediaExporterRateLimits)
#include "tst_MediaExporterRateLimits.moc"
