#include "playback/RealtimeKit.h"

#include <QByteArray>
#include <QStringList>

#include <dbus/dbus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace TW {

namespace {

pid_t callingThread() { return pid_t(::syscall(SYS_gettid)); }

// The soft real-time limit set (RLIMIT_RTTIME), put back after an overrun.
std::atomic<rlim_t> g_softLimit{RLIM_INFINITY};

// SIGXCPU, sent to a real-time thread that has run past the soft limit
// without blocking once: the thread becomes an ordinary one rather than run
// on into the hard limit, where the kernel kills the program. The kernel
// moves the soft limit on by a second as it sends the signal; it is put
// back for the next thread. A SIGXCPU that is not about a real-time thread
// (RLIMIT_CPU) does what it does by default.
void onRealtimeOverrun(int)
{
    const int saved = errno;
    const int policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_RR || policy == SCHED_FIFO) {
        sched_param param{};
        ::sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
        rlimit limit{};
        if (::getrlimit(RLIMIT_RTTIME, &limit) == 0) {
            limit.rlim_cur = std::min(g_softLimit.load(), limit.rlim_max);
            ::setrlimit(RLIMIT_RTTIME, &limit);
        }
        static const char note[] = "A sound thread ran too long without a pause at real-time priority: it runs as "
                                   "an ordinary thread from now on.\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note, sizeof note - 1);
    } else {
        ::signal(SIGXCPU, SIG_DFL);
        ::raise(SIGXCPU);
    }
    errno = saved;
}

// Sets RLIMIT_RTTIME to at most hardUs (never above the hard limit there
// is), its soft limit to half of that, with onRealtimeOverrun for SIGXCPU
// unless the program already handles the signal itself.
bool limitRealtime(long long hardUs)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> locker(mutex);
    rlimit limit{};
    if (::getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    rlim_t hard = rlim_t(std::max<long long>(hardUs, 2));
    if (limit.rlim_max != RLIM_INFINITY)
        hard = std::min(hard, limit.rlim_max);
    const rlim_t soft = hard / 2;
    struct sigaction now = {};
    if (::sigaction(SIGXCPU, nullptr, &now) == 0 && now.sa_handler == SIG_DFL && !(now.sa_flags & SA_SIGINFO)) {
        struct sigaction overrun = {};
        overrun.sa_handler = &onRealtimeOverrun;
        overrun.sa_flags = SA_RESTART;
        sigemptyset(&overrun.sa_mask);
        ::sigaction(SIGXCPU, &overrun, nullptr);
    }
    g_softLimit = soft;
    limit.rlim_cur = soft;
    limit.rlim_max = hard;
    return ::setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

// The bus library's objects, given back when they go.
struct BusError
{
    DBusError error;
    BusError() { dbus_error_init(&error); }
    ~BusError() { dbus_error_free(&error); }
    BusError(const BusError &) = delete;
    BusError &operator=(const BusError &) = delete;
    QString text() const
    {
        return QString::fromUtf8(error.message ? error.message : error.name ? error.name : "unknown error");
    }
    // The error's name and the message that came with it.
    QString named() const
    {
        if (!error.name)
            return text();
        return QString::fromUtf8(error.name) + QStringLiteral(": ") + text();
    }
};

struct MessageDeleter
{
    void operator()(DBusMessage *message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

struct ConnectionCloser
{
    void operator()(DBusConnection *connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

// The system bus of the environment, as the bus library finds it.
QByteArray systemBusAddress()
{
    const QByteArray given = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return given.isEmpty() ? QByteArrayLiteral("unix:path=/var/run/dbus/system_bus_socket") : given;
}

// An error after which nothing more is asked: the service is not there, or
// it or the bus does not answer.
bool endsTheRequest(const DBusError &error)
{
    for (const char *name : {DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NO_REPLY, DBUS_ERROR_TIMEOUT, DBUS_ERROR_TIMED_OUT,
                             DBUS_ERROR_DISCONNECTED, DBUS_ERROR_NO_SERVER, DBUS_ERROR_NO_NETWORK})
        if (dbus_error_has_name(&error, name))
            return true;
    return false;
}

// What an error says of the service: not there, not answering, or refused.
QString answerOf(const BusError &error)
{
    const DBusError &e = error.error;
    if (dbus_error_has_name(&e, DBUS_ERROR_SERVICE_UNKNOWN) || dbus_error_has_name(&e, DBUS_ERROR_NAME_HAS_NO_OWNER))
        return QStringLiteral("no service (%1)").arg(error.named());
    if (dbus_error_has_name(&e, DBUS_ERROR_NO_REPLY) || dbus_error_has_name(&e, DBUS_ERROR_TIMEOUT) ||
        dbus_error_has_name(&e, DBUS_ERROR_TIMED_OUT))
        return QStringLiteral("no answer within %1 ms (%2)").arg(RealtimeKit::kCallTimeoutMs).arg(error.named());
    if (dbus_error_has_name(&e, DBUS_ERROR_DISCONNECTED) || dbus_error_has_name(&e, DBUS_ERROR_NO_SERVER) ||
        dbus_error_has_name(&e, DBUS_ERROR_NO_NETWORK))
        return QStringLiteral("no bus (%1)").arg(error.named());
    return QStringLiteral("refused (%1)").arg(error.named());
}

// One request on a private connection of its own (not the bus library's
// shared one, nor Qt's: a bus that hangs holds this thread alone); stops
// before the next call once the thread has stopped waiting (givenUp).
class Request
{
public:
    explicit Request(const std::atomic<bool> &givenUp) : givenUp(givenUp) {}

    RealtimeKit::Answer run(pid_t thread, int realtimePriority, int nice)
    {
        RealtimeKit::Answer answer;
        BusError error;
        bus.reset(dbus_connection_open_private(systemBusAddress().constData(), &error.error));
        if (bus && !dbus_bus_register(bus.get(), &error.error))
            bus.reset();
        if (!bus) {
            answer.problem = QStringLiteral("the system bus cannot be reached (%1)").arg(error.text());
            answer.steps << QStringLiteral("no system bus (%1)").arg(error.named());
            return answer;
        }
        qlonglong maxPriority = realtimePriority;
        qlonglong minNice = nice;
        qlonglong rtTimeMax = RealtimeKit::kRealtimeLimitUs;
        if (!property("MaxRealtimePriority", &maxPriority) || !property("MinNiceLevel", &minNice) ||
            !property("RTTimeUSecMax", &rtTimeMax)) {
            answer.problem = problems.join(QStringLiteral("; "));
            answer.steps = steps;
            return answer;
        }
        steps << QStringLiteral("its limits: MaxRealtimePriority %1, MinNiceLevel %2, RTTimeUSecMax %3")
                     .arg(maxPriority)
                     .arg(minNice)
                     .arg(rtTimeMax);
        const long long limitUs =
            rtTimeMax > 0 ? std::min(rtTimeMax, RealtimeKit::kRealtimeLimitUs) : RealtimeKit::kRealtimeLimitUs;
        if (!limitRealtime(limitUs)) {
            problems << QStringLiteral("RLIMIT_RTTIME cannot be set (%1)").arg(QString::fromLocal8Bit(strerror(errno)));
            steps << problems.constLast();
        } else {
            steps << QStringLiteral("RLIMIT_RTTIME set to %1 us").arg(limitUs);
        }
        const int priority = int(std::min<qlonglong>(realtimePriority, maxPriority));
        if (priority < 1) {
            problems << QStringLiteral("it allows no real-time priority");
            steps << problems.constLast();
        } else {
            const dbus_uint32_t asked = dbus_uint32_t(priority);
            if (ask("MakeThreadRealtime", thread, DBUS_TYPE_UINT32, &asked,
                    QStringLiteral("priority %1").arg(priority))) {
                answer.kind = RealtimeKit::Answer::Realtime;
                answer.value = priority;
                answer.steps = steps;
                return answer;
            }
        }
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, id_t(thread));
        const dbus_int32_t wanted = dbus_int32_t(std::max<qlonglong>(nice, minNice));
        if (errno == 0 && wanted < now &&
            ask("MakeThreadHighPriority", thread, DBUS_TYPE_INT32, &wanted, QStringLiteral("nice %1").arg(wanted))) {
            answer.kind = RealtimeKit::Answer::Nice;
            answer.value = wanted;
        }
        answer.problem = problems.join(QStringLiteral("; "));
        answer.steps = steps;
        return answer;
    }

private:
    // Sends the call and waits for its answer; null on an error, written
    // down under what.
    Message call(DBusMessage *message, const char *what)
    {
        BusError error;
        Message reply(
            dbus_connection_send_with_reply_and_block(bus.get(), message, RealtimeKit::kCallTimeoutMs, &error.error));
        if (!reply) {
            problems << QStringLiteral("%1: %2").arg(QLatin1String(what), error.named());
            lastAnswer = answerOf(error);
            stopped = endsTheRequest(error.error);
        }
        return reply;
    }

    // Reads one of the service's limits into value; a limit it does not
    // give leaves value as it is. False once nothing more is to be asked.
    bool property(const char *name, qlonglong *value)
    {
        if (givenUp || stopped)
            return false;
        const char *interface = RealtimeKit::Interface;
        Message get(dbus_message_new_method_call(RealtimeKit::Service, RealtimeKit::Path,
                                                 "org.freedesktop.DBus.Properties", "Get"));
        if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                                              DBUS_TYPE_INVALID))
            return false;
        const Message reply = call(get.get(), name);
        if (!reply) {
            steps << QStringLiteral("asked for %1: %2").arg(QLatin1String(name), lastAnswer);
            return !stopped;
        }
        DBusMessageIter outer;
        DBusMessageIter inner;
        if (!dbus_message_iter_init(reply.get(), &outer) || dbus_message_iter_get_arg_type(&outer) != DBUS_TYPE_VARIANT)
            return true;
        dbus_message_iter_recurse(&outer, &inner);
        switch (dbus_message_iter_get_arg_type(&inner)) {
        case DBUS_TYPE_INT32: {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(&inner, &v);
            *value = v;
            break;
        }
        case DBUS_TYPE_INT64: {
            dbus_int64_t v = 0;
            dbus_message_iter_get_basic(&inner, &v);
            *value = v;
            break;
        }
        default:
            break;
        }
        return true;
    }

    // Asks for the thread to be raised (what: the priority or nice value
    // asked for, as the trace tells it).
    bool ask(const char *method, pid_t thread, int type, const void *value, const QString &what)
    {
        if (givenUp || stopped)
            return false;
        const dbus_uint64_t id = dbus_uint64_t(thread);
        Message message(
            dbus_message_new_method_call(RealtimeKit::Service, RealtimeKit::Path, RealtimeKit::Interface, method));
        if (!message || !dbus_message_append_args(message.get(), DBUS_TYPE_UINT64, &id, type, value, DBUS_TYPE_INVALID))
            return false;
        const bool granted = bool(call(message.get(), method));
        steps << QStringLiteral("asked %1 for thread %2, %3: %4")
                     .arg(QLatin1String(method))
                     .arg(thread)
                     .arg(what, granted ? QStringLiteral("granted") : lastAnswer);
        return granted;
    }

    const std::atomic<bool> &givenUp;
    Connection bus;
    bool stopped = false;
    QStringList problems;
    QStringList steps;  // each request and its answer, for the trace
    QString lastAnswer; // what the last call that failed was answered
};

// What the thread that waits and the one that asks share: the waiting one
// may stop waiting before the answer comes.
struct Exchange
{
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::atomic<bool> givenUp{false};
    RealtimeKit::Answer answer;
};

RealtimeKit::Answer request(pid_t thread, int realtimePriority, int nice, const std::atomic<bool> &givenUp)
{
    static std::once_flag threadsReady;
    std::call_once(threadsReady, [] { dbus_threads_init_default(); });
    return Request(givenUp).run(thread, realtimePriority, nice);
}

} // namespace

RealtimeKit::Answer RealtimeKit::raiseCallingThread(int realtimePriority, int nice)
{
    // Ordinary scheduling, not inherited by a program started from here:
    // what the service grants is then not inherited either.
    sched_param param{};
    ::sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
    const pid_t thread = callingThread();
    // The bus is talked to from a thread of its own, so that a bus that
    // hangs while the connection is made (the bus library waits for its
    // greeting without a limit) is not waited for here either.
    const auto exchange = std::make_shared<Exchange>();
    std::thread asking([exchange, thread, realtimePriority, nice] {
        Answer answer = request(thread, realtimePriority, nice, exchange->givenUp);
        std::lock_guard<std::mutex> locker(exchange->mutex);
        exchange->answer = std::move(answer);
        exchange->done = true;
        exchange->answered.notify_all();
    });
    std::unique_lock<std::mutex> locker(exchange->mutex);
    if (exchange->answered.wait_for(locker, std::chrono::milliseconds(kRequestTimeoutMs),
                                    [&exchange] { return exchange->done; })) {
        Answer answer = exchange->answer;
        locker.unlock();
        asking.join();
        return answer;
    }
    // Left to end on its own; it asks for nothing more.
    exchange->givenUp = true;
    locker.unlock();
    asking.detach();
    Answer none;
    none.problem = QStringLiteral("no answer within %1 ms").arg(kRequestTimeoutMs);
    none.steps << QStringLiteral("no answer from the bus or the service within %1 ms").arg(kRequestTimeoutMs);
    return none;
}

} // namespace TW
