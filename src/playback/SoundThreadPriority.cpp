#include "playback/SoundThreadPriority.h"
#include "playback/RealtimeKit.h"
#include "playback/Trace.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace TW {

namespace {

pid_t callingThread() { return pid_t(::syscall(SYS_gettid)); }

// The highest real-time priority the limits let this thread take without
// privileges (0: none); with CAP_SYS_NICE the call succeeds anyway.
int realtimeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return 99;
    return int(std::min<rlim_t>(limit.rlim_cur, 99));
}

bool takeRealtime(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    // SCHED_RESET_ON_FORK: a tool started from this thread runs as any other.
    return ::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

std::atomic<SoundThreadPriority::RealtimeRequest> g_realtimeRequest{&takeRealtime};

// Sets the calling thread's nice value; on Linux a thread id names that
// thread alone. A tool started from the thread starts at nice 0 again (a
// negative nice value is not inherited with SCHED_RESET_ON_FORK).
bool setNice(int value)
{
    sched_param param{};
    ::sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
    return ::setpriority(PRIO_PROCESS, id_t(callingThread()), value) == 0;
}

// The lowest nice value allowed, no lower than lowest: lowest itself with
// CAP_SYS_NICE, else what RLIMIT_NICE allows (20 - limit); returns the
// value taken, or 0 with nothing changed.
int takeNice(int lowest)
{
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id_t(callingThread()));
    if (errno != 0 || lowest >= now)
        return 0;
    rlimit limit{};
    int allowed = 20;
    if (::getrlimit(RLIMIT_NICE, &limit) == 0)
        allowed = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
    // The limit does not bind a privileged process: tried first.
    if (allowed > lowest && setNice(lowest))
        return lowest;
    const int wanted = std::max(lowest, allowed);
    if (wanted >= now || !setNice(wanted))
        return 0;
    return wanted;
}

} // namespace

QString SoundThreadPriority::raiseCallingThread(int realtimePriority, const char *threadName)
{
    QString result = QStringLiteral("unchanged");
    const int limit = realtimeLimit();
    const int priority = limit > 0 ? std::min(realtimePriority, limit) : realtimePriority;
    // Each step is traced, so that a user's report says what this thread
    // asked for and what it was answered.
    const QByteArray who =
        QByteArray("scheduling of the ") + threadName + " thread " + QByteArray::number(qint64(callingThread())) + ": ";
    errno = 0;
    if (g_realtimeRequest.load()(priority)) {
        result = QStringLiteral("real-time %1").arg(priority);
    } else {
        const int refusal = errno;
        playbackTrace(who + "real-time " + QByteArray::number(priority) + " refused to the process itself (" +
                      (refusal ? QByteArray(strerror(refusal)) : QByteArray("not allowed")) + "), asking RealtimeKit");
        // An ordinary desktop account: the desktop's real-time service may
        // raise the thread where the account may not.
        const RealtimeKit::Answer granted = RealtimeKit::raiseCallingThread(priority, kLowestNice);
        for (const QString &step : granted.steps)
            playbackTrace(who + "RealtimeKit " + step.toUtf8());
        if (granted.kind == RealtimeKit::Answer::Realtime) {
            result = QStringLiteral("real-time %1 (RealtimeKit)").arg(granted.value);
        } else {
            if (granted.kind == RealtimeKit::Answer::Nice)
                result = QStringLiteral("nice %1 (RealtimeKit)").arg(granted.value);
            // The limits may allow a lower nice value than the service gave.
            if (const int nice = takeNice(kLowestNice)) {
                result = QStringLiteral("nice %1").arg(nice);
                playbackTrace(who + "nice " + QByteArray::number(nice) + " taken by the thread itself");
            } else {
                playbackTrace(who + "no lower nice value allowed to the thread itself");
            }
            if (!granted.problem.isEmpty())
                qDebug().noquote() << "RealtimeKit did not make the" << threadName
                                   << "thread real-time:" << granted.problem;
        }
    }
    playbackTrace(who + result.toUtf8());
    qDebug().noquote() << "Scheduling of the" << threadName << "thread:" << result;
    return result;
}

void SoundThreadPriority::setRealtimeRequest(RealtimeRequest request)
{
    g_realtimeRequest = request ? request : &takeRealtime;
}

QString SoundThreadPriority::raisePresentingThread(const char *threadName)
{
    QString result = QStringLiteral("unchanged");
    if (const int nice = takeNice(kPresentingNice))
        result = QStringLiteral("nice %1").arg(nice);
    qDebug().noquote() << "Scheduling of the" << threadName << "thread:" << result;
    return result;
}

} // namespace TW
