#pragma once

#include "core/Util.h"

#include <QObject>
#include <QRunnable>

#include <atomic>
#include <memory>

class QIODevice;
class QReadWriteLock;

namespace TW {

// Computes, on a pool thread, the level values (RMS of each column's block
// of 16-bit samples) of one chunk of a sample file: the byte range
// [from, to) in blocks of bytesPerColumn bytes. The file and the lock are
// shared by every job of a rendering. Once *stop turns true the chunk is
// read no further.
class PeakCalc : public QObject, public QRunnable
{
    Q_OBJECT

public:
    PeakCalc(QIODevice *file, QReadWriteLock *lock, qint64 from, qint64 to, int bytesPerColumn,
             const std::atomic<bool> *stop = nullptr);
    ~PeakCalc() override;

    void run() override;

    // The chunk's values, computed on the calling thread (run() does this
    // and emits them).
    RmsSet calculate() const;

signals:
    void finished(const RmsSet &rms);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace TW
