#include "playback/MediaPlayer.h"

#include "playback/SoundSource.h"
#include "playback/MediaPlayerCore.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrackFragment.h"
#include "model/PlaybackSettings.h"
#include "model/VideoLoop.h"
#include "playback/AudioFeed.h"
#include "playback/TempoPitchStage.h"
#include "playback/MediaTrackFragmentPlayer.h"
#include "playback/MemoryStreamPlayer.h"
#include "playback/PlaybackTimebase.h"
#include "playback/Trace.h"
#include "playback/VideoDataProvider.h"

#include <QHash>
#include <QList>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace TW {

namespace {
// How far ahead of the place (µs of the timeline) a loop is told to the
// sound: more than the device's largest buffer at the fastest tempo.
constexpr qint64 kLoopAhead = 2000000;
} // namespace

// The settings in force (tempo, pitch and volume) on top of the rest of the
// player's state (MediaPlayerCore); graphical thread only.
struct MediaPlayer::Impl : MediaPlayerCore
{
    using MediaPlayerCore::MediaPlayerCore;

    // The project's settings as last published; read, never written.
    QSharedPointer<const PlaybackSettings> settings = PlaybackSettings::withValues(100.0f, 0.0f, 100.0f);
    float effectiveTempo = 100.0f;
    float effectivePitch = 0.0f;
    float effectiveVolume = 100.0f;
    // The player last given pitch and volume by applySettings, and the values.
    const MediaTrackFragmentPlayer *settingsGivenTo = nullptr;
    float givenPitch = 0.0f;
    float givenVolume = 0.0f;
    // What the feed's zones were last made from (made again only when the
    // settings or the loop played change, not on every clock tick).
    const AudioFeed *zonesGivenTo = nullptr;
    QSharedPointer<const PlaybackSettings> zonesFrom;
    QString zonesCopy;

    float commonVolume() const { return settings->project.volume; }

    // The values in force: the loop's while one is being repeated (as the
    // settings have it now; the copy's own when they no longer hold it),
    // or else the project's.
    void chooseSettings()
    {
        PlaybackValues values = settings->project;
        if (currentLoop) {
            const QSharedPointer<const VideoLoop> loop = settings->loopWithId(currentLoop->getID());
            values = PlaybackSettings::valuesOf(loop ? *loop : *currentLoop);
        }
        effectiveTempo = values.tempo;
        effectivePitch = values.pitch;
        effectiveVolume = values.volume;
    }

    // The loops' stretches of the sound: each loop's tempo, pitch and
    // volume from its first frame to its end (the copy's own for a loop
    // being played that the settings no longer hold).
    QVector<AudioFeed::Zone> soundZones() const
    {
        QVector<AudioFeed::Zone> zones;
        auto add = [&zones](const VideoLoop &loop) {
            const PlaybackValues v = PlaybackSettings::valuesOf(loop);
            AudioFeed::Zone z;
            z.start = Time::fromFrameUnits(std::max(0, loop.getStartFrame())).unitCount;
            z.end = Time::fromFrameUnits(loop.getEndFrame()).unitCount;
            z.tempo = v.tempo;
            z.pitch = v.pitch;
            z.volume = v.volume;
            zones.append(z);
        };
        for (const QSharedPointer<const VideoLoop> &loop : std::as_const(settings->loops))
            if (loop)
                add(*loop);
        if (currentLoop && !settings->loopWithId(currentLoop->getID()))
            add(*currentLoop);
        return zones;
    }

    // The loop playback enters next, while it is in none: the one under
    // the place (played from a stop or a seek inside it), else the nearest
    // one starting after it within kLoopAhead of the timeline. The sound is
    // told its jumps back before the clock reaches it: the device pulls the
    // sound a buffer (up to a third of a second, longer in timeline time at
    // a fast tempo) before the ear hears it, so a loop told only once it is
    // heard would be pulled past its end already when it is shorter than
    // that, or entered that close after a start.
    QSharedPointer<const VideoLoop> loopAhead() const
    {
        if (currentLoop || !media)
            return {};
        const qint64 from = positionFrame;
        if (const QSharedPointer<const VideoLoop> under = settings->loopAt(from))
            return under->getID() == leftLoop ? nullptr : under;
        const qint64 until = Time(Time::fromFrameUnits(from).unitCount + kLoopAhead).toFrameUnits(false);
        QSharedPointer<const VideoLoop> next;
        for (const QSharedPointer<const VideoLoop> &loop : std::as_const(settings->loops)) {
            if (!loop || loop->getID() == leftLoop || loop->getStartFrame() < from || loop->getStartFrame() > until)
                continue;
            if (!next || loop->getStartFrame() < next->getStartFrame())
                next = loop;
        }
        // The one the clock takes there (loops may overlap).
        if (next && settings->loopAt(next->getStartFrame()) != next)
            return {};
        return next;
    }

    // The jumps back the sound makes: the loop played's, or the next
    // loop's ahead of the place (the values it gets when the clock enters
    // it: the same again then, which changes nothing).
    void applyLoopJumps()
    {
        if (!feed)
            return;
        if (jumpsInSound()) {
            feed->setLoopJumps(loopStartTime(), loopEndTime(), loopJumps, loopPause());
        } else if (const QSharedPointer<const VideoLoop> next = loopAhead(); next && jumpsOf(*next) > 0) {
            feed->setLoopJumps(startTimeOf(*next), endTimeOf(*next), jumpsOf(*next), pauseOf(*next));
        } else {
            feed->setLoopJumps(-1, -1, 0);
        }
    }

    // Before a seek: the sound made ahead of the ear goes, and the jumps
    // back made in it with it; the feed makes the jumps told from the place
    // sought. It is told the loop afresh (no loop first, then the loop) with
    // the repeats the player has still to hear (all of them for a loop ahead
    // of the place or one the seek left), so that the jumps it pulls from
    // there and the repeats counted down here stay one count. Told the same
    // loop again, it took the jumps the device had pulled before the seek
    // as made, and a device holding more than a pass left a pass out.
    void retellLoopJumps()
    {
        if (!feed)
            return;
        feed->setLoopJumps(-1, -1, 0);
        if (jumpsInSound())
            loopJumps = std::max(0, currentLoop->getLoopCount());
        applyLoopJumps();
    }

    // The values in force reach the output's clock and the current
    // fragment player; the sound gets the project's values and the loops'
    // zones, so that a loop's values are heard from its first frame to its
    // last, not from when the clock is seen to have reached it.
    void applySettings()
    {
        if (feed) {
            feed->setTempo(settings->project.tempo);
            feed->setPitch(settings->project.pitch);
            feed->setVolume(100.0f);
            const QString copy =
                currentLoop && !settings->loopWithId(currentLoop->getID()) ? currentLoop->getID() : QString();
            if (feed.get() != zonesGivenTo || settings != zonesFrom || copy != zonesCopy) {
                feed->setZones(soundZones());
                zonesGivenTo = feed.get();
                zonesFrom = settings;
                zonesCopy = copy;
            }
            feed->setLimit(soundLimit());
            applyLoopJumps();
        }
        if (output)
            output->setRate(effectiveTempo);
        FragmentPlayerPtr p = playerAt(currentIndex);
        if (!p)
            return;
        // The stage's tempo; the pictures carry their own times.
        if (p->getProvider() && p->getProvider()->getSpeed() != effectiveTempo)
            p->setSpeed(effectiveTempo);
        // Pitch and volume to the fragment player: only when they change,
        // not on every clock tick.
        if (p.data() != settingsGivenTo || givenPitch != effectivePitch || givenVolume != commonVolume()) {
            p->setPitch(effectivePitch);
            p->setVolume(commonVolume());
            settingsGivenTo = p.data();
            givenPitch = effectivePitch;
            givenVolume = commonVolume();
        }
    }

    void makeOutput()
    {
        destroyOutput();
        // The sound's own rate: the project's audio rate is an export's.
        int channels = 2;
        if (OptionsHolder *o = Singleton<OptionsHolder>::instance())
            channels = o->m_numChannels > 0 ? o->m_numChannels : 2;
        feed = std::make_unique<AudioFeed>(SoundSource::SampleRate, channels);
        zonesGivenTo = nullptr;
        feed->setMuted(!audioEnabled);
        rebuildFeed();
        feed->seek(Time::fromFrameUnits(positionFrame).unitCount);
        output = std::make_unique<MemoryStreamPlayer>();
        applySettings();
        AudioFeed *f = feed.get();
        output->setAudioSource(
            [f](qint16 *out, size_t frames, AudioOutput::Block *block) { return f->pull(out, frames, block); });
        output->setupRenderer();
        // Reached again as a project opens: the window was told it was not.
        if (output->hasSound() && std::exchange(soundMissingSaid, false))
            emit q->soundDeviceBack();
        output->setAudioStream(&audioStream);
        output->setVideoStream(&videoStream);
        output->setRenderingWidget(renderingWidget);
        output->setVolume(commonVolume());
        output->setRate(effectiveTempo);
        output->seek(Time::fromFrameUnits(positionFrame).unitCount, false);
        QObject::connect(output.get(), &MemoryStreamPlayer::clockAdvanced, q, &MediaPlayer::handleClock);
    }
};

MediaPlayer::MediaPlayer(QObject *parent) : MediaPlayer(nullptr, parent) {}

MediaPlayer::MediaPlayer(std::shared_ptr<PlaybackTimebase> timebase, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(this, std::move(timebase)))
{
    qRegisterMetaType<TW::Time>("TW::Time");
    qRegisterMetaType<TW::MediaTrackFragmentPlayer *>("TW::MediaTrackFragmentPlayer*");
}

MediaPlayer::~MediaPlayer()
{
    const QList<FragmentPlayerPtr> players = stopAndTakePlayers();
    for (const FragmentPlayerPtr &p : players)
        disconnect(p.data(), nullptr, this, nullptr);
}

QList<QSharedPointer<MediaTrackFragmentPlayer>> MediaPlayer::stopAndTakePlayers()
{
    // First, while all is whole: stopping the bar lets events through.
    d->stopBuildProgress();
    if (d->delayTimer) {
        d->timebase->cancelTimer(d->delayTimer);
        d->delayTimer = 0;
    }
    d->cancelRevivals();
    d->destroyOutput();
    d->feed.reset();
    QList<FragmentPlayerPtr> players;
    players.swap(d->players);
    for (const MediaPlayerCore::RetiredPlayers &r : std::as_const(d->retired))
        players += r.players;
    d->retired.clear();
    d->fragments.clear();
    return players;
}

void MediaPlayer::endWithProgram()
{
    ++d->generation; // whatever reports is stale from now on
    d->setState(Idle);
    QList<FragmentPlayerPtr> players = stopAndTakePlayers();
    // Those that decode end that; every one is then on standby, memory
    // alone, and left to the process as the list it is in: copying or
    // letting go of 200,000 references took a third of a second.
    qsizetype ended = 0;
    for (const FragmentPlayerPtr &p : std::as_const(players)) {
        if (p->isOnStandby() && !p->holdsDecoding()) {
            p->waitForPendingWork();
        } else {
            p->endDecoding();
            ++ended;
        }
    }
    qDebug() << "The program ends:" << ended << "fragment players ended," << players.size() - ended
             << "left as they were";
    // Never freed: the process ends right after.
    static auto *leftToTheEnd = new QList<QList<FragmentPlayerPtr>>;
    leftToTheEnd->append(std::move(players));
}

void MediaPlayer::openMedia(QSharedPointer<Media> media)
{
    d->media = media;
    d->destroyOutput();
    d->feed.reset();
    d->positionFrame = 0;
    updateTrackPlayerCache(DecodingToMemory);
    d->makeOutput();
}

void MediaPlayer::updateTrackPlayerCache(DecodingSpeedMode mode)
{
    d->rebuildFrame = getCurrentMediaTime().toFrameUnits(false);
    d->setState(Preparing);
    if (d->output)
        d->output->pause(); // nothing plays until the new players are ready
    ++d->generation;
    d->buildMode = mode;
    d->cancelRevivals();
    d->settingsGivenTo = nullptr;
    if (d->feed)
        d->feed->setEntries({}); // before the old stages go
    QList<FragmentPlayerPtr> old;
    old.swap(d->players);
    retirePlayers(std::move(old), d->fragments);
    d->fragments = d->media ? d->media->getTrackFragments() : QList<MediaTrackFragmentPtr>();
    d->currentIndex = 0;
    d->samplesOfBuild.clear();
    d->feedEnd = -1;
    d->buildStartedMs = d->timebase->nowMs();
    d->ready.aim(*d, Time::fromFrameUnits(d->rebuildFrame).unitCount);
    buildPlayers(false);
}

void MediaPlayer::resetMedia()
{
    d->positionFrame = getCurrentMediaTime().toFrameUnits(false);
    d->setState(Idle);
    d->cancelRevivals();
    if (FragmentPlayerPtr p = d->settledPlayer(d->currentIndex))
        p->stop();
    d->clearQueues();
    d->destroyOutput();
}

// ---- transport events -------------------------------------------------------

void MediaPlayer::play()
{
    MediaPlayerState was = d->state;
    if (was == LoopDelay)
        return; // already playing: the delay runs out by itself
    // Paused in the preparation, before the players of its place were made:
    // it waits for them there again.
    if (was != Preparing && !d->madeFor(Time::fromFrameUnits(d->positionFrame).unitCount)) {
        seek((unsigned long)std::max<qint64>(0, d->positionFrame), false, true);
        was = d->state;
    }
    if (was == Preparing) {
        // Fragment players are still being made: playback starts where it
        // is once those it needs are (followBuild), the rest made meanwhile.
        if (!d->madeFor(Time::fromFrameUnits(d->rebuildFrame).unitCount)) {
            d->resumeState = Playing;
            return;
        }
        // All are made, the last one's load not reported yet: the
        // preparation ends now, where it would have put playback (the
        // place before a rebuild, or the one sought meanwhile), and the
        // load's report finds it over. Playing on from Preparing instead
        // went on from the first fragment's player after a rebuild. It has
        // just sought that place: played on from it, not sought again.
        endPreparation();
        d->resumeState = Idle;
        was = Paused;
    }
    // Without a sound device, Play tries to reach it again. One that is
    // back has pulled nothing, or sound of an older place: the place is
    // taken again, as from rest.
    const bool soundBack = d->soundBack();
    // From the end of the project (the position slider's last place, as
    // End puts it there) playback would end at once and only go back to
    // the start: it plays from the start. Paused at the end of a loop with
    // passes left (in its delay), it plays the loop's next pass.
    // From rest (after the end, a stop, a rebuild) the place is taken again:
    // the fragment player may have been stopped or prepared at its start
    // since, or be another fragment's.
    const bool loopGoesOn = d->currentLoop && d->currentLoop->getLoopCount() > 0;
    if (d->media && !loopGoesOn && d->positionFrame >= d->media->getDuration().toFrameUnits(false))
        seek(0, true, true);
    else if ((was == Stopped || was == Ended || was == Idle || soundBack) && d->media)
        seek((unsigned long)std::max<qint64>(0, d->positionFrame), false, true);
    d->setState(Playing);
    d->chooseSettings();
    d->audioStream.setState(StreamPlaying);
    d->videoStream.setState(StreamPlaying);
    const qint64 from = Time::fromFrameUnits(d->positionFrame).unitCount;
    d->applySettings();
    // A player being made ready is put in place once it is (revived()).
    if (FragmentPlayerPtr p = d->currentPlayerIfReady())
        p->play();
    d->reportNow = true;
    d->forgetClock();
    if (d->output) {
        d->output->setVolume(d->commonVolume());
        d->output->setRate(d->effectiveTempo);
        d->output->setPicturesExpected(d->picturesAt(from));
        d->output->play(from);
    }
}

void MediaPlayer::pause()
{
    const MediaPlayerState was = d->state;
    if (was == Preparing || d->building())
        d->resumeState = Idle;
    if (d->output) {
        if (was == Playing)
            d->positionFrame = Time(d->shownTime(d->output->clockTime())).toFrameUnits(false);
        d->output->pause();
    }
    if (FragmentPlayerPtr p = d->currentPlayerIfReady())
        p->pause();
    d->audioStream.setState(StreamEnded);
    if (was != Paused)
        d->setState(Paused);
    // Paused in a loop's delay, playback stays at the loop's end, where the
    // counter is: the sound and the pictures made ready for the next pass
    // are put back there.
    if (was == LoopDelay)
        seek((unsigned long)std::max<qint64>(0, d->positionFrame), false, true);
    // The counter shows the picture that stays on screen.
    if (was == Playing || was == LoopDelay)
        d->emitPosition(d->positionFrame);
}

void MediaPlayer::stop()
{
    if (d->state == Preparing || d->building())
        d->resumeState = Idle;
    if (FragmentPlayerPtr p = d->currentPlayerIfReady())
        p->stop();
    d->clearQueues();
    d->setState(Stopped);
    if (d->output)
        d->output->pause();
    d->audioStream.setState(StreamEnded);
    d->videoStream.setState(StreamEnded);
    d->videoStream.setState(StreamHeld);
    seek(0, true, true);
    d->videoStream.restorePreviousState();
}

void MediaPlayer::seek(unsigned long frame, bool resetLoop, bool clearStreams)
{
    if (!d->media)
        return;
    // A seek ends a loop's delay: playback goes on from the new place.
    if (d->state == LoopDelay) {
        d->setState(Playing);
    } else if (d->state == Ended) {
        d->setState(Stopped);
    }
    if (resetLoop) {
        d->currentLoop.reset();
        d->leftLoop.clear();
    }
    // While the fragment players are being made or loaded, the place asked
    // for is where playback is put once they all are (or those it needs
    // are, when it is to play).
    const bool preparing = d->state == Preparing || awaitPlayersAt(Time::fromFrameUnits(qint64(frame)).unitCount);
    if (preparing)
        d->rebuildFrame = qint64(frame);
    d->positionFrame = qint64(frame);
    d->seekMode = false;
    Time t = Time::fromFrameUnits(qint64(frame));
    const Time duration = d->media->getDuration();
    if (t > duration)
        t = duration;
    if (t.unitCount < 0)
        t = Time(0);
    const MediaTrackFragmentPtr f = d->fragmentShowing(t.unitCount);
    if (!f)
        return; // an empty project: nothing to seek in
    if (f != d->fragmentAt(d->currentIndex)) {
        if (FragmentPlayerPtr old = d->currentPlayerIfReady())
            old->stop();
        d->currentIndex = std::max(0, int(d->fragments.indexOf(f)));
    }
    if (clearStreams)
        d->clearQueues();
    const bool playing = d->state == Playing;
    // The sound's new place first: the device refills from it at the flush.
    // A loop ahead of it is told before, so that the sound from there is
    // made with it at once rather than made again once told.
    d->retellLoopJumps();
    d->refillFrame = -1; // the device is filled afresh here
    if (d->output)
        d->output->holdSound();
    if (d->feed)
        d->feed->seek(t.unitCount);
    if (d->output) {
        d->output->setPicturesExpected(d->picturesAt(t.unitCount));
        d->output->seek(t.unitCount, playing);
    }
    d->chooseSettings();
    d->applySettings();
    // The players the new place needs made ready, the others let go of,
    // before the place is sought; while they are being made, those made
    // from now on follow it too.
    if (preparing)
        d->ready.aim(*d, t.unitCount);
    else
        d->ready.apply(*d);
    if (FragmentPlayerPtr p = d->currentPlayerIfReady()) {
        p->setPosition(t - f->timelinePosition);
        if (playing)
            p->play();
    }
    d->reportNow = true;
    d->forgetClock();
}

void MediaPlayer::enableSeekMode()
{
    d->seekMode = true;
    d->knobMuted = true;
    if (d->output)
        d->output->setVolume(0);
    d->audioStream.setState(StreamHeld);
    d->videoStream.setState(StreamHeld);
}

void MediaPlayer::disableSeekMode(bool clear)
{
    d->seekMode = false;
    d->audioStream.restorePreviousState();
    d->videoStream.restorePreviousState();
    if (d->output)
        d->output->setVolume(d->commonVolume());
    if (clear) {
        d->audioStream.clear();
        d->videoStream.clear();
    }
    // The gain is applied as the device takes the sound: what it holds now
    // is silence, heard for as long as its buffer lasts. It is made again
    // from where playback is, unless the caller seeks at once (the place the
    // knob was let go at), which does it.
    if (std::exchange(d->knobMuted, false) && d->output && d->output->hasSound()) {
        d->refillFrame = d->state == Playing ? Time(d->output->clockTime()).toFrameUnits(false) : d->positionFrame;
        QTimer::singleShot(0, this, &MediaPlayer::refillMutedSound);
    }
}

// ---- settings ---------------------------------------------------------------

void MediaPlayer::setPlaybackSettings(QSharedPointer<const PlaybackSettings> settings)
{
    if (!settings)
        return;
    d->settings = std::move(settings);
    d->chooseSettings();
    d->applySettings();
    if (d->output)
        d->output->setVolume(d->commonVolume());
}

QSharedPointer<const PlaybackSettings> MediaPlayer::getPlaybackSettings() const { return d->settings; }

namespace {

enum class Setting { Tempo, Pitch };

// The settings with one value of the loop that holds the frame changed, or
// the project's where no loop does.
QSharedPointer<const PlaybackSettings> withValueAt(const PlaybackSettings &settings, qint64 frame, Setting which,
                                                   float value)
{
    auto changed = QSharedPointer<PlaybackSettings>::create(settings);
    const QSharedPointer<const VideoLoop> under = settings.loopAt(frame);
    if (!under) {
        (which == Setting::Tempo ? changed->project.tempo : changed->project.pitch) = value;
        return changed;
    }
    for (QSharedPointer<const VideoLoop> &loop : changed->loops) {
        if (loop != under)
            continue;
        auto copy = QSharedPointer<VideoLoop>::create(*loop);
        if (which == Setting::Tempo)
            copy->setTempo(value);
        else
            copy->setPitch(value);
        loop = copy;
    }
    return changed;
}

} // namespace

void MediaPlayer::setTempo(float percent)
{
    setPlaybackSettings(withValueAt(*d->settings, getPositionFrame(), Setting::Tempo, percent));
}

void MediaPlayer::setPitch(float semitones)
{
    setPlaybackSettings(withValueAt(*d->settings, getPositionFrame(), Setting::Pitch, semitones));
}

void MediaPlayer::setVolume(float percent)
{
    auto changed = QSharedPointer<PlaybackSettings>::create(*d->settings);
    changed->project.volume = percent;
    setPlaybackSettings(changed);
}

float MediaPlayer::getCommonTempo() const { return d->settings->project.tempo; }

float MediaPlayer::getCommonPitch() const { return d->settings->project.pitch; }

float MediaPlayer::getCommonVolume() const { return d->settings->project.volume; }

float MediaPlayer::getEffectiveTempo() const { return d->effectiveTempo; }

float MediaPlayer::getEffectivePitch() const { return d->effectivePitch; }

float MediaPlayer::getEffectiveVolume() const { return d->effectiveVolume; }

void MediaPlayer::updatePlaybackSettings() { d->chooseSettings(); }

Time MediaPlayer::getCurrentMediaTime() const
{
    const int index = d->currentIndex;
    if (index < 0 || index >= d->fragments.size())
        return Time(0);
    if (d->state != Playing)
        return Time::fromFrameUnits(d->positionFrame);
    if (d->output)
        return Time(d->output->clockTime());
    FragmentPlayerPtr p = d->playerAt(index);
    return p ? p->getCurrentFragmentTime() : Time(0);
}

QSharedPointer<MediaTrackFragmentPlayer> MediaPlayer::getCurrentFragmentPlayer() const
{
    return d->playerAt(d->currentIndex);
}

QSharedPointer<MediaTrackFragmentPlayer> MediaPlayer::prepareNextFragmentPlayer()
{
    FragmentPlayerPtr p = getCurrentFragmentPlayer();
    if (p) {
        p->setSpeed(d->effectiveTempo);
        p->setPitch(d->effectivePitch);
        p->setVolume(d->commonVolume());
    }
    return p;
}

void MediaPlayer::updateCurrentFragmentPlayerSettings() { prepareNextFragmentPlayer(); }

void MediaPlayer::setAspectRatio(float ratio)
{
    if (FragmentPlayerPtr p = getCurrentFragmentPlayer())
        p->setAspectRatio(ratio);
}

void MediaPlayer::setAspectRatio(const QPointF &ratio)
{
    qDebug() << "change aspect ratio" << ratio;
    const qint64 rebuildFrame = d->positionFrame;
    d->resumeState = d->state == LoopDelay ? Playing : d->state;
    stop();
    d->positionFrame = rebuildFrame;
    d->destroyOutput();
    updateTrackPlayerCache(DecodingToMemory);
    d->rebuildFrame = rebuildFrame;
    d->makeOutput();
}

void MediaPlayer::setVideoEnabled(bool enabled)
{
    d->videoEnabled = enabled;
    for (const FragmentPlayerPtr &p : std::as_const(d->players))
        p->setVideoEnabled(enabled);
}

void MediaPlayer::setAudioEnabled(bool enabled)
{
    d->audioEnabled = enabled;
    if (d->feed)
        d->feed->setMuted(!enabled);
    for (const FragmentPlayerPtr &p : std::as_const(d->players))
        p->setAudioEnabled(enabled);
}

void MediaPlayer::setRenderingWidget(QWidget *widget)
{
    d->renderingWidget = widget;
    if (d->output)
        d->output->setRenderingWidget(widget);
}

void MediaPlayer::setVideoFrameZoom(float zoom)
{
    if (d->output)
        d->output->setScale(zoom);
}

void MediaPlayer::zoomSelectedArea(const QRectF &selection)
{
    if (d->output)
        d->output->zoomSelectedArea(selection);
}

void MediaPlayer::setVideoFrameLeftCorner(const QPointF &delta)
{
    if (d->output)
        d->output->setVideoLeftTopCorner(delta);
}

float MediaPlayer::getVideoFrameZoom() const { return d->output ? d->output->getScale() : 1.0f; }

QRectF MediaPlayer::getGeneralCropArea() const
{
    return d->output ? d->output->getGeneralCropArea() : QRectF(0, 0, 0, 0);
}

void MediaPlayer::resetLoopWithId(const QString &id)
{
    if (d->currentLoop && d->currentLoop->getID() == id)
        d->currentLoop.reset();
}

bool MediaPlayer::isPlaying() const { return d->state == Playing || d->state == LoopDelay; }

bool MediaPlayer::isPaused() const { return d->state == Paused; }

void MediaPlayer::acceptLoop() {}

void MediaPlayer::rewindFrame() {}

void MediaPlayer::rewindSeconds(float) {}

void MediaPlayer::ffFrame() {}

void MediaPlayer::ffSeconds(float) {}

int MediaPlayer::getState() const
{
    switch (d->state) {
    case LoopDelay:
        return Playing;
    case Ended:
        return Stopped;
    default:
        return int(d->state);
    }
}

MediaPlayer::MediaPlayerState MediaPlayer::getPhase() const { return d->state; }

int MediaPlayer::getCurrentIndex() const { return d->currentIndex; }

qint64 MediaPlayer::getPositionFrame() const { return d->positionFrame; }

bool MediaPlayer::isSeekMode() const { return d->seekMode; }

bool MediaPlayer::isLoopDelayPending() const { return d->state == LoopDelay; }

QSharedPointer<VideoLoop> MediaPlayer::getCurrentLoop() const
{
    return d->currentLoop ? QSharedPointer<VideoLoop>(new VideoLoop(*d->currentLoop)) : QSharedPointer<VideoLoop>();
}

QSharedPointer<Media> MediaPlayer::getMedia() const { return d->media; }

VideoStream *MediaPlayer::getVideoStream() const { return &d->videoStream; }

AudioStream *MediaPlayer::getAudioStream() const { return &d->audioStream; }

AudioFeed *MediaPlayer::getAudioFeed() const { return d->feed.get(); }

MemoryStreamPlayer *MediaPlayer::getOutputPlayer() const { return d->output.get(); }

QSharedPointer<MediaTrackFragmentPlayer> MediaPlayer::getFragmentPlayer(int index) const { return d->playerAt(index); }

MediaPlayerCore &MediaPlayer::core() const { return *d; }

QSharedPointer<const VideoLoop> MediaPlayer::loopAt(qint64 frame) const { return d->settings->loopAt(frame); }

QSharedPointer<const VideoLoop> MediaPlayer::loopWithId(const QString &id) const { return d->settings->loopWithId(id); }

void MediaPlayer::refreshSettings()
{
    d->chooseSettings();
    d->applySettings();
}

} // namespace TW
