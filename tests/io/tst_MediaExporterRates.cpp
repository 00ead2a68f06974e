// The project's audio rate is the rate of the output's sound, never the
// rate the rendered samples are taken to be: whatever rate the project
// states, the tone keeps its pitch, the clicks their spacing and the sound
// its length. Tempo, pitch and loops at other rates, and the rates a codec
// cannot hold, are in tst_MediaExporterRateLimits.
#include "RateExporting.h"

using namespace TW;
using namespace TW::test;

class tst_MediaExporterRates : public RateExportBase
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpRates(); }
    void cleanup() { cleanUpRates(); }

    void projectRate_data()
    {
        addColumns();
        for (int rate : {22050, 44100, 48000, 96000}) {
            QTest::addRow("wav at %d", rate) << "tone.wav" << false << rate << rate << 100.0f << 0.0f << false;
            // MP3 holds 48000 at most.
            QTest::addRow("mp4 at %d", rate)
                << "tone.mp4" << false << rate << qMin(rate, 48000) << 100.0f << 0.0f << false;
        }
    }
    void projectRate() { exportAndListen(); }
};

QTEST_GUILESS_MAIN(tst_MediaExporterRates)
#include "tst_MediaExporterRates.moc"
