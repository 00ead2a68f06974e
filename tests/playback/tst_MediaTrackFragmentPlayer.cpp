/*
 * Tests the player of one track fragment placed on a timeline. initTestCase decodes a generated
 * three-second stereo clip once into a raw 16-bit sample file and installs an audio-samples
 * function that records the name of each track it is asked for and returns that file, so each
 * player's audio stage reads it. Each test builds a fragment with the local helper and gives a
 * player decoding to memory a raw pointer to it. The tests then check the mapping of timeline
 * positions, when video output is nullified, the volume product, tempo and pitch settings that do
 * not block, and the signalling of preload and end. cleanupTestCase removes the function because
 * its lambda captures this object.
 */
#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/TempoPitchStage.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "playback/PitchTempoFilter.h"
#include "playback/VideoDataProvider.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace TW;
using TW::test::TestMedia;

class tst_MediaTrackFragmentPlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString clip;
    QString rawAudio;
    // Track names passed to the audio-samples function, in call order; timeMapping clears it
    // before setSource and expects exactly one entry.
    QList<QString> extractedFor;

    // Times are in microseconds, so Time(2000000) is 2 s. Each test declares the fragment before
    // its player, so the fragment is destroyed after the player that points at it.
    MediaTrackFragmentPtr fragment(const QString &file, Time start, Time end, Time timeline)
    {
        MediaTrackFragmentPtr f(new MediaTrackFragment);
        f->track = QSharedPointer<MediaTrack>(new MediaTrack(file, 0, file));
        f->startPosition = start;
        f->endPosition = end;
        f->timelinePosition = timeline;
        return f;
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        QVERIFY(dir.isValid());
        OptionsHolder *o = Singleton<OptionsHolder>::instance();
        o->m_videoWidth = 320;
        o->m_videoHeight = 240;
        o->m_numChannels = 2;
        clip = TestMedia::make(TestMedia::VideoStereo, dir.path(), 3.0);
        QVERIFY(!clip.isEmpty());
        rawAudio = dir.filePath("clip.raw");
        QFile f(rawAudio);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestMedia::decodeS16(clip, 2));
        f.close();
        // Captures this, which is why cleanupTestCase resets the function to empty.
        MediaTrackFragmentPlayer::setAudioSamplesFunction([this](QSharedPointer<MediaTrack> track) {
            extractedFor.append(track->getName());
            return rawAudio;
        });
    }

    void cleanupTestCase() { MediaTrackFragmentPlayer::setAudioSamplesFunction({}); }

    // Source, fragment and timeline time: a fragment from 2 s of its source
    // placed at 10 s on the timeline.
    void timeMapping()
    {
        // Timeline time is media time minus start plus timeline position. Media 3 s maps to 3 − 2
        // + 10 = 11 s, and fragment time 1 s maps to source 2 + 1 = 3 s.
        auto f = fragment(clip, Time(2000000), Time(3000000), Time(10000000));
        MediaTrackFragmentPlayer p(DecodingToMemory);
        extractedFor.clear();
        p.setSource(f.data());
        QCOMPARE(extractedFor, QList<QString>{clip});
        QCOMPARE(p.getAudioStage()->sourceFile(), rawAudio);

        QSignalSpy positions(&p, &MediaTrackFragmentPlayer::trackFragmentTimePositionChanged);
        // Emitting the provider's signal directly stands in for decoding reaching source time 3 s.
        emit p.getProvider()->mediaTimeChanged(Time(3000000));
        QCOMPARE(positions.count(), 1);
        QCOMPARE(positions.at(0).at(0).value<Time>(), Time(11000000));

        p.setPosition(Time(1000000));
        QCOMPARE(p.getProvider()->getCurrentPosition(), Time(3000000));

        // Paused: no position is passed on until play.
        p.pause();
        // While paused, the 2.5 s source time is kept as the current media time but is not
        // forwarded, so the spy count stays at 1.
        emit p.getProvider()->mediaTimeChanged(Time(2500000));
        QCOMPARE(positions.count(), 1);
        QCOMPARE(p.getCurrentMediaTime(), Time(2500000));
        p.stop();
        QCOMPARE(p.getState(), int(MediaTrackFragmentPlayer::FragmentStopped));
        QCOMPARE(p.getCurrentMediaTime(), Time(0));
    }

    void silenceTrackNeverShowsVideo()
    {
        // A copy of the playable clip that differs only in its name; its output stays nullified
        // even after video is enabled.
        const QString silence = dir.filePath("silence_1_hour.avi");
        QFile::remove(silence);
        QVERIFY(QFile::copy(clip, silence));
        auto f = fragment(silence, Time(0), Time(1000000), Time(0));
        MediaTrackFragmentPlayer p(DecodingToMemory);
        p.setSource(f.data());
        QVERIFY(p.getProvider()->isOutputNullified());
        p.setVideoEnabled(true);
        QVERIFY(p.getProvider()->isOutputNullified());

        auto g = fragment(clip, Time(0), Time(1000000), Time(0));
        MediaTrackFragmentPlayer q(DecodingToMemory);
        q.setSource(g.data());
        QVERIFY(!q.getProvider()->isOutputNullified());
        q.setVideoEnabled(false);
        QVERIFY(q.getProvider()->isOutputNullified());
        // The fragment's own playVideo and playAudio flags override setVideoEnabled(true) and
        // setAudioEnabled(true).
        g->playVideo = false;
        q.setVideoEnabled(true);
        QVERIFY(q.getProvider()->isOutputNullified());
        g->playAudio = false;
        q.setAudioEnabled(true);
        QVERIFY(q.getProvider()->isAudioDisabled());
    }

    void volumeIsTheProductWithTheFragments_data()
    {
        QTest::addColumn<float>("fragmentVolume");
        QTest::addColumn<float>("percent");
        QTest::addColumn<float>("gain");
        QTest::newRow("50 of 100") << 100.f << 50.f << 0.5f;
        QTest::newRow("100 of 80") << 80.f << 100.f << 0.8f;
        QTest::newRow("50 of 0") << 0.f << 50.f << 0.f;
    }
    void volumeIsTheProductWithTheFragments()
    {
        QFETCH(float, fragmentVolume);
        QFETCH(float, percent);
        QFETCH(float, gain);
        auto f = fragment(clip, Time(0), Time(1000000), Time(0));
        f->volume = fragmentVolume;
        MediaTrackFragmentPlayer p(DecodingToMemory);
        p.setSource(f.data());
        p.setVolume(percent);
        QCOMPARE(p.getProvider()->getVolume(), gain * 100.0f);
    }

    // The window's changes of tempo, pitch and volume never wait for the
    // sound being made: the stage stretches under its own lock for a while
    // at each pull (it is given its settings with every pull by the feed).
    void settingsNeverWaitForTheSound()
    {
        auto f = fragment(clip, Time(0), Time(3000000), Time(0));
        MediaTrackFragmentPlayer p(DecodingToMemory);
        p.setSource(f.data());
        TempoPitchStage *stage = p.getAudioStage();
        std::atomic<bool> stop{false};
        std::atomic<int> pulls{0};
        // Two seconds of sound a pull, from the start each time.
        std::thread reader([&] {
            std::vector<qint16> out(44100 * 2 * 2);
            while (!stop) {
                stage->restartAt(0);
                stage->pullAudio(out.data(), 44100 * 2, 50.0f, 3.0f, 1.0f);
                ++pulls;
            }
        });
        // The first pull must finish before the setters are timed, so the stage is known to be
        // running.
        QTRY_VERIFY_WITH_TIMEOUT(pulls > 0, 30000);
        const int before = pulls;
        for (const float v : {75.0f, 125.0f}) {
            p.setSpeed(v);
            p.setPitch(v / 50.0f);
            p.setVolume(v);
        }
        const int after = pulls;
        stop = true;
        reader.join();
        QVERIFY2(after - before < 2, qPrintable(QString("the changes waited for %1 pulls").arg(after - before)));
    }

    // Preloads, plays into the queues, reports the end once its last
    // picture is taken, and is made ready again by stopAsync without its
    // state changing.
    void playsToTheEndAndPreloadsAgain()
    {
        VideoStream video;
        AudioStream audio;
        video.setState(StreamPlaying);
        audio.setState(StreamPlaying);
        // Source 2.0–2.8 s at timeline 5 s. Pictures are stamped on the timeline, from 5.0 s up to
        // 5.76 s, which is 40 ms before the end at 5.8 s.
        auto f = fragment(clip, Time(2000000), Time(2800000), Time(5000000));
        MediaTrackFragmentPlayer p(DecodingToMemory);
        p.setVideoStream(&video);
        p.setAudioStream(&audio);
        QSignalSpy preloaded(&p, &MediaTrackFragmentPlayer::fragmentPreloaded);
        QSignalSpy ended(&p, &MediaTrackFragmentPlayer::fragmentEndReached);
        QSignalSpy positions(&p, &MediaTrackFragmentPlayer::trackFragmentTimePositionChanged);
        p.setSource(f.data());
        // Preloading finishes asynchronously after setSource, and the signal carries the player
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(preloaded.count(), 1, 10000);
        QCOMPARE(preloaded.at(0).at(0).value<MediaTrackFragmentPlayer *>(), &p);
        p.play();
        QTRY_VERIFY_WITH_TIMEOUT(video.getSampleCount() > 2, 10000);
        // Pictures are queued but nobody takes them yet, so no end may be reported.
        QVERIFY(!ended.wait(200));
        // A presenter takes the pictures, on the timeline.
        QList<qint64> taken;
        QTimer presenter;
        // Drains the queue every 5 ms. getSample(true) removes the frame, so its buffer is freed
        // here.
        connect(&presenter, &QTimer::timeout, this, [&] {
            while (video.getSampleCount() > 0) {
                VideoFrame v = video.getSample(true);
                taken << v.timeStamp;
                freeSampleBuffer(v.buffer);
            }
        });
        presenter.start(5);
        // The end may already have been signalled before wait starts, hence the count check.
        QVERIFY(ended.wait(10000) || ended.count() == 1);
        presenter.stop();
        QCOMPARE(ended.at(0).at(0).value<MediaTrackFragmentPlayer *>(), &p);
        QCOMPARE(taken.first(), qint64(5000000));
        QCOMPARE(taken.last(), qint64(5760000));
        QVERIFY(!positions.isEmpty());
        for (const auto &args : std::as_const(positions)) {
            const qint64 t = args.at(0).value<Time>().unitCount;
            // Every forwarded position falls within the fragment's timeline span.
            QVERIFY2(t >= 5000000 && t <= 6000000, qPrintable(QString::number(t)));
        }
        const int state = p.getState();
        // stopAsync preloads again, giving a second fragmentPreloaded, and leaves the state as it
        // was.
        p.stopAsync();
        QTRY_COMPARE_WITH_TIMEOUT(preloaded.count(), 2, 10000);
        QCOMPARE(p.getState(), state);
    }
};

QTEST_MAIN(tst_MediaTrackFragmentPlayer)
#include "tst_MediaTrackFragmentPlayer.moc"
