// Measures how long a window keeps its user waiting: it sends the window
// the window manager's ping (_NET_WM_PING) and times the answer, which the
// program gives from its event loop (Qt answers it on the window's thread,
// also while a modal dialog runs its own loop, so a dialog hides nothing),
// then the next ping after INTERVAL ms, until it is told to stop (SIGTERM,
// SIGINT) or STOP-FILE appears. A ping not answered is waited for: the
// longest wait is the longest time the window's thread did not look at its
// events.
//
// Usage: bench_window_ping WINDOW-ID [INTERVAL-MS (20)] [STOP-FILE]
// Prints one line per answered ping, "ping SENT-MS WAIT-MS" (SENT-MS from
// the start), and at the end "pings N longest MS median MS unanswered MS"
// (unanswered: how long the last ping had waited, if it was not answered;
// the longest counts it).

#include "bench_children.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/select.h>
#include <sys/stat.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool exists(const char *path)
{
    struct stat info;
    return path && ::stat(path, &info) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (TW::bench::printedUsage(argc, argv,
                                "WINDOW-ID [INTERVAL-MS] [STOP-FILE]\n"
                                "Pings the window (_NET_WM_PING) until stopped and prints each answer's wait.\n"))
        return 0;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID [INTERVAL-MS] [STOP-FILE]\n", argv[0]);
        return 2;
    }
    const Window window = Window(std::strtoul(argv[1], nullptr, 0));
    const int interval = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const char *stopFile = argc > 3 ? argv[3] : nullptr;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The answer is sent to the root window, for those who take its
    // structure's events (Qt sends it so) or redirect its substructure (the
    // window manager).
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    XFlush(display);

    const auto start = std::chrono::steady_clock::now();
    std::vector<double> waits;
    long serial = 1;
    double sentAt = -1.0;
    double nextAt = 0.0;
    const int fd = ConnectionNumber(display);
    while (!g_stop && !exists(stopFile)) {
        const double now = msSince(start);
        if (sentAt < 0 && now >= nextAt) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(ping);
            event.xclient.data.l[1] = ++serial; // stands for the time: tells this ping's answer
            event.xclient.data.l[2] = long(window);
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            sentAt = now;
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ClientMessage || event.xclient.message_type != protocols ||
                Atom(event.xclient.data.l[0]) != ping || event.xclient.data.l[1] != serial || sentAt < 0)
                continue;
            const double answered = msSince(start);
            waits.push_back(answered - sentAt);
            std::printf("ping %.0f %.1f\n", sentAt, answered - sentAt);
            std::fflush(stdout);
            sentAt = -1.0;
            nextAt = answered + interval;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 5000};
        ::select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    const double unanswered = sentAt < 0 ? 0.0 : msSince(start) - sentAt;
    const double longest = std::max(sorted.empty() ? 0.0 : sorted.back(), unanswered);
    const double median = sorted.empty() ? 0.0 : sorted[(sorted.size() - 1) / 2];
    std::printf("pings %zu longest %.1f median %.1f unanswered %.1f\n", waits.size(), longest, median, unanswered);
    XCloseDisplay(display);
    return 0;
}
