#include "playback/AudioOutput.h"

#include "playback/AudioClock.h"
#include "playback/DeviceBuffer.h"
#include "playback/ServerDeadline.h"
#include "playback/SoundThreadPriority.h"
#include "playback/Trace.h"

#include <QtDebug>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>

namespace TW {

namespace {
// What the device keeps buffered ahead of the ear starts at
// DeviceBuffer::kStartUs: a tempo change is heard after about this long (a
// pause and a seek at once: the stream is corked or flushed). Its thread
// must be scheduled, and the sound server must ask for more, within this
// long less one request, so on a busy machine a shorter buffer is heard as
// gaps (at a load of 40 on 8 cores: 40 ms gave 2.9 % silence, 80 ms 0.4 %).
// Real-time priority does not shorten it: the server's own thread that
// passes the requests on runs as any other, and was seen 40-60 ms late on an
// idle virtual machine, where 50 ms left gaps of 5-20 ms. Where the device
// runs dry all the same, the buffer grows (DeviceBuffer).
// How much the device asks for at a time.
constexpr pa_usec_t kRequestSize = 10000;
// An underrun this soon after a start or a flush, with the source never
// short, is the sink taking the first fill into its own buffer (µs).
constexpr qint64 kRefillSettleUs = 200000;
// How often, while playing, the machine's load is looked at again.
constexpr qint64 kBusyCheckUs = 1000000;
// The longest the window waits for the sound server: to connect and make
// the stream (a few round trips, slower on a busy machine), and to answer
// one request at the start of play (ms). A server that stays connected but
// does not answer (stopped, swapped out, wedged) costs the window no more.
constexpr int kConnectWaitMs = 2000;
constexpr int kAnswerWaitMs = 500;

std::atomic<AudioOutput::BusyProbe> busyProbe{&DeviceBuffer::machineBusy};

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

std::atomic<bool> &noDeviceSaid()
{
    static std::atomic<bool> said{false};
    return said;
}
} // namespace

struct AudioOutput::Impl
{
    struct Marker
    {
        qint64 frame = 0; // index of the block's first frame among all written
        qint64 mediaTime = 0;
        double mediaPerFrame = 0;
        bool silent = false;
    };

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_sample_spec sampleFormat{};
    int rate = 44100;
    int channels = 2;
    Source source;

    // Touched only with the main loop's lock held (the write callback runs
    // with it held). The graphical thread never takes that lock to read the
    // clock: it reads `clock`, which the holder of the lock publishes.
    std::array<Marker, 256> markers;
    int markerHead = 0; // next slot
    int markerCount = 0;
    qint64 written = 0;
    qint64 lastMediaEnd = 0;
    bool started = false;
    bool settled = true; // false from a flush until the timing is fresh
    // From hold() to the flush: the source is not pulled (see hold()).
    bool sourceHeld = false;
    // The server did not answer the start's request for the buffer in
    // time: it is asked again once it asks for sound (it answers again).
    bool targetUnanswered = false;
    bool raised = false; // the loop's thread asked for its scheduling
    // The stream is ready and taken (not only asked of the server by an
    // attempt still waiting for it). Read by any thread.
    std::atomic<bool> opened{false};
    qint64 flushFrom = -1;
    std::atomic<int> latencyMs{0};
    std::atomic<int> targetMs{0};
    std::atomic<int> underruns{0};
    DeviceBuffer buffer;
    qint64 busyCheckedAt = -1;
    // What an underrun is told with: when the device last asked for sound
    // (its thread, or the server's request, late?), and how often the source
    // had less than was asked since the last underrun (the feed's reader
    // late?).
    qint64 lastRequestAt = -1;
    qint64 longestRequestGap = 0;
    int sourceShort = 0;
    // When the device was last started or flushed (monotonic microseconds).
    qint64 refilledAt = -1;
    // The stream's buffer as the server set it (asked for the device's
    // whole latency, it keeps about half of it in the stream), and what it
    // set at the start: below that much a short source is padded, and the
    // stream starts playing again once that much is there.
    size_t targetFrames = 0;
    size_t startFrames = 0;
    uint32_t startPrebuf = uint32_t(-1);
    qint64 heldAt = -1; // the time heard when the device was paused
    std::unique_ptr<AudioClock> clock;

    std::atomic<qint64> totalWritten{0};
    std::atomic<qint64> padding{0};
    std::atomic<float> gain{1.0f};

    int frameBytes() const { return channels * 2; }

    void addMarker(qint64 frame, const Block &b)
    {
        markers[size_t(markerHead)] = Marker{frame, b.mediaTime, b.mediaPerFrame, b.silent};
        markerHead = (markerHead + 1) % int(markers.size());
        markerCount = std::min(markerCount + 1, int(markers.size()));
    }

    // The marker `back` places before the newest.
    const Marker &markerAt(int back) const
    {
        return markers[size_t((markerHead - 1 - back + int(markers.size())) % int(markers.size()))];
    }

    qint64 oldestTime() const
    {
        if (markerCount == 0)
            return -1;
        const int slot = (markerHead - markerCount + int(markers.size())) % int(markers.size());
        return markers[size_t(slot)].mediaTime;
    }

    void applyGain(qint16 *out, size_t frames)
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

    // The frame being heard now by the device's own account; false when it
    // cannot say. Worked out from the server's last report of its read
    // index and of the delay of the sink behind it, moved on by the time
    // since the report, rather than from libpulse's smoothed latency: on a
    // stream flushed before it ever played, that latency reads 0 (the
    // smoothed time runs ahead of the write index) for seconds after the
    // first start, which put the clock at the end of what was written, a
    // whole buffer ahead of the ear.
    bool heardFrame(qint64 *frame) const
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

    // Publishes the clock's snapshot; main loop's lock held.
    void publish()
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

    void fill(size_t nbytes)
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

    // Frames of silence to add to a device holding `held` frames so that it
    // holds its starting buffer (never less than it needs to play).
    size_t padNeeded(size_t held) const
    {
        size_t floor = startFrames;
        if (startPrebuf != uint32_t(-1))
            floor = std::max(floor, size_t(startPrebuf) / size_t(frameBytes()));
        return held < floor ? floor - held : 0;
    }

    pa_buffer_attr bufferAttr() const
    {
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(buffer.targetUs()), &sampleFormat));
        // Playing starts (and starts again after running dry) once the
        // starting buffer is there, whatever the target has grown to: the
        // server's choice at the start (the whole buffer).
        attr.prebuf = startPrebuf;
        attr.minreq = uint32_t(pa_usec_to_bytes(kRequestSize, &sampleFormat));
        attr.fragsize = uint32_t(-1);
        return attr;
    }

    // Takes the buffer the server set; main loop's lock held.
    void takeBufferAttr()
    {
        if (const pa_buffer_attr *a = stream ? pa_stream_get_buffer_attr(stream) : nullptr) {
            latencyMs = int(pa_bytes_to_usec(a->tlength, &sampleFormat) / 1000);
            targetFrames = a->tlength / size_t(frameBytes());
            if (playbackTraceEnabled())
                playbackTrace("sound device buffer set to " + QByteArray::number(latencyMs.load()) + " ms");
        }
    }

    // Asks the server for the buffer's new target; main loop's lock held.
    // Waiting for its answer (never on the loop's own thread) puts the new
    // target in force before anything further is asked of the stream; a
    // server that does not answer within kAnswerWaitMs is no longer waited
    // for: the stream goes on with the buffer it has, and the target is
    // asked again once the server asks for sound.
    void applyTarget(bool wait = false)
    {
        targetMs = int(buffer.targetUs() / 1000);
        targetUnanswered = false;
        const pa_buffer_attr attr = bufferAttr();
        pa_operation *op = pa_stream_set_buffer_attr(stream, &attr, &onBufferAttrSet, this);
        if (wait && op) {
            ServerDeadline deadline(loop, context, kAnswerWaitMs);
            if (!deadline.waitFor(op)) {
                targetUnanswered = true;
                playbackTrace("sound server did not answer within " + QByteArray::number(kAnswerWaitMs) +
                              " ms: the device goes on with its " + QByteArray::number(latencyMs.load()) +
                              " ms buffer, " + QByteArray::number(targetMs.load()) + " ms asked again later");
            }
        } else {
            operation(op);
        }
        if (playbackTraceEnabled())
            playbackTrace("sound device buffer " + QByteArray::number(buffer.targetUs() / 1000) + " ms after " +
                          QByteArray::number(buffer.underruns()) + " underruns");
    }

    static void onBufferAttrSet(pa_stream *, int, void *userdata)
    {
        auto *d = static_cast<Impl *>(userdata);
        d->takeBufferAttr();
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    static void onContextState(pa_context *context, void *userdata)
    {
        auto *d = static_cast<Impl *>(userdata);
        // The loop's thread, which later runs the write callback, is raised
        // here, once connected: before any sound is written.
        if (pa_context_get_state(context) == PA_CONTEXT_READY && !d->raised) {
            d->raised = true;
            SoundThreadPriority::raiseCallingThread(SoundThreadPriority::kDevicePriority, "sound device");
        }
        pa_threaded_mainloop_signal(d->loop, 0);
    }

    static void onStreamState(pa_stream *, void *userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Impl *>(userdata)->loop, 0);
    }

    // Follows the machine's load: a busy machine keeps the larger start.
    // Main loop's lock held; `wait` as for applyTarget.
    void checkBusy(qint64 nowUs, bool wait = false)
    {
        busyCheckedAt = nowUs;
        if (buffer.setBusy(busyProbe.load()(), nowUs))
            applyTarget(wait);
    }

    static void onWrite(pa_stream *, size_t nbytes, void *userdata)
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

    static void onLatencyUpdate(pa_stream *, void *userdata) { static_cast<Impl *>(userdata)->publish(); }

    // What was late when the device ran dry: the requests (this thread or
    // the server), or the source (it had less than asked); and how much the
    // device held at the server's last report. Main loop's lock held.
    QByteArray underrunCause()
    {
        const qint64 now = AudioClock::monotonicMicroseconds();
        QByteArray line = "sound device ran dry: last request " +
                          QByteArray::number(lastRequestAt < 0 ? -1 : (now - lastRequestAt) / 1000) +
                          " ms ago, longest gap between requests " + QByteArray::number(longestRequestGap / 1000) +
                          " ms, source short " + QByteArray::number(sourceShort) + " times, buffer " +
                          QByteArray::number(buffer.targetUs() / 1000) + " ms";
        line += ", " + QByteArray::number(refilledAt < 0 ? -1 : (now - refilledAt) / 1000) +
                " ms after a start or flush, at frame " +
                QByteArray::number(stream ? pa_stream_get_underflow_index(stream) / frameBytes() : -1);
        if (const pa_timing_info *info = stream ? pa_stream_get_timing_info(stream) : nullptr) {
            const qint64 held = (info->write_index - info->read_index) / frameBytes();
            line += " of " + QByteArray::number(info->write_index / frameBytes()) + ", held " +
                    QByteArray::number(held * 1000 / std::max(1, rate)) + " ms and sink " +
                    QByteArray::number(qint64(info->sink_usec / 1000)) + " ms at the last report";
        }
        longestRequestGap = 0;
        sourceShort = 0;
        return line;
    }

    // The device ran dry while playing: a gap was heard. Its buffer grows.
    static void onUnderflow(pa_stream *, void *userdata)
    {
        auto *d = static_cast<Impl *>(userdata);
        const qint64 now = AudioClock::monotonicMicroseconds();
        if (d->refilledAt >= 0 && now - d->refilledAt < kRefillSettleUs && d->sourceShort == 0) {
            // Just after a start or a flush the sink takes the first fill
            // whole into its own buffer, which then still plays it: the
            // stream's queue is empty, but nothing is missing (none of the
            // underruns seen there left a gap at the sink). Not learnt
            // from: it grew the buffer at every start and seek.
            if (playbackTraceEnabled())
                playbackTrace("sound device queue emptied " + QByteArray::number((now - d->refilledAt) / 1000) +
                              " ms after a start or flush");
            return;
        }
        playbackTrace("sound device ran dry");
        if (playbackTraceEnabled())
            playbackTrace(d->underrunCause());
        ++d->underruns;
        if (d->buffer.underrun(AudioClock::monotonicMicroseconds()))
            d->applyTarget();
    }

    static void onTimingUpdated(pa_stream *, int, void *userdata)
    {
        auto *d = static_cast<Impl *>(userdata);
        d->settled = true;
        d->publish();
    }

    static void onFlushed(pa_stream *s, int, void *userdata)
    {
        pa_operation *op = pa_stream_update_timing_info(s, &onTimingUpdated, userdata);
        if (op)
            pa_operation_unref(op);
        else
            static_cast<Impl *>(userdata)->settled = true;
    }

    // Why the server cannot be reached, or empty once the context is
    // ready; waits until the deadline at most, or (`wait` false: an earlier
    // attempt waited already) only looks. Main loop's lock held.
    QByteArray connectContext(ServerDeadline &deadline, bool wait)
    {
        const auto connecting = [this] {
            const pa_context_state_t state = pa_context_get_state(context);
            return PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY;
        };
        if (wait ? !deadline.waitFor([&] { return !connecting(); }) : connecting())
            return wait ? deadline.unanswered() : QByteArray("the sound server has still not answered");
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            return pa_strerror(pa_context_errno(context));
        return {};
    }

    // Makes the stopped stream; why it could not be made, or empty.
    QByteArray connectStream(ServerDeadline &deadline)
    {
        pa_channel_map map;
        pa_channel_map_init_auto(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new(context, "Playback", &sampleFormat, &map);
        if (!stream)
            return "no stream";
        pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
        pa_stream_set_write_callback(stream, &Impl::onWrite, this);
        pa_stream_set_underflow_callback(stream, &Impl::onUnderflow, this);
        pa_stream_set_latency_update_callback(stream, &Impl::onLatencyUpdate, this);
        buffer = DeviceBuffer();
        targetMs = int(buffer.targetUs() / 1000);
        underruns = 0;
        startPrebuf = uint32_t(-1);
        const pa_buffer_attr attr = bufferAttr();
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                             PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            return pa_strerror(pa_context_errno(context));
        if (!deadline.waitFor([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }))
            return deadline.unanswered();
        return takeStream();
    }

    // The stream once the server has made it (an earlier attempt's is only
    // looked at); why not, or empty. Main loop's lock held.
    QByteArray takeStream()
    {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_CREATING)
            return "the sound server has still not made the stream";
        if (state != PA_STREAM_READY)
            return pa_strerror(pa_context_errno(context));
        takeBufferAttr();
        startFrames = targetFrames;
        if (const pa_buffer_attr *a = pa_stream_get_buffer_attr(stream))
            startPrebuf = a->prebuf;
        return {};
    }

    // Reaches the sound server and makes the stopped stream, waiting for
    // the server kConnectWaitMs at most; true once the stream is ready. An
    // attempt the server did not answer in time is kept, and the next call
    // takes it up without waiting again for what is still unanswered: a
    // server that stays stopped costs later calls nothing, one that answers
    // again gives the device at the next call. An attempt that failed (no
    // server, the connection lost) is made afresh.
    bool reach()
    {
        if (loop) {
            pa_threaded_mainloop_lock(loop);
            const bool failed = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
            pa_threaded_mainloop_unlock(loop);
            if (failed)
                close();
        }
        const bool fresh = !loop;
        QByteArray why;
        if (fresh) {
            raised = false; // a new loop, a new thread to raise
            why = connectToServer(&loop, &context, &Impl::onContextState, this);
        }
        bool waiting = false;
        if (why.isEmpty()) {
            pa_threaded_mainloop_lock(loop);
            ServerDeadline deadline(loop, context, kConnectWaitMs);
            why = connectContext(deadline, fresh);
            if (why.isEmpty())
                why = stream ? takeStream() : connectStream(deadline);
            if (!why.isEmpty() && stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                disconnectStream(&stream);
            waiting = !why.isEmpty() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
            pa_threaded_mainloop_unlock(loop);
        }
        opened = why.isEmpty();
        if (opened)
            return true;
        playbackTrace("no sound device: " + why);
        if (!noDeviceSaid().exchange(true))
            qWarning("No sound device (%s): the picture plays without sound", why.constData());
        if (!waiting)
            close();
        return false;
    }

    void close()
    {
        opened = false;
        if (loop) {
            pa_threaded_mainloop_lock(loop);
            disconnectStream(&stream);
            pa_threaded_mainloop_unlock(loop);
        }
        disconnectFromServer(&loop, &context);
    }

    void operation(pa_operation *op)
    {
        if (op)
            pa_operation_unref(op);
    }
};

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

void AudioOutput::setBusyProbe(BusyProbe probe) { busyProbe = probe ? probe : &DeviceBuffer::machineBusy; }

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
        // A larger start is in force before the stream plays: changed as
        // it started, the stream's queue emptied at once and the sink
        // rewound (its monitor showed 50 ms of zeros at the start).
        d->checkBusy(AudioClock::monotonicMicroseconds(), true);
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
