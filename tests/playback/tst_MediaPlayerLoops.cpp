// A loop's passes and delays as the sound device plays them: the count of
// jumps back, the pauses in the sound, the pictures sent back with it, and
// the project's values after the last pass.
#include "MediaPlayerFixture.h"

#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/VideoDataProvider.h"

#include <QtTest>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayerLoops : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(Long); }
    void init() { setProjectSettings(100.0f, 0.0f); }

    // With a delay before each repeat (without one: tst_MediaPlayerLoopRepeats).
    void loopPassesAndDelays_data() { addLoopPassRows(true); }
    void loopPassesAndDelays() { playLoopPasses(); }
};

QTEST_MAIN(tst_MediaPlayerLoops)
#include "tst_MediaPlayerLoops.moc"
