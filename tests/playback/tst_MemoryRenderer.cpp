/*
 * Tests the renderer that decodes a media track into memory: queues of pictures and audio blocks,
 * plus the raw audio. A fresh renderer hands out null records and rejects a null track. A
 * two-second generated clip decodes in the background; the test polls for blocks and a picture,
 * checks their timing and layout, and frees each buffer it takes.
 */
#include "playback/MemoryRenderer.h"

#include "model/MediaTrack.h"
#include "playback/SampleBuffer.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace TW;
using TW::test::TestMedia;

class tst_MemoryRenderer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void emptyListsGiveNullRecords()
    {
        MemoryRenderer r;
        const VideoFrame f = r.getNextFrame();
        QVERIFY(f.buffer == nullptr);
        QVERIFY(!f.resync);
        QVERIFY(r.getNextAudioFragment().buffer == nullptr);
        QVERIFY(r.getAudioFragmentList().isEmpty());
        // A null track is refused with false.
        QVERIFY(!r.decodeMediaTrack(nullptr));
    }

    // A whole clip decodes into pictures 480 wide and mono blocks; the
    // first block has duration and time 0, the next the difference of the
    // presentation times as both.
    void decodesTrackIntoMemory()
    {
        QTemporaryDir dir;
        const QString clip = TestMedia::make(TestMedia::VideoStereo, dir.path(), 2.0);
        QVERIFY(!clip.isEmpty());
        MediaTrack track;
        track.setSource(clip, 0, clip);
        MemoryRenderer r;
        QVERIFY(r.decodeMediaTrack(&track));
        // Decoding runs in the background, so the test polls for up to 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(r.getAudioFragmentList().size() >= 3, 15000);
        const QList<AudioFragment> blocks = r.getAudioFragmentList();
        QCOMPARE(blocks.at(0).duration, 0);
        QCOMPARE(blocks.at(0).timeStamp, 0);
        QCOMPARE(blocks.at(0).channels, 1u);
        QVERIFY(blocks.at(1).duration > 0);
        // Block 0 has time 0, so block 1's time equals the difference it carries as its duration.
        QCOMPARE(blocks.at(1).timeStamp, blocks.at(1).duration);
        QVERIFY(!r.getRawAudio().isEmpty());

        VideoFrame f;
        QElapsedTimer waited;
        waited.start();
        // The test polls every 20 ms until a picture arrives or 15 s pass.
        while (!(f = r.getNextFrame()).buffer && waited.elapsed() < 15000)
            QTest::qWait(20);
        QVERIFY(f.buffer);
        // Rows of 480 packed RGB pixels (libvlc reports a padded height).
        QCOMPARE(f.width, 480u);
        QCOMPARE(f.bytesPerPixel, 3);
        QVERIFY(f.size >= 480 * 320 * 3);
        // The size is a whole number of 480-pixel RGB rows and at least 320 rows, since the
        // reported height may be padded.
        QCOMPARE(f.size % (480 * 3), 0);
        freeSampleBuffer(f.buffer);
        AudioFragment a = r.getNextAudioFragment();
        QVERIFY(a.buffer);
        freeSampleBuffer(a.buffer);
        r.stop();
    }
};

QTEST_MAIN(tst_MemoryRenderer)
#include "tst_MemoryRenderer.moc"
