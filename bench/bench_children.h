#pragma once

// What a benchmark starts (an X server, a window manager, a sound server,
// a recorder) ends with it: each child runs in a process group of its own,
// so that what it starts goes with it, and the groups are ended when the
// benchmark ends normally, when it is interrupted or told to stop (SIGINT,
// SIGTERM, SIGHUP: a timeout), and, for the children themselves, when it is
// killed outright (the kernel's parent-death signal).

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace TW::bench {

// The process groups of the children running.
inline volatile sig_atomic_t g_childGroups[32];

inline void noteChildGroup(pid_t from, pid_t to)
{
    for (auto &group : g_childGroups) {
        if (group == from) {
            group = to;
            return;
        }
    }
}

// Asks every group to end, gives them a moment, then kills what is left.
// Only async-signal-safe calls: it runs in the signal handler too.
inline void endChildGroups()
{
    for (auto &group : g_childGroups) {
        if (group > 0)
            kill(-pid_t(group), SIGTERM);
    }
    for (int i = 0; i < 50; ++i) {
        bool left = false;
        for (auto &group : g_childGroups) {
            if (group > 0 && kill(-pid_t(group), 0) == 0) {
                left = true;
                waitpid(-pid_t(group), nullptr, WNOHANG);
            }
        }
        if (!left)
            break;
        const timespec pause{0, 20000000};
        nanosleep(&pause, nullptr);
    }
    for (auto &group : g_childGroups) {
        if (group > 0) {
            kill(-pid_t(group), SIGKILL);
            group = 0;
        }
    }
}

inline void endChildrenAndExit(int signal)
{
    endChildGroups();
    _exit(128 + signal);
}

// Once, before the first child: a stop, an interrupt or a hang-up ends the
// children with the benchmark.
inline void endChildrenOnSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = endChildrenAndExit;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
}

// A child that runs until stopped, its output in a log file.
struct Child
{
    pid_t pid = -1;

    bool start(const QStringList &argv, const QString &log)
    {
        std::vector<std::string> args;
        for (const QString &a : argv)
            args.push_back(a.toStdString());
        return start(args, log.toLocal8Bit().constData());
    }

    bool start(const std::vector<std::string> &argv, const char *log)
    {
        const pid_t parent = getpid();
        pid = fork();
        if (pid > 0) {
            setpgid(pid, pid);
            noteChildGroup(0, pid);
        }
        if (pid == 0) {
            setpgid(0, 0);
            // Killed outright, the benchmark takes its children along.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            if (FILE *f = std::fopen(log, "a")) {
                dup2(fileno(f), 1);
                dup2(fileno(f), 2);
            }
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return pid > 0;
    }

    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    // Asks the group to end, waits up to five seconds, then kills it.
    void stop()
    {
        if (pid <= 0)
            return;
        kill(-pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 250 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            usleep(20000);
        kill(-pid, SIGKILL);
        waitpid(pid, &status, WNOHANG);
        noteChildGroup(pid, 0);
        pid = -1;
    }

    ~Child() { stop(); }
};

// Starts an X server of its own on a display number the server picks
// itself, free at that moment (two benchmarks that looked for a free number
// at once took the same one, and one of them lost its server or its window
// manager). The number is written to numberFile once the server takes
// connections. Returns ":N", or an empty string when the server did not
// start within timeoutMs.
inline QString startXvfb(Child &xvfb, const QString &screen, const QString &log, const QString &numberFile,
                         int timeoutMs)
{
    QFile::remove(numberFile);
    if (!xvfb.start(
            {"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 \"$1\" -nolisten tcp 3>\"$2\"", "xvfb", screen, numberFile},
            log))
        return QString();
    for (int waited = 0; waited < timeoutMs && xvfb.running(); waited += 20) {
        QFile f(numberFile);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll();
            bool ok = false;
            const int n = text.trimmed().toInt(&ok);
            if (text.endsWith('\n') && ok && n >= 0)
                return QStringLiteral(":%1").arg(n);
        }
        usleep(20000);
    }
    return QString();
}

// A QProcess the benchmark starts (ffmpeg making a clip, a probe) ends
// with it too, however it ends.
inline void endWithBench(QProcess &process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Whether an argument asks for the usage (--help, -h): then it has been
// printed, and the benchmark ends without doing anything else.
inline bool printedUsage(int argc, char **argv, const char *usage)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("usage: %s %s", argv[0], usage);
            return true;
        }
    }
    return false;
}

} // namespace TW::bench
