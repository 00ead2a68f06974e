/*
 * Wraps a PitchTempoFilter whose engine is made lazily and let go of on standby; every public
 * entry point takes the audio mutex before it touches the filter or the cached settings. Only
 * ensureEngine and letGoOfEngine make or drop the engine, and each leads to countEngine, which
 * keeps DecodingCount's Stretcher tally in step with whether the filter is initialised. The cached
 * tempo, pitch and gain mirror what the filter holds, so setters and pulls pass on only changed
 * values. readerIn and standby together decide when leave() or setStandby() drops the engine.
 */
#include "playback/TempoPitchStage.h"

#include "playback/DecodingCount.h"
#include "playback/PitchTempoFilter.h"

#include <mutex>

namespace TW {

TempoPitchStage::TempoPitchStage(int sampleRate, int channels)
    : filter(std::make_unique<PitchTempoFilter>(sampleRate, 2, channels))
{
}

void TempoPitchStage::ensureEngine()
{
    // Nothing is counted or set when the engine exists already or initialise fails; a failed
    // attempt is tried again by the next call.
    if (filter->isInitialised() || !filter->initialise())
        return;
    countEngine();
    // Settings given while there was no engine.
    filter->setTempo(tempo);
    filter->setPitch(pitch);
}

void TempoPitchStage::letGoOfEngine()
{
    filter->release();
    countEngine();
}

void TempoPitchStage::countEngine()
{
    const bool has = filter->isInitialised();
    // Both paths call this, so the flag stops a double count: release() on a stage with no engine
    // finds has and counted both false and changes nothing.
    if (has == counted)
        return;
    counted = has;
    if (has)
        DecodingCount::made(DecodingCount::Stretcher);
    else
        DecodingCount::gone(DecodingCount::Stretcher);
}

void TempoPitchStage::prepare()
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    ensureEngine();
}

void TempoPitchStage::release()
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    letGoOfEngine();
}

void TempoPitchStage::setStandby(bool on)
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    standby = on;
    // While the reader is in the sound, the engine stays until leave() finds standby set.
    if (on && !readerIn)
        letGoOfEngine();
}

void TempoPitchStage::leave()
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    readerIn = false;
    if (standby)
        letGoOfEngine();
}

bool TempoPitchStage::isPrepared() const
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    return filter->isInitialised();
}

TempoPitchStage::~TempoPitchStage()
{
    // Balances a made() count whose engine was never let go of.
    if (counted)
        DecodingCount::gone(DecodingCount::Stretcher);
}

void TempoPitchStage::setSourceFile(const QString &fileName)
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    // Without its engine the stage reads nothing: the file is opened with
    // the engine, so that thousands of stages set up on standby open none.
    if (filter->isInitialised())
        filter->setSourceFileName(fileName);
    else
        filter->setSourceFileNameUnopened(fileName);
}

QString TempoPitchStage::sourceFile() const
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    return filter->getSourceFileName();
}

void TempoPitchStage::setTempo(float percent)
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    if (percent != tempo) {
        tempo = percent;
        filter->setTempo(percent);
    }
}

void TempoPitchStage::setPitch(float semitones)
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    if (semitones != pitch) {
        pitch = semitones;
        filter->setPitch(semitones);
    }
}

void TempoPitchStage::setVolume(float percent)
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    filter->setVolume(percent);
    // Kept as a fraction, the scale of pullAudio's g: 50 percent becomes 0.5, so a later pull with
    // g 0.5 sends nothing.
    gain = percent / 100.0f;
}

PitchTempoFilter *TempoPitchStage::getFilter() const { return filter.get(); }

void TempoPitchStage::restartAt(qint64 sourceTime)
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    // Marks the reader as in the sound, so setStandby(true) keeps the engine until leave().
    readerIn = true;
    ensureEngine();
    filter->setStartPosition(Time(sourceTime));
}

size_t TempoPitchStage::latencyFrames() const
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    return filter->latencyFrames();
}

size_t TempoPitchStage::pullAudio(qint16 *out, size_t frames, float t, float p, float g)
{
    std::lock_guard<InheritingMutex> locker(audioMutex);
    // Remakes an engine that standby dropped; the cached settings are applied to it there.
    ensureEngine();
    if (t != tempo) {
        tempo = t;
        filter->setTempo(t);
    }
    if (p != pitch) {
        pitch = p;
        filter->setPitch(p);
    }
    if (g != gain) {
        gain = g;
        // The filter takes percent: g 0.5 is sent as 50.
        filter->setVolume(g * 100.0f);
    }
    return filter->pullInterleaved(out, frames);
}

} // namespace TW
