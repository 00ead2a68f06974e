#pragma once

#include <pulse/pulseaudio.h>

#include <QByteArray>

#include <functional>

namespace TW {

// A bound on how long a thread other than the main loop's waits for the
// sound server. pa_threaded_mainloop_wait has no time limit: a server that
// stays connected but never answers (stopped, swapped out, wedged) would
// hold the waiting thread, the window's, for good. A timer on the main loop
// wakes the waiter at the deadline instead.
//
// Made, used and dropped with the main loop's lock held, never on the loop's
// own thread, while the context lives.
class ServerDeadline
{
public:
    ServerDeadline(pa_threaded_mainloop *loop, pa_context *context, int milliseconds);
    ~ServerDeadline();
    ServerDeadline(const ServerDeadline &) = delete;
    ServerDeadline &operator=(const ServerDeadline &) = delete;

    // Waits until done() holds (checked after each wake-up of the loop) or
    // the deadline passes; true when done. done() runs with the lock held.
    bool waitFor(const std::function<bool()> &done);
    // Waits for an operation to finish; on the deadline it is cancelled,
    // so that its callback is never called (the server may still carry it
    // out). Unrefs it either way; true when it finished in time. A null
    // operation (the request could not be sent) is false.
    bool waitFor(pa_operation *operation);
    bool expired() const { return m_expired; }
    int milliseconds() const { return m_milliseconds; }
    // How long the wait took (milliseconds).
    int waited() const;
    // What is said of a server that did not answer before the deadline.
    QByteArray unanswered() const;

private:
    static void onDeadline(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata);

    pa_threaded_mainloop *m_loop;
    pa_time_event *m_timer = nullptr;
    pa_usec_t m_start;
    int m_milliseconds;
    bool m_expired = false;
};

// A running main loop with a context that starts connecting to the sound
// server, nothing waited for; onState is the context's state callback. Why
// not, or empty; what was made is set either way, for disconnectFromServer.
QByteArray connectToServer(pa_threaded_mainloop **loop, pa_context **context, pa_context_notify_cb_t onState,
                           void *userdata);
// Lets go of the context, then stops and frees the loop; without its lock.
void disconnectFromServer(pa_threaded_mainloop **loop, pa_context **context);
// Lets go of a stream (if any), its callbacks first; with the loop's lock.
void disconnectStream(pa_stream **stream);

} // namespace TW
