#pragma once

#include "core/ProgressMonitor.h"
#include "core/Singleton.h"
#include "core/Time.h"
#include "core/Util.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/VideoLoop.h"
#include "playback/AudioFeed.h"
#include "playback/MediaPlayer.h"
#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/MemoryStreamPlayer.h"
#include "playback/PlaybackTimebase.h"
#include "playback/ReadyPlayers.h"
#include "playback/TempoPitchStage.h"
#include "playback/Trace.h"

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <algorithm>
#include <memory>
#include <utility>

namespace TW {

using FragmentPlayerPtr = QSharedPointer<MediaTrackFragmentPlayer>;

// The media player's state but for its settings (tempo, pitch and volume,
// kept by MediaPlayer::Impl, which builds on this): the fragments and their
// players, the state machine, the loop being played, the sound feed and the
// output, and the bookkeeping of clock ticks and position reports.
//
// Everything here is touched on the graphical thread only: the fragment
// players' reports reach it queued, the output's clock ticks and the
// timebase's timers run there. The sample queues and the sound feed lock
// themselves for the threads that fill and drain them.
struct MediaPlayerCore
{
    using MediaPlayerState = MediaPlayer::MediaPlayerState;
    static constexpr MediaPlayerState Idle = MediaPlayer::Idle;
    static constexpr MediaPlayerState LoopDelay = MediaPlayer::LoopDelay;

    MediaPlayerCore(MediaPlayer *owner, std::shared_ptr<PlaybackTimebase> tb)
        : q(owner), timebase(tb ? std::move(tb) : PlaybackTimebase::system())
    {
    }

    MediaPlayer *q;
    std::shared_ptr<PlaybackTimebase> timebase;

    QSharedPointer<Media> media;
    QList<MediaTrackFragmentPtr> fragments;
    QList<FragmentPlayerPtr> players; // one per fragment, same order
    // Counts the builds of the fragment players: a report queued by a player
    // of an earlier build is recognised and ignored.
    int generation = 0;
    QSharedPointer<VideoLoop> currentLoop;
    // A loop whose last pass ended: not entered again until playback leaves it.
    QString leftLoop;
    // The repeats the loop played had when it was entered, when the sound
    // repeats it (no delay, or the delay made as silence in the sound): the
    // sound itself jumps back that many times at the loop's end
    // (AudioFeed::setLoopJumps). 0: the sound is held at the end instead.
    int loopJumps = 0;

    // The sound of the edit list, pulled by the output's device: made
    // before the output and destroyed after it.
    std::unique_ptr<AudioFeed> feed;
    std::unique_ptr<MemoryStreamPlayer> output;

    MediaPlayerState state = Idle;
    MediaPlayerState resumeState = Idle;
    bool seekMode = false;
    // The position slider's knob is held: the sound is muted, and the
    // device is given silence (the gain is applied as it takes the sound).
    bool knobMuted = false;
    // The knob let go: the frame whose sound the device is filled with
    // again, in place of the silence it took meanwhile, unless a seek does
    // that first; -1 when none is due.
    qint64 refillFrame = -1;
    qint64 positionFrame = 0;
    qint64 rebuildFrame = 0;
    int currentIndex = 0;
    // How the fragment players of this build are made; while some are
    // still to be made (building()), the rest come from the event loop.
    DecodingSpeedMode buildMode = DecodingToMemory;
    // Players of earlier builds still to be let go of, with the fragments
    // they played (kept alive until they are).
    struct RetiredPlayers
    {
        QList<FragmentPlayerPtr> players;
        QList<MediaTrackFragmentPtr> fragments;
    };
    QList<RetiredPlayers> retired;
    bool disposing = false;    // a batch of them is due
    int disposedSinceTrim = 0; // let go of since the allocator was last asked
    // Each track's sound file, asked for once per build.
    QHash<const MediaTrack *, QString> samplesOfBuild;
    bool buildBarShown = false;
    int buildBarTotal = 0;
    QString buildBarText;
    // When the players of this build began to be made (timebase ms), for
    // the time a Play waits for them.
    qint64 buildStartedMs = 0;
    // Playback started before the last player was made: the timeline time
    // up to which the feed has the fragments' sound (-1: all of it).
    qint64 feedEnd = -1;
    QWidget *renderingWidget = nullptr;
    VideoStream videoStream;
    AudioStream audioStream;
    bool videoEnabled = true;
    bool audioEnabled = true;

    int delayTimer = 0; // the running loop delay, 0 when none
    // The loop delay under way is a pause made in the sound (the device
    // plays its silence, the clock stands at the loop's end): it ends when
    // the jump back to the loop's start is heard.
    bool pauseInSound = false;
    // During a loop's delay: the frame its next pass starts at, made ready
    // meanwhile (sound made, device filled, pictures decoded); -1 when none.
    qint64 cuedFrame = -1;
    qint64 lastReport = -1; // timebase ms of the last position report
    bool reportNow = true;  // the next position is reported at once
    qint64 lastClock = -1;  // the clock's last time, and since when
    qint64 clockSince = 0;  //   (timebase ms) it has read that
    qint64 lastTick = -1;   // the time of the clock's previous tick
    // The window was told there is no sound device (soundDeviceMissing),
    // and is not told again until the device is back.
    bool soundMissingSaid = false;
    // Fragment players made ready again after their end (preloaded on the
    // thread pool), each with the timer that stops the wait for it. Until
    // it is ready a player is told nothing; then it is put where playback is.
    QHash<int, int> reviving;
    // Which fragment players hold their decoders (the others are on
    // standby).
    ReadyPlayers ready;

    // The one place the state changes. Leaving the loop delay cancels it.
    // Playback coming to rest gives the memory that playing made and let go
    // of (decoders, stretchers, pictures) back to the system, beside the
    // window: the allocator keeps it otherwise, scattered over its heaps.
    void setState(MediaPlayerState next)
    {
        if (state == next)
            return;
        const MediaPlayerState was = state;
        if ((was == MediaPlayer::Playing || was == LoopDelay) &&
            (next == MediaPlayer::Paused || next == MediaPlayer::Stopped || next == MediaPlayer::Ended))
            Util::releaseFreeMemory();
        if (was == LoopDelay) {
            if (delayTimer)
                timebase->cancelTimer(delayTimer);
            delayTimer = 0;
            cuedFrame = -1;
            pauseInSound = false;
            if (output)
                output->holdPictures(false);
        }
        state = next;
        if (playbackTraceEnabled())
            playbackTrace("player state " + QByteArray::number(int(was)) + " -> " + QByteArray::number(int(next)));
        emit q->stateChanged(int(next));
    }

    // Whether fragment players are still to be made for the edit list (they
    // are made in order, one per fragment).
    bool building() const { return players.size() < fragments.size(); }

    // Playback from a place starts before every player is made once those
    // of the fragments from there to so far after it (µs of timeline), or
    // to the end, are.
    static constexpr qint64 kStartAhead = 10000000;

    // The timeline time where the fragments of the players made so far end.
    qint64 madeUpTo() const
    {
        if (players.isEmpty())
            return 0;
        const MediaTrackFragmentPtr &f = fragments.at(players.size() - 1);
        return f->timelinePosition.unitCount + (f->endPosition - f->startPosition).unitCount;
    }

    qint64 startAheadOf(qint64 time) const { return std::min(std::max<qint64>(0, time) + kStartAhead, durationTime()); }

    // Whether the players playback needs from a place are made.
    bool madeFor(qint64 time) const { return !building() || madeUpTo() >= startAheadOf(time); }

    // The feed is given the sound of the fragments whose players are made.
    void giveFeedMadePlayers()
    {
        rebuildFeed();
        feedEnd = building() ? madeUpTo() : qint64(-1);
    }

    // The build bar's words: while a Play waits for the players it needs,
    // about how long it waits still, from the pace of the build so far.
    QString buildText() const
    {
        if (state != MediaPlayer::Preparing || resumeState != MediaPlayer::Playing || !media)
            return MediaPlayer::tr("Preparing playback...");
        const MediaTrackFragmentPtr f = fragmentShowing(startAheadOf(Time::fromFrameUnits(rebuildFrame).unitCount));
        const qint64 needed = std::max<qint64>(0, fragments.indexOf(f)) + 1;
        const qint64 made = players.size();
        const qint64 took = std::max<qint64>(1, timebase->nowMs() - buildStartedMs);
        const qint64 left = made > 0 ? std::max<qint64>(0, needed - made) * took / made : 0;
        return MediaPlayer::tr("Preparing playback... it starts in about %n s", nullptr, int(left / 1000 + 1));
    }

    // The status bar's progress while the fragment players are made in
    // batches: shown only when no other operation shows its own.
    bool showsBuildBar(const ProgressMonitor &progress) const
    {
        return buildBarShown && progress.minimum() == 0 && progress.maximum() == buildBarTotal;
    }

    void showBuildProgress()
    {
        ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
        if (!progress)
            return;
        const int total = int(fragments.size());
        const bool ours = showsBuildBar(*progress);
        const QString text = buildText();
        if (ours && buildBarTotal == total) {
            if (text != buildBarText)
                progress->updateProgress(buildBarText = text);
            progress->updateProgress(int(players.size()));
        } else if (ours || (progress->minimum() == 0 && progress->maximum() == 0)) {
            buildBarShown = true;
            buildBarTotal = total;
            buildBarText = text;
            progress->startProgress(0, total, int(players.size()), text);
        }
    }

    void stopBuildProgress()
    {
        if (!buildBarShown)
            return;
        ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
        const bool ours = progress && showsBuildBar(*progress);
        buildBarShown = false;
        // Last: stopping lets events through.
        if (ours)
            progress->stopProgress();
    }

    FragmentPlayerPtr playerAt(int index) const
    {
        return index >= 0 && index < players.size() ? players.at(index) : FragmentPlayerPtr();
    }

    MediaTrackFragmentPtr fragmentAt(int index) const
    {
        return index >= 0 && index < fragments.size() ? fragments.at(index) : MediaTrackFragmentPtr();
    }

    // The fragment whose picture is on screen at a timeline time: at the
    // very end of a fragment that is the next one's first picture (the
    // edit list's lookup counts a fragment's end in).
    MediaTrackFragmentPtr fragmentShowing(qint64 time) const
    {
        const MediaTrackFragmentPtr f = media->getTrackForPosition((unsigned long long)std::max<qint64>(0, time));
        if (!f)
            return f;
        const int index = int(fragments.indexOf(f));
        const qint64 end = f->timelinePosition.unitCount + (f->endPosition - f->startPosition).unitCount;
        if (time >= end && index >= 0 && index + 1 < fragments.size())
            return fragments.at(index + 1);
        return f;
    }

    // Whether a picture is to come for a timeline time: not when the
    // fragment there has no pictures at all (a sound file), so the output
    // does not wait for one before it lets the sound go.
    bool picturesAt(qint64 time) const
    {
        const MediaTrackFragmentPtr f = fragmentShowing(time);
        return !f || !f->track || f->track->hasVideoTrack();
    }

    // A fragment player about to be told something: work it still runs on
    // the thread pool (a preload after its end) is finished first, so that
    // it cannot undo what it is told now.
    FragmentPlayerPtr settledPlayer(int index) const
    {
        FragmentPlayerPtr p = playerAt(index);
        if (p)
            p->waitForPendingWork();
        return p;
    }

    bool isReviving(int index) const { return reviving.contains(index); }

    // The player of the current fragment, unless it is being made ready.
    FragmentPlayerPtr currentPlayerIfReady() const
    {
        return isReviving(currentIndex) ? FragmentPlayerPtr() : settledPlayer(currentIndex);
    }

    void cancelRevivals()
    {
        for (int timer : std::as_const(reviving))
            timebase->cancelTimer(timer);
        reviving.clear();
    }

    void clearQueues()
    {
        audioStream.clear();
        videoStream.clear();
    }

    static qint64 endTimeOf(const VideoLoop &loop) { return Time::fromFrameUnits(loop.getEndFrame()).unitCount; }
    static qint64 startTimeOf(const VideoLoop &loop)
    {
        return Time::fromFrameUnits(std::max(0, loop.getStartFrame())).unitCount;
    }
    // The silence before each jump back of a loop (microseconds).
    static qint64 pauseOf(const VideoLoop &loop)
    {
        return loop.getDelay() >= 1 ? qint64(loop.getDelay()) * 1000000 : 0;
    }

    qint64 loopEndTime() const { return currentLoop ? endTimeOf(*currentLoop) : qint64(-1); }

    qint64 loopStartTime() const { return currentLoop ? startTimeOf(*currentLoop) : qint64(-1); }

    qint64 durationTime() const { return media ? media->getDuration().unitCount : 0; }

    // Whether the loop played is repeated by the sound itself jumping back.
    bool jumpsInSound() const { return currentLoop && loopJumps > 0; }

    // Whether a loop's delay is made in the sound, as silence the device
    // plays (a device pulls the sound); else the sound is held at the
    // loop's end and the delay is timed here (no sound device).
    bool pausesInSound() const { return feed && feed->isPulled(); }

    // Whether a loop's repeats are made by the sound jumping back: with no
    // delay, or with its delay made as silence in the sound.
    bool repeatedBySound(const VideoLoop &loop) const { return loop.getDelay() < 1 || pausesInSound(); }

    // The jumps back the sound makes at a loop's end from when it is entered.
    int jumpsOf(const VideoLoop &loop) const { return repeatedBySound(loop) ? std::max(0, loop.getLoopCount()) : 0; }

    // The silence before each jump back of the loop played (microseconds).
    qint64 loopPause() const { return currentLoop ? pauseOf(*currentLoop) : 0; }

    // Where the sound is held: the end of a loop with passes left that are
    // played after a delay timed here (playback jumps back from there once
    // it is over). A loop repeated by the sound itself (with no delay, or
    // its delay made as silence) is not held, and on a loop's last pass the
    // sound runs on past the end: no silence is heard where playback goes
    // on.
    qint64 soundLimit() const
    {
        return currentLoop && !jumpsInSound() && currentLoop->getLoopCount() > 0 ? loopEndTime() : qint64(-1);
    }

    // The feed's edit list from the fragments and their players' stages.
    void rebuildFeed()
    {
        if (!feed)
            return;
        QVector<AudioFeed::Entry> entries;
        for (int i = 0; i < fragments.size() && i < players.size(); ++i) {
            const MediaTrackFragmentPtr &f = fragments.at(i);
            AudioFeed::Entry e;
            e.stage = players.at(i)->getAudioStage();
            e.timelineStart = f->timelinePosition.unitCount;
            e.sourceStart = f->startPosition.unitCount;
            e.sourceEnd = f->endPosition.unitCount;
            e.volume = f->volume;
            e.audible = f->playAudio;
            entries.append(e);
        }
        feed->setEntries(entries);
    }

    void destroyOutput() { output.reset(); }

    // The timeline time shown at this clock time: the picture on screen
    // when it belongs to the place being played (within two frames of the
    // clock), else the clock's own. The counter follows it, so that it
    // names the picture the user sees.
    qint64 shownTime(qint64 clock) const
    {
        if (!output)
            return clock;
        const qint64 picture = output->currentPictureTime();
        if (picture >= 0 && std::llabs(picture - clock) <= 2 * Time::fromFrameUnits(1).unitCount)
            return picture;
        return clock;
    }

    void emitPosition(qint64 frame)
    {
        if (playbackTraceEnabled())
            playbackTrace("position reported " + QByteArray::number(frame));
        lastReport = timebase->nowMs();
        emit q->timeChanged(long(frame));
    }

    // How long (timebase ms) the clock has read this time.
    qint64 stillFor(qint64 time)
    {
        const qint64 now = timebase->nowMs();
        if (time != lastClock) {
            lastClock = time;
            clockSince = now;
        }
        return now - clockSince;
    }

    // At Play, without a sound device: tries again to reach it; true when
    // it is back. The first Play without it says so, once until it is back.
    bool soundBack()
    {
        if (!output || output->hasSound())
            return false;
        if (output->retrySound()) {
            if (std::exchange(soundMissingSaid, false))
                emit q->soundDeviceBack();
            return true;
        }
        if (!std::exchange(soundMissingSaid, true))
            emit q->soundDeviceMissing();
        return false;
    }

    void forgetClock()
    {
        lastClock = -1;
        lastTick = -1;
    }
};

} // namespace TW
