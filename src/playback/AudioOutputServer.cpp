#include "playback/AudioOutput.h"

#include "playback/AudioOutputImpl.h"
#include "playback/SoundThreadPriority.h"
#include "playback/Trace.h"

#include <QtDebug>

#include <algorithm>
#include <mutex>

// The server's side of AudioOutput: reaching the sound server, making the
// stream, and the stream's buffer (DeviceBuffer): what it is asked for, and
// what the device learnt of it.

namespace TW {

namespace {
// What the device keeps queued at the server starts at
// DeviceBuffer::kStartUs, more for a sink that takes larger blocks: a tempo
// change is heard after about this long and the sink's latency (a pause and
// a seek at once: the stream is corked or flushed). The sink is asked to
// take one request at a time (early requests: its latency is the request's
// length): asked for a whole latency instead, the server gave the sink about
// half of it, and a sink that takes its sound in blocks (a pipe sink paced
// by the clock, a graph's quantum) took 30 of 80 ms at once, leaving the
// next request 30 ms to come and be answered. Its thread must be scheduled,
// and the sound server must ask for more, before the queue runs out, so on a
// busy machine a shorter buffer is heard as gaps (at a load of 40 on 8
// cores: 40 ms gave 2.9 % silence, 80 ms 0.4 %). Real-time priority does
// not shorten it: the server's own thread that passes the requests on runs
// as any other, and was seen 40-84 ms late on an idle virtual machine.
// Where the device runs dry all the same, the buffer grows (DeviceBuffer).
// How much the device asks for at a time.
constexpr pa_usec_t kRequestSize = pa_usec_t(DeviceBuffer::kRequestUs);
// An underrun this soon after a start or a flush, with the source never
// short, is the sink taking the first fill into its own buffer (µs).
constexpr qint64 kRefillSettleUs = 200000;
// The longest the window waits for the sound server: to connect and make
// the stream (a few round trips, slower on a busy machine), and to answer
// one request at the start of play (ms). A server that stays connected but
// does not answer (stopped, swapped out, wedged) costs the window no more.
constexpr int kConnectWaitMs = 2000;
constexpr int kAnswerWaitMs = 500;

std::atomic<AudioOutput::BusyProbe> busyProbe{&DeviceBuffer::machineBusy};

std::atomic<bool> &noDeviceSaid()
{
    static std::atomic<bool> said{false};
    return said;
}

// What a device's buffer learnt (its underruns, the target they grew it to,
// the sink's block) is where the next device of this process starts: a
// project opened afterwards plays to the same server and sink.
std::mutex learntLock;
DeviceBuffer &learntBuffer()
{
    static DeviceBuffer learnt;
    return learnt;
}
} // namespace

pa_buffer_attr AudioOutput::Impl::bufferAttr() const
{
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(buffer.targetUs()), &sampleFormat));
    // Playing starts (and starts again after running dry) once the
    // device's start is there, whatever the target has grown to.
    attr.prebuf = startPrebuf;
    attr.minreq = uint32_t(pa_usec_to_bytes(kRequestSize, &sampleFormat));
    attr.fragsize = uint32_t(-1);
    return attr;
}

void AudioOutput::Impl::takeBufferAttr()
{
    if (const pa_buffer_attr *a = stream ? pa_stream_get_buffer_attr(stream) : nullptr) {
        latencyMs = int(pa_bytes_to_usec(a->tlength, &sampleFormat) / 1000);
        targetFrames = a->tlength / size_t(frameBytes());
        if (playbackTraceEnabled())
            playbackTrace("sound device buffer set to " + QByteArray::number(latencyMs.load()) + " ms");
    }
}

void AudioOutput::Impl::applyTarget(bool wait)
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
                          " ms: the device goes on with its " + QByteArray::number(latencyMs.load()) + " ms buffer, " +
                          QByteArray::number(targetMs.load()) + " ms asked again later");
        }
    } else {
        operation(op);
    }
    if (playbackTraceEnabled())
        playbackTrace("sound device buffer " + QByteArray::number(buffer.targetUs() / 1000) + " ms after " +
                      QByteArray::number(buffer.underruns()) + " underruns");
}

bool AudioOutput::Impl::noteSinkBlock()
{
    const pa_timing_info *info = stream ? pa_stream_get_timing_info(stream) : nullptr;
    if (!info || info->configured_sink_usec == 0)
        return false;
    const qint64 block = qint64(info->configured_sink_usec);
    sinkBlockMs = int((block + 500) / 1000);
    if (block == buffer.sinkBlockUs())
        return false;
    const bool grew = buffer.setSinkBlock(block);
    if (playbackTraceEnabled())
        playbackTrace("sound device: the sink takes " + QByteArray::number(block / 1000) +
                      " ms at a time, the buffer starts at " + QByteArray::number(buffer.startUs() / 1000) + " ms");
    return grew;
}

void AudioOutput::Impl::learnSinkBlock(ServerDeadline &deadline)
{
    if (!deadline.waitFor(pa_stream_update_timing_info(stream, &onSignal, this)) || !noteSinkBlock())
        return;
    // The larger start is the stream's start.
    startPrebuf = startBytes();
    applyTarget(true);
    takeStart();
}

void AudioOutput::Impl::onSignal(pa_stream *, int, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<Impl *>(userdata)->loop, 0);
}

void AudioOutput::Impl::onBufferAttrSet(pa_stream *, int, void *userdata)
{
    auto *d = static_cast<Impl *>(userdata);
    d->takeBufferAttr();
    pa_threaded_mainloop_signal(d->loop, 0);
}

void AudioOutput::Impl::onContextState(pa_context *context, void *userdata)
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

void AudioOutput::Impl::onStreamState(pa_stream *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<Impl *>(userdata)->loop, 0);
}

void AudioOutput::Impl::checkBusy(qint64 nowUs, bool wait, bool changed)
{
    busyCheckedAt = nowUs;
    if (buffer.setBusy(busyProbe.load()(), nowUs) || changed)
        applyTarget(wait);
}

QByteArray AudioOutput::Impl::underrunCause()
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

void AudioOutput::Impl::onUnderflow(pa_stream *, void *userdata)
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

QByteArray AudioOutput::Impl::connectContext(ServerDeadline &deadline, bool wait)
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

QByteArray AudioOutput::Impl::connectStream(ServerDeadline &deadline)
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
    {
        const std::lock_guard<std::mutex> lock(learntLock);
        buffer = learntBuffer();
    }
    targetMs = int(buffer.targetUs() / 1000);
    underruns = 0;
    startPrebuf = startBytes();
    const pa_buffer_attr attr = bufferAttr();
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_EARLY_REQUESTS | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return pa_strerror(pa_context_errno(context));
    if (!deadline.waitFor([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }))
        return deadline.unanswered();
    return takeStream();
}

QByteArray AudioOutput::Impl::takeStream()
{
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_CREATING)
        return "the sound server has still not made the stream";
    if (state != PA_STREAM_READY)
        return pa_strerror(pa_context_errno(context));
    takeStart();
    return {};
}

uint32_t AudioOutput::Impl::startBytes() const
{
    return uint32_t(pa_usec_to_bytes(pa_usec_t(std::min(buffer.startUs(), buffer.targetUs())), &sampleFormat));
}

void AudioOutput::Impl::takeStart()
{
    takeBufferAttr();
    startFrames = std::min(targetFrames, size_t(startBytes()) / size_t(frameBytes()));
    if (const pa_buffer_attr *a = pa_stream_get_buffer_attr(stream))
        startPrebuf = a->prebuf;
}

bool AudioOutput::Impl::reach()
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
        if (why.isEmpty())
            learnSinkBlock(deadline);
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

void AudioOutput::Impl::close()
{
    const bool was = opened.exchange(false);
    if (loop) {
        pa_threaded_mainloop_lock(loop);
        if (was) {
            buffer.stopped(AudioClock::monotonicMicroseconds());
            const std::lock_guard<std::mutex> lock(learntLock);
            learntBuffer() = buffer;
        }
        disconnectStream(&stream);
        pa_threaded_mainloop_unlock(loop);
    }
    disconnectFromServer(&loop, &context);
}

void AudioOutput::Impl::operation(pa_operation *op)
{
    if (op)
        pa_operation_unref(op);
}
void AudioOutput::setBusyProbe(BusyProbe probe) { busyProbe = probe ? probe : &DeviceBuffer::machineBusy; }

void AudioOutput::forgetLearntBuffer()
{
    const std::lock_guard<std::mutex> lock(learntLock);
    learntBuffer() = DeviceBuffer();
}

} // namespace TW
