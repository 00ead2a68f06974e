// Segments: deep copies, the video and audio flags that follow the
// fragments, volume, and the debug form.
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "model/MediaSegment.h"

#include <QtTest>

using namespace TW;
using namespace TW::test;

// Qt Test cases for MediaSegment, each building a segment directly or through createSilence and
// asserting on its fields, its fragments and the text QDebug prints for it. debugForm streams a
// segment into a QString so the printed form can be compared whole. The cases check three things.
// Copying clones every fragment and its track rather than sharing them. The segment's video and
// audio flags are recomputed from its fragments on each addTrack. setVolume is pushed into every
// fragment already added. initTestCase calls isolateHome before any case runs.
class MediaSegmentTest : public QObject
{
    Q_OBJECT

    static QString debugForm(const MediaSegment &segment)
    {
        QString text;
        // The QDebug temporary is destroyed at the end of this statement, which flushes its text
        // into text before it is trimmed.
        QDebug(&text) << segment;
        // trimmed drops the spacing QDebug puts around streamed items, so the exact comparisons
        // below do not depend on it.
        return text.trimmed();
    }

private slots:
    void initTestCase() { isolateHome(); }

    void freshSegment()
    {
        const auto segment = MediaSegment::createSilence();
        // A fresh silent segment prints zero start and end, volume -1 (not yet set), both flags on
        // and no tracks.
        QCOMPARE(debugForm(*segment),
                 QStringLiteral("MediaSegment(start:0 end:0 volume:-1 video:true audio:true tracks:0)"));
        QCOMPARE(segment->getVolume(), -1.0f);
        // Adding an empty list must leave both flags set.
        segment->addMediaTracks({});
        QVERIFY(segment->video);
        QVERIFY(segment->audio);
    }

    void debugFormInFrames()
    {
        MediaSegment segment;
        segment.start = Time(2 * Second);
        segment.length = Time(1 * Second);
        segment.setVolume(50);
        segment.addTrack(fragment("a", 0, Second));
        // Start and end print in frames: 2 s gives 50 and start plus length, 3 s, gives 75, which
        // matches 25 frames per second. The end is printed, not the length.
        QCOMPARE(debugForm(segment),
                 QStringLiteral("MediaSegment(start:50 end:75 volume:50 video:true audio:true tracks:1)"));
    }

    void copyIsDeep()
    {
        MediaSegment source;
        source.start = Time(5);
        source.length = Time(7);
        source.volume = 30;
        auto a = fragment("a", 1, 2, 3);
        a->repeatCount = 4;
        a->playAudio = false;
        a->volume = 20;
        source.addTrack(a);
        source.addTrack(fragment("b", 5, 9, 4));

        MediaSegment copy(source);
        QCOMPARE(copy.start, Time(5));
        QCOMPARE(copy.length, Time(7));
        QCOMPARE(copy.volume, 30.0f);
        QCOMPARE(copy.fragments.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const auto &c = copy.fragments.at(i);
            const auto &s = source.fragments.at(i);
            // Different pointers with equal values show each fragment and its track were cloned,
            // not shared.
            QVERIFY(c != s);
            QVERIFY(c->track != s->track);
            QCOMPARE(c->track->getName(), s->track->getName());
            QCOMPARE(c->startPosition, s->startPosition);
            QCOMPARE(c->endPosition, s->endPosition);
            QCOMPARE(c->timelinePosition, s->timelinePosition);
            QCOMPARE(c->repeatCount, s->repeatCount);
            QCOMPARE(c->playVideo, s->playVideo);
            QCOMPARE(c->playAudio, s->playAudio);
            QCOMPARE(c->volume, s->volume);
        }
        // With the second argument true the change reaches the copy's fragments, so the source's
        // fragment must still play audio afterwards.
        copy.setAudioEnabled(false, true);
        copy.fragments.at(1)->endPosition = Time(100);
        QVERIFY(source.fragments.at(1)->playAudio);
        QCOMPARE(source.fragments.at(1)->endPosition, Time(9));

        MediaSegment &self = source;
        // Assigning through a reference is still a self-assignment; the fragment count must stay
        // 2, neither doubled nor emptied.
        source = self; // self-assignment adds nothing
        QCOMPARE(source.fragments.size(), 2);
    }

    void flagsFollowFragments()
    {
        MediaSegment segment;
        auto audioOnly = fragment("a", 0, 1);
        audioOnly->playVideo = false;
        segment.addTrack(audioOnly);
        // The segment's video flag is off while its only fragment plays no video, and turns on
        // once a fragment that plays video is added.
        QVERIFY(!segment.video);
        QVERIFY(segment.audio);
        segment.addTrack(fragment("b", 0, 1));
        QVERIFY(segment.video);
    }

    void switchingFlags()
    {
        MediaSegment segment;
        for (int i = 0; i < 3; ++i)
            segment.addTrack(fragment("a", 0, 1));
        // With the second argument false only the segment's own flag changes; every fragment keeps
        // playing audio.
        segment.setAudioEnabled(false, false);
        QVERIFY(!segment.audio);
        for (const auto &f : segment.fragments)
            QVERIFY(f->playAudio);
        segment.addTrack(fragment("b", 0, 1)); // recomputed from the fragments
        QVERIFY(segment.audio);

        // With the second argument true the change is pushed into each fragment, and the flag then
        // stays off because no fragment plays audio.
        segment.setAudioEnabled(false, true);
        QVERIFY(!segment.audio);
        for (const auto &f : segment.fragments)
            QVERIFY(!f->playAudio);
        segment.setVideoEnabled(false, true);
        for (const auto &f : segment.fragments)
            QVERIFY(!f->playVideo);
    }

    void volumeReachesFragments()
    {
        MediaSegment segment;
        segment.addTrack(fragment("a", 0, 1));
        segment.addTrack(fragment("b", 0, 1));
        // setVolume sets the segment's value and copies it into each fragment already added.
        segment.setVolume(50);
        QCOMPARE(segment.getVolume(), 50.0f);
        for (const auto &f : segment.fragments)
            QCOMPARE(f->volume, 50.0f);
    }
};

QTEST_GUILESS_MAIN(MediaSegmentTest)
#include "tst_MediaSegment.moc"
