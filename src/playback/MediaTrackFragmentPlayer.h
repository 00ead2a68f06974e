#pragma once

#include "core/Time.h"
#include "playback/DecodingSpeedMode.h"
#include "playback/MemoryStream.h"

#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

namespace TW {

class MediaTrack;
struct MediaTrackFragment;
class TempoPitchStage;
class VideoDataProvider;

// Plays one fragment of the edit list through a data provider of its own
// and translates between source time (inside the track's file), fragment
// time (from the fragment's start) and timeline time.
class MediaTrackFragmentPlayer : public QObject
{
    Q_OBJECT

public:
    enum FragmentPlayerState {
        FragmentCreated = 0,
        FragmentPlaying = 1,
        FragmentPaused = 2,
        FragmentSuspended = 3,
        FragmentStopped = 4,
    };

    // Gives the path of a track's audio as a raw sample file (extracting it
    // first when needed). Set once at start-up by the layer that extracts
    // audio; without it fragments play without sound.
    using AudioSamplesFunction = std::function<QString(QSharedPointer<MediaTrack>)>;
    static void setAudioSamplesFunction(AudioSamplesFunction function);
    // What that function gives for a track (empty without one).
    static QString audioSamplesOf(const QSharedPointer<MediaTrack> &track);

    explicit MediaTrackFragmentPlayer(DecodingSpeedMode mode, QObject *parent = nullptr);
    ~MediaTrackFragmentPlayer() override;

    void setVideoStream(VideoStream *stream);
    void setAudioStream(AudioStream *stream);
    // Not owned; the caller keeps the fragment alive. Starts the preload.
    void setSource(MediaTrackFragment *fragment);
    // The same with the track's sound file already asked for (the many
    // fragments of one file ask once); an empty one is asked for again.
    void setSource(MediaTrackFragment *fragment, const QString &audioSamples);
    MediaTrackFragment *getSource() const;

    void setVideoEnabled(bool enabled);
    void setAudioEnabled(bool enabled);

    void setStartPosition(Time t);
    void setEndPosition(Time t);
    void resetStartPosition();
    void resetEndPosition();
    void resetPositions();
    void updatePositions();
    // Fragment time.
    void setPosition(Time t);
    void setTargetPosition(Time t);
    void resetTargetPosition();
    Time getTargetPosition() const;
    // Timeline time of what is playing.
    Time getCurrentFragmentTime() const;
    Time getCurrentMediaTime() const;

    void play();
    void togglePlayPause();
    void pause();
    void suspend();
    void resume();
    void stop();
    void preloadMedia();
    void playAsync();
    void stopAsync();
    void resetAsync();
    // Waits for the work started by the *Async calls.
    void waitForPendingWork();

    void setSpeed(float percent);
    void setPitch(float semitones);
    void setVolume(float percent);
    void setAspectRatio(float ratio);
    void setAspectRatio(const QPointF &ratio);

    // A player on standby holds no decoder (no thread, no picture, no open
    // file) and no stretcher: a preload only reports it parked at its
    // start; a seek or a start makes the decoder again, the file opened
    // first. Its stretcher is made by the sound's reader when it comes to
    // the fragment, and let go of when it leaves it (TempoPitchStage::
    // setStandby). Leaving standby, a player without its decoder is
    // preloaded, so that it starts with no wait. Players are made out of
    // standby.
    void setStandby(bool standby);
    bool isOnStandby() const;
    // Whether it holds a decoder or a stretcher now.
    bool holdsDecoding() const;
    // For the program's end: its work on the thread pool over, it lets go
    // of its decoder and stretcher and is on standby, as a player that is
    // left to the process must be.
    void endDecoding();

    int getState() const;
    VideoDataProvider *getProvider() const;
    // The fragment's sound, which the media player's feed pulls.
    TempoPitchStage *getAudioStage() const;

signals:
    void fragmentEndReached(TW::MediaTrackFragmentPlayer *player);
    void trackFragmentTimePositionChanged(TW::Time position);
    void trackFragmentTargetPositionReached(TW::MediaTrackFragmentPlayer *player);
    void fragmentPreloaded(TW::MediaTrackFragmentPlayer *player);

private slots:
    void handleMediaEndReached();
    void handleMediaTimeChanged(TW::Time position);
    void handleTargetPositionReached();
    void handleVideoProcessingStarted();
    void handleVideoProcessingPaused();
    void handleMediaPausableChanged(bool pausable);
    void handleMediaPreloaded();

private:
    // Lets go of the decoder and the stretcher.
    void releaseDecoding();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace TW
