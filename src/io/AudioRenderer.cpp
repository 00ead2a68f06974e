/*
 * Builds the waveform in two phases on the renderer's own thread pool. First each chunk range of
 * the sample file gets a PeakCalc job; then, once all their levels are in, each chunk's levels get
 * an AudioWavePainter job scaled against the largest level of any chunk, so painting cannot start
 * before every level is known. The jobs post their results back through queued connections. Each
 * job is kept in a hash that maps it to its slot, so results land in file order whatever order the
 * jobs finish in. The chunk images are then merged left to right into one image.
 */
#include "io/AudioRenderer.h"

#include "core/ProgressMonitor.h"
#include "core/Singleton.h"
#include "io/AudioWavePainter.h"
#include "io/PeakCalc.h"

#include <QCoreApplication>
#include <QDebug>
#include "playback/SoundSource.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QReadWriteLock>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace TW {

// State of the current render; file and lock are set only while render runs.
struct AudioRenderer::Impl
{
    QIODevice *file = nullptr;
    QReadWriteLock *lock = nullptr;
    QVector<RmsSet> results;
    QVector<QImage> images;
    // A pending job mapped to its slot in results (or images, for paintJobs); the entry goes once
    // its result is stored.
    QHash<QObject *, int> calcJobs;
    QHash<QObject *, int> paintJobs;
    QThreadPool pool;
    int requestedThreads = 0;
    const std::atomic<bool> *stop = nullptr;
    // The largest first value of any chunk's RmsSet, the common scale for every chunk's painting.
    int maxValue = 0;
    Layout layout;

    // Only between renders or after the pool is done: a job whose result
    // never arrived is deleted here.
    void clear()
    {
        results.clear();
        images.clear();
        qDeleteAll(calcJobs.keys());
        qDeleteAll(paintJobs.keys());
        calcJobs.clear();
        paintJobs.clear();
        maxValue = 0;
    }

    int threads() const
    {
        if (requestedThreads > 0)
            return requestedThreads;
        const int ideal = QThread::idealThreadCount();
        return ideal > 0 ? ideal : 1;
    }
};

namespace {

// Delivers the results the jobs posted to the renderer, and lets the
// window repaint meanwhile (user input stays queued).
void collectResults(QObject *receiver)
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Queued signals arrive as MetaCall events. render blocks in waitForDone, so the jobs' results
    // wait in the queue until this delivers them to the slots.
    QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

// Draws a chunk image into the joined one at column x. One-bit chunks of
// the same colours are merged bit by bit (their rows are zero past their
// width), anything else is painted.
void placeImage(QImage &joined, const QImage &image, int x)
{
    if (image.format() != QImage::Format_Mono || joined.format() != QImage::Format_Mono ||
        image.colorTable() != joined.colorTable() || image.height() != joined.height()) {
        QPainter painter(&joined);
        painter.drawImage(x, 0, image);
        return;
    }
    // For x = 13: firstByte 1, shift 5. Each source byte's top three bits fill the low bits of
    // to[i], and its other five bits go into the top of to[i + 1] unless that byte lies past the
    // row.
    const int shift = x & 7;
    const int firstByte = x >> 3;
    const int sourceBytes = (image.width() + 7) / 8;
    const int rowBytes = int(joined.bytesPerLine());
    for (int y = 0; y < image.height(); ++y) {
        const uchar *from = image.constScanLine(y);
        uchar *to = joined.scanLine(y) + firstByte;
        for (int i = 0; i < sourceBytes; ++i) {
            to[i] |= uchar(from[i] >> shift);
            if (shift && firstByte + i + 1 < rowBytes)
                to[i + 1] |= uchar(from[i] << (8 - shift));
        }
    }
}

} // namespace

AudioRenderer::AudioRenderer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    qRegisterMetaType<RmsSet>("RmsSet");
}

AudioRenderer::~AudioRenderer()
{
    d->pool.waitForDone();
    d->clear();
}

void AudioRenderer::setStop(const std::atomic<bool> *stop) { d->stop = stop; }

void AudioRenderer::setThreadCount(int threads) { d->requestedThreads = qMax(0, threads); }

int AudioRenderer::threadCount() const { return d->threads(); }

AudioRenderer::Layout AudioRenderer::layout(qint64 fileBytes, int threads)
{
    Layout l;
    l.chunkCount = qMax(1, threads);
    // Two bytes per sample.
    l.sampleCount = qMax<qint64>(0, fileBytes) / 2;
    l.imageWidth = NominalWidth;
    // Integer division: with 3 threads, 10666 columns per chunk, and the last chunk takes whatever
    // is left.
    l.columnsPerChunk = l.imageWidth / l.chunkCount;
    // The ceiling of samples over columns, taken in single precision: past
    // 2^24 samples the count rounds, and the last chunk may then hold a
    // column or two more than the nominal width. Even, so a column never
    // splits a stereo frame; at least 2.
    qint64 perColumn = qint64(std::ceil(float(l.sampleCount) / float(l.imageWidth)));
    // For 1,200,000 bytes: 600,000 samples / 32000 = 18.75, ceiling 19, made even to 20.
    if (perColumn % 2)
        ++perColumn;
    l.samplesPerColumn = int(qMax<qint64>(2, perColumn));
    return l;
}

QVector<QPair<qint64, qint64>> AudioRenderer::chunkRanges(const Layout &layout, qint64 fileBytes)
{
    QVector<QPair<qint64, qint64>> ranges;
    // With the example above and 4 threads: 8000 columns × 20 samples × 2 bytes = 320,000 bytes,
    // so the ranges are 0, 320,000, 640,000 and 960,000 up to 1,200,000.
    const qint64 chunkBytes = qint64(layout.columnsPerChunk) * layout.samplesPerColumn * 2;
    qint64 start = 0;
    for (int i = 0; i < layout.chunkCount - 1; ++i) {
        ranges.append(qMakePair(start, start + chunkBytes));
        start += chunkBytes;
    }
    // A small file cut for many threads can be used up by the earlier chunks, because every column
    // spans at least 2 samples.
    if (fileBytes > start)
        ranges.append(qMakePair(start, fileBytes));
    return ranges;
}

QImage AudioRenderer::render(QIODevice *file, QReadWriteLock *lock, int width, int height)
{
    qDebug() << "Rendering file" << SoundSource::nameOf(file) << "; width:" << width << "height:" << height;

    if (!file || !lock || width <= 0 || height <= 0 || !file->isOpen() || file->size() <= 0)
        return QImage();

    d->clear();
    d->file = file;
    d->lock = lock;

    const qint64 fileBytes = file->size();
    // The chunk count follows the pool's thread count, so each chunk can run on a thread of its
    // own.
    d->pool.setMaxThreadCount(d->threads());
    d->layout = layout(fileBytes, d->pool.maxThreadCount());

    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    // The range is two steps per nominal column, one pass for the levels and one for the painting.
    if (progress)
        progress->updateProgress(0, 2 * d->layout.imageWidth, 0);

    // Levels of every chunk.
    const int bytesPerColumn = d->layout.samplesPerColumn * 2;
    const auto ranges = chunkRanges(d->layout, fileBytes);
    for (const auto &range : ranges) {
        auto *job = new PeakCalc(file, lock, range.first, range.second, bytesPerColumn, d->stop);
        // The pool must not delete the job. The slot finds it through sender() once the queued
        // signal is delivered, and then deletes it; clear() deletes any job that never reported.
        job->setAutoDelete(false);
        // The index is taken before the append, so it equals the slot's position.
        d->calcJobs.insert(job, d->results.size());
        d->results.append(RmsSet());
        connect(job, &PeakCalc::finished, this, &AudioRenderer::rmsCalculated, Qt::QueuedConnection);
        d->pool.start(job);
    }
    d->pool.waitForDone();
    collectResults(this);
    // A stopped render discards any partial levels rather than paint them.
    if (d->stop && d->stop->load()) {
        d->clear();
        d->file = nullptr;
        d->lock = nullptr;
        return QImage();
    }
    for (const RmsSet &rms : std::as_const(d->results))
        d->maxValue = qMax(d->maxValue, rms.first);

    // Painting every chunk against the file's largest level.
    for (const RmsSet &rms : std::as_const(d->results)) {
        // Each chunk's second value holds its per-column levels, one image column each.
        auto *job = new AudioWavePainter(rms.second, d->maxValue, height);
        job->setAutoDelete(false);
        d->paintJobs.insert(job, d->images.size());
        d->images.append(QImage());
        connect(job, &AudioWavePainter::finished, this, &AudioRenderer::imageRendered, Qt::QueuedConnection);
        d->pool.start(job);
    }
    d->pool.waitForDone();
    collectResults(this);

    // Joining the chunks side by side.
    int totalWidth = 0;
    // The first non-null image sets the joined image's height, format and colour table, which
    // placeImage needs to merge the chunks bit by bit.
    const QImage *first = nullptr;
    for (const QImage &image : std::as_const(d->images)) {
        if (image.isNull())
            continue;
        if (!first)
            first = &image;
        totalWidth += image.width();
    }
    QImage joined;
    if (first && totalWidth > 0) {
        joined = QImage(totalWidth, first->height(), first->format());
        joined.setColorTable(first->colorTable());
        // Index 0, black in the painters' colour table, so only the white bits are set by the
        // merges.
        joined.fill(0u);
        int x = 0;
        for (const QImage &image : std::as_const(d->images)) {
            if (image.isNull())
                continue;
            placeImage(joined, image, x);
            x += image.width();
        }
    }

    // Deletes any job whose result never arrived and leaves no pointer to the caller's file or
    // lock.
    d->clear();
    d->file = nullptr;
    d->lock = nullptr;
    return joined;
}

void AudioRenderer::rmsCalculated(const RmsSet &rms)
{
    QObject *job = sender();
    const auto it = d->calcJobs.find(job);
    // A signal from an object that is not a pending job is ignored.
    if (it == d->calcJobs.end())
        return;
    const int index = it.value();
    d->calcJobs.erase(it);
    if (index >= 0 && index < d->results.size())
        d->results[index] = rms;
    delete job;
}

void AudioRenderer::imageRendered(const QImage &image)
{
    QObject *job = sender();
    const auto it = d->paintJobs.find(job);
    if (it == d->paintJobs.end())
        return;
    const int index = it.value();
    d->paintJobs.erase(it);
    if (index >= 0 && index < d->images.size())
        d->images[index] = image;
    delete job;
}

} // namespace TW
