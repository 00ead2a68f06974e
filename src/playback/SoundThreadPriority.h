#pragma once

#include <QString>

namespace TW {

// The threads that keep the sound device fed (the feed's reader and the
// sound server's callback thread) ask the scheduler to run them ahead of
// ordinary work, so that a machine busy with other programs is not heard
// as gaps or as late changes. Where the process may (root, CAP_SYS_NICE,
// or an RLIMIT_RTPRIO above 0, as desktops give their audio group) the
// thread runs round robin at a low real-time priority, below the sound
// server's own threads; where it may not (an ordinary desktop account) the
// desktop's real-time service, RealtimeKit, is asked for the same, or for
// a nice value; otherwise it takes the lowest nice value RLIMIT_NICE
// allows, no lower than kLowestNice; otherwise it stays as it is. Children
// started later never inherit it. The thread that presents the pictures
// may take a nice value too (raisePresentingThread).
class SoundThreadPriority
{
public:
    // Real-time priorities used: the reader below the device's callback,
    // both below PulseAudio's default of 5.
    static constexpr int kReaderPriority = 2;
    static constexpr int kDevicePriority = 3;
    static constexpr int kLowestNice = -10;
    // The thread that shows the pictures (the graphical thread) takes a
    // nice value only, never real-time: it also does the window's work.
    static constexpr int kPresentingNice = -5;

    // Raises the calling thread; returns what it got ("real-time 3",
    // "real-time 3 (RealtimeKit)", "nice -10", "nice -10 (RealtimeKit)" or
    // "unchanged"), written to the log. Asking RealtimeKit takes a few
    // milliseconds, at most RealtimeKit::kRequestTimeoutMs: call it as the
    // thread starts, not where it must answer in time.
    static QString raiseCallingThread(int realtimePriority, const char *threadName);
    // Raises the calling thread by its nice value alone, no lower than
    // kPresentingNice, where RLIMIT_NICE (or CAP_SYS_NICE) allows: on a
    // machine whose processors are all busy it is then not kept waiting
    // for one behind ordinary work when a picture is due. Returns "nice
    // -5" or "unchanged", as raiseCallingThread.
    static QString raisePresentingThread(const char *threadName);

    // The direct request for real-time scheduling of the calling thread
    // (sched_setscheduler, SCHED_RR | SCHED_RESET_ON_FORK); true when taken.
    using RealtimeRequest = bool (*)(int priority);
    // Puts another request in its place (nullptr: the system's own): lets a
    // test running as root be refused as an ordinary account is.
    static void setRealtimeRequest(RealtimeRequest request);
};

} // namespace TW
