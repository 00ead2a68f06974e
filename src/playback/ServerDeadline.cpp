/*
 * Bounds waits on the sound server's threaded main loop with a timer whose callback marks the
 * deadline expired and signals the loop, so a waiter in waitFor wakes and gives up; the operation
 * form also cancels and unrefs. The free functions make the loop and context and tear them down in
 * order, and drop a stream after its callbacks.
 */
#include "playback/ServerDeadline.h"

namespace TW {

ServerDeadline::ServerDeadline(pa_threaded_mainloop *loop, pa_context *context, int milliseconds)
    : m_loop(loop), m_start(pa_rtclock_now()), m_milliseconds(milliseconds)
{
    // The deadline is absolute on the loop's real-time clock: 500 ms gives m_start plus 500 * 1000
    // microseconds.
    m_timer = pa_context_rttime_new(context, m_start + pa_usec_t(milliseconds) * PA_USEC_PER_MSEC, &onDeadline, this);
    // Without a timer nothing would wake the wait: it is not waited at all.
    if (!m_timer)
        m_expired = true;
}

ServerDeadline::~ServerDeadline()
{
    if (m_timer) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
        // Only a timer that has not fired is freed here; onDeadline frees its own and nulls
        // m_timer, so it is never freed twice.
        api->time_free(m_timer);
    }
}

void ServerDeadline::onDeadline(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata)
{
    auto *self = static_cast<ServerDeadline *>(userdata);
    self->m_expired = true;
    api->time_free(event);
    self->m_timer = nullptr;
    // Wakes the thread blocked in pa_threaded_mainloop_wait so that waitFor sees m_expired.
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

bool ServerDeadline::waitFor(const std::function<bool()> &done)
{
    for (;;) {
        // done is checked before expiry, so a result that came in together with the deadline still
        // counts.
        if (done())
            return true;
        if (m_expired)
            return false;
        pa_threaded_mainloop_wait(m_loop);
    }
}

bool ServerDeadline::waitFor(pa_operation *operation)
{
    if (!operation)
        return false;
    const bool finished = waitFor([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

int ServerDeadline::waited() const { return int((pa_rtclock_now() - m_start) / PA_USEC_PER_MSEC); }

QByteArray ServerDeadline::unanswered() const
{
    return "the sound server did not answer within " + QByteArray::number(m_milliseconds) + " ms";
}

QByteArray connectToServer(pa_threaded_mainloop **loop, pa_context **context, pa_context_notify_cb_t onState,
                           void *userdata)
{
    *loop = pa_threaded_mainloop_new();
    if (!*loop)
        return "no main loop";
    *context = pa_context_new(pa_threaded_mainloop_get_api(*loop), "Tarnwell");
    if (!*context)
        return "no context";
    pa_context_set_state_callback(*context, onState, userdata);
    // No server is spawned if none runs; the connect only begins here, and onState hears how it
    // goes.
    if (pa_context_connect(*context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return pa_strerror(pa_context_errno(*context));
    if (pa_threaded_mainloop_start(*loop) < 0)
        return "main loop did not start";
    return {};
}

void disconnectFromServer(pa_threaded_mainloop **loop, pa_context **context)
{
    if (!*loop)
        return;
    pa_threaded_mainloop_lock(*loop);
    if (*context) {
        // The callback is cleared first so that no state change reaches userdata during or after
        // the disconnect.
        pa_context_set_state_callback(*context, nullptr, nullptr);
        pa_context_disconnect(*context);
        pa_context_unref(*context);
        *context = nullptr;
    }
    pa_threaded_mainloop_unlock(*loop);
    pa_threaded_mainloop_stop(*loop);
    pa_threaded_mainloop_free(*loop);
    *loop = nullptr;
}

void disconnectStream(pa_stream **stream)
{
    if (!*stream)
        return;
    pa_stream_set_write_callback(*stream, nullptr, nullptr);
    pa_stream_set_state_callback(*stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(*stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(*stream, nullptr, nullptr);
    pa_stream_disconnect(*stream);
    pa_stream_unref(*stream);
    *stream = nullptr;
}

} // namespace TW
