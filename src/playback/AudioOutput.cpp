#include "playback/AudioOutput.h"

#include "playback/AudioOutputImpl.h"
#include "playback/Trace.h"

#include <algorithm>
#include <cstring>
#include <ctime>

// The device's side of AudioOutput: the public calls, the write callback
// that copies the source's sound into the stream, and the clock.

namespace TW {

namespace {
// How often, while playing, the machine's load is looked at again.
constexpr qint64 kBusyCheckUs = 1000000;

// The server's reports carry the wall clock's time.
qint64 wallMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A report older than this is not moved on further (the server stopped
// answering): the clock stands rather than run on a guess (microseconds).
// libpulse asks for one at least every 1.5 s while the stream plays.
constexpr qint64 kLongestExtrapolation = 5000000;
} // namespace

void AudioOutput::Impl::addMarker(qint64 frame, const Block &b)
{
    markers[size_t(markerHead)] = Marker{frame, b.mediaTime, b.mediaPerFrame, b.silent};
    markerHead = (markerHead + 1) % int(markers.size());
    markerCount = std::min(markerCount + 1, int(markers.size()));
}

const AudioOutput::Impl::Marker &AudioOutput::Impl::markerAt(int back) const
{
    return markers[size_t((markerHead - 1 - back + int(markers.size())) % int(markers.size()))];
}

qint64 AudioOutput::Impl::oldestTime() const
{
    if (markerCount == 0)
        return -1;
    const int slot = (markerHead - markerCount + int(markers.size())) % int(markers.size());
    return markers[size_t(slot)].mediaTime;
}

void AudioOutput::Impl::applyGain(qint16 *out, size_t frames)
{
    const float g = gain;
    if (g == 1.0f)
        return;
    const size_t count = frames * size_t(channels);
    for (size_t i = 0; i < count; ++i) {
        const float v = float(out[i]) * g;
        out[i] = qint16(v > 32767.0f ? 32767 : (v < -32768.0f ? -32768 : int(v)));
    }
}

bool AudioOutput::Impl::heardFrame(qint64 *frame) const
{
    if (!stream)
        return false;
    const pa_timing_info *info = pa_stream_get_timing_info(stream);
    if (info && !info->read_index_corrupt && !info->write_index_corrupt) {
        DeviceTiming t;
        t.readFrame = info->read_index / frameBytes();
        t.writeFrame = info->write_index / frameBytes();
        t.sinkDelayUs = qint64(info->sink_usec);
        t.transportUs = qint64(info->transport_usec);
        t.reportedAtUs = qint64(info->timestamp.tv_sec) * 1000000 + info->timestamp.tv_usec;
        t.playing = info->playing != 0;
        *frame = AudioOutput::heardFrame(t, written, wallMicroseconds(), rate);
        return true;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0)
        return false;
    const qint64 latencyFrames = qint64(latency) * rate / 1000000;
    // Negative (the device read past what was written: an underrun or
    // a flush not yet accounted for) means it hears the last frame.
    *frame = negative ? written : written - latencyFrames;
    return true;
}

void AudioOutput::Impl::publish()
{
    if (!clock)
        return;
    if (!settled) {
        clock->publishStopped(flushFrom);
        return;
    }
    if (!started) {
        if (heldAt >= 0)
            clock->publishStopped(heldAt);
        else if (markerCount > 0)
            clock->publishStopped(oldestTime());
        else
            clock->publishNone();
        return;
    }
    if (markerCount == 0) {
        if (flushFrom >= 0)
            clock->publishStopped(flushFrom);
        return;
    }
    qint64 heard = 0;
    if (!heardFrame(&heard))
        return;
    // The markers from the one heard now towards the newest, oldest
    // first: as many as the clock holds (it is published again long
    // before the ear reaches the last of them).
    int back = 0; // markers before the newest, to the one heard now
    while (back + 1 < markerCount && markerAt(back).frame > heard)
        ++back;
    AudioClock::Stretch list[AudioClock::kMaxStretches];
    int n = 0;
    for (int i = back; i >= 0 && n < AudioClock::kMaxStretches; --i) {
        const Marker &m = markerAt(i);
        list[n++] = AudioClock::Stretch{m.frame, double(m.mediaTime), m.mediaPerFrame, m.silent};
    }
    clock->publishRunning(heard, written, list, n);
}

void AudioOutput::Impl::fill(size_t nbytes)
{
    const int fb = frameBytes();
    // What the device still holds: its target less what it asks for.
    const size_t asked = nbytes / size_t(fb);
    size_t held = targetFrames > asked ? targetFrames - asked : 0;
    while (nbytes >= size_t(fb)) {
        void *data = nullptr;
        size_t n = nbytes;
        if (pa_stream_begin_write(stream, &data, &n) < 0 || !data)
            return;
        const size_t frames = n / size_t(fb);
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        auto *out = static_cast<qint16 *>(data);
        size_t done = 0;
        while (done < frames && source && !sourceHeld) {
            Block b;
            const size_t got = std::min(source(out + done * size_t(channels), frames - done, &b), frames - done);
            if (got == 0) {
                if (started)
                    ++sourceShort;
                break;
            }
            addMarker(written + qint64(done), b);
            lastMediaEnd = b.mediaTime + (b.silent ? 0 : qint64(double(got) * b.mediaPerFrame));
            done += got;
        }
        if (done < frames && !started) {
            // Stopped (after a flush, say): what the source has not
            // made yet is asked for again when the device starts,
            // instead of being padded with silence that would be heard.
            if (done == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            applyGain(out, done);
            pa_stream_write(stream, data, done * size_t(fb), nullptr, 0, PA_SEEK_RELATIVE);
            written += qint64(done);
            totalWritten += qint64(done);
            return;
        }
        size_t end = frames;
        if (done < frames) {
            // Nothing more to play (the end, or nothing to play from):
            // silence, over which the clock stands still; only as much
            // as keeps the device from running dry (its starting
            // buffer), so that a grown buffer still holding sound waits
            // for the source instead.
            const size_t pad = std::min(frames - done, padNeeded(held + done));
            end = done + pad;
            if (end == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            if (pad > 0) {
                std::memset(out + done * size_t(channels), 0, pad * size_t(fb));
                Block b;
                b.mediaTime = lastMediaEnd;
                b.silent = true;
                addMarker(written + qint64(done), b);
                padding += qint64(pad);
                if (playbackTraceEnabled())
                    playbackTrace("sound device padded " + QByteArray::number(qint64(pad)) + " frames");
            }
        }
        applyGain(out, end);
        pa_stream_write(stream, data, end * size_t(fb), nullptr, 0, PA_SEEK_RELATIVE);
        written += qint64(end);
        totalWritten += qint64(end);
        if (end < frames)
            return;
        held += end;
        nbytes -= end * size_t(fb);
    }
}

size_t AudioOutput::Impl::padNeeded(size_t held) const
{
    size_t floor = startFrames;
    if (startPrebuf != uint32_t(-1))
        floor = std::max(floor, size_t(startPrebuf) / size_t(frameBytes()));
    return held < floor ? floor - held : 0;
}

void AudioOutput::Impl::onWrite(pa_stream *, size_t nbytes, void *userdata)
{
    auto *d = static_cast<Impl *>(userdata);
    if (d->started) {
        const qint64 now = AudioClock::monotonicMicroseconds();
        if (d->lastRequestAt >= 0)
            d->longestRequestGap = std::max(d->longestRequestGap, now - d->lastRequestAt);
        d->lastRequestAt = now;
        if (now - d->busyCheckedAt >= kBusyCheckUs)
            d->checkBusy(now);
        if (d->buffer.playing(now) || d->targetUnanswered)
            d->applyTarget();
    }
    d->fill(nbytes);
    d->publish();
}

void AudioOutput::Impl::onTimingUpdated(pa_stream *, int, void *userdata)
{
    auto *d = static_cast<Impl *>(userdata);
    d->settled = true;
    d->publish();
}

void AudioOutput::Impl::onFlushed(pa_stream *s, int, void *userdata)
{
    pa_operation *op = pa_stream_update_timing_info(s, &onTimingUpdated, userdata);
    if (op)
        pa_operation_unref(op);
    else
        static_cast<Impl *>(userdata)->settled = true;
}

AudioOutput::AudioOutput() : d(std::make_unique<Impl>()) {}

AudioOutput::~AudioOutput() { d->close(); }

bool AudioOutput::open(int sampleRate, int channels, Source source)
{
    d->close();
    d->rate = sampleRate > 0 ? sampleRate : 44100;
    d->channels = channels > 0 ? channels : 2;
    d->source = std::move(source);
    d->markerCount = 0;
    d->written = 0;
    d->started = false;
    d->heldAt = -1;
    d->flushFrom = -1;
    d->settled = true;
    d->sourceHeld = false;
    d->targetUnanswered = false;
    d->clock = std::make_unique<AudioClock>(d->rate);
    d->sampleFormat.format = PA_SAMPLE_S16LE;
    d->sampleFormat.rate = uint32_t(d->rate);
    d->sampleFormat.channels = uint8_t(std::min(d->channels, int(PA_CHANNELS_MAX)));
    return d->reach();
}

bool AudioOutput::reopen()
{
    if (d->opened)
        return true;
    // Never opened: nothing to reach the server for.
    if (!d->clock)
        return false;
    return d->reach();
}

bool AudioOutput::isOpen() const { return d->opened; }

int AudioOutput::latencyMs() const { return d->latencyMs; }

int AudioOutput::targetMs() const { return d->targetMs; }

int AudioOutput::underruns() const { return d->underruns; }

int AudioOutput::sinkBlockMs() const { return d->sinkBlockMs; }

void AudioOutput::start()
{
    if (!d->opened)
        return;
    pa_threaded_mainloop_lock(d->loop);
    if (!d->started) {
        d->started = true;
        d->lastRequestAt = -1;
        d->refilledAt = AudioClock::monotonicMicroseconds();
        d->sourceShort = 0;
        d->heldAt = -1;
        const qint64 now = AudioClock::monotonicMicroseconds();
        d->buffer.started(now);
        // A larger start is in force before the stream plays: changed as
        // it started, the stream's queue emptied at once and the sink
        // rewound (its monitor showed 50 ms of zeros at the start).
        d->checkBusy(now, true, d->noteSinkBlock());
        d->operation(pa_stream_cork(d->stream, 0, nullptr, nullptr));
        // Whatever the device asked for while stopped is filled at once.
        const size_t wanted = pa_stream_writable_size(d->stream);
        if (wanted != size_t(-1) && wanted > 0)
            d->fill(wanted);
        // Plays what is there without waiting for a full buffer.
        d->operation(pa_stream_trigger(d->stream, nullptr, nullptr));
        d->publish();
    }
    pa_threaded_mainloop_unlock(d->loop);
}

void AudioOutput::pause()
{
    if (!d->opened)
        return;
    pa_threaded_mainloop_lock(d->loop);
    if (d->started) {
        // The clock stands where the device is now.
        if (d->clock)
            d->heldAt = d->clock->heardTime();
        d->started = false;
        d->buffer.stopped(AudioClock::monotonicMicroseconds());
        d->operation(pa_stream_cork(d->stream, 1, nullptr, nullptr));
        d->publish();
    }
    pa_threaded_mainloop_unlock(d->loop);
}

bool AudioOutput::isStarted() const
{
    if (!d->opened)
        return false;
    pa_threaded_mainloop_lock(d->loop);
    const bool started = d->started;
    pa_threaded_mainloop_unlock(d->loop);
    return started;
}

void AudioOutput::hold()
{
    if (!d->opened)
        return;
    pa_threaded_mainloop_lock(d->loop);
    d->sourceHeld = true;
    pa_threaded_mainloop_unlock(d->loop);
}

void AudioOutput::flush(qint64 from)
{
    if (!d->opened)
        return;
    pa_threaded_mainloop_lock(d->loop);
    d->markerCount = 0;
    d->flushFrom = from;
    d->lastMediaEnd = from;
    d->heldAt = from;
    d->settled = false;
    d->sourceHeld = false;
    d->refilledAt = AudioClock::monotonicMicroseconds();
    d->sourceShort = 0;
    pa_operation *op = pa_stream_flush(d->stream, &Impl::onFlushed, d.get());
    if (op)
        pa_operation_unref(op);
    else
        d->settled = true;
    // The device asks for a full buffer again; what the source gives now is
    // what is heard next.
    const size_t wanted = pa_stream_writable_size(d->stream);
    if (wanted != size_t(-1) && wanted > 0)
        d->fill(wanted);
    d->publish();
    pa_threaded_mainloop_unlock(d->loop);
}

qint64 AudioOutput::heardFrame(const DeviceTiming &t, qint64 written, qint64 nowUs, int rate)
{
    // The read index was current when the server answered, about one
    // transport delay before the report arrived; the sink plays it after
    // its own delay. While the server does not play, nothing moves.
    qint64 ahead = -t.sinkDelayUs;
    if (t.playing)
        ahead += std::clamp<qint64>(nowUs - t.reportedAtUs, 0, kLongestExtrapolation) + t.transportUs;
    const qint64 heardIndex = t.readFrame + ahead * rate / 1000000;
    // Our count of written frames and the server's write index differ by
    // what flushes dropped.
    const qint64 frame = written - (t.writeFrame - heardIndex);
    return std::min(frame, written);
}

qint64 AudioOutput::heardTime() const
{
    // The snapshot the sound thread published, extrapolated: no lock, no
    // call into the sound server.
    if (!d->opened || !d->clock)
        return -1;
    return d->clock->heardTime();
}

qint64 AudioOutput::framesWritten() const { return d->totalWritten; }

qint64 AudioOutput::paddingFrames() const { return d->padding; }

void AudioOutput::setGain(float gain) { d->gain = gain >= 0.0f ? gain : 0.0f; }

} // namespace TW
