// How long another program's window goes without answering: it is pinged
// as a window manager asks whether a window still answers (_NET_WM_PING,
// which a Qt window answers from its event loop), one ping at a time, a
// new one EVERY milliseconds (5) after the last answer, until SECONDS
// have passed, the window is gone or this program is told to stop
// (SIGTERM, SIGINT). A ping is answered only when the window's thread
// comes back to its event loop, so the longest wait for an answer is the
// longest the thread was away from it (give or take the X server's own
// turn). Qt answers a ping also while a progress lets pending work run
// without the user's input: a click then waits longer (see
// bench/menu_answers.sh, which clicks).
//
// Usage: bench_window_ping WINDOW SECONDS [EVERY] [TRACE]
// WINDOW is the X window's id (decimal or 0x...), as xdotool gives it.
// Prints the pings, the longest wait (ms) and when it began (seconds from
// the start), the median and the 99th percentile, and how many waited more
// than 100 ms and more than 1 s; with TRACE, writes "START_S WAIT_MS" for
// every ping into that file. Never fails on timing.

#include "bench_children.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <time.h>
#include <utility>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;
bool g_windowGone = false;

void stopOnSignal(int) { g_stop = 1; }

int noteError(Display *, XErrorEvent *error)
{
    if (error->error_code == BadWindow)
        g_windowGone = true;
    return 0;
}

double seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    if (TW::bench::printedUsage(argc, argv,
                                "WINDOW SECONDS [EVERY] [TRACE]\n"
                                "Pings the X window WINDOW (_NET_WM_PING) one ping at a time, a new one\n"
                                "EVERY ms (5) after the last answer, for SECONDS, and prints the longest\n"
                                "wait for an answer: the longest the window's thread was away from its\n"
                                "event loop. Needs the display the window is on.\n"))
        return 0;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WINDOW SECONDS [EVERY] [TRACE]\n", argv[0]);
        return 2;
    }
    const Window target = Window(std::strtoul(argv[1], nullptr, 0));
    const double duration = std::atof(argv[2]);
    const long every = argc > 3 ? std::max(0L, std::atol(argv[3])) : 5L;
    FILE *trace = argc > 4 ? std::fopen(argv[4], "w") : nullptr;
    Display *display = XOpenDisplay(nullptr);
    if (!display || !target) {
        std::fprintf(stderr, "no display or no window\n");
        return 1;
    }
    XSetErrorHandler(noteError);
    struct sigaction action = {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const Window root = DefaultRootWindow(display);
    // The answer is sent to the root window for whoever watches its
    // changes (a Qt window sends it to those and to the window manager).
    XSelectInput(display, root, StructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

    std::vector<std::pair<double, double>> waits; // start (s from the first), wait (ms)
    const double begin = seconds();
    long stamp = 1;
    while (!g_stop && !g_windowGone && seconds() - begin < duration) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = ++stamp;
        event.xclient.data.l[2] = long(target);
        const double sent = seconds();
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
        bool answered = false;
        while (!answered && !g_stop && !g_windowGone && seconds() - begin < duration) {
            while (!answered && XPending(display)) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           Atom(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == stamp;
            }
            if (answered)
                break;
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            if (poll(&connection, 1, 50) < 0 && errno != EINTR)
                break;
            // A window that went away while a ping waited answers nothing.
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, target, &attributes))
                g_windowGone = true;
        }
        // A ping still waiting at the end counts as far as it waited.
        const double now = seconds();
        waits.emplace_back(sent - begin, (now - sent) * 1000.0);
        if (trace)
            std::fprintf(trace, "%.3f %.1f\n", sent - begin, (now - sent) * 1000.0);
        if (!answered)
            break;
        const timespec pause{every / 1000, (every % 1000) * 1000000};
        nanosleep(&pause, nullptr);
    }
    if (trace)
        std::fclose(trace);
    XCloseDisplay(display);
    if (waits.empty()) {
        std::printf("pings 0\n");
        return 0;
    }
    const auto longest =
        std::max_element(waits.begin(), waits.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    std::vector<double> sorted;
    for (const auto &wait : waits)
        sorted.push_back(wait.second);
    std::sort(sorted.begin(), sorted.end());
    const auto over = [&sorted](double ms) {
        return std::count_if(sorted.begin(), sorted.end(), [ms](double w) { return w > ms; });
    };
    std::printf("pings %zu  longest %.0f ms (from %.1f s)  median %.1f ms  99%% %.0f ms  over 100 ms %ld  over 1 s "
                "%ld%s\n",
                sorted.size(), longest->second, longest->first, sorted[sorted.size() / 2],
                sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)], long(over(100.0)), long(over(1000.0)),
                g_windowGone ? "  (the window went)" : "");
    return 0;
}
