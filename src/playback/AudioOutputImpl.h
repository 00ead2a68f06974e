#pragma once

// AudioOutput's state, shared by its two sides: the device's
// (AudioOutput.cpp: the public calls, the write callback that copies the
// source's sound into the stream, the clock it publishes) and the server's
// (AudioOutputServer.cpp: reaching the sound server, making the stream, its
// buffer and what the device learnt of it).

#include "playback/AudioClock.h"
#include "playback/AudioOutput.h"
#include "playback/DeviceBuffer.h"
#include "playback/ServerDeadline.h"

#include <QByteArray>

#include <pulse/pulseaudio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace TW {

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
    std::atomic<int> sinkBlockMs{0}; // as the server last told it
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
    // The stream's buffer as the server set it (the device's target), and
    // its start (the sink's block and a late request's worth, DeviceBuffer):
    // below that much a short source is padded, and the stream starts
    // playing again once that much is there. Not the target a busy machine
    // or an underrun grew (kept for the next device too): a device holding
    // more than its start plays on while the source catches up, where one
    // padded up to 320 ms put silence into the loop being heard.
    size_t targetFrames = 0;
    size_t startFrames = 0;
    uint32_t startPrebuf = uint32_t(-1);
    uint32_t startBytes() const;
    qint64 heldAt = -1; // the time heard when the device was paused
    std::unique_ptr<AudioClock> clock;

    std::atomic<qint64> totalWritten{0};
    std::atomic<qint64> padding{0};
    std::atomic<float> gain{1.0f};

    int frameBytes() const { return channels * 2; }

    void addMarker(qint64 frame, const Block &b);

    // The marker `back` places before the newest.
    const Marker &markerAt(int back) const;

    qint64 oldestTime() const;

    void applyGain(qint16 *out, size_t frames);

    // The frame being heard now by the device's own account; false when it
    // cannot say. Worked out from the server's last report of its read
    // index and of the delay of the sink behind it, moved on by the time
    // since the report, rather than from libpulse's smoothed latency: on a
    // stream flushed before it ever played, that latency reads 0 (the
    // smoothed time runs ahead of the write index) for seconds after the
    // first start, which put the clock at the end of what was written, a
    // whole buffer ahead of the ear.
    bool heardFrame(qint64 *frame) const;

    // Publishes the clock's snapshot; main loop's lock held.
    void publish();

    void fill(size_t nbytes);

    // Frames of silence to add to a device holding `held` frames so that it
    // holds its starting buffer (never less than it needs to play).
    size_t padNeeded(size_t held) const;

    pa_buffer_attr bufferAttr() const;

    // Takes the buffer the server set; main loop's lock held.
    void takeBufferAttr();

    // Asks the server for the buffer's new target; main loop's lock held.
    // Waiting for its answer (never on the loop's own thread) puts the new
    // target in force before anything further is asked of the stream; a
    // server that does not answer within kAnswerWaitMs is no longer waited
    // for: the stream goes on with the buffer it has, and the target is
    // asked again once the server asks for sound.
    void applyTarget(bool wait = false);

    // The block the sink takes at a time, as the server last told it (the
    // latency it configured for the sink: one request where the sink can,
    // more for one that cannot go so low), sets the buffer's start. True
    // when the target grew. Main loop's lock held.
    bool noteSinkBlock();

    // Asks the server how its sink is set and takes its block, waiting
    // until the deadline at most; then asks for the target it gives.
    // Main loop's lock held, never on the loop's thread.
    void learnSinkBlock(ServerDeadline &deadline);

    static void onSignal(pa_stream *, int, void *userdata);

    static void onBufferAttrSet(pa_stream *, int, void *userdata);

    static void onContextState(pa_context *context, void *userdata);

    static void onStreamState(pa_stream *, void *userdata);

    // Follows the machine's load: a busy machine keeps the larger start.
    // Main loop's lock held; `wait` as for applyTarget.
    void checkBusy(qint64 nowUs, bool wait = false, bool changed = false);

    static void onWrite(pa_stream *, size_t nbytes, void *userdata);

    static void onLatencyUpdate(pa_stream *, void *userdata) { static_cast<Impl *>(userdata)->publish(); }

    // What was late when the device ran dry: the requests (this thread or
    // the server), or the source (it had less than asked); and how much the
    // device held at the server's last report. Main loop's lock held.
    QByteArray underrunCause();

    // The device ran dry while playing: a gap was heard. Its buffer grows.
    static void onUnderflow(pa_stream *, void *userdata);

    static void onTimingUpdated(pa_stream *, int, void *userdata);

    static void onFlushed(pa_stream *s, int, void *userdata);

    // Why the server cannot be reached, or empty once the context is
    // ready; waits until the deadline at most, or (`wait` false: an earlier
    // attempt waited already) only looks. Main loop's lock held.
    QByteArray connectContext(ServerDeadline &deadline, bool wait);

    // Makes the stopped stream; why it could not be made, or empty.
    QByteArray connectStream(ServerDeadline &deadline);

    // The stream once the server has made it (an earlier attempt's is only
    // looked at); why not, or empty. Main loop's lock held.
    QByteArray takeStream();

    // The buffer the server set at the start: below it a short source is
    // padded, and the stream plays (again) once that much is there.
    void takeStart();

    // Reaches the sound server and makes the stopped stream, waiting for
    // the server kConnectWaitMs at most; true once the stream is ready. An
    // attempt the server did not answer in time is kept, and the next call
    // takes it up without waiting again for what is still unanswered: a
    // server that stays stopped costs later calls nothing, one that answers
    // again gives the device at the next call. An attempt that failed (no
    // server, the connection lost) is made afresh.
    bool reach();

    void close();

    void operation(pa_operation *op);
};

} // namespace TW
