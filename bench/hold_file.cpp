// Holds a file in the kernel, as a network mount that stopped answering
// does, for trying how the program ends meanwhile: a permission watch
// (fanotify) on the file's open, on its reads, or on the opens of every file
// in a folder (a save's file beside its project) is never answered until
// this program is told to end (SIGTERM, SIGINT), which lets the held calls
// go on. Prints "watching" once the watch is set, then "held PID" for each
// call it holds. Needs the right to watch (CAP_SYS_ADMIN, as root).
//
// Usage: bench_hold_file open|read|folder PATH

#include "KernelHeldFile.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t s_ending = 0;

void onEnd(int) { s_ending = 1; }

} // namespace

int main(int argc, char **argv)
{
    const char *usage = "Usage: bench_hold_file open|read|folder PATH\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    const QString how = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (how != QLatin1String("open") && how != QLatin1String("read") && how != QLatin1String("folder")) {
        std::fputs(usage, stderr);
        return 2;
    }
    using TW::test::KernelHeldFile;
    KernelHeldFile held(QString::fromLocal8Bit(argv[2]), how == QLatin1String("open")   ? KernelHeldFile::Open
                                                         : how == QLatin1String("read") ? KernelHeldFile::Read
                                                                                        : KernelHeldFile::OpenInFolder);
    if (!held.isValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(held.problem()));
        return 1;
    }
    std::signal(SIGTERM, onEnd);
    std::signal(SIGINT, onEnd);
    std::printf("watching\n");
    std::fflush(stdout);
    while (!s_ending) {
        qint64 pid = 0;
        if (held.waitForHeld(200, &pid)) {
            std::printf("held %lld\n", pid);
            std::fflush(stdout);
        }
    }
    return 0;
}
