/*
 * Plays one fragment of a media track by driving a VideoDataProvider for pictures and decoding and
 * a TempoPitchStage for time-stretched sound, and maps between media time and timeline time.
 * setSource copies the fragment's bounds, a media object and an audio-samples file into both, then
 * preloads. play, pause, suspend, resume and stop forward to the provider and record a state
 * value. Provider signals come back through the handlers and are re-emitted with this player
 * attached. Standby releases the decoder and parks the stage, and pending thread-pool work is
 * awaited before the decoder is released or rebuilt, and before destruction.
 */
#include "playback/MediaTrackFragmentPlayer.h"

#include "playback/SoundSource.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/VlcMedia.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "playback/PoolTasks.h"
#include "playback/TempoPitchStage.h"
#include "playback/Trace.h"
#include "playback/VideoDataProvider.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

#include <algorithm>
#include <atomic>

namespace TW {

namespace {

// A function-local static shared by every player, so one setAudioSamplesFunction call serves all
// instances; until then it is empty, and callers test it before calling it.
MediaTrackFragmentPlayer::AudioSamplesFunction &audioSamplesFunction()
{
    static MediaTrackFragmentPlayer::AudioSamplesFunction function;
    return function;
}

} // namespace

// Positions and flags are atomics so they can be touched from more than one thread, such as from
// handlers on direct connections, which run on whatever thread the provider emits from.
struct MediaTrackFragmentPlayer::Impl
{
    MediaTrackFragment *source = nullptr;
    VideoDataProvider *provider = nullptr;
    std::unique_ptr<TempoPitchStage> stage;
    // Owned here while the provider only gets a raw pointer, so the destructor deletes the
    // provider before resetting this.
    std::unique_ptr<VlcMedia> media;
    VideoStream *videoStream = nullptr;
    AudioStream *audioStream = nullptr;
    std::atomic<qint64> startPosition{0};
    std::atomic<qint64> currentMediaTime{0};
    std::atomic<qint64> endPosition{0};
    // -1 means no target, the value resetTargetPosition sets.
    std::atomic<qint64> targetPosition{-1};
    std::atomic<int> state{FragmentCreated};
    std::atomic<int> toggleMode{0};
    // Set by pause and stop to hold back time-position signals; currentMediaTime keeps updating
    // meanwhile.
    std::atomic<bool> quiet{false};
    std::atomic<bool> standby{false};

    PoolTasks tasks; // work started on the global thread pool
};

void MediaTrackFragmentPlayer::setAudioSamplesFunction(AudioSamplesFunction function)
{
    audioSamplesFunction() = std::move(function);
}

MediaTrackFragmentPlayer::MediaTrackFragmentPlayer(DecodingSpeedMode mode, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    // Raw pointer owned by this player and deleted in the destructor.
    d->provider = new VideoDataProvider(mode);
    // The sound is read at its own rate (the project's audio rate is the
    // one an export writes).
    int channels = 2;
    // Channel count comes from the options only when positive: m_numChannels 6 gives 6, while 0 or
    // no options object keeps 2.
    if (OptionsHolder *o = Singleton<OptionsHolder>::instance())
        channels = o->m_numChannels > 0 ? o->m_numChannels : channels;
    d->stage = std::make_unique<TempoPitchStage>(SoundSource::SampleRate, channels);
    VideoDataProvider *p = d->provider;
    // Direct connections run the handler at once on the emitting thread; the connections without a
    // type are automatic and are queued when emitted from another thread.
    connect(p, &VideoDataProvider::mediaEndReached, this, &MediaTrackFragmentPlayer::handleMediaEndReached,
            Qt::DirectConnection);
    connect(p, &VideoDataProvider::mediaTimeChanged, this, &MediaTrackFragmentPlayer::handleMediaTimeChanged,
            Qt::DirectConnection);
    connect(p, &VideoDataProvider::trackFragmentTargetPositionReached, this,
            &MediaTrackFragmentPlayer::handleTargetPositionReached, Qt::DirectConnection);
    connect(p, &VideoDataProvider::videoProcessingStarted, this,
            &MediaTrackFragmentPlayer::handleVideoProcessingStarted);
    connect(p, &VideoDataProvider::videoProcessingPaused, this, &MediaTrackFragmentPlayer::handleVideoProcessingPaused);
    connect(p, &VideoDataProvider::pausableChanged, this, &MediaTrackFragmentPlayer::handleMediaPausableChanged);
    connect(p, &VideoDataProvider::mediaPreloaded, this, &MediaTrackFragmentPlayer::handleMediaPreloaded,
            Qt::DirectConnection);
}

MediaTrackFragmentPlayer::~MediaTrackFragmentPlayer()
{
    // Order matters: pool tasks finish first so no queued lambda reaches a deleted provider,
    // disconnecting keeps stop from calling back into a half-destroyed player, and the media goes
    // only after the provider that points at it.
    waitForPendingWork();
    disconnect(d->provider, nullptr, this, nullptr);
    d->provider->stop();
    delete d->provider;
    d->provider = nullptr;
    d->media.reset();
}

void MediaTrackFragmentPlayer::waitForPendingWork()
{
    d->tasks.waitForAll();
    d->provider->waitForPendingWork();
}

void MediaTrackFragmentPlayer::setVideoStream(VideoStream *stream)
{
    d->videoStream = stream;
    d->provider->setVideoStream(stream);
}

void MediaTrackFragmentPlayer::setAudioStream(AudioStream *stream)
{
    d->audioStream = stream;
    d->provider->setAudioStream(stream);
}

QString MediaTrackFragmentPlayer::audioSamplesOf(const QSharedPointer<MediaTrack> &track)
{
    // Gives an empty string when the track is null or no function has been registered.
    return track && audioSamplesFunction() ? audioSamplesFunction()(track) : QString();
}

void MediaTrackFragmentPlayer::setSource(MediaTrackFragment *fragment) { setSource(fragment, QString()); }

void MediaTrackFragmentPlayer::setSource(MediaTrackFragment *fragment, const QString &audioSamples)
{
    // The source is stored even when null, but a null fragment leaves the earlier positions, media
    // and provider settings as they were.
    d->source = fragment;
    if (!fragment)
        return;
    d->startPosition = fragment->startPosition.unitCount;
    d->endPosition = fragment->endPosition.unitCount;
    QSharedPointer<MediaTrack> track = fragment->track;
    // The track's own media is cloned into a copy this player owns; without one, a media is built
    // from the track's file name, and with no track the previous media stays.
    if (track && track->getMedia())
        d->media.reset(track->getMedia()->clone());
    else if (track)
        d->media = std::make_unique<VlcMedia>(VlcMedia::locationForFile(track->getName()));
    d->provider->setMedia(d->media.get());
    // Offset from media time to timeline time: a fragment placed at 10000 whose start is 2000 gets
    // 8000, so media time 2000 shows at timeline 10000.
    d->provider->setTimelineOffset(fragment->timelinePosition.unitCount - fragment->startPosition.unitCount);
    d->provider->setRepeatCount(fragment->repeatCount);
    d->provider->setStartPosition(fragment->startPosition);
    d->provider->setEndPosition(fragment->endPosition);
    // An explicit samples file wins over the registered function; with neither, only a warning is
    // logged and the stage keeps its old file.
    if (track && !audioSamples.isEmpty())
        d->stage->setSourceFile(audioSamples);
    else if (track && audioSamplesFunction())
        d->stage->setSourceFile(audioSamplesFunction()(track));
    else
        qWarning() << "No audio samples for" << (track ? track->getName() : QString());
    // Preload runs before video is enabled; setVideoEnabled(true) still nullifies output according
    // to the fragment's own flags.
    preloadMedia();
    setVideoEnabled(true);
    // Only switches audio off; turning it back on is left to setAudioEnabled.
    if (!fragment->playAudio)
        d->provider->setAudioDisabled(true);
}

MediaTrackFragment *MediaTrackFragmentPlayer::getSource() const { return d->source; }

void MediaTrackFragmentPlayer::setVideoEnabled(bool enabled)
{
    // Output is nullified when disabled by the caller, when the fragment has playVideo off, or
    // when the track name contains the silence file name.
    bool nullified = !enabled;
    if (d->source) {
        if (!d->source->playVideo)
            nullified = true;
        if (d->source->track && d->source->track->getName().contains(QLatin1String("silence_1_hour.avi")))
            nullified = true;
    }
    d->provider->setOutputNullified(nullified);
}

void MediaTrackFragmentPlayer::setAudioEnabled(bool enabled)
{
    // Audio stays off when asked off or when the fragment's playAudio is false, whatever enabled
    // says.
    d->provider->setAudioDisabled(!enabled || (d->source && !d->source->playAudio));
}

void MediaTrackFragmentPlayer::setStartPosition(Time t)
{
    d->startPosition = t.unitCount;
    d->provider->setStartPosition(t);
}

void MediaTrackFragmentPlayer::setEndPosition(Time t)
{
    d->endPosition = t.unitCount;
    d->provider->setEndPosition(t);
}

void MediaTrackFragmentPlayer::resetStartPosition()
{
    if (d->source)
        setStartPosition(d->source->startPosition);
}

void MediaTrackFragmentPlayer::resetEndPosition()
{
    if (d->source)
        setEndPosition(d->source->endPosition);
}

void MediaTrackFragmentPlayer::resetPositions()
{
    resetStartPosition();
    resetEndPosition();
}

// Re-sends the stored start and end to the provider without reading the fragment again, unlike
// resetPositions.
void MediaTrackFragmentPlayer::updatePositions()
{
    d->provider->setStartPosition(Time(d->startPosition));
    d->provider->setEndPosition(Time(d->endPosition));
}

void MediaTrackFragmentPlayer::setPosition(Time t)
{
    // t is relative to the fragment start: t 500 with start 2000 seeks the media to 2500; with no
    // source t is used as is.
    const Time start = d->source ? d->source->startPosition : Time(0);
    d->provider->setPosition(t + start);
}

void MediaTrackFragmentPlayer::setTargetPosition(Time t)
{
    // Stored so getTargetPosition answers without asking the provider.
    d->targetPosition = t.unitCount;
    d->provider->setTargetPosition(t);
}

void MediaTrackFragmentPlayer::resetTargetPosition() { setTargetPosition(Time(-1)); }

Time MediaTrackFragmentPlayer::getTargetPosition() const { return Time(d->targetPosition); }

Time MediaTrackFragmentPlayer::getCurrentFragmentTime() const
{
    if (!d->source)
        return d->provider->getCurrentMediaTime();
    // Same mapping as handleMediaTimeChanged, but read live from the provider, while
    // getCurrentMediaTime returns the last value reported.
    return d->provider->getCurrentMediaTime() + d->source->timelinePosition - d->source->startPosition;
}

Time MediaTrackFragmentPlayer::getCurrentMediaTime() const { return Time(d->currentMediaTime); }

void MediaTrackFragmentPlayer::play()
{
    d->quiet = false;
    d->state = FragmentPlaying;
    d->provider->start(false);
}

void MediaTrackFragmentPlayer::togglePlayPause()
{
    d->toggleMode = 2;
    d->quiet = false;
    d->state = FragmentPlaying;
    d->provider->start(false);
}

void MediaTrackFragmentPlayer::pause()
{
    // quiet is raised before the provider pauses, so time updates that arrive while pausing are
    // not emitted.
    d->quiet = true;
    d->provider->pause();
    d->state = FragmentPaused;
}

void MediaTrackFragmentPlayer::suspend()
{
    d->provider->suspend();
    d->state = FragmentSuspended;
}

void MediaTrackFragmentPlayer::resume()
{
    d->state = FragmentPlaying;
    d->provider->resume();
}

void MediaTrackFragmentPlayer::stop()
{
    d->quiet = true;
    d->state = FragmentStopped;
    d->provider->stop();
    // Cleared after the provider stops, so getCurrentMediaTime reads 0 until the provider reports
    // again.
    d->currentMediaTime = 0;
}

void MediaTrackFragmentPlayer::preloadMedia()
{
    // Off standby the provider preloads and the preloaded signal arrives later through
    // handleMediaPreloaded.
    if (!d->standby) {
        d->provider->preloadMedia();
        return;
    }
    // Parked at its start with nothing made: reported at once.
    releaseDecoding();
    emit fragmentPreloaded(this);
}

void MediaTrackFragmentPlayer::releaseDecoding()
{
    d->provider->release();
    d->stage->setStandby(true);
}

void MediaTrackFragmentPlayer::setStandby(bool standby)
{
    // exchange returns the old value, so asking for the state already held does nothing, not even
    // waiting.
    if (d->standby.exchange(standby) == standby)
        return;
    // Work on the thread pool (a preload) is over before the decoder goes
    // or comes.
    waitForPendingWork();
    if (standby) {
        releaseDecoding();
        return;
    }
    // The stretcher is made by the feed's reader as it comes to the
    // fragment's sound (made here, it opened the sound file on the
    // window's thread, and was made in vain for short fragments, whose
    // sound the reader has made well before they are made ready).
    d->stage->setStandby(false);
    // Preloads only when no picture source exists yet and a fragment is set.
    if (!d->provider->pictureSource() && d->source)
        preloadMedia();
}

bool MediaTrackFragmentPlayer::isOnStandby() const { return d->standby; }

void MediaTrackFragmentPlayer::endDecoding()
{
    // Sets the flag directly, without the exchange check, so decoding is released even if standby
    // was already on.
    d->standby = true;
    waitForPendingWork();
    releaseDecoding();
}

bool MediaTrackFragmentPlayer::holdsDecoding() const
{
    // Counts as holding decoding if either a picture source exists or the stage is prepared.
    return d->provider->pictureSource() != nullptr || d->stage->isPrepared();
}

void MediaTrackFragmentPlayer::playAsync()
{
    // These run on the global pool through tasks, which waitForPendingWork waits on; stopAsync and
    // resetAsync both queue a preloadMedia call.
    d->tasks.run([this] { play(); });
}

void MediaTrackFragmentPlayer::stopAsync()
{
    d->tasks.run([this] { preloadMedia(); });
}

void MediaTrackFragmentPlayer::resetAsync()
{
    d->tasks.run([this] { preloadMedia(); });
}

// The stage is given tempo, pitch and gain by the sound feed with every
// pull; set here, they would wait for the reader's pull in progress (the
// stage's lock is held while it stretches) and hold up the window.
void MediaTrackFragmentPlayer::setSpeed(float percent) { d->provider->setSpeed(percent); }

void MediaTrackFragmentPlayer::setPitch(float semitones) { d->provider->setPitch(semitones); }

void MediaTrackFragmentPlayer::setVolume(float percent)
{
    // The caller's percent scales the fragment's volume: 50 with a fragment volume of 80 gives 0.5
    // × 80 = 40; with no source, 50 stays 50.
    const float fragmentVolume = d->source ? d->source->volume : 100.0f;
    d->provider->setVolume(percent / 100.0f * fragmentVolume);
}

void MediaTrackFragmentPlayer::setAspectRatio(float ratio) { d->provider->setAspectRatio(ratio); }

void MediaTrackFragmentPlayer::setAspectRatio(const QPointF &ratio) { d->provider->setAspectRatio(ratio); }

int MediaTrackFragmentPlayer::getState() const { return d->state; }

VideoDataProvider *MediaTrackFragmentPlayer::getProvider() const { return d->provider; }

TempoPitchStage *MediaTrackFragmentPlayer::getAudioStage() const { return d->stage.get(); }

void MediaTrackFragmentPlayer::handleMediaTimeChanged(Time position)
{
    d->currentMediaTime = position.unitCount;
    // The time is stored before this check, so it stays current while quiet.
    if (d->quiet)
        return;
    if (position.unitCount == 0)
        playbackPrint("+++++++++++++++handleMediaTimeChanged");
    // Media time becomes timeline time by adding the fragment's timeline position and subtracting
    // its start.
    const Time timeline = d->source ? position + d->source->timelinePosition - d->source->startPosition : position;
    emit trackFragmentTimePositionChanged(timeline);
}

// Each re-emits with this player so a listener handling many fragments can tell which one
// signalled.
void MediaTrackFragmentPlayer::handleMediaEndReached() { emit fragmentEndReached(this); }

void MediaTrackFragmentPlayer::handleTargetPositionReached() { emit trackFragmentTargetPositionReached(this); }

void MediaTrackFragmentPlayer::handleVideoProcessingStarted() {}

void MediaTrackFragmentPlayer::handleVideoProcessingPaused() {}

void MediaTrackFragmentPlayer::handleMediaPausableChanged(bool) {}

void MediaTrackFragmentPlayer::handleMediaPreloaded() { emit fragmentPreloaded(this); }

} // namespace TW
