/*
 * Implements the locked queue of decoded samples. Impl keeps the samples in a QList guarded by one
 * mutex, with a running total of their sizes and the current and previous stream state; each
 * public call takes the mutex for its whole body. Buffers are freed through freeSampleBuffer
 * whenever samples are cleared or removed by a match, but not when getSample(true) hands one out.
 * The template is instantiated here for VideoFrame and AudioFragment only.
 */
#include "playback/MemoryStream.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace TW {

template <typename T> struct MemoryStream<T>::Impl
{
    mutable QMutex lock;
    QList<T> queue;
    // Sum of the size of every queued sample, kept in step by enqueue, removal and clear.
    qint64 queuedBytes = 0;
    MemoryStreamState state = StreamInitial;
    MemoryStreamState previousState = StreamInitial;

    // Must be called with lock held; the destructor and clear both take it first.
    void clearLocked()
    {
        queuedBytes = 0;
        for (const T &sample : std::as_const(queue))
            freeSampleBuffer(sample.buffer);
        queue.clear();
    }
};

template <typename T> MemoryStream<T>::MemoryStream() : d(std::make_unique<Impl>()) {}

template <typename T> MemoryStream<T>::~MemoryStream()
{
    QMutexLocker locker(&d->lock);
    d->clearLocked();
}

template <typename T> void MemoryStream<T>::clear()
{
    QMutexLocker locker(&d->lock);
    d->clearLocked();
}

template <typename T> void MemoryStream<T>::setState(MemoryStreamState state)
{
    QMutexLocker locker(&d->lock);
    // The old state is kept so restorePreviousState can go back to it; a second set overwrites it.
    d->previousState = d->state;
    d->state = state;
}

template <typename T> MemoryStreamState MemoryStream<T>::getState() const
{
    QMutexLocker locker(&d->lock);
    return d->state;
}

template <typename T> MemoryStreamState MemoryStream<T>::getPreviousState() const
{
    QMutexLocker locker(&d->lock);
    return d->previousState;
}

template <typename T> void MemoryStream<T>::restorePreviousState()
{
    QMutexLocker locker(&d->lock);
    // previousState is left as it was, so calling this twice keeps the same state.
    d->state = d->previousState;
}

template <typename T> qint64 MemoryStream<T>::getQueuedBytes() const
{
    QMutexLocker locker(&d->lock);
    return d->queuedBytes;
}

template <typename T> int MemoryStream<T>::getSampleCount() const
{
    QMutexLocker locker(&d->lock);
    return int(d->queue.size());
}

template <typename T> T MemoryStream<T>::getSample(bool remove)
{
    QMutexLocker locker(&d->lock);
    if (d->queue.isEmpty())
        return T();
    // A peek leaves queuedBytes and ownership unchanged; the buffer may be freed by a later clear.
    if (!remove)
        return d->queue.first();
    T sample = d->queue.takeFirst();
    d->queuedBytes -= sample.size;
    return sample;
}

template <typename T> T MemoryStream<T>::copySample() const
{
    QMutexLocker locker(&d->lock);
    if (d->queue.isEmpty())
        return T();
    T sample = d->queue.first();
    if (sample.buffer && sample.size > 0) {
        // The copy is made while the lock is held, so a clear on another thread cannot free the
        // source bytes mid-copy.
        char *copy = allocateSampleBuffer(size_t(sample.size));
        std::memcpy(copy, sample.buffer, size_t(sample.size));
        sample.buffer = copy;
    } else {
        sample.buffer = nullptr;
    }
    return sample;
}

template <typename T> int MemoryStream<T>::removeSamples(const std::function<bool(const T &)> &match)
{
    QMutexLocker locker(&d->lock);
    int removed = 0;
    // erase returns the next element, so the iterator only advances when nothing was removed.
    for (auto it = d->queue.begin(); it != d->queue.end();) {
        if (match(*it)) {
            d->queuedBytes -= it->size;
            freeSampleBuffer(it->buffer);
            it = d->queue.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

template <typename T> bool MemoryStream<T>::containsSample(const std::function<bool(const T &)> &match) const
{
    QMutexLocker locker(&d->lock);
    return std::any_of(d->queue.cbegin(), d->queue.cend(), match);
}

template <typename T> void MemoryStream<T>::enqueueSample(T sample)
{
    QMutexLocker locker(&d->lock);
    d->queuedBytes += sample.size;
    d->queue.append(sample);
}

// These explicit instantiations provide the code the header's extern template declarations refer
// to.
template class MemoryStream<VideoFrame>;
template class MemoryStream<AudioFragment>;

} // namespace TW
