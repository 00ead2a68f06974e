// The sound threads' scheduling: what a thread gets under each set of
// limits (real-time within RLIMIT_RTPRIO, else what the desktop's
// real-time service grants, else the nice value RLIMIT_NICE allows, else
// nothing), and that a program started from a raised thread runs as any
// other. Each case runs in a child copy of this test, which sets its
// limits, gives up CAP_SYS_NICE where the case says so, raises a thread and
// prints what it saw. The real-time service is a stand-in in this process
// on a message bus of the test's own, given to the child as its system bus;
// like the service it checks the caller's RLIMIT_RTTIME and applies the
// scheduling to the caller's thread itself (as root).
#include "PrivateBus.h"
#include "core/Logger.h"
#include "core/Singleton.h"
#include "playback/RealtimeKit.h"
#include "playback/SoundThreadPriority.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QtTest>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

using TW::RealtimeKit;
using TW::SoundThreadPriority;
using TW::test::PrivateBus;

namespace {

// "<RLIMIT_RTPRIO> <RLIMIT_NICE> dropcap|keepcap|norealtime [presenting|overrun]"
const char ChildCase[] = "TW_PRIORITY_CHILD";

pid_t threadId() { return pid_t(::syscall(SYS_gettid)); }

bool hasNiceCapability()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32));
}

// Takes CAP_SYS_NICE out of the effective and permitted sets, so the
// limits alone decide (as for a user who is not root).
bool dropNiceCapability()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const int word = CAP_SYS_NICE / 32;
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool setLimit(int resource, rlim_t value)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0)
        return false;
    if (limit.rlim_max != RLIM_INFINITY && value > limit.rlim_max)
        return false;
    limit.rlim_cur = value;
    return ::setrlimit(resource, &limit) == 0;
}

// RLIMIT_RTTIME as "soft/hard", -1 for no limit.
QString realtimeLimits()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_RTTIME, &limit);
    const auto shown = [](rlim_t v) { return v == RLIM_INFINITY ? QStringLiteral("-1") : QString::number(v); };
    return shown(limit.rlim_cur) + QLatin1Char('/') + shown(limit.rlim_max);
}

int policyOf(pid_t thread) { return ::sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK; }

// Whether the kernel lets this process's threads run real-time at all (a
// container's control group may give them no time).
bool kernelAllowsRealtime()
{
    bool allowed = false;
    std::thread probe([&allowed] {
        sched_param param{};
        param.sched_priority = 1;
        allowed = ::sched_setscheduler(0, SCHED_RR, &param) == 0;
    });
    probe.join();
    return allowed;
}

// Plays a process the kernel refuses real-time scheduling.
bool refuseRealtime(int) { return false; }

// Prints "<result>|<policy>|<priority>|<nice>|<child's policy>|<nice
// before>|<child's nice>|<real-time possible at all>|<thread id>|<RLIMIT_RTTIME
// after>|<RLIMIT_RTTIME before>" as its last line (the playback trace, on,
// before it), or "skip|<why>" when this account cannot
// set the case's limits. "dropcap" gives up CAP_SYS_NICE, so that the
// limits decide (as for a user who is not root); "norealtime" keeps it but
// has the direct request for real-time scheduling refused (where the hard
// limits keep an account without it from any nice value). An "overrun" case keeps the raised thread busy
// until it is made ordinary again (or for 5 s of its time) before looking.
int childMain()
{
    const QList<QByteArray> words = qgetenv(ChildCase).split(' ');
    const bool dropCap = words.value(2) == "dropcap";
    if (dropCap && !dropNiceCapability()) {
        printf("skip|cannot give up CAP_SYS_NICE\n");
        return 0;
    }
    if (words.value(2) == "norealtime") {
        if (!hasNiceCapability()) {
            printf("skip|needs CAP_SYS_NICE (root)\n");
            return 0;
        }
        SoundThreadPriority::setRealtimeRequest(&refuseRealtime);
    }
    // Only the soft limits can be set here without CAP_SYS_RESOURCE, and
    // only up to the hard ones: a case above them is skipped.
    if (!setLimit(RLIMIT_RTPRIO, rlim_t(words.value(0).toInt())) ||
        !setLimit(RLIMIT_NICE, rlim_t(words.value(1).toInt()))) {
        printf("skip|this account's hard limits do not allow the case's limits\n");
        return 0;
    }
    const QString limitsBefore = realtimeLimits();
    TW::Singleton<TW::Logger>::instance()->setEnabled(true);
    QString line;
    const bool presenting = words.value(3) == "presenting";
    const bool overrun = words.value(3) == "overrun";
    std::thread raised([&line, presenting, overrun] {
        // The nice value the thread starts with: the test's own, which a
        // run under `nice` raises.
        const int before = ::getpriority(PRIO_PROCESS, id_t(threadId()));
        const QString result = presenting ? SoundThreadPriority::raisePresentingThread("test")
                                          : SoundThreadPriority::raiseCallingThread(2, "test");
        if (overrun) {
            timespec used{};
            do
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
            while (policyOf(0) == SCHED_RR && used.tv_sec < 5);
        }
        sched_param param{};
        const int policy = policyOf(0);
        ::sched_getparam(0, &param);
        const int nice = ::getpriority(PRIO_PROCESS, id_t(threadId()));
        // A program started from this thread: its scheduling and its nice
        // value, as its exit code.
        int childPolicy = -1;
        int childNice = -100;
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(::sched_getscheduler(0) << 6 | (::getpriority(PRIO_PROCESS, 0) + 20));
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            childPolicy = WEXITSTATUS(status) >> 6;
            childNice = (WEXITSTATUS(status) & 63) - 20;
        }
        line = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                   .arg(result)
                   .arg(policy)
                   .arg(param.sched_priority)
                   .arg(nice)
                   .arg(childPolicy)
                   .arg(before)
                   .arg(childNice) +
               QStringLiteral("|%1|%2").arg(kernelAllowsRealtime() ? 1 : 0).arg(threadId());
    });
    raised.join();
    printf("%s|%s|%s\n", qPrintable(line), qPrintable(realtimeLimits()), qPrintable(limitsBefore));
    return 0;
}

// A nice value left as the thread started with it.
constexpr int AsStarted = 100;
// RLIMIT_RTTIME left as the child started with it.
constexpr int Untouched = -1;

} // namespace

// A stand-in for the desktop's real-time service. As the service, it
// grants a thread of the calling process, whose RLIMIT_RTTIME is set and no
// higher than RTTimeUSecMax and which has SCHED_RESET_ON_FORK, round robin
// (with SCHED_RESET_ON_FORK) up to MaxRealtimePriority, or a nice value
// down to MinNiceLevel; writes down each request ("MakeThreadRealtime 2").
// refuseRealtime, refuseNice: answers an error instead; holdAnswers: does
// not answer at all.
class RealtimeKitStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
    Q_PROPERTY(int MaxRealtimePriority MEMBER maxPriority)
    Q_PROPERTY(int MinNiceLevel MEMBER minNice)
    Q_PROPERTY(qlonglong RTTimeUSecMax MEMBER rtTimeMax)

public:
    int maxPriority = 20;
    int minNice = -15;
    qlonglong rtTimeMax = 200000;
    bool refuseRealtime = false;
    bool refuseNice = false;
    bool holdAnswers = false;
    QStringList calls;
    qulonglong lastThread = 0;

public slots:
    void MakeThreadRealtime(qulonglong thread, uint priority)
    {
        calls << QStringLiteral("MakeThreadRealtime %1").arg(priority);
        if (!mayRaise(thread, refuseRealtime))
            return;
        if (priority > uint(maxPriority))
            return refuse(QStringLiteral("priority above MaxRealtimePriority"));
        sched_param param{};
        param.sched_priority = int(priority);
        if (::sched_setscheduler(pid_t(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param) != 0)
            refuse(QStringLiteral("sched_setscheduler: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    void MakeThreadHighPriority(qulonglong thread, int nice)
    {
        calls << QStringLiteral("MakeThreadHighPriority %1").arg(nice);
        if (!mayRaise(thread, refuseNice))
            return;
        if (nice < minNice)
            return refuse(QStringLiteral("nice value below MinNiceLevel"));
        if (::setpriority(PRIO_PROCESS, id_t(thread), nice) != 0)
            refuse(QStringLiteral("setpriority: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }

private:
    void refuse(const QString &why) { sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), why); }
    bool mayRaise(qulonglong thread, bool refused)
    {
        lastThread = thread;
        if (holdAnswers) {
            setDelayedReply(true);
            return false;
        }
        if (refused) {
            refuse(QStringLiteral("refused by the test"));
            return false;
        }
        const uint caller = connection().interface()->servicePid(message().service()).value();
        if (!QFileInfo::exists(QStringLiteral("/proc/%1/task/%2").arg(caller).arg(thread))) {
            refuse(QStringLiteral("not a thread of the caller"));
            return false;
        }
        rlimit limit{};
        if (::prlimit(pid_t(caller), RLIMIT_RTTIME, nullptr, &limit) != 0 || limit.rlim_max == RLIM_INFINITY ||
            limit.rlim_max > rlim_t(rtTimeMax) || limit.rlim_cur > limit.rlim_max) {
            refuse(QStringLiteral("RLIMIT_RTTIME not set, or above RTTimeUSecMax"));
            return false;
        }
        if (!(::sched_getscheduler(pid_t(thread)) & SCHED_RESET_ON_FORK)) {
            refuse(QStringLiteral("the thread is not SCHED_RESET_ON_FORK"));
            return false;
        }
        return true;
    }
};

class tst_SoundThreadPriority : public QObject
{
    Q_OBJECT

    PrivateBus m_bus;
    QDBusConnection m_serviceBus{QString()};
    RealtimeKitStandIn m_service;
    QTemporaryDir m_dir;
    QLocalServer m_hungBus;
    bool m_standInMayNice = false;
    bool m_standInMayRealtime = false;

    // The system bus given to the child for a case.
    QString busFor(const QString &service)
    {
        if (service == QLatin1String("no bus"))
            return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"));
        if (service == QLatin1String("hung bus"))
            return QStringLiteral("unix:path=") + m_hungBus.fullServerName();
        return m_bus.address();
    }

    void setService(const QString &service, const QString &limits)
    {
        const QStringList words = limits.split(QLatin1Char(' '));
        m_service.maxPriority = words.value(0, QStringLiteral("20")).toInt();
        m_service.minNice = words.value(1, QStringLiteral("-15")).toInt();
        m_service.rtTimeMax = words.value(2, QStringLiteral("200000")).toLongLong();
        m_service.refuseRealtime = service.startsWith(QLatin1String("refuses"));
        m_service.refuseNice = service == QLatin1String("refuses");
        m_service.holdAnswers = service == QLatin1String("silent");
        m_service.calls.clear();
        m_service.lastThread = 0;
        const QString name = QLatin1String(RealtimeKit::Service);
        const bool there = service == QLatin1String("grants") || service.startsWith(QLatin1String("refuses")) ||
                           service == QLatin1String("silent");
        if (there)
            QVERIFY(m_serviceBus.registerService(name));
        else
            m_serviceBus.unregisterService(name);
    }

    // Runs a case in a child copy of this test: the fields it printed (see
    // childMain), its playback trace in trace, and its error output in log.
    // A child that has not ended after a minute is killed and gives
    // "failed", with what it wrote in log: every wait for the bus or the
    // service gives up after seconds, so it waits on something that never
    // ends.
    QStringList runChild(const QString &limits, const QString &service, QString *trace, QString *log)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildCase), limits);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busFor(service));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The stand-in answers from this thread's events while the child runs.
        const int limitMs = 60000;
        if (!QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, limitMs)) {
            child.kill();
            child.waitForFinished(5000);
            *log = QStringLiteral("the child (service \"%1\") did not end within %2 s: a wait that never ends\n"
                                  "its output:\n%3\nits error output:\n%4")
                       .arg(service)
                       .arg(limitMs / 1000)
                       .arg(QString::fromUtf8(child.readAllStandardOutput()),
                            QString::fromUtf8(child.readAllStandardError()));
            return {QStringLiteral("failed")};
        }
        *log = QString::fromUtf8(child.readAllStandardError());
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return {QStringLiteral("failed")};
        QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split('\n');
        const QString last = lines.takeLast();
        *trace = lines.join('\n');
        return last.split('|');
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!m_bus.address().isEmpty(), qPrintable(m_bus.error()));
        m_serviceBus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("realtimekit"));
        QVERIFY(m_serviceBus.isConnected());
        QVERIFY(m_serviceBus.registerObject(QLatin1String(RealtimeKit::Path), &m_service,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // A bus that takes connections and never says a word.
        QVERIFY(m_hungBus.listen(m_dir.filePath(QStringLiteral("hung-bus"))));
        // The stand-in changes another process's thread: as root does.
        m_standInMayNice = hasNiceCapability();
        m_standInMayRealtime = m_standInMayNice && kernelAllowsRealtime();
    }

    void limitsDecide_data()
    {
        QTest::addColumn<QString>("limits"); // RLIMIT_RTPRIO, RLIMIT_NICE, capability
        // The real-time service: "grants", "refuses real-time" (grants a nice
        // value only), "refuses", "silent" (never answers), "absent" (not on
        // the bus), "no bus", "hung bus" (takes the connection, says nothing).
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("serviceLimits"); // MaxRealtimePriority MinNiceLevel RTTimeUSecMax
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("policy");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("nice");          // AsStarted: the test's own, 0 or what `nice` gave it
        QTest::addColumn<int>("realtimeTime");  // RLIMIT_RTTIME's hard limit after, or Untouched
        QTest::addColumn<QStringList>("asked"); // what the service was asked
        const QString defaults = QStringLiteral("20 -15 200000");
        const QStringList none;
        const QStringList both{"MakeThreadRealtime 2", "MakeThreadHighPriority -10"};
        // RLIMIT_NICE n allows nice values down to 20 - n.
        QTest::newRow("real-time allowed")
            << "5 0 dropcap"
            << "grants" << defaults << "real-time 2" << int(SCHED_RR) << 2 << AsStarted << Untouched << none;
        QTest::newRow("real-time below the wish")
            << "1 0 dropcap"
            << "absent" << defaults << "real-time 1" << int(SCHED_RR) << 1 << AsStarted << Untouched << none;
        QTest::newRow("only nice, some") << "0 25 dropcap"
                                         << "absent" << defaults << "nice -5" << int(SCHED_OTHER) << 0 << -5
                                         << Untouched << none;
        QTest::newRow("only nice, more than taken")
            << "0 40 dropcap"
            << "absent" << defaults << "nice -10" << int(SCHED_OTHER) << 0 << -10 << Untouched << none;
        QTest::newRow("nothing allowed") << "0 0 dropcap"
                                         << "absent" << defaults << "unchanged" << int(SCHED_OTHER) << 0 << AsStarted
                                         << Untouched << none;
        // Policy -1: the result is what CAP_SYS_NICE gives, if the test has it.
        QTest::newRow("privileged, no limits")
            << "0 0 keepcap"
            << "absent" << defaults << "real-time 2" << -1 << 0 << AsStarted << Untouched << none;

        // An ordinary desktop account: the service raises the thread.
        QTest::newRow("service grants") << "0 0 dropcap"
                                        << "grants" << defaults << "real-time 2 (RealtimeKit)" << int(SCHED_RR) << 2
                                        << AsStarted << 200000 << QStringList{"MakeThreadRealtime 2"};
        QTest::newRow("service's own limits") << "0 0 dropcap"
                                              << "grants"
                                              << "1 -15 50000"
                                              << "real-time 1 (RealtimeKit)" << int(SCHED_RR) << 1 << AsStarted << 50000
                                              << QStringList{"MakeThreadRealtime 1"};
        QTest::newRow("service gives a nice value") << "0 0 dropcap"
                                                    << "refuses real-time" << defaults << "nice -10 (RealtimeKit)"
                                                    << int(SCHED_OTHER) << 0 << -10 << 200000 << both;
        QTest::newRow("service gives less than the account may take")
            << "0 0 norealtime"
            << "refuses real-time"
            << "20 -3 200000"
            << "nice -10" << int(SCHED_OTHER) << 0 << -10 << 200000
            << QStringList{"MakeThreadRealtime 2", "MakeThreadHighPriority -3"};
        QTest::newRow("service refuses") << "0 0 norealtime"
                                         << "refuses" << defaults << "nice -10" << int(SCHED_OTHER) << 0 << -10
                                         << 200000 << both;
        QTest::newRow("service absent") << "0 0 norealtime"
                                        << "absent" << defaults << "nice -10" << int(SCHED_OTHER) << 0 << -10
                                        << Untouched << none;
        QTest::newRow("no system bus") << "0 0 norealtime"
                                       << "no bus" << defaults << "nice -10" << int(SCHED_OTHER) << 0 << -10
                                       << Untouched << none;
        // Each call is given up after a while; nothing more is asked then.
        QTest::newRow("service never answers") << "0 0 norealtime"
                                               << "silent" << defaults << "nice -10" << int(SCHED_OTHER) << 0 << -10
                                               << 200000 << QStringList{"MakeThreadRealtime 2"};
        QTest::newRow("bus never answers")
            << "0 0 norealtime"
            << "hung bus" << defaults << "nice -10" << int(SCHED_OTHER) << 0 << -10 << Untouched << none;
        QTest::newRow("everything refused")
            << "0 0 dropcap"
            << "refuses" << defaults << "unchanged" << int(SCHED_OTHER) << 0 << AsStarted << 200000 << both;
        // A raised thread that runs past its soft real-time limit without a
        // pause is made ordinary, and the program goes on.
        QTest::newRow("real-time overrun") << "0 0 dropcap overrun"
                                           << "grants"
                                           << "20 -15 40000"
                                           << "real-time 2 (RealtimeKit)" << int(SCHED_OTHER) << 0 << AsStarted << 40000
                                           << QStringList{"MakeThreadRealtime 2"};

        // The thread that shows the pictures: a nice value only, never
        // real-time, and not below its own bound; the service is not asked.
        QTest::newRow("presenting, real-time allowed")
            << "5 30 dropcap presenting"
            << "grants" << defaults << "nice -5" << int(SCHED_OTHER) << 0 << -5 << Untouched << none;
        QTest::newRow("presenting, a little nice")
            << "0 22 dropcap presenting"
            << "grants" << defaults << "nice -2" << int(SCHED_OTHER) << 0 << -2 << Untouched << none;
        QTest::newRow("presenting, privileged, no limits")
            << "0 0 keepcap presenting"
            << "absent" << defaults << "nice -5" << -1 << 0 << -5 << Untouched << none;
        QTest::newRow("presenting, nothing allowed")
            << "5 0 dropcap presenting"
            << "grants" << defaults << "unchanged" << int(SCHED_OTHER) << 0 << AsStarted << Untouched << none;
    }

    void limitsDecide()
    {
        QFETCH(QString, limits);
        QFETCH(QString, service);
        QFETCH(QString, serviceLimits);
        QFETCH(QString, result);
        QFETCH(int, policy);
        QFETCH(int, priority);
        QFETCH(int, nice);
        QFETCH(int, realtimeTime);
        QFETCH(QStringList, asked);
        const bool fromService = result.endsWith(QLatin1String("(RealtimeKit)"));
        if (fromService && !m_standInMayNice)
            QSKIP("the stand-in for the service cannot raise another process's threads (not root)");
        if (fromService && result.startsWith(QLatin1String("real-time")) && !m_standInMayRealtime)
            QSKIP("the kernel gives this process no real-time scheduling");
        setService(service, serviceLimits);
        QString trace;
        QString log;
        const QStringList seen = runChild(limits, service, &trace, &log);
        QVERIFY2(seen.value(0) != QLatin1String("failed"), qPrintable(log));
        if (seen.value(0) == QLatin1String("skip"))
            QSKIP(qPrintable(seen.value(1)));
        QVERIFY2(seen.size() == 11, qPrintable(seen.join('|') + '\n' + log));
        if (policy == SCHED_RR && !fromService && seen.at(7) != QLatin1String("1"))
            QSKIP("the kernel gives this process no real-time scheduling");
        if (policy < 0) {
            // With CAP_SYS_NICE (root) the limits do not matter: the result
            // given; a user without it gets nothing. Either way nothing else
            // happens.
            if (seen.at(0) == QLatin1String("unchanged")) {
                QCOMPARE(seen.at(1).toInt(), int(SCHED_OTHER));
                QCOMPARE(seen.at(3).toInt(), seen.at(5).toInt());
            } else {
                QCOMPARE(seen.at(0), result);
                QCOMPARE(seen.at(1).toInt(),
                         result.startsWith(QLatin1String("real-time")) ? int(SCHED_RR) : int(SCHED_OTHER));
                if (nice != AsStarted)
                    QCOMPARE(seen.at(3).toInt(), nice);
            }
        } else {
            QVERIFY2(seen.at(0) == result, qPrintable(seen.at(0) + '\n' + log));
            QCOMPARE(seen.at(1).toInt(), policy);
            QCOMPARE(seen.at(2).toInt(), priority);
            QCOMPARE(seen.at(3).toInt(), nice == AsStarted ? seen.at(5).toInt() : nice);
            QCOMPARE(m_service.calls, asked);
            if (!asked.isEmpty())
                QCOMPARE(m_service.lastThread, seen.at(8).toULongLong());
            // The real-time limit is set only for the service, to what it
            // allows; the soft limit is half of it (and is so again after an
            // overrun).
            QCOMPARE(seen.at(9), realtimeTime == Untouched
                                     ? seen.at(10)
                                     : QStringLiteral("%1/%2").arg(realtimeTime / 2).arg(realtimeTime));
        }
        // Whatever the thread got, a program it starts is scheduled as any
        // other: no real-time, and no nice value below 0.
        QCOMPARE(seen.at(4).toInt(), int(SCHED_OTHER));
        QVERIFY2(seen.at(6).toInt() >= 0, qPrintable("a program started from it runs at nice " + seen.at(6)));
    }

    // The trace tells each request to the real-time service for a thread
    // (what was asked, for which thread) and its answer: granted, refused
    // with the service's reason, no service, no bus; then what the thread
    // took by itself instead, and what it ends with. "%1" stands for the
    // raised thread's id.
    void requestsAreTraced_data()
    {
        QTest::addColumn<QString>("limits");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QStringList>("lines");
        const QString asking = QStringLiteral("scheduling of the test thread %1: real-time 2 refused to the process "
                                              "itself (");
        QTest::newRow("granted") << "0 0 dropcap"
                                 << "grants"
                                 << QStringList{asking,
                                                "thread %1: RealtimeKit its limits: MaxRealtimePriority 20, "
                                                "MinNiceLevel -15, RTTimeUSecMax 200000",
                                                "thread %1: RealtimeKit asked MakeThreadRealtime for thread %1, "
                                                "priority 2: granted",
                                                "thread %1: real-time 2 (RealtimeKit)"};
        const QString refused =
            QStringLiteral("refused (org.freedesktop.DBus.Error.AccessDenied: refused by the test)");
        QTest::newRow("refused with the reason")
            << "0 0 norealtime"
            << "refuses"
            << QStringList{asking, "asked MakeThreadRealtime for thread %1, priority 2: " + refused,
                           "asked MakeThreadHighPriority for thread %1, nice -10: " + refused,
                           "thread %1: nice -10 taken by the thread itself", "thread %1: nice -10"};
        QTest::newRow("no service") << "0 0 dropcap"
                                    << "absent"
                                    << QStringList{asking,
                                                   "thread %1: RealtimeKit asked for MaxRealtimePriority: no service "
                                                   "(org.freedesktop.DBus.Error.ServiceUnknown: ",
                                                   "thread %1: no lower nice value allowed to the thread itself",
                                                   "thread %1: unchanged"};
        QTest::newRow("no bus") << "0 0 dropcap"
                                << "no bus"
                                << QStringList{asking,
                                               "thread %1: RealtimeKit no system bus (org.freedesktop.DBus.Error.",
                                               "thread %1: unchanged"};
    }

    void requestsAreTraced()
    {
        QFETCH(QString, limits);
        QFETCH(QString, service);
        QFETCH(QStringList, lines);
        if (service == QLatin1String("grants") && !m_standInMayRealtime)
            QSKIP("the stand-in for the service cannot make another process's threads real-time here");
        setService(service, QStringLiteral("20 -15 200000"));
        QString trace;
        QString log;
        const QStringList seen = runChild(limits, service, &trace, &log);
        QVERIFY2(seen.value(0) != QLatin1String("failed"), qPrintable(log));
        if (seen.value(0) == QLatin1String("skip"))
            QSKIP(qPrintable(seen.value(1)));
        QVERIFY2(seen.size() == 11, qPrintable(seen.join('|') + '\n' + log));
        const QString thread = seen.at(8);
        // In order, each on a line of its own.
        qsizetype from = 0;
        for (const QString &line : lines) {
            const qsizetype at = trace.indexOf(line.arg(thread), from);
            QVERIFY2(at >= 0,
                     qPrintable(QStringLiteral("\"%1\" not traced in order in:\n%2").arg(line.arg(thread), trace)));
            from = at + 1;
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildCase))
        return childMain();
    QCoreApplication app(argc, argv);
    tst_SoundThreadPriority test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SoundThreadPriority.moc"
