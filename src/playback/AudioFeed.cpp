/*
 * Makes the timeline's sound ahead of the output device on its own reader thread. Setters and seek
 * call request(), which bumps a sequence number. The reader's step() takes the newest request,
 * chooses the timeline place to make from, and starts a new epoch there by restarting the entry's
 * stage. make() pulls stretched frames from stages, applying zones, limit, loop pause and loop
 * jumps. publish() copies them into a ring with a chunk record of their timeline time, which the
 * device side reads through pull(). position(), bufferedFrames() and isFilled() read the shared
 * counters without the render lock.
 */
#include "playback/AudioFeed.h"
#include "playback/AudioFeedImpl.h"

#include "playback/SoundThreadPriority.h"
#include "playback/Trace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace TW {

// Zones are half-open [start, end). E.g. zones [1000,2000) and [5000,6000) at t=3000 give the
// outside values with *until=5000; at t=1500 they give the first zone's values with *until=2000.
// With no zone ahead, *until is infinity.
AudioFeed::Impl::Values AudioFeed::Impl::valuesIn(const QVector<Zone> &zones, Values outside, double t, double *until)
{
    double next = std::numeric_limits<double>::infinity();
    for (const Zone &z : zones) {
        if (t >= double(z.start) && t < double(z.end)) {
            *until = double(z.end);
            return Values{z.tempo, z.pitch, z.volume};
        }
        if (double(z.start) > t)
            next = std::min(next, double(z.start));
    }
    *until = next;
    return outside;
}

AudioFeed::Impl::Values AudioFeed::Impl::valuesAt(double t, double *until) const
{
    // Uses the epoch's values and zones, fixed at restart, so setter changes take effect only
    // through a new request.
    return valuesIn(eZones, Values{eTempo, ePitch, eVolume}, t, until);
}

void AudioFeed::Impl::enterStage(AudioStage *stage)
{
    // Switching to the same stage must not leave it, or its state would be lost mid-stream.
    if (stage == inStage)
        return;
    if (inStage)
        inStage->leave();
    inStage = stage;
}

void AudioFeed::Impl::restartStage()
{
    // Forces make() to take the zone values afresh on its next chunk.
    runTempo = -1.0f;
    if (index < 0 || index >= entries.size()) {
        enterStage(nullptr);
        return;
    }
    const Entry &e = entries.at(index);
    enterStage(e.stage);
    // Source position = timeline place − fragment's timeline start + source start; e.g. at
    // 10,500,000 in a fragment starting at 10,000,000 with source start 2,000,000 gives 2,500,000.
    e.stage->restartAt(qint64(std::floor(at)) - e.timelineStart + e.sourceStart);
}

void AudioFeed::Impl::adoptLoop(const LoopSetting &loop, const DevicePlace &device, qint64 place, bool sought)
{
    eLoop = loop;
    // A remake under the same loop carries on the device's pass count; a seek or a new loop
    // setting starts counting from 0.
    jumpsMade = !sought && device.loopSerial == loop.serial ? std::max(0, int(device.pass)) : 0;
    // At the end itself the pause (if any) and the jump are still to come:
    // a pause by hand in the loop's pause sought back there, or a jump to
    // the loop's end while playing, which went on past the end for 40-100
    // ms before the player brought it back.
    beforeLoopEnd = place <= loop.end;
    pauseMade = 0;
}

void AudioFeed::Impl::restart(quint64 seq, qint64 place)
{
    epoch = seq;
    epochMaking = seq;
    epochStarted = false;
    epochMade = 0;
    // Frames before this ring position belong to older epochs; madeAhead and holdsChange count
    // from it.
    epochStartFrame = frameWrite.load(std::memory_order_relaxed);
    eTempo = tempo;
    ePitch = pitch;
    eVolume = volume;
    eMuted = muted;
    exhausted = false;
    atEnd = false;
    at = double(place);
    index = entryFor(place);
    restartStage();
}

bool AudioFeed::Impl::holdsChange(const DevicePlace &device) const
{
    // Never held: before any epoch, when nothing more can be made, after kHoldChunks holds in a
    // row, or while the device still plays sound from before the last seek.
    if (epoch == 0 || exhausted || heldChunks >= kHoldChunks || device.seq < lastHardSeq)
        return false;
    qint64 left = 0;
    if (device.seq >= epoch) {
        left = frameWrite.load(std::memory_order_relaxed) - frameRead.load();
    } else {
        // Older sound, played until the newest reaches the device's time.
        const qint64 older = epochStartFrame - frameRead.load();
        // The current sound is already in a later loop pass than the device, so holding would not
        // help it.
        if (device.loopSerial == eLoop.serial && device.pass != jumpsMade && jumpsMade > device.pass)
            return false; // made on into a later pass
        double until = 0;
        const double perFrame = double(valuesAt(at, &until).tempo) / 100.0 * 1e6 / double(rate);
        // Timeline time still ahead of the device, converted to frames at the current tempo; e.g.
        // 100,000 µs at 100 % and 48,000 Hz (about 20.83 µs a frame) is 4800 frames.
        left = std::max(older, qint64((at - device.next) / perFrame));
    }
    // A soft change waits while the device has less than handOver frames left and the ring still
    // takes more, so the current sound gets another chunk before the restart.
    return left < qint64(handOver) && wantsToMake();
}

bool AudioFeed::Impl::takeRequest()
{
    quint64 seq = 0;
    bool hard = false;
    qint64 place = 0;
    LoopSetting loop;
    QVector<Zone> zones;
    {
        std::lock_guard<InheritingMutex> locker(requestMutex);
        if (requestSeq == handled.load())
            return false;
        seq = requestSeq;
        // Any seek since the last handled request makes the request hard, even with soft changes
        // after it; hardPlace is that latest seek's place.
        hard = hardSeq > handled.load();
        place = hardPlace;
        loop = loopAsked;
        zones = zonesAsked;
    }
    const DevicePlace device = devicePlace();
    // Seeks are never held.
    if (!hard && holdsChange(device)) {
        ++heldChunks;
        return false;
    }
    heldChunks = 0;
    bool sought = hard;
    if (!hard) {
        // With no seek yet taken, only zones and loop are adopted; nothing is remade.
        if (lastHardSeq == 0) {
            eZones = zones;
            adoptLoop(loop, device, place, false);
            handled.store(seq);
            markReady(seq);
            return true;
        }
        // The same sound made afresh from where the device is; if it has
        // not reached the last seek's sound yet, from that seek's place.
        if (device.seq < lastHardSeq) {
            // The device has not reached the last seek's sound, so the remake starts at that
            // seek's place and counts as a seek.
            place = lastHardPlace;
            sought = true;
        } else {
            // A little before it: a stretcher's first output, just after
            // its start, wavers in level; by the time the device joins
            // it has settled.
            double until = 0;
            const Values there = valuesIn(zones, Values{tempo, pitch, volume}, device.next, &until);
            // Preroll in timeline µs scales with tempo: at 50 % it covers half the timeline time
            // of kPrerollMs at 100 %; floored and clamped at 0.
            const double preroll = kPrerollMs * 1000.0 * double(there.tempo) / 100.0;
            place = std::max<qint64>(0, qint64(std::floor(device.next - preroll)));
        }
    } else {
        lastHardSeq = seq;
        lastHardPlace = place;
    }
    eZones = zones;
    adoptLoop(loop, device, place, sought);
    epochPlace = double(place);
    // Only remakes started from the device's place are checked by deviceWentBack.
    epochFromDevice = !sought;
    restart(seq, place);
    // Only now: until the restart, what is made is for an older request.
    handled.store(seq);
    return true;
}

bool AudioFeed::Impl::deviceWentBack(const DevicePlace &device) const
{
    if (!epochFromDevice || remadeFor == epoch || device.seq < lastHardSeq || device.seq >= epoch ||
        device.loopSerial == eLoop.serial)
        return false;
    // Asks again only when the device, still on older non-loop sound, lies more than kJoinAheadMs
    // behind where this epoch began, and at most once per epoch.
    return device.next + kJoinAheadMs * 1000.0 < epochPlace;
}

void AudioFeed::Impl::jumpBack()
{
    ++jumpsMade;
    pauseMade = 0;
    at = double(eLoop.start);
    index = entryFor(eLoop.start);
    restartStage();
}

// Fills scratch with up to kChunkFrames frames and reports the timeline time of the first and the
// µs per frame. Crossing fragment ends, loop ends and source ends happens in the loop. Returns 0
// when held at the limit or past the last entry.
size_t AudioFeed::Impl::make(double *mediaTime, double *perFrame, bool *silent)
{
    *silent = false;
    while (index >= 0 && index < entries.size()) {
        const Entry &e = entries.at(index);
        const double end = double(e.timelineStart + (e.sourceEnd - e.sourceStart));
        double stop = end;
        const qint64 l = limit;
        if (l >= 0)
            stop = std::min(stop, double(l));
        // The loop's end caps the chunk only while jumps remain and making began at or before that
        // end.
        const bool jumping = beforeLoopEnd && jumpsMade < eLoop.jumps;
        if (jumping)
            stop = std::min(stop, double(eLoop.end));
        if (at >= stop) {
            if (jumping && at >= double(eLoop.end)) {
                if (pauseMade < eLoop.pause) {
                    // The loop's pause, in the sound: the device plays on.
                    const size_t n = size_t(std::min<qint64>(qint64(kChunkFrames), eLoop.pause - pauseMade));
                    std::fill(scratch.begin(), scratch.begin() + qint64(n) * channels, qint16(0));
                    pauseMade += qint64(n);
                    *mediaTime = at;
                    *perFrame = 0;
                    *silent = true;
                    return n;
                }
                jumpBack();
                continue;
            }
            // Stopped by the limit, not the fragment's end: waits for a limit change or a seek.
            if (stop < end)
                return 0; // held at the limit until it moves or a seek
            // On into the next fragment, from its start.
            ++index;
            if (index < entries.size()) {
                at = double(entries.at(index).timelineStart);
                restartStage();
            }
            continue;
        }
        double until = 0;
        const Values v = valuesAt(at, &until);
        // A tempo or pitch change between chunks restarts the stage so no output blends old and
        // new stretching.
        if (runTempo < 0.0f) {
            runTempo = v.tempo;
            runPitch = v.pitch;
        } else if (v.tempo != runTempo || v.pitch != runPitch) {
            // Into or out of a zone: what the stage holds, stretched with
            // the old values, ends here.
            restartStage();
            runTempo = v.tempo;
            runPitch = v.pitch;
        }
        // Timeline µs per device frame; e.g. 100 % at 48,000 Hz is about 20.83, and 50 % about
        // 10.42, since slower playback covers less timeline per frame.
        const double pf = double(v.tempo) / 100.0 * 1e6 / double(rate);
        // Rounded up and at least 1, so the chunk ends at about the nearer of the stop and the
        // next zone boundary.
        const size_t left = size_t(std::ceil((std::min(stop, until) - at) / pf));
        const size_t want = std::min(kChunkFrames, std::max<size_t>(left, 1));
        // Muted or inaudible fragments are still pulled at gain 0, so time runs on; e.g. fragment
        // 80 % with zone 50 % gives 0.4.
        const float gain = eMuted || !e.audible ? 0.0f : e.volume / 100.0f * v.volume / 100.0f;
        // Caps a stage that returns more than was asked.
        const size_t got = std::min(want, e.stage->pullAudio(scratch.data(), want, v.tempo, v.pitch, gain));
        if (got == 0) {
            // The source ended before the fragment did: on with the next.
            at = end;
            continue;
        }
        *mediaTime = at;
        *perFrame = pf;
        at += double(got) * pf;
        return got;
    }
    return 0;
}

size_t AudioFeed::Impl::madeAhead() const
{
    const qint64 w = frameWrite.load(std::memory_order_relaxed);
    // Frames from older epochs still in the ring do not count toward what is made ahead.
    const qint64 r = std::max(frameRead.load(), epochStartFrame);
    return size_t(std::max<qint64>(0, w - r));
}

bool AudioFeed::Impl::hasRoom() const
{
    const qint64 used = frameWrite.load(std::memory_order_relaxed) - frameRead.load();
    const quint64 chunksUsed = chunkWrite.load(std::memory_order_relaxed) - chunkRead.load();
    // One chunk slot stays free, so a full record ring is never taken for an empty one.
    return used + qint64(kChunkFrames) <= qint64(capacity) && chunksUsed + 1 < kChunkSlots;
}

bool AudioFeed::Impl::wantsToMake() const
{
    const DevicePlace device = devicePlace();
    // While the device still plays older sound after the last seek, making goes on past `ahead`
    // until it nears the device's place.
    const bool crossing = device.seq >= lastHardSeq && device.seq < epoch && notPastDevice(device);
    return epoch != 0 && !exhausted && (madeAhead() < ahead || crossing) && hasRoom();
}

bool AudioFeed::Impl::notPastDevice(const DevicePlace &device) const
{
    // In different loop passes the pass counts decide; the time comparison would mislead after a
    // jump back.
    if (device.loopSerial == eLoop.serial && device.pass != jumpsMade)
        return jumpsMade < device.pass;
    return at <= device.next + 2 * kChunkFrames * 1e6 / rate;
}

void AudioFeed::Impl::publish(size_t n, double mediaTime, double perFrame, bool silent)
{
    const qint64 w = frameWrite.load(std::memory_order_relaxed);
    const size_t ch = size_t(channels);
    // A chunk crossing the ring's end is split; e.g. capacity 1000, write 1900 and n 250 put 100
    // frames at 900 and 150 at 0.
    const size_t at0 = size_t(w % qint64(capacity));
    const size_t first = std::min(n, capacity - at0);
    std::memcpy(ring.data() + at0 * ch, scratch.data(), first * ch * sizeof(qint16));
    if (first < n)
        std::memcpy(ring.data(), scratch.data() + first * ch, (n - first) * ch * sizeof(qint16));
    const quint64 c = chunkWrite.load(std::memory_order_relaxed);
    chunks[size_t(c % kChunkSlots)] = Chunk{w, qint64(n), mediaTime, perFrame, epoch, eLoop.serial, jumpsMade, silent};
    // Frame and chunk counts are released after the samples and the record are written, so a
    // reader acquiring them sees both complete.
    frameWrite.store(w + qint64(n), std::memory_order_release);
    chunkWrite.store(c + 1, std::memory_order_release);
    if (!epochStarted) {
        epochStarted = true;
        newestStartFrame.store(w, std::memory_order_release);
        newestSeq.store(epoch);
        // newestStart is stored last of the three, as the sign that the newest epoch's first chunk
        // is out.
        newestStart.store(c + 1, std::memory_order_release);
    }
    epochMade += n;
}

bool AudioFeed::Impl::step()
{
    std::lock_guard<InheritingMutex> locker(renderMutex);
    // Read before the work and stored as limitSeen after it, so isFilled reports full only once a
    // step has run with this limit.
    const qint64 limitNow = limit.load();
    bool did = takeRequest();
    if (!did && deviceWentBack(devicePlace())) {
        // Asked again: the next step makes it from where the device is.
        remadeFor = epoch;
        request(false, 0);
    }
    if (wantsToMake()) {
        double mediaTime = 0, perFrame = 0;
        bool silent = false;
        const auto began = std::chrono::steady_clock::now();
        const size_t n = make(&mediaTime, &perFrame, &silent);
        // A chunk that took long (the reader kept from running, or the
        // stretcher slow) is told with what the device still had to play.
        if (playbackTraceEnabled()) {
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
            if (took.count() >= kSlowChunkMs)
                playbackTrace("sound reader: a chunk took " + QByteArray::number(qint64(took.count())) + " ms, " +
                              QByteArray::number(qint64(madeAhead()) * 1000 / rate) + " ms made ahead");
        }
        if (n > 0) {
            publish(n, mediaTime, perFrame, silent);
            atEnd = false;
            did = true;
        } else {
            exhausted = true;
            const qint64 l = limit;
            // Where making stopped, clamped to the limit; position() reports it once the device
            // has played everything.
            madeUpTo = qint64(std::floor(l >= 0 ? std::min(at, double(l)) : at));
            atEnd = true;
        }
    }
    // Releases a waiting seek once startFill frames are made, nothing more can be made, or the
    // ring is full.
    if (epoch != 0 && (epochMade >= startFill || exhausted || !hasRoom()))
        markReady(epoch);
    limitSeen = limitNow;
    return did;
}

void AudioFeed::Impl::run()
{
    SoundThreadPriority::raiseCallingThread(SoundThreadPriority::kReaderPriority, "sound reader");
    while (!quit) {
        if (step())
            continue;
        sleeping = true;
        bool more = false;
        {
            std::lock_guard<InheritingMutex> locker(renderMutex);
            // Checked under the render lock, so a request arriving after step() is not slept
            // through.
            more = requested.load() != handled.load() || wantsToMake();
        }
        if (more) {
            sleeping = false;
            continue;
        }
        timespec until{};
        // sem_timedwait takes an absolute CLOCK_REALTIME deadline; the reader wakes at least once
        // a second even without a post.
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        while (sem_timedwait(&wake, &until) != 0 && errno == EINTR) {
        }
        sleeping = false;
        std::lock_guard<InheritingMutex> locker(renderMutex);
        // Lets make() try again after each sleep; without it a moved limit would go unnoticed.
        exhausted = false; // the limit or the device may have moved
    }
}

AudioFeed::AudioFeed(int sampleRate, int channels) : d(std::make_unique<Impl>(sampleRate, channels))
{
    // Before any seek the sound starts at the beginning.
    d->request(true, 0);
    // Started after the first request, so the first step already has a seek to 0 to take.
    d->reader = std::thread([this] { d->run(); });
}

AudioFeed::~AudioFeed()
{
    // quit is set before the post so the woken reader leaves its loop; the stage is left only
    // after join, when no step can be using it.
    d->quit = true;
    d->post();
    d->reader.join();
    d->enterStage(nullptr);
}

void AudioFeed::setEntries(const QVector<Entry> &list)
{
    {
        std::lock_guard<InheritingMutex> locker(d->renderMutex);
        // The current stage may belong to the old list, so it is left and no entry is current
        // until the request below restarts at an index of the new list.
        d->enterStage(nullptr);
        d->entries = list;
        d->index = -1;
    }
    d->request(false, 0);
}

void AudioFeed::seek(qint64 timelineTime)
{
    // Negative times seek to 0; waits at most kSeekWaitMs for that seek's sound to be ready and
    // returns either way.
    const quint64 seq = d->request(true, std::max<qint64>(0, timelineTime));
    std::unique_lock<InheritingMutex> locker(d->readyMutex);
    d->readyChanged.wait_for(locker, std::chrono::milliseconds(Impl::kSeekWaitMs),
                             [this, seq] { return d->readySeq >= seq; });
}

qint64 AudioFeed::position() const
{
    // Until the device reaches the latest seek's sound, the seek target is reported.
    if (d->consumerSeq.load() < d->hardRequested.load())
        return d->hardTarget.load();
    const qint64 next = qint64(std::floor(d->consumerNext.load()));
    // All that there is has been heard: the device's next frame would be
    // where the making stopped (a source whose sound ends before its
    // fragment does leaves no frames up to there).
    if (d->atEnd.load() && bufferedFrames() == 0)
        return std::max(next, d->madeUpTo.load());
    return next;
}

void AudioFeed::setTempo(float percent)
{
    // Tempos of 0 or below are ignored; exchange returns the old value, so an unchanged tempo
    // makes no request.
    if (percent > 0.0f && d->tempo.exchange(percent) != percent)
        d->request(false, 0);
}

void AudioFeed::setPitch(float semitones)
{
    if (d->pitch.exchange(semitones) != semitones)
        d->request(false, 0);
}

void AudioFeed::setVolume(float percent)
{
    percent = std::max(0.0f, percent);
    if (d->volume.exchange(percent) != percent)
        d->request(false, 0);
}

void AudioFeed::setZones(const QVector<Zone> &zones)
{
    QVector<Zone> kept;
    // Empty zones and zones with no positive tempo are dropped; sorting by start makes valuesIn
    // take the earliest-starting zone where zones overlap.
    for (const Zone &z : zones)
        if (z.end > z.start && z.tempo > 0.0f)
            kept.append(z);
    std::sort(kept.begin(), kept.end(), [](const Zone &a, const Zone &b) { return a.start < b.start; });
    {
        std::lock_guard<InheritingMutex> locker(d->requestMutex);
        if (d->zonesAsked == kept)
            return;
        d->zonesAsked = kept;
    }
    d->request(false, 0);
}

void AudioFeed::setMuted(bool m)
{
    if (d->muted.exchange(m) != m)
        d->request(false, 0);
}

void AudioFeed::setLimit(qint64 timelineTime)
{
    // A limit needs no remake, because make() reads it on every chunk; the post only wakes the
    // reader.
    if (d->limit.exchange(timelineTime) != timelineTime)
        d->post();
}

void AudioFeed::setLoopJumps(qint64 start, qint64 end, int jumps, qint64 pause)
{
    // µs to frames, e.g. 500,000 µs at 48,000 Hz is 24,000 frames; an unusable loop is turned off
    // with -1 bounds and no jumps.
    qint64 pauseFrames = std::max<qint64>(0, qint64(std::llround(double(pause) * d->rate / 1e6)));
    if (jumps <= 0 || end <= start || start < 0) {
        start = end = -1;
        jumps = 0;
        pauseFrames = 0;
    }
    {
        std::lock_guard<InheritingMutex> locker(d->requestMutex);
        Impl::LoopSetting &asked = d->loopAsked;
        if (asked.start == start && asked.end == end && asked.jumps == jumps && asked.pause == pauseFrames)
            return;
        // A new serial tells chunks made under the old loop apart from the new.
        asked = Impl::LoopSetting{start, end, jumps, pauseFrames, asked.serial + 1};
        d->loopSerialNow.store(asked.serial);
    }
    // Made again from where the device is: what was made ahead of it past
    // the loop's end goes.
    d->request(false, 0);
}

int AudioFeed::loopJumpsPulled() const
{
    const quint64 pass = d->consumerPass.load();
    // The high 32 bits hold the loop serial and the low 32 bits the pass; a pass from an older
    // loop setting counts as 0.
    return quint32(pass >> 32) == d->loopSerialNow.load() ? std::max(0, qint32(quint32(pass))) : 0;
}

size_t AudioFeed::pull(qint16 *out, size_t frames, AudioOutput::Block *block)
{
    d->pulled.store(true, std::memory_order_relaxed);
    return d->pull(out, frames, block);
}

bool AudioFeed::isPulled() const { return d->pulled.load(std::memory_order_relaxed); }

size_t AudioFeed::bufferedFrames() const
{
    const qint64 w = d->frameWrite.load(std::memory_order_acquire);
    // Counts from the newest epoch's start, so older sound still ahead of it is not counted.
    const qint64 r = std::max(d->frameRead.load(std::memory_order_acquire), d->newestStartFrame.load());
    return size_t(std::max<qint64>(0, w - r));
}

size_t AudioFeed::aheadFrames() const { return d->ahead; }

bool AudioFeed::isFilled() const
{
    // Not full while a request or a limit change has yet to be seen by a step.
    if (d->handled.load() != d->requested.load() || d->limitSeen.load() != d->limit.load())
        return false;
    if (d->atEnd.load())
        return true;
    if (!d->hasRoom())
        return true; // full of sound the device has yet to pass over
    // Full once the newest epoch has started and the buffer is within a chunk of `ahead`.
    return d->newestSeq.load() == d->epochMaking.load() && bufferedFrames() + Impl::kChunkFrames > d->ahead;
}

} // namespace TW
