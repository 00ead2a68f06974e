#pragma once

class QFutureWatcherBase;
class QObject;
class QThreadPool;

namespace TW {

// A thread of one's own for work that may be held in the kernel (the read
// of a file on a stalled network mount, an open the system keeps waiting):
// the work shares what it uses with its owner (by shared pointers), so the
// owner's end waits for it a bounded time only. Work still running then is
// left to the process, with this thread, and ends when the process does:
// no end of the program waits on a read without a limit. Made and
// destroyed on one thread.
class OwnThread
{
public:
    OwnThread();
    // Waits up to EndWaitMs for the work (not again when waitForDone has
    // already found it held), then leaves it to the process.
    ~OwnThread();
    OwnThread(const OwnThread &) = delete;
    OwnThread &operator=(const OwnThread &) = delete;

    // Where the work is run (one thread).
    QThreadPool *pool() const;
    // Whether all work given to it has ended, waiting up to ms for it.
    bool waitForDone(int ms);

    // How long an end waits for work that was told to stop: it looks at its
    // stop flag every few milliseconds, so only work held in the kernel
    // takes longer.
    static constexpr int EndWaitMs = 400;

    // Hands object, whose work (told to stop) work watches, to owner: it is
    // deleted from the event loop once that work has ended, at once when it
    // has already. Nobody waits for it meanwhile.
    static void handOver(QObject *object, QObject *owner, const QFutureWatcherBase &work);

private:
    QThreadPool *m_pool;
    bool m_heldBefore = false;
};

} // namespace TW
