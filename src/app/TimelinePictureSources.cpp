// TimelinePictures: the frames and waveform slices the thumbnails show,
// where they come from and what of them is kept.
#include "app/TimelinePictures.h"

#include "app/ControllerContext.h"
#include "core/Logger.h"
#include "io/ResourceManager.h"
#include "io/SnaphotExtractor.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "ui/AudioThumbnailWidget.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/VideoThumbnailWidget.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QPainter>
#include <QScrollArea>
#include <QtConcurrent>

#include <algorithm>

namespace TW {

namespace {

// Fragments of one file with the same columns and volume show the same slice.
QString sliceKey(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave, int columns)
{
    return fragment->track->getName() + QLatin1Char('|') + QString::number(columns) + QLatin1Char('|') +
           QString::number(fragment->startPosition.toFrameUnits(false)) + QLatin1Char('|') +
           QString::number(fragment->endPosition.toFrameUnits(false)) + QLatin1Char('|') +
           QString::number(double(fragment->volume)) + QLatin1Char('|') + QString::number(wave.cacheKey());
}

// The file a frame's key (file and time) is of.
QString fileOfFrame(const QString &key) { return key.left(key.lastIndexOf(QLatin1Char('@'))); }

} // namespace

// The frame at the fragment's start, made once per start, when seen.
void TimelinePictures::requestFrame(const QSharedPointer<MediaTrackFragment> &fragment, VideoThumbnailWidget *thumb)
{
    const QString key = frameKeyOf(fragment);
    // A sound file has no frame to show.
    if (key.isEmpty()) {
        thumb->setImage(QImage());
        frameShown.remove(thumb);
        return;
    }
    if (frameShown.value(thumb) == key)
        return;
    frameShown.insert(thumb, key);
    const auto made = frames.constFind(key);
    if (made != frames.constEnd()) {
        frameUsed.insert(key, ++frameUses);
        thumb->setImage(*made);
        return;
    }
    // Never another fragment's frame meanwhile.
    thumb->setImage(QImage());
    schedulePick();
}

QString TimelinePictures::frameKeyOf(const QSharedPointer<MediaTrackFragment> &fragment)
{
    if (!fragment->playVideo || !fragment->track || !fragment->track->hasVideoTrack())
        return QString();
    const QString file = fragment->track->getName();
    const QTime at = SnaphotExtractor::clockTime(fragment->startPosition);
    const QString key = file + QLatin1Char('@') + at.toString(Qt::ISODateWithMs);
    if (!frames.contains(key))
        frameSources.insert(key, FrameSource{file, at, fragment->startPosition.unitCount});
    return key;
}

bool TimelinePictures::framesMissing() const
{
    const auto missing = [this](const QString &key) {
        return !key.isEmpty() && !frames.contains(key) && !frameRuns.contains(key);
    };
    const auto &bandSlots = band.frameSlots();
    return std::any_of(frameShown.cbegin(), frameShown.cend(), missing) ||
           std::any_of(bandSlots.cbegin(), bandSlots.cend(),
                       [&missing](const TimelineBand::Slot &slot) { return missing(slot.frame); });
}

void TimelinePictures::schedulePick()
{
    if (!pickTimer.isActive())
        pickTimer.start();
}

void TimelinePictures::pickFrames()
{
    if (!c.mainWindow)
        return;
    QScrollArea *area = c.mainWindow->getTimeline()->getScrollArea();
    MediaTrackWidget *row = c.mainWindow->getTimeline()->getViewport()->getVideoTrack();
    // The visible part of the row, and a thumbnail's width beside it.
    const int visibleLeft = row->mapFrom(area->viewport(), QPoint(0, 0)).x();
    const int visibleRight = visibleLeft + area->viewport()->width();
    const int left = visibleLeft - VideoThumbnailWidget::PictureSide;
    const int right = visibleRight + VideoThumbnailWidget::PictureSide;
    // Each frame by how far from the visible part its place is, and its x.
    QVector<std::pair<std::pair<int, int>, QString>> seen;
    QSet<QString> queued;
    const auto see = [&](int x, int end, const QString &key) {
        if (frames.contains(key) || frameRuns.contains(key) || queued.contains(key))
            return;
        queued.insert(key);
        const int distance = end <= visibleLeft ? visibleLeft - end + 1 : x >= visibleRight ? x - visibleRight + 1 : 0;
        seen.append({{distance, x}, key});
    };
    for (AbstractThumbnail *thumb : row->getThumbnails()) {
        if (thumb->width() < MinPictureWidth || thumb->x() >= right || thumb->x() + thumb->width() <= left)
            continue;
        const auto shownKey = frameShown.constFind(thumb);
        if (shownKey != frameShown.constEnd())
            see(thumb->x(), thumb->x() + thumb->width(), *shownKey);
    }
    // The band's slots where a frame fits.
    for (const TimelineBand::Slot &slot : band.frameSlots()) {
        if (!slot.frame.isEmpty() && slot.last - slot.first + 1 >= MinPictureWidth && slot.first < right &&
            slot.last >= left)
            see(slot.first, slot.last + 1, slot.frame);
    }
    // The visible part first, left to right, then what is beside it; what
    // went out of view is dropped.
    std::sort(seen.begin(), seen.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    frameQueue.clear();
    for (const auto &entry : std::as_const(seen))
        frameQueue.append(entry.second);
    startFrameJobs();
}

void TimelinePictures::startFrameJobs()
{
    while (frameJobsRunning < FrameJobs && !frameQueue.isEmpty()) {
        // The next frame to take, and the next few of the same file in the
        // queue: one opening of the file serves them.
        QString file;
        QStringList keys;
        QVector<qint64> times;
        for (auto it = frameQueue.begin(); it != frameQueue.end() && keys.size() < FrameBatch;) {
            const FrameSource source = frameSources.value(*it);
            if (source.file.isEmpty() || (!file.isEmpty() && source.file != file)) {
                it = source.file.isEmpty() ? frameQueue.erase(it) : std::next(it);
                continue;
            }
            file = source.file;
            qDebug() << "Timeline picture asked of" << source.file << "at" << source.at;
            keys.append(*it);
            times.append(source.time);
            frameRuns.insert(*it);
            it = frameQueue.erase(it);
        }
        if (keys.isEmpty())
            break;
        ++frameJobsRunning;
        const quint64 round = pictureRound;
        auto *watcher = new QFutureWatcher<void>(this);
        QObject::connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, keys, round] {
            watcher->deleteLater();
            // Asked for a project shown before: dropped.
            if (round != pictureRound)
                return;
            --frameJobsRunning;
            for (const QString &key : keys)
                frameRuns.remove(key);
            startFrameJobs();
        });
        const std::shared_ptr<std::atomic<bool>> calledOff = roundCalledOff;
        const std::shared_ptr<FrameDelivery> delivery = frameDelivery;
        // The job shares only what it owns: it may be held in the kernel (a
        // file's open) past this object's end.
        watcher->setFuture(QtConcurrent::run(framePool.pool(), [delivery, file, keys, times, round, calledOff] {
            // Kept as the thumbnail shows it: thousands of full frames would
            // take gigabytes. Each is shown as soon as it is made.
            const QSize fit(VideoThumbnailWidget::PictureSide, VideoThumbnailWidget::PictureSide);
            SnaphotExtractor::picturesAt(
                file, times, fit,
                [&](int index, const QImage &picture) {
                    const std::lock_guard<std::mutex> lock(delivery->mutex);
                    if (!delivery->to)
                        return;
                    QMetaObject::invokeMethod(
                        delivery->to,
                        [to = delivery->to, key = keys.at(index), picture, round] {
                            if (round == to->pictureRound)
                                to->frameMade(key, picture);
                        },
                        Qt::QueuedConnection);
                },
                true, calledOff.get());
        }));
    }
}

void TimelinePictures::frameMade(const QString &key, const QImage &image)
{
    frameRuns.remove(key);
    // Kept even when null: a frame the tools cannot give is not asked again.
    frames.insert(key, image);
    frameUsed.insert(key, ++frameUses);
    // Every widget that still stands for this frame shows it, and so does
    // the band.
    for (auto it = frameShown.cbegin(); it != frameShown.cend(); ++it) {
        if (it.value() == key)
            static_cast<VideoThumbnailWidget *>(it.key())->setImage(image);
    }
    // The band in the making shows its frames once it is made.
    const auto &bandSlots = band.frameSlots();
    if (band.isDone() && std::any_of(bandSlots.cbegin(), bandSlots.cend(),
                                     [&key](const TimelineBand::Slot &slot) { return slot.frame == key; }))
        showBand(true);
    startFrameJobs();
}

void TimelinePictures::dropFrameJobs()
{
    ++pictureRound;
    roundCalledOff->store(true);
    roundCalledOff = std::make_shared<std::atomic<bool>>(false);
    frameQueue.clear();
    frameRuns.clear();
    frameJobsRunning = 0;
    pickTimer.stop();
}

int TimelinePictures::pendingFrameJobs() const
{
    // A pick to come queues frames in view, or finds none.
    return int(frameQueue.size() + frameRuns.size()) + (pickTimer.isActive() ? 1 : 0);
}

void TimelinePictures::pruneCaches()
{
    // Only widgets that exist show anything.
    QSet<const AbstractThumbnail *> live;
    for (const Thumbs &thumbs : std::as_const(shown)) {
        live.insert(thumbs.video.data());
        live.insert(thumbs.audio.data());
    }
    for (const Thumbs &thumbs : std::as_const(spare)) {
        live.insert(thumbs.video.data());
        live.insert(thumbs.audio.data());
    }
    live.remove(nullptr);
    QSet<QString> shownKeys;
    for (auto it = frameShown.begin(); it != frameShown.end();) {
        if (!live.contains(it.key())) {
            it = frameShown.erase(it);
            continue;
        }
        shownKeys.insert(it.value());
        ++it;
    }
    for (const TimelineBand::Slot &slot : band.frameSlots()) {
        if (!slot.frame.isEmpty())
            shownKeys.insert(slot.frame);
    }
    pruneFrames(shownKeys);
    for (auto it = frameSources.begin(); it != frameSources.end();) {
        const bool wanted = shownKeys.contains(it.key()) || frameRuns.contains(it.key());
        it = wanted ? std::next(it) : frameSources.erase(it);
    }
    shownKeys.clear();
    for (auto it = waveShown.begin(); it != waveShown.end();) {
        if (!live.contains(it.key())) {
            it = waveShown.erase(it);
            continue;
        }
        shownKeys.insert(it.value());
        ++it;
    }
    for (auto it = slices.begin(); it != slices.end();) {
        if (shownKeys.contains(it.key())) {
            ++it;
            continue;
        }
        AudioThumbnailWidget::forgetPixmap(it.value());
        it = slices.erase(it);
    }
    // Only the waveforms of the files the edit list still uses.
    for (auto it = waves.begin(); it != waves.end();)
        it = filesInUse.contains(it.key()) ? std::next(it) : waves.erase(it);
    for (auto it = levels.begin(); it != levels.end();)
        it = filesInUse.contains(it.key()) ? std::next(it) : levels.erase(it);
}

void TimelinePictures::pruneFrames(const QSet<QString> &shownKeys)
{
    // Frames no thumbnail shows: those of files the edit list no longer uses
    // go, of the others the most recently shown are kept.
    QVector<std::pair<quint64, QString>> others;
    for (auto it = frames.begin(); it != frames.end();) {
        if (shownKeys.contains(it.key())) {
            ++it;
            continue;
        }
        if (filesInUse.contains(fileOfFrame(it.key()))) {
            others.append({frameUsed.value(it.key()), it.key()});
            ++it;
            continue;
        }
        VideoThumbnailWidget::forgetPixmap(it.value());
        frameUsed.remove(it.key());
        it = frames.erase(it);
    }
    if (others.size() <= RecentFrames)
        return;
    std::sort(
        others.begin(), others.end(),
        [](const std::pair<quint64, QString> &a, const std::pair<quint64, QString> &b) { return a.first > b.first; });
    for (int i = RecentFrames; i < others.size(); ++i) {
        const QString &key = others.at(i).second;
        VideoThumbnailWidget::forgetPixmap(frames.value(key));
        frames.remove(key);
        frameUsed.remove(key);
    }
}

void TimelinePictures::showWave(const QSharedPointer<MediaTrackFragment> &fragment, int length,
                                AudioThumbnailWidget *thumb)
{
    if (!fragment->playAudio || !fragment->track) {
        waveShown.remove(thumb);
        thumb->setAudioWave(QImage());
        return;
    }
    const QString file = fragment->track->getName();
    const auto found = waves.constFind(file);
    if (found != waves.constEnd()) {
        // As many columns as the thumbnail is wide in its row, a few at least.
        const int columns = std::max(
            MinSliceColumns, c.mainWindow->getTimeline()->getViewport()->getAudioTrack()->positionFromValue(length));
        const QString key = sliceKey(fragment, *found, columns);
        const auto shownKey = waveShown.constFind(thumb);
        if (shownKey != waveShown.constEnd() && *shownKey == key)
            return;
        waveShown.insert(thumb, key);
        thumb->setAudioWave(sliceOf(fragment, *found, columns, key));
        return;
    }
    // Never another fragment's slice meanwhile.
    if (waveShown.remove(thumb) > 0)
        thumb->setAudioWave(QImage());
    requestWave(fragment->track);
}

void TimelinePictures::requestWave(const QSharedPointer<MediaTrack> &track)
{
    const QString file = track->getName();
    if (wavesPending.contains(file) || waves.contains(file))
        return;
    wavesPending.insert(file);
    const int width = framesOf(track->getDuration());
    struct Made
    {
        QImage wave;
        WaveLevels levels;
    };
    auto *watcher = new QFutureWatcher<Made>(this);
    QObject::connect(watcher, &QFutureWatcher<Made>::finished, this, [this, watcher, file] {
        wavesPending.remove(file);
        const Made made = watcher->result();
        waves.insert(file, made.wave);
        levels.insert(file, made.levels);
        watcher->deleteLater();
        waveArrived(file);
    });
    // The levels are read off the picture beside the window too.
    const std::shared_ptr<std::atomic<bool>> given = ending;
    watcher->setFuture(QtConcurrent::run(picturePool.pool(), [track, width, given] {
        Made made;
        made.wave = ResourceManager::getAudioWave(track, width, 30, given.get());
        made.levels = WaveLevels(made.wave);
        return made;
    }));
}

const WaveLevels *TimelinePictures::levelsOf(const QSharedPointer<MediaTrack> &track)
{
    const auto found = levels.constFind(track->getName());
    if (found != levels.constEnd())
        return &found.value();
    requestWave(track);
    return nullptr;
}

void TimelinePictures::waveArrived(const QString &file)
{
    if (!c.mainWindow)
        return;
    // The fragments of the file in view get their slices in the next step,
    // and the band is made again with the waveform.
    bool any = !band.isEmpty();
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        const QSharedPointer<MediaTrackFragment> &fragment = it.key();
        if (fragment->track && fragment->playAudio && fragment->track->getName() == file) {
            it->round = 0;
            any = true;
        }
    }
    if (any)
        scheduleFill();
}

QImage TimelinePictures::sliceOf(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave, int columns,
                                 const QString &key)
{
    const auto found = slices.constFind(key);
    const bool cached = found != slices.constEnd();
    const QImage slice = cached ? *found : getAudioWaveFragment(fragment, wave, columns);
    if (!cached)
        slices.insert(key, slice);
    if (Logger::keepsDebugLines())
        qDebug() << "Resulting wave for track:" << slice.size()
                 << (slice.isNull() ? (cached ? "empty, cached" : "empty") : (cached ? "cached" : "cut"));
    return slice;
}

// The slice of the track's waveform the fragment covers, drawn at the
// fragment's volume: quieter waves centred, louder ones cropped; at most
// that many columns wide.
QImage TimelinePictures::getAudioWaveFragment(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave,
                                              int columns)
{
    const qint64 total = fragment->track ? fragment->track->getDuration().toFrameUnits(false) : 0;
    const int scaledHeight = int(float(wave.height()) * fragment->volume / 100.0f);
    if (Logger::keepsDebugLines())
        qDebug() << "Audio wave:" << wave.size() << "volume applied:" << QSize(wave.width(), qMax(0, scaledHeight));
    if (total <= 0 || wave.isNull())
        return QImage();
    const qint64 x1 = qBound(qint64(0), qint64(wave.width()) * fragment->startPosition.toFrameUnits(false) / total,
                             qint64(wave.width()));
    const qint64 x2 =
        qBound(x1, qint64(wave.width()) * fragment->endPosition.toFrameUnits(false) / total, qint64(wave.width()));
    if (x2 <= x1)
        return QImage();
    const QRect source(int(x1), 0, int(x2 - x1), wave.height());
    // The waveform is drawn far finer than a timeline shows: a slice of a
    // few frames may be thousands of columns, and thousands of them would
    // take gigabytes.
    const int width = qBound(1, columns, int(x2 - x1));
    // At its own volume an opaque wave is the slice itself (drawn over black
    // it would be no different), made without a painter: a project of
    // thousands of fragments shows thousands of slices.
    const bool opaque = wave.format() == QImage::Format_Mono || wave.format() == QImage::Format_RGB32;
    if (scaledHeight == wave.height() && opaque) {
        const QImage cut = wave.copy(source);
        return (width == cut.width() ? cut
                                     : cut.scaled(width, cut.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation))
            .convertToFormat(QImage::Format_RGB32);
    }
    // Only the fragment's columns are scaled: the whole track's wave once
    // per fragment would take seconds for thousands.
    const QImage loud =
        wave.copy(source).scaled(width, qMax(0, scaledHeight), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const int h = qMin(wave.height(), loud.height());
    const int sourceTop = loud.height() > wave.height() ? (loud.height() - wave.height()) / 2 : 0;
    const int targetTop = loud.height() > wave.height() ? 0 : (wave.height() - loud.height()) / 2;
    QImage slice(width, wave.height(), wave.format() == QImage::Format_Mono ? QImage::Format_RGB32 : wave.format());
    slice.fill(Qt::black);
    if (h > 0 && !loud.isNull()) {
        QPainter painter(&slice);
        painter.drawImage(QRect(0, targetTop, width, h), loud, QRect(0, sourceTop, width, h));
    }
    return slice;
}

} // namespace TW
