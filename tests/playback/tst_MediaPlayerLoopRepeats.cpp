// A loop's repeats without a delay as the sound device plays them: the count
// of jumps back, no gap in the sound, the pictures sent back with it, and
// the project's values after the last pass.
#include "MediaPlayerFixture.h"

#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include <QtTest>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayerLoopRepeats : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(Long); }
    void init() { setProjectSettings(100.0f, 0.0f); }

    // Repeats without a delay (with one: tst_MediaPlayerLoops).
    void loopPassesWithoutDelay_data() { addLoopPassRows(false); }
    void loopPassesWithoutDelay() { playLoopPasses(); }
};

QTEST_MAIN(tst_MediaPlayerLoopRepeats)
#include "tst_MediaPlayerLoopRepeats.moc"
