// The media player's fragment players made for the edit list: one per
// fragment, in order, a batch at a time.
#include "playback/MediaPlayer.h"

#include "core/Util.h"
#include "playback/MediaPlayerCore.h"
#include "playback/VideoDataProvider.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

namespace TW {

namespace {
// An edit list of up to so many fragments gets its players at once; a
// longer one gets them in batches of about so long (ms) each.
constexpr int kAtOnce = 200;
constexpr qint64 kBatchMs = 30;
// While playback goes on beside them, batches are shorter: the pictures
// are shown from the same thread.
constexpr qint64 kPlayingBatchMs = 8;
// While many players are let go of, the allocator is asked to give their
// memory back every so many (some 30 MB): given back at once, the memory of
// 250,000 took the allocator 2.5 s, during which the window, whose heap it
// is, waited for it.
constexpr int kTrimEvery = 5000;
} // namespace

void MediaPlayer::buildPlayers(bool fromEventLoop)
{
    MediaPlayerCore &c = core();
    const int generation = c.generation;
    QElapsedTimer took;
    took.start();
    const bool batched = c.fragments.size() > kAtOnce;
    // Batches wait while the players of an earlier build are let go of:
    // the new ones then take over their memory. Made beside them, the heap
    // grew by all of them, and the memory of the old ones, freed after,
    // had to be given back to the system, which at 250,000 held the window
    // (whose heap it is) for seconds.
    const bool waiting = batched && fromEventLoop && !c.retired.isEmpty();
    const qint64 batchMs = c.state == Playing ? kPlayingBatchMs : kBatchMs;
    // In the call, at most as many as a list that is made at once.
    const qsizetype most = fromEventLoop ? c.fragments.size() : c.players.size() + kAtOnce;
    while (c.building() && !waiting) {
        addPlayer(int(c.players.size()));
        if (batched && (took.elapsed() >= batchMs || c.players.size() >= most))
            break;
    }
    if (!c.building()) {
        c.samplesOfBuild.clear();
        c.feedEnd = -1;
        c.rebuildFeed();
        c.stopBuildProgress();
        if (batched)
            qDebug() << "Fragment players made:" << c.players.size();
        return;
    }
    if (fromEventLoop && !waiting)
        followBuild();
    if (generation != c.generation || !c.building())
        return;
    // The progress lets events through (not inside the edit that asked for
    // the players): a rebuild among them makes players of its own, and this
    // one goes no further.
    if (fromEventLoop)
        c.showBuildProgress();
    if (generation != c.generation || !c.building())
        return;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == core().generation)
            buildPlayers(true);
    });
}

void MediaPlayer::followBuild()
{
    MediaPlayerCore &c = core();
    if (c.state == Preparing) {
        if (c.resumeState != Playing || !c.madeFor(Time::fromFrameUnits(c.rebuildFrame).unitCount))
            return;
        c.resumeState = Idle;
        endPreparation();
        play();
        return;
    }
    // Given well ahead of where it is heard (the players are made far
    // faster than they are played), rarely: each new edit list is made
    // again from the place the device has reached.
    if (c.feedEnd < 0)
        return;
    const qint64 at =
        c.state == Playing && c.output ? c.output->clockTime() : Time::fromFrameUnits(c.positionFrame).unitCount;
    if (c.feedEnd < c.startAheadOf(at) && c.madeUpTo() > c.feedEnd)
        c.giveFeedMadePlayers();
}

bool MediaPlayer::awaitPlayersAt(qint64 time)
{
    MediaPlayerCore &c = core();
    if (!c.building())
        return false;
    if (c.madeFor(time)) {
        if (c.feedEnd >= 0 && c.feedEnd < c.startAheadOf(time))
            c.giveFeedMadePlayers();
        return false;
    }
    c.resumeState = c.state == Playing ? Playing : Idle;
    c.setState(Preparing);
    if (c.output)
        c.output->pause();
    return true;
}

void MediaPlayer::addPlayer(int index)
{
    MediaPlayerCore &c = core();
    const int generation = c.generation;
    const MediaTrackFragmentPtr fragment = c.fragments.at(index);
    FragmentPlayerPtr p(new MediaTrackFragmentPlayer(c.buildMode));
    // Every report is handled on this thread, in order with the user's
    // commands; one from a player of an earlier build is ignored.
    MediaTrackFragmentPlayer *raw = p.data();
    connect(
        raw, &MediaTrackFragmentPlayer::fragmentEndReached, this,
        [this, generation, raw] {
            if (generation == core().generation)
                handleFragmentEndReached(raw);
        },
        Qt::QueuedConnection);
    connect(
        raw, &MediaTrackFragmentPlayer::trackFragmentTimePositionChanged, this,
        [this, generation](TW::Time t) {
            if (generation == core().generation)
                handleFragmentPositionChanged(t);
        },
        Qt::QueuedConnection);
    connect(
        raw, &MediaTrackFragmentPlayer::trackFragmentTargetPositionReached, this,
        [this, generation, raw] {
            if (generation == core().generation)
                handleFragmentTargetPositionReached(raw);
        },
        Qt::QueuedConnection);
    // Its place is known: no search through thousands of players.
    connect(
        raw, &MediaTrackFragmentPlayer::fragmentPreloaded, this,
        [this, generation, raw, index] {
            if (generation == core().generation && core().playerAt(index).data() == raw)
                preloadedAt(index);
        },
        Qt::QueuedConnection);
    p->setVideoStream(&c.videoStream);
    p->setAudioStream(&c.audioStream);
    c.players.append(p);
    p->setStandby(!c.ready.wants(index));
    QString samples;
    if (fragment->track) {
        auto known = c.samplesOfBuild.find(fragment->track.data());
        if (known == c.samplesOfBuild.end())
            known = c.samplesOfBuild.insert(fragment->track.data(),
                                            MediaTrackFragmentPlayer::audioSamplesOf(fragment->track));
        samples = known.value();
    }
    p->setSource(fragment.data(), samples);
    p->setVideoEnabled(c.videoEnabled);
    p->setAudioEnabled(c.audioEnabled);
}

void MediaPlayer::retirePlayers(QList<FragmentPlayerPtr> players, const QList<MediaTrackFragmentPtr> &fragments)
{
    MediaPlayerCore &c = core();
    MediaPlayerCore::RetiredPlayers later{{}, fragments};
    for (FragmentPlayerPtr &p : players) {
        // On standby with no pictures being decoded, it fills no queue (its
        // sound stage is no longer pulled by the feed).
        if (p->isOnStandby() && !p->getProvider()->pictureSource()) {
            later.players.append(std::move(p));
        } else {
            // It may still fill the queues: gone now.
            disconnect(p.data(), nullptr, this, nullptr);
            p.reset();
        }
    }
    if (later.players.isEmpty())
        return;
    c.retired.append(later);
    if (c.disposing)
        return;
    c.disposing = true;
    QTimer::singleShot(0, this, &MediaPlayer::disposeRetiredPlayers);
}

void MediaPlayer::disposeRetiredPlayers()
{
    MediaPlayerCore &c = core();
    c.disposing = false;
    QElapsedTimer took;
    took.start();
    while (!c.retired.isEmpty() && took.elapsed() < kBatchMs) {
        QList<FragmentPlayerPtr> &players = c.retired.first().players;
        if (players.isEmpty()) {
            c.retired.removeFirst();
            continue;
        }
        const FragmentPlayerPtr p = players.takeLast();
        disconnect(p.data(), nullptr, this, nullptr);
        ++c.disposedSinceTrim;
    }
    // What they and the fragments they played held is free now (a project
    // let go of, or the players before an edit): the allocator gives it
    // back to the system, beside the window.
    if (c.retired.isEmpty() || c.disposedSinceTrim >= kTrimEvery) {
        Util::releaseFreeMemory();
        c.disposedSinceTrim = 0;
    }
    if (c.retired.isEmpty())
        return;
    c.disposing = true;
    QTimer::singleShot(0, this, &MediaPlayer::disposeRetiredPlayers);
}

} // namespace TW
