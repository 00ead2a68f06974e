#pragma once

#include <QString>
#include <QStringList>

namespace TW {

// The desktop's real-time service (RealtimeKit) on the system bus: an
// ordinary account, which may not raise its own threads, asks it to, as the
// sound server does. The service grants real-time scheduling (round robin,
// SCHED_RESET_ON_FORK) up to its MaxRealtimePriority to a thread whose
// process has RLIMIT_RTTIME set no higher than its RTTimeUSecMax, or a nice
// value down to its MinNiceLevel.
//
// The bus is the system bus of the environment (DBUS_SYSTEM_BUS_ADDRESS,
// else the system's socket), reached through a private connection made
// for each request on a short-lived thread and closed after it; the bus
// library (libdbus) is used directly rather than through QtDBus, whose one
// connection thread a bus that hangs would hold for the whole program (and
// its exit). Every call waits at most kCallTimeoutMs, and a whole request
// at most kRequestTimeoutMs: a bus or service that hangs never holds a
// sound thread longer than that.
class RealtimeKit
{
public:
    static constexpr const char *Service = "org.freedesktop.RealtimeKit1";
    static constexpr const char *Path = "/org/freedesktop/RealtimeKit1";
    static constexpr const char *Interface = "org.freedesktop.RealtimeKit1";

    static constexpr int kCallTimeoutMs = 1000;
    static constexpr int kRequestTimeoutMs = 2000;
    // The real-time limit set before asking (RLIMIT_RTTIME's hard limit),
    // lowered to the service's RTTimeUSecMax: a sound thread blocks every few
    // milliseconds, so it never runs that long at a stretch. The soft limit
    // is half of it: a thread that reaches that gets SIGXCPU, which here
    // makes it an ordinary thread again, long before the hard limit would
    // have the kernel kill the whole program.
    static constexpr long long kRealtimeLimitUs = 200000;

    struct Answer
    {
        enum Kind { Nothing, Realtime, Nice };
        Kind kind = Nothing;
        int value = 0;   // the real-time priority or nice value granted
        QString problem; // why nothing (or only a nice value) was granted
        // Each request to the service and its answer, in order: granted,
        // refused with the error's name and message, no service, no bus,
        // no answer.
        QStringList steps;
    };

    // Asks for the calling thread to run round robin at realtimePriority
    // (lowered to what the service allows), else at the nice value (raised
    // to the service's lowest) where that is below the thread's own. Sets
    // RLIMIT_RTTIME first, and makes the thread SCHED_RESET_ON_FORK (the
    // service wants that, and a program started from the thread must not
    // keep what it was given).
    static Answer raiseCallingThread(int realtimePriority, int nice);
};

} // namespace TW
