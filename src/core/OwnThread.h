#pragma once

class QFutureWatcherBase;
class QObject;
class QThreadPool;

namespace TW {

// Threads of one's own for work that may be held in the kernel (the read
// of a file on a stalled network mount, an open the system keeps waiting):
// the work shares what it uses with its owner (by shared pointers), so the
// owner's end waits for it a bounded time only. Work still running then is
// left to the process, with its threads, and ends when the process does:
// no end of the program waits on a read without a limit. Made and
// destroyed on one thread.
//
// A stalled mount holds every thread that reaches it (a save, a frame job,
// a read), and the program's end meets them one after the other: once it
// has begun (programEnds), the ends share one allowance of EndWaitMs, so
// that it waits for all of them together no longer than for one. Work that
// may reach what the program's end destroys is therefore best called off
// early and waited for first.
class OwnThread
{
public:
    explicit OwnThread(int threads = 1);
    // Waits for the work a bounded time (not again when waitForDone has
    // already found it held), then leaves it to the process.
    ~OwnThread();
    OwnThread(const OwnThread &) = delete;
    OwnThread &operator=(const OwnThread &) = delete;

    // Where the work is run.
    QThreadPool *pool() const;
    // Whether all work given to it has ended, waiting up to ms for it (and,
    // once the program's end has begun, no longer than what is left of the
    // allowance).
    bool waitForDone(int ms);

    // How long an end waits for work that was told to stop: it looks at its
    // stop flag every few milliseconds, so only work held in the kernel
    // takes longer.
    static constexpr int EndWaitMs = 400;
    // The program's end has begun: from now on every wait draws on one
    // allowance of EndWaitMs.
    static void programEnds();

    // Hands object, whose work (told to stop) work watches, to owner: it is
    // deleted from the event loop once that work has ended, at once when it
    // has already, or with owner (whose end then waits for the work,
    // bounded). Nobody waits for it meanwhile.
    static void handOver(QObject *object, QObject *owner, const QFutureWatcherBase &work);

private:
    QThreadPool *m_pool;
    bool m_heldBefore = false;
};

} // namespace TW
