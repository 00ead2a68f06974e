/*
 * Lends picture buffers to decoding threads and takes them back. A borrower blocks until one more
 * buffer fits three caps: a count, a byte total once two are out, and how far the new picture's
 * time runs ahead of the oldest lent picture of the same run. Returned buffers go to a free list
 * and are reused by the first one large enough. While any buffer is lent, the pool holds a
 * reference to itself, so it outlives its owner until the last buffer comes back. All state is
 * under one mutex, and waiters wake on each return or on wake().
 */
#include "playback/PicturePool.h"

#include <algorithm>

namespace TW {

std::shared_ptr<PicturePool> PicturePool::create(const Limits &limits)
{
    return std::shared_ptr<PicturePool>(new PicturePool(limits));
}

PicturePool::PicturePool(const Limits &limits) : lim(limits) {}

PicturePool::~PicturePool()
{
    for (char *b : free)
        releaseSampleBufferMemory(b);
}

// Called with the mutex held. Example: with 8 MB pictures, 2 lent and maxBytes 20 MB, the third
// needs 3 x 8 = 24 MB, which is above the cap, so there is no room. A maxPictures below 2 still
// allows 2.
bool PicturePool::roomLocked(std::size_t bytes, qint64 time, int run) const
{
    const int out = int(lent.size());
    if (out >= std::max(2, lim.maxPictures))
        return false;
    // Two pictures are always allowed: the one on screen and the next.
    if (out >= 2 && qint64(out + 1) * qint64(bytes) > lim.maxBytes)
        return false;
    // Only pictures of the same run count, so a new run after a seek is not held back by the old
    // run's buffers that are still lent.
    qint64 oldest = time;
    for (const Lent &l : lent)
        if (l.run == run)
            oldest = std::min(oldest, l.time);
    return time - oldest <= lim.maxAhead;
}

bool PicturePool::hasRoom(std::size_t bytes, qint64 time, int run) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return roomLocked(bytes, time, run);
}

char *PicturePool::acquire(std::size_t bytes, qint64 time, int run, const std::function<bool()> &cancelled)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is rechecked only when the condition is notified, so a cancellation is seen
    // after wake() or a recycle.
    changed.wait(lock, [&] { return cancelled() || roomLocked(bytes, time, run); });
    if (cancelled())
        return nullptr;
    char *buffer = nullptr;
    auto fits = std::find_if(free.begin(), free.end(), [bytes](char *b) { return sampleBufferCapacity(b) >= bytes; });
    if (fits != free.end()) {
        buffer = *fits;
        free.erase(fits);
    } else {
        // The pictures grew (a larger view): a free buffer too small for
        // them makes way for one that fits, so the count never grows.
        if (!free.empty() && int(free.size() + lent.size()) >= lim.maxPictures) {
            releaseSampleBufferMemory(free.back());
            free.pop_back();
        }
        buffer = allocateSampleBuffer(bytes, this);
        ++allocations;
    }
    // The first lent buffer makes the pool hold itself; shared_from_this needs the shared
    // ownership that create() sets up.
    if (lent.empty())
        keepAlive = shared_from_this();
    lent.push_back({buffer, time, run});
    return buffer;
}

void PicturePool::wake()
{
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
}

void PicturePool::recycle(char *buffer)
{
    std::shared_ptr<PicturePool> last;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = std::find_if(lent.begin(), lent.end(), [buffer](const Lent &l) { return l.buffer == buffer; });
        if (it == lent.end())
            return; // not lent: given up twice
        lent.erase(it);
        free.push_back(buffer);
        if (lent.empty())
            last.swap(keepAlive);
        changed.notify_all();
    }
    // `last` may hold the pool's final reference: it goes after the lock.
}

int PicturePool::lentCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(lent.size());
}

int PicturePool::bufferCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(lent.size() + free.size());
}

int PicturePool::allocationCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return allocations;
}

} // namespace TW
