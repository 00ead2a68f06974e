#pragma once

#include "playback/AudioFeed.h"
#include "playback/InheritingMutex.h"

#include <QString>

#include <memory>

namespace TW {

class PitchTempoFilter;

// The sound of one fragment: its track's extracted audio file through the
// tempo and pitch filter. Owned by the fragment player; pulled by the
// feed's reader thread (never by the sound device's callback). The audio
// mutex serialises the reader's pulls and the graphical thread's setters;
// it passes the reader's priority on to a holder that keeps it waiting.
//
// The filter's engine (Rubber Band's stretcher, a few megabytes) and its
// open source are made when first needed (prepare(), a restart or a pull)
// and let go of by release(), so that a fragment that does not play holds
// neither. A stage on standby lets go of them each time the feed's reader
// leaves its sound: the reader makes the sound of fragments well ahead of
// those kept ready, and what it made them for is not kept.
class TempoPitchStage : public AudioStage
{
public:
    TempoPitchStage(int sampleRate, int channels);
    ~TempoPitchStage() override;
    TempoPitchStage(const TempoPitchStage &) = delete;
    TempoPitchStage &operator=(const TempoPitchStage &) = delete;

    void setSourceFile(const QString &fileName);
    QString sourceFile() const;
    // Settings of the fragment player; a pull changes them to what the feed
    // asks for.
    void setTempo(float percent);
    void setPitch(float semitones);
    void setVolume(float percent);

    // For inspection; the caller must not pull while the feed plays.
    PitchTempoFilter *getFilter() const;

    // Makes the engine now (on the caller's thread), not at the next pull.
    void prepare();
    // Lets go of the engine and the open source; the place and the
    // settings stay. Not while the feed's reader is in its sound (see
    // setStandby).
    void release();
    bool isPrepared() const;
    // On standby the engine and the source are let go of now, or, while the
    // feed's reader is in the stage's sound (restarted there and not left
    // yet), as soon as it leaves it: let go of in the middle, the sound
    // would start again there with a new engine. A pull makes them again
    // as it needs them. Off standby they are kept once made.
    void setStandby(bool standby);

    void restartAt(qint64 sourceTime) override;
    size_t pullAudio(qint16 *out, size_t frames, float tempo, float pitch, float gain) override;
    size_t latencyFrames() const override;
    void leave() override;

private:
    // Audio mutex held.
    void ensureEngine();
    void letGoOfEngine();
    // After the engine may have been made or let go of.
    void countEngine();

    mutable InheritingMutex audioMutex;
    std::unique_ptr<PitchTempoFilter> filter;
    // What the filter has now, whoever set it: a pull changes only what
    // differs.
    float tempo = 100.0f;
    float pitch = 0.0f;
    float gain = -1.0f;
    bool standby = false;
    bool readerIn = false; // restarted by the reader, not left yet
    bool counted = false;  // its engine is in DecodingCount
};

} // namespace TW
