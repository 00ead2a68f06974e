// Projects of many fragments: which players are kept ready, how many decoders
// and threads they hold, players made in batches, and play and loops across
// fragment boundaries.
#include "MediaPlayerFixture.h"

#include "core/ProgressMonitor.h"
#include "model/MediaTrackFragment.h"
#include "playback/DecodingCount.h"
#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/ReadyPlayers.h"
#include "playback/VideoDataProvider.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QSet>
#include <QSignalSpy>
#include <QThreadPool>
#include <QPointer>
#include <QtTest>

#include <memory>

using namespace TW;
using namespace TW::test;

class tst_MediaPlayerFragments : public QObject, protected MediaPlayerFixture
{
    Q_OBJECT

    // A project of `count` fragments of the clip `lengthUs` long each, from
    // places spread over it in a scrambled order, through one track.
    QSharedPointer<Media> shortFragmentsProject(int count, qint64 lengthUs)
    {
        QSharedPointer<Media> media = oneTrackProject(1);
        const QSharedPointer<MediaTrack> track = media->getTrackFragments().value(0)->track;
        const qint64 places = (3000000 - lengthUs) / lengthUs;
        QList<MediaTrackFragmentPtr> list;
        for (int i = 0; i < count; ++i) {
            MediaTrackFragmentPtr f(new MediaTrackFragment(track));
            f->startPosition = Time(qint64(i) * 37 % places * lengthUs);
            f->endPosition = Time(f->startPosition.unitCount + lengthUs);
            list << f;
        }
        media->replaceTrackFragments(list);
        media->updateFragmentPositions();
        return media;
    }

    // The players holding a decoder or a stretcher that are not among those
    // kept ready while fragment `current` plays (with a loop from fragment
    // loopStart to loopEnd). Looked at with the sound's reader at rest: one
    // going from a fragment to the next while the players are looked at
    // one by one would be seen in both.
    static QList<int> heldBeyondReady(const MediaPlayer &player, int current, int loopStart = -1, int loopEnd = -1)
    {
        Ear ear;
        ear.feed = player.getAudioFeed();
        ear.waitForTheReader();
        const QList<MediaTrackFragmentPtr> list = player.getMedia()->getTrackFragments();
        const std::vector<int> ready = ReadyPlayers::choose(list, current, loopStart, loopEnd);
        QList<int> beyond;
        for (int i : playersHolding(player, int(list.size())))
            if (!std::binary_search(ready.begin(), ready.end(), i))
                beyond << i;
        return beyond;
    }

    // Has the player show its pictures by the test's clock, the one the
    // ear's sound is heard by, as the program shows them by the sound
    // device's. By the wall clock, which runs on while the test waits and
    // outruns its steps on a slow machine, a fragment's pictures ended
    // before its sound did, and the next fragment was taken up early.
    static void showPicturesByTheTestClock(MediaPlayer &player, std::shared_ptr<ManualTimebase> timebase)
    {
        player.getOutputPlayer()->setTimeSource([timebase] { return timebase->nowMs() * 1000; });
    }

private slots:
    void initTestCase() { setUpCase(Short); }
    void init() { setProjectSettings(100.0f, 0.0f); }

    // Two fragments: the sound runs on through the boundary without a gap,
    // the second fragment's player takes over once the clock is in it (here
    // the clock runs faster than the first one's pictures: they come late)
    // and the end comes after both.
    void playsAcrossAFragmentBoundary()
    {
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, project(2));
        Driver drive(player, *timebase);
        player.seek(65, true, true); // 2.6 s
        player.play();
        qint64 last = -1;
        bool monotonic = true;
        QVERIFY(drive.stepUntil(
            [&] {
                monotonic = monotonic && drive.ear.heard >= last;
                last = drive.ear.heard;
                return drive.ear.heard >= 3100000;
            },
            2000));
        QVERIFY(monotonic);
        QCOMPARE(player.getCurrentIndex(), 1);
        // (Started here, or on the thread pool when the first one's pictures
        // happened to end before the clock left it.)
        QTRY_COMPARE_WITH_TIMEOUT(player.getFragmentPlayer(1)->getState(),
                                  int(MediaTrackFragmentPlayer::FragmentPlaying), 15000);
        QVERIFY(drive.stepUntil([&] { return player.getPhase() != MediaPlayer::Playing; }, 6000));
        QCOMPARE(player.getState(), int(MediaPlayer::Stopped)); // ended, or already back at 0
        QVERIFY(drive.ear.heard >= 5999000);
    }

    // Which fragments keep their players ready: the current one, the
    // following ones starting within the stretch ahead of its end (at
    // least the next, at most a few), and the loop's start with those after
    // it inside the loop, chosen the same way.
    void readyChoice_data()
    {
        QTest::addColumn<QList<qint64>>("lengthsMs");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("loopStart");
        QTest::addColumn<int>("loopEnd");
        QTest::addColumn<QList<int>>("ready");
        const QList<qint64> threeSeconds(8, 3000);
        const QList<qint64> tenthsOfASecond(20, 100);
        QTest::newRow("first of long ones") << threeSeconds << 0 << -1 << -1 << QList<int>{0, 1};
        QTest::newRow("middle") << threeSeconds << 4 << -1 << -1 << QList<int>{4, 5};
        QTest::newRow("last") << threeSeconds << 7 << -1 << -1 << QList<int>{7};
        QTest::newRow("loop behind, in one fragment") << threeSeconds << 6 << 2 << 2 << QList<int>{2, 6, 7};
        QTest::newRow("loop behind, over long ones") << threeSeconds << 6 << 2 << 5 << QList<int>{2, 3, 6, 7};
        QTest::newRow("short ones ahead")
            << QList<qint64>{3000, 500, 500, 500, 2000, 3000} << 0 << -1 << -1 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("at most a few ahead") << tenthsOfASecond << 3 << -1 << -1 << QList<int>{3, 4, 5, 6, 7};
        QTest::newRow("a short loop stays ready whole")
            << tenthsOfASecond << 12 << 10 << 13 << QList<int>{10, 11, 12, 13, 14, 15, 16};
        QTest::newRow("a long loop: its start and a few after it")
            << tenthsOfASecond << 15 << 2 << 17 << QList<int>{2, 3, 4, 5, 6, 15, 16, 17, 18, 19};
        QTest::newRow("current beyond the list") << QList<qint64>{1000, 1000} << 9 << -1 << -1 << QList<int>{1};
        QTest::newRow("none") << QList<qint64>{} << 0 << -1 << -1 << QList<int>{};
    }

    void readyChoice()
    {
        QFETCH(QList<qint64>, lengthsMs);
        QFETCH(int, current);
        QFETCH(int, loopStart);
        QFETCH(int, loopEnd);
        QFETCH(QList<int>, ready);
        QList<MediaTrackFragmentPtr> fragments;
        qint64 at = 0;
        for (qint64 ms : lengthsMs) {
            MediaTrackFragmentPtr f(new MediaTrackFragment);
            f->startPosition = Time(0);
            f->endPosition = Time(ms * 1000);
            f->timelinePosition = Time(at);
            at += ms * 1000;
            fragments << f;
        }
        const std::vector<int> chosen = ReadyPlayers::choose(fragments, current, loopStart, loopEnd);
        QCOMPARE(QList<int>(chosen.begin(), chosen.end()), ready);
    }

    // Many fragments of one file: only the players playback may need next
    // hold a decoder, and the threads do not grow with the fragments. A
    // seek moves which ones do; the fragment sought shows its place.
    void manyFragmentsHoldFewDecoders()
    {
        // The shared pool's idle threads expire after a second here, not
        // thirty, so that the count below falls back without a long wait.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int expiry = pool->expiryTimeout();
        pool->setExpiryTimeout(1000);
        const auto restore = qScopeGuard([pool, expiry] { pool->setExpiryTimeout(expiry); });
        const int before = threadCount();
        {
            MediaPlayer player;
            constexpr int kFragments = 40;
            open(player, oneTrackProject(kFragments));
            QCOMPARE(playersHolding(player, kFragments), (QList<int>{0, 1}));
            QVERIFY2(threadCount() - before <= 24, qPrintable(QString::number(threadCount() - before)));
            player.seek(25 * 3 * 25 + 25, true, true); // 1 s into fragment 25
            QCOMPARE(player.getCurrentIndex(), 25);
            QCOMPARE(playersHolding(player, kFragments), (QList<int>{25, 26}));
            VideoDataProvider *sought = player.getFragmentPlayer(25)->getProvider();
            QTRY_VERIFY_WITH_TIMEOUT(sought->getCurrentPosition().unitCount >= 1000000, 15000);
            QVERIFY(player.getFragmentPlayer(0)->isOnStandby());
            QVERIFY(!player.getFragmentPlayer(26)->isOnStandby());
            QVERIFY2(threadCount() - before <= 24, qPrintable(QString::number(threadCount() - before)));
        }
        // Everything it made has gone with it (the pool's idle threads
        // expire on their own).
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() - before <= 8, 60000);
    }

    // A click on the ruler and Space while a project's fragment players are
    // being made (those of a few hundred fragments are all made in the
    // call, before their loads are reported; thousands come a batch at a
    // time from the event loop): the player stays in preparation until the
    // last one is made, then each fragment has its own, in order, and
    // playback goes on from the place sought. What the user gets there: the
    // fragment sought decoded and playing and the next one ready (the choice
    // of ready players made before the seek was kept: the sought one was
    // left on standby and the first one's decoder held), the sound from
    // the place sought on into the next fragment without a gap, and that
    // one's player taking over with the one after it made ready.
    void seekAndPlayWhileThePlayersAreMade_data()
    {
        QTest::addColumn<int>("fragments");
        QTest::addColumn<int>("sought");
        QTest::newRow("made in the call") << 150 << 100;
        QTest::newRow("made in batches") << 3000 << 2000;
    }

    void seekAndPlayWhileThePlayersAreMade()
    {
        QFETCH(int, fragments);
        QFETCH(int, sought);
        QSharedPointer<Media> media = oneTrackProject(fragments);
        const QList<MediaTrackFragmentPtr> list = media->getTrackFragments();
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        player.setPlaybackSettings(PlaybackSettings::of(media.data(), *Singleton<OptionsHolder>::instance()));
        player.openMedia(media);
        // It stands still until the ear below hears the sound.
        showPicturesByTheTestClock(player, timebase);
        QCOMPARE(player.getPhase(), MediaPlayer::Preparing);
        const qint64 frame = list.at(sought)->timelinePosition.toFrameUnits(false) + 25; // 1 s into it
        const qint64 at = Time::fromFrameUnits(frame).unitCount;
        player.seek((unsigned long)frame, true, true);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.getFragmentPlayer(fragments - 1), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(player.getPhase(), MediaPlayer::Playing, 15000);
        QVERIFY(!player.getFragmentPlayer(fragments));
        for (int i = 0; i < fragments; ++i)
            QCOMPARE(player.getFragmentPlayer(i)->getSource(), list.at(i).data());
        QCOMPARE(player.getCurrentIndex(), sought);
        const QSharedPointer<MediaTrackFragmentPlayer> soughtPlayer = player.getFragmentPlayer(sought);
        QVERIFY(!soughtPlayer->isOnStandby());
        QCOMPARE(soughtPlayer->getState(), int(MediaTrackFragmentPlayer::FragmentPlaying));
        QTRY_VERIFY_WITH_TIMEOUT(soughtPlayer->getProvider()->getCurrentPosition().unitCount >= 1000000, 15000);
        QVERIFY(!player.getFragmentPlayer(sought + 1)->isOnStandby());
        QVERIFY(player.getFragmentPlayer(sought + 1)->holdsDecoding());
        QVERIFY(player.getFragmentPlayer(0)->isOnStandby());
        QVERIFY(!player.getFragmentPlayer(0)->holdsDecoding());
        QCOMPARE(playersHolding(player, fragments), (QList<int>{sought, sought + 1}));
        QVERIFY(player.getAudioFeed());

        // On into the next fragment, as the device pulls the sound.
        Driver drive(player, *timebase);
        drive.ear.keep = true;
        const qint64 next = list.at(sought + 1)->timelinePosition.unitCount;
        qint64 last = -1;
        int gaps = 0;
        bool monotonic = true;
        QVERIFY(drive.stepUntil(
            [&] {
                monotonic = monotonic && drive.ear.heard >= last;
                last = drive.ear.heard;
                if (drive.ear.heard >= 0 && drive.ear.lastGot < Ear::kFrames)
                    ++gaps;
                return drive.ear.heard >= next + 500000;
            },
            4000));
        const double first = drive.ear.timeOf(0);
        QVERIFY2(qAbs(first - double(at)) < 1000, qPrintable(QString::number(first)));
        QVERIFY(monotonic);
        QCOMPARE(gaps, 0);
        QCOMPARE(player.getPhase(), MediaPlayer::Playing);
        QCOMPARE(player.getCurrentIndex(), sought + 1);
        // (Started here, or on the thread pool when the sought one's
        // pictures happened to end before the clock left it.)
        QTRY_COMPARE_WITH_TIMEOUT(player.getFragmentPlayer(sought + 1)->getState(),
                                  int(MediaTrackFragmentPlayer::FragmentPlaying), 15000);
        QVERIFY(!player.getFragmentPlayer(sought + 2)->isOnStandby());
        QVERIFY(player.getFragmentPlayer(0)->isOnStandby());
    }

    // Play while a project's fragment players are still being made (those
    // of a few hundred fragments come in the call, the rest a batch at a
    // time from the event loop): playback starts at once where the players
    // of its place and of the stretch after it are made, the others made
    // beside it, and goes on from there with no gap through the end of the
    // build. A Play whose place has none yet waits in the preparation, the
    // status bar saying about how long, and plays from the place once they
    // are made, without waiting for the rest.
    void playStartsOnceThePlayersOfItsPlaceAreMade_data()
    {
        QTest::addColumn<int>("sought"); // the fragment sought, 1 s into it; -1 none
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("from the start") << -1 << true;
        QTest::newRow("sought among those made first") << 100 << true;
        QTest::newRow("sought past those made") << 2500 << false;
    }

    void playStartsOnceThePlayersOfItsPlaceAreMade()
    {
        QFETCH(int, sought);
        QFETCH(bool, atOnce);
        constexpr int kFragments = 3000;
        QSharedPointer<Media> media = oneTrackProject(kFragments);
        const QList<MediaTrackFragmentPtr> list = media->getTrackFragments();
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        player.setPlaybackSettings(PlaybackSettings::of(media.data(), *Singleton<OptionsHolder>::instance()));
        // The status bar at rest, as once the open that came before is over.
        ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
        progress->stopProgress();
        QSignalSpy said(progress, &ProgressMonitor::setStatusText);
        player.openMedia(media);
        QCOMPARE(player.getPhase(), MediaPlayer::Preparing);
        qint64 at = 0;
        if (sought >= 0) {
            const qint64 frame = list.at(sought)->timelinePosition.toFrameUnits(false) + 25;
            at = Time::fromFrameUnits(frame).unitCount;
            player.seek((unsigned long)frame, true, true);
        }
        // The call makes at most a few hundred, and for no longer than a
        // batch lasts: a machine that stalls meanwhile makes fewer. Play
        // starts at once when those of the place and of the stretch after it
        // are among them, and waits, saying so, when they are not.
        const qint64 ahead = std::min(at + 10000000, media->getDuration().unitCount);
        int needed = 0;
        while (needed + 1 < kFragments &&
               list.at(needed)->timelinePosition.unitCount +
                       (list.at(needed)->endPosition - list.at(needed)->startPosition).unitCount <
                   ahead)
            ++needed;
        const bool madeInTheCall = playersMade(player, kFragments) > needed;
        QVERIFY(!atOnce || madeInTheCall || playersMade(player, kFragments) < 200);
        QVERIFY(atOnce || !madeInTheCall);
        player.play();
        QVERIFY(!player.getFragmentPlayer(kFragments - 1)); // the rest come from the event loop
        QCOMPARE(player.getPhase(), madeInTheCall ? MediaPlayer::Playing : MediaPlayer::Preparing);

        Driver drive(player, *timebase);
        drive.ear.keep = true;
        // Waiting, a batch of players that leaves it waiting says so. (A
        // batch that makes all the rest, as one may within its time,
        // leaves nothing to wait for but the last player's load: it says
        // nothing.)
        bool waitedThroughABatch = false;
        int made = playersMade(player, kFragments);
        QVERIFY(drive.stepUntil(
            [&] {
                const bool waiting = player.getPhase() == MediaPlayer::Preparing;
                const int now = playersMade(player, kFragments);
                waitedThroughABatch = waitedThroughABatch || (waiting && now > made && now < kFragments);
                made = now;
                return !waiting;
            },
            20000));
        QCOMPARE(player.getPhase(), MediaPlayer::Playing);
        const QRegularExpression startsIn(QStringLiteral("it starts in about ([0-9]+) s"));
        int told = 0;
        QStringList texts;
        for (const QList<QVariant> &text : std::as_const(said)) {
            texts << text.at(0).toString();
            const QRegularExpressionMatch m = startsIn.match(texts.last());
            if (m.hasMatch() && m.captured(1).toInt() >= 1)
                ++told;
        }
        const QString whatWasSaid = QStringLiteral("waited through a batch: %1; said: \"%2\"")
                                        .arg(waitedThroughABatch)
                                        .arg(texts.join(QStringLiteral("\", \"")));
        QVERIFY2(!waitedThroughABatch || told > 0, qPrintable(whatWasSaid));
        // Playing at once, no wait is told of.
        QVERIFY2(!madeInTheCall || told == 0, qPrintable(whatWasSaid));

        // From the place, on with no gap through the end of the build.
        qint64 last = -1, builtAt = -1;
        int gaps = 0;
        bool monotonic = true;
        QVERIFY(drive.stepUntil(
            [&] {
                monotonic = monotonic && drive.ear.heard >= last;
                last = drive.ear.heard;
                if (drive.ear.heard >= 0 && drive.ear.lastGot < Ear::kFrames)
                    ++gaps;
                if (builtAt < 0 && player.getFragmentPlayer(kFragments - 1))
                    builtAt = drive.ear.heard;
                return builtAt >= 0 && drive.ear.heard >= std::max(at + 1000000, builtAt + 500000);
            },
            20000));
        const double first = drive.ear.timeOf(0);
        QVERIFY2(qAbs(first - double(at)) < 1000, qPrintable(QString::number(first)));
        QVERIFY(monotonic);
        QCOMPARE(gaps, 0);
        QCOMPARE(player.getPhase(), MediaPlayer::Playing);
    }

    // A seek while playback goes on before every fragment player is made:
    // to a place whose players are made past those whose sound playback
    // started with, the sound of the place is heard at once; to a place
    // whose players are not made yet, playback waits there in the
    // preparation and plays from it once they are.
    void seekWhilePlayingBeforeEveryPlayerIsMade_data()
    {
        QTest::addColumn<bool>("made");
        QTest::newRow("to a place made since playback started") << true;
        QTest::newRow("to a place not made yet") << false;
    }

    void seekWhilePlayingBeforeEveryPlayerIsMade()
    {
        QFETCH(bool, made);
        constexpr int kFragments = 3000;
        QSharedPointer<Media> media = oneTrackProject(kFragments);
        const QList<MediaTrackFragmentPtr> list = media->getTrackFragments();
        auto timebase = std::make_shared<ManualTimebase>();
        // Playback starts with the players the open made in its call, or,
        // where the call stalled before it made those of the start (the
        // run's first open, a busy machine), with those of the batch that
        // made them. A batch may make all the rest: the project is then
        // opened again in a new player, as there is no place left to seek
        // that playback started without.
        std::unique_ptr<MediaPlayer> opened;
        int madeAtStart = kFragments;
        for (int attempt = 1; madeAtStart > (made ? kFragments - 20 : 2400); ++attempt) {
            QVERIFY2(attempt <= 4, "every player was made before playback started");
            opened.reset();
            opened = std::make_unique<MediaPlayer>(timebase);
            opened->setPlaybackSettings(PlaybackSettings::of(media.data(), *Singleton<OptionsHolder>::instance()));
            opened->openMedia(media);
            opened->play();
            QVERIFY(Driver(*opened, *timebase)
                        .stepUntil([&] { return opened->getPhase() != MediaPlayer::Preparing; }, 20000));
            QCOMPARE(opened->getPhase(), MediaPlayer::Playing);
            madeAtStart = playersMade(*opened, kFragments);
        }
        MediaPlayer &player = *opened;
        Driver drive(player, *timebase);
        drive.ear.keep = true;
        showPicturesByTheTestClock(player, timebase);
        const int target = made ? madeAtStart + 2 : 2500;
        if (made)
            QVERIFY(drive.stepUntil([&] { return bool(player.getFragmentPlayer(target + 8)); }, 20000));
        else
            QVERIFY(!player.getFragmentPlayer(target));
        const qint64 frame = list.at(target)->timelinePosition.toFrameUnits(false) + 25;
        const qint64 at = Time::fromFrameUnits(frame).unitCount;
        const size_t mark = drive.ear.left.size();
        player.seek((unsigned long)frame, true, true);
        QCOMPARE(player.getPhase(), made ? MediaPlayer::Playing : MediaPlayer::Preparing);
        QVERIFY(drive.stepUntil([&] { return player.getPhase() == MediaPlayer::Playing; }, 20000));
        // Every pull full from the first one on.
        int gaps = 0;
        for (int i = 0; i < 20000 && (drive.ear.left.size() <= mark || drive.ear.heard < at + 1000000); ++i) {
            drive.step();
            if (drive.ear.lastGot < Ear::kFrames)
                ++gaps;
        }
        const double first = drive.ear.timeOf(mark);
        QVERIFY2(qAbs(first - double(at)) < 1000, qPrintable(QString::number(first)));
        QCOMPARE(gaps, 0);
        QVERIFY2(player.getCurrentIndex() == target,
                 qPrintable(QStringLiteral("fragment %1 at %2 us into %3, %4 us long")
                                .arg(player.getCurrentIndex())
                                .arg(drive.ear.heard - list.at(target)->timelinePosition.unitCount)
                                .arg(target)
                                .arg((list.at(target)->endPosition - list.at(target)->startPosition).unitCount)));
    }

    // The program's end while a project of many fragments plays: playback
    // stops, the players that decode let go of their decoders and threads,
    // and all are left to the process, and a project opened afterwards
    // (the tests' own reuse of a player) plays as any other.
    void programEndLeavesTheStandbyPlayers()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int expiry = pool->expiryTimeout();
        pool->setExpiryTimeout(1000);
        const auto restore = qScopeGuard([pool, expiry] { pool->setExpiryTimeout(expiry); });
        const int before = threadCount();
        constexpr int kFragments = 40;
        MediaPlayer player;
        open(player, oneTrackProject(kFragments));
        QPointer<MediaTrackFragmentPlayer> decoding = player.getFragmentPlayer(0).data();
        QPointer<MediaTrackFragmentPlayer> standby = player.getFragmentPlayer(20).data();
        QVERIFY(standby->isOnStandby());
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.getPositionFrame() > 10, 15000);
        player.endWithProgram();
        QVERIFY(!player.isPlaying());
        QVERIFY(!player.getFragmentPlayer(0));
        QVERIFY(decoding && standby);
        QVERIFY(decoding->isOnStandby());
        QVERIFY(!decoding->holdsDecoding());
        QVERIFY(!standby->holdsDecoding());
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() - before <= 8, 60000);
        open(player, oneTrackProject(2));
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.getPositionFrame() > 10, 15000);
    }

    // A seek asked for once every player is made but before they have
    // loaded (a click on the timeline just after an open on a busy machine)
    // is where playback stands and what it reports once they have (the
    // window showed the place while the player went back to the start, or
    // stayed in preparation for good), and where a Play then plays from.
    void seekWhileLoadingIsKept_data()
    {
        QTest::addColumn<int>("fragments");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<bool>("play");
        QTest::newRow("one fragment") << 1 << qint64(40) << false; // of three seconds
        QTest::newRow("into the second of two") << 2 << qint64(75 + 40) << false;
        QTest::newRow("one fragment, then Play") << 1 << qint64(40) << true;
        QTest::newRow("into the second of two, then Play") << 2 << qint64(75 + 40) << true;
    }

    void seekWhileLoadingIsKept()
    {
        QFETCH(int, fragments);
        QFETCH(qint64, frame);
        QFETCH(bool, play);
        QSharedPointer<Media> media = oneTrackProject(fragments);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        player.setPlaybackSettings(PlaybackSettings::of(media.data(), *Singleton<OptionsHolder>::instance()));
        QList<long> reported;
        connect(&player, &MediaPlayer::timeChanged, this, [&reported](long f) { reported << f; });
        player.openMedia(media);
        QVERIFY(player.getFragmentPlayer(fragments - 1)); // all made, none loaded yet
        QCOMPARE(player.getPhase(), MediaPlayer::Preparing);
        player.seek((unsigned long)frame, true, true);
        const qint64 at = Time::fromFrameUnits(frame).unitCount;
        if (!play) {
            QTRY_COMPARE_WITH_TIMEOUT(player.getState(), int(MediaPlayer::Idle), 15000);
            QCOMPARE(player.getCurrentMediaTime().toFrameUnits(false), frame);
            QVERIFY(!reported.isEmpty());
            QCOMPARE(qint64(reported.last()), frame);
            QCOMPARE(player.getCurrentIndex(), fragments - 1);
            return;
        }
        player.play();
        Driver drive(player, *timebase);
        drive.ear.keep = true;
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard >= at + 500000; }, 2000));
        QCOMPARE(player.getPhase(), MediaPlayer::Playing);
        const double first = drive.ear.timeOf(0);
        QVERIFY2(qAbs(first - double(at)) < 1000, qPrintable(QString::number(first)));
        QCOMPARE(player.getCurrentIndex(), fragments - 1);
    }

    // An edit rebuilds the fragment players while playback rests in the
    // second of two fragments, and Play comes before their loads are
    // reported: playback goes on from that place with that fragment's
    // player, and the first one's is not started from its start beside it
    // (it was, and its pictures, seconds behind the clock, were queued).
    void playRightAfterARebuild()
    {
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, oneTrackProject(2));
        player.seek(75 + 40, true, true); // 4.6 s
        QCOMPARE(player.getCurrentIndex(), 1);
        player.updateTrackPlayerCache(DecodingToMemory);
        QVERIFY(player.getFragmentPlayer(1)); // all made, none loaded yet
        QCOMPARE(player.getPhase(), MediaPlayer::Preparing);
        player.play();
        Driver drive(player, *timebase);
        drive.ear.keep = true;
        QVERIFY(drive.stepUntil([&] { return drive.ear.heard >= 5100000; }, 2000));
        QCOMPARE(player.getPhase(), MediaPlayer::Playing);
        const double first = drive.ear.timeOf(0);
        QVERIFY2(qAbs(first - 4600000.0) < 1000, qPrintable(QString::number(first)));
        QCOMPARE(player.getCurrentIndex(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(player.getFragmentPlayer(1)->getState(),
                                  int(MediaTrackFragmentPlayer::FragmentPlaying), 15000);
        QVERIFY(player.getFragmentPlayer(0)->getState() != int(MediaTrackFragmentPlayer::FragmentPlaying));
    }

    // Played through fragments that started on standby: each is made
    // ready while the one before it plays, the sound runs on without a gap
    // and each one's player takes over in turn.
    void playsIntoFragmentsMadeReadyOnTheWay()
    {
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, project(5));
        QVERIFY(player.getFragmentPlayer(3)->isOnStandby());
        Driver drive(player, *timebase);
        player.seek(5 * 25, true, true); // 5 s, in the second fragment
        player.play();
        qint64 last = -1;
        bool monotonic = true;
        // Players seen out of standby with their decoder made (its preload
        // under way) while the one before them played; the sound here runs
        // faster than the wall clock, so how far the preload got is not
        // asked.
        QSet<int> seenReady;
        QList<int> entered;
        bool enteredReady = true;
        int index = player.getCurrentIndex();
        QVERIFY(drive.stepUntil(
            [&] {
                monotonic = monotonic && drive.ear.heard >= last;
                last = drive.ear.heard;
                if (player.getCurrentIndex() != index) {
                    index = player.getCurrentIndex();
                    entered << index;
                    enteredReady = enteredReady && seenReady.contains(index);
                }
                const QSharedPointer<MediaTrackFragmentPlayer> next = player.getFragmentPlayer(index + 1);
                if (next && !next->isOnStandby() && next->getProvider()->pictureSource())
                    seenReady << index + 1;
                return drive.ear.heard >= 10500000;
            },
            4000));
        QVERIFY(monotonic);
        QCOMPARE(entered, (QList<int>{2, 3}));
        QVERIFY(enteredReady);
        QCOMPARE(player.getCurrentIndex(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(player.getFragmentPlayer(3)->getState(),
                                  int(MediaTrackFragmentPlayer::FragmentPlaying), 15000);
        QVERIFY(player.getFragmentPlayer(0)->isOnStandby());
        QVERIFY(!player.getFragmentPlayer(0)->holdsDecoding());
    }

    // A loop with no delay from one fragment into the next: at each jump
    // back the first fragment's player takes over the pictures again, at
    // the loop's start, and the sound has no gap. (The first fragment's
    // player, whose pictures ended, is made ready again on the thread pool
    // meanwhile: the steps here run faster than the clock, so each pass
    // gives it the time it would have.)
    void loopAcrossFragmentsRepeatsWithoutAGap()
    {
        QSharedPointer<Media> media = project(2);           // 3 s each
        VideoLoopPtr loop = addLoop(*media, 50, 100, 2, 0); // 2 - 4 s
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.seek(40, true, true); // 1.6 s
        player.play();
        int jumps = 0, gaps = 0;
        qint64 last = -1;
        QList<int> indexAtJumps;
        QList<qint64> picturesAtJumps;
        int waited = -1;
        QVERIFY(drive.stepUntil(
            [&] {
                const qint64 heard = drive.ear.heard;
                if (heard >= 0 && drive.ear.lastGot < Ear::kFrames && heard < 4500000)
                    ++gaps;
                if (heard >= 3500000 && waited < jumps) {
                    waited = jumps;
                    QTest::qWait(1500);
                }
                if (last >= 0 && heard < last - 1000000) {
                    ++jumps;
                    indexAtJumps << player.getCurrentIndex();
                    picturesAtJumps << player.getFragmentPlayer(0)->getProvider()->getCurrentPosition().unitCount;
                }
                last = heard;
                return heard >= 4500000;
            },
            5000));
        QCOMPARE(jumps, 2);
        QCOMPARE(gaps, 0);
        QCOMPARE(indexAtJumps, QList<int>({0, 0}));
        for (qint64 at : std::as_const(picturesAtJumps))
            QVERIFY2(at >= 2000000 - 40000 && at <= 2000000 + 700000, qPrintable(QString::number(at)));
        QCOMPARE(player.getCurrentIndex(), 1);
        QVERIFY(!player.getCurrentLoop());
    }

    // A project of many short fragments played through: the sound's reader
    // makes the sound of a dozen of them ahead of those kept ready. At every
    // moment the players holding a decoder or a stretcher are those kept
    // ready and at most the one whose sound the reader is in, ahead of
    // them; paused, and back at the start after a stop, no other player
    // holds one. (Each kept a megabyte or more once it had played, or once
    // the reader had made its sound: a project played through kept them.)
    // With the clock ticking only after a stall (a busy machine), it jumps
    // over fragments, and the one it lands in is made ready first.
    void shortFragmentsLetGoOfWhatTheyMade_data()
    {
        QTest::addColumn<int>("pullsPerTick");
        QTest::newRow("a tick every 10 ms") << 1;
        QTest::newRow("a tick every 120 ms") << 12;
    }

    void shortFragmentsLetGoOfWhatTheyMade()
    {
        QFETCH(int, pullsPerTick);
        constexpr int kFragments = 300;
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, shortFragmentsProject(kFragments, 20000));
        Driver drive(player, *timebase);
        player.play();
        QStringList faults;
        bool readerAhead = false;
        int gaps = 0;
        QVERIFY(drive.stepUntil(
            [&] {
                const int current = player.getCurrentIndex();
                const QList<int> beyond = heldBeyondReady(player, current);
                if (beyond.size() > 1 || (beyond.size() == 1 && beyond.first() <= current))
                    faults << QStringLiteral("at %1 us, fragment %2: %3 more held")
                                  .arg(drive.ear.heard)
                                  .arg(current)
                                  .arg(beyond.size());
                readerAhead = readerAhead || !beyond.isEmpty();
                if (drive.ear.heard >= 0 && drive.ear.lastGot < Ear::kFrames)
                    ++gaps;
                if (drive.ear.heard >= 5500000)
                    return true;
                // The device takes the sound on while the clock stands.
                for (int i = 1; i < pullsPerTick && player.getPhase() == MediaPlayer::Playing; ++i) {
                    drive.ear.listen();
                    if (drive.ear.lastGot < Ear::kFrames)
                        ++gaps;
                }
                return false;
            },
            4000));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join('\n')));
        QVERIFY(readerAhead);
        QCOMPARE(gaps, 0);
        QVERIFY(player.getCurrentIndex() >= 270);

        player.pause();
        const int paused = player.getCurrentIndex();
        QVERIFY(heldBeyondReady(player, paused).size() <= 1);
        player.stop();
        QCOMPARE(player.getCurrentIndex(), 0);
        const QList<int> beyond = heldBeyondReady(player, 0);
        QVERIFY2(beyond.size() <= 1, qPrintable(QString::number(beyond.size())));
        const QList<int> holding = playersHolding(player, kFragments);
        QVERIFY2(holding.size() <= ReadyPlayers::kMostAhead + 2 && holding.last() < 30,
                 qPrintable(QString::number(holding.size())));
        int decoding = 0;
        for (int i = 0; i < kFragments; ++i)
            decoding += player.getFragmentPlayer(i)->getProvider()->pictureSource() ? 1 : 0;
        QCOMPARE(DecodingCount::now(DecodingCount::Decoder), decoding);
    }

    // A short loop over short fragments: while it repeats, its fragments
    // stay ready, decoders made, where each repeat jumps back to them (they
    // were let go of and made again on every pass), and the sound has no
    // gap; past its last pass they are let go of as any others.
    void aShortLoopStaysReadyWhileItRepeats()
    {
        // Fragments of one frame; the loop over fragments 20-23.
        QSharedPointer<Media> media = shortFragmentsProject(60, 40000);
        addLoop(*media, 20, 24, 3, 0);
        auto timebase = std::make_shared<ManualTimebase>();
        MediaPlayer player(timebase);
        open(player, media);
        Driver drive(player, *timebase);
        player.play();
        int jumps = 0, gaps = 0, repeatingSteps = 0;
        qint64 last = -1;
        QStringList faults;
        QVERIFY(drive.stepUntil(
            [&] {
                const qint64 heard = drive.ear.heard;
                if (last >= 0 && heard < last - 100000)
                    ++jumps;
                last = heard;
                if (heard >= 0 && drive.ear.lastGot < Ear::kFrames)
                    ++gaps;
                const QSharedPointer<VideoLoop> loop = player.getCurrentLoop();
                if (jumps > 0 && loop && loop->getLoopCount() > 0) {
                    ++repeatingSteps;
                    for (int i = 20; i <= 23; ++i)
                        if (player.getFragmentPlayer(i)->isOnStandby() ||
                            !player.getFragmentPlayer(i)->getProvider()->pictureSource())
                            faults << QStringLiteral("at %1 us, pass %2: fragment %3 let go")
                                          .arg(heard)
                                          .arg(jumps + 1)
                                          .arg(i);
                    if (heldBeyondReady(player, player.getCurrentIndex(), 20, 23).size() > 1)
                        faults << QStringLiteral("at %1 us: more held").arg(heard);
                }
                return heard >= 2000000;
            },
            4000));
        QCOMPARE(jumps, 3);
        QCOMPARE(gaps, 0);
        QVERIFY(repeatingSteps > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join('\n')));
        QVERIFY(!player.getCurrentLoop());
        for (int i = 20; i <= 23; ++i)
            QVERIFY(player.getFragmentPlayer(i)->isOnStandby());
        QVERIFY(heldBeyondReady(player, player.getCurrentIndex()).size() <= 1);
    }
};

QTEST_MAIN(tst_MediaPlayerFragments)
#include "tst_MediaPlayerFragments.moc"
