#include "app/TimelinePictures.h"

#include "app/ControllerContext.h"
#include "app/MainController.h"
#include "core/OptionsHolder.h"
#include "core/ProgressMonitor.h"
#include "core/Singleton.h"
#include "io/ResourceManager.h"
#include "io/SnaphotExtractor.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "ui/AudioThumbnailWidget.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/VideoThumbnailWidget.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <climits>

namespace TW {

namespace {

int framesOf(const Time &time) { return int(qBound(qint64(0), time.toFrameUnits(false), qint64(INT_MAX))); }

} // namespace

TimelinePictures::TimelinePictures(ControllerContext &context) : c(context)
{
    // Frames and waveforms are made beside playback, not in its pool.
    picturePool.setMaxThreadCount(2);
    fillTimer.setSingleShot(true);
    fillTimer.setInterval(0);
    connect(&fillTimer, &QTimer::timeout, this, &TimelinePictures::addThumbnailBatch);
}

TimelinePictures::~TimelinePictures()
{
    stopping = true;
    picturePool.clear();
    picturePool.waitForDone();
}

void TimelinePictures::showFragmentThumbnails()
{
    fillTimer.stop();
    ++fillRound;
    waiting.clear();
    waitingNext = 0;
    // Slices are cut again for the fragments as they are now.
    slices.clear();
    if (!c.mainWindow) {
        thumbnails.clear();
        frameShown.clear();
        return;
    }
    const auto fragments = c.media() ? c.media()->getTrackFragments() : decltype(c.media()->getTrackFragments())();
    // Those of fragments gone go first: the new ones are then laid out one
    // after the other, not among thousands about to go.
    const QSet<QSharedPointer<MediaTrackFragment>> current(fragments.cbegin(), fragments.cend());
    const auto shown = thumbnails.uniqueKeys();
    if (std::none_of(shown.cbegin(), shown.cend(), [&](const auto &fragment) { return current.contains(fragment); })) {
        // All go (another project was opened): the rows let go of them in
        // the order they were added, not one by one looked for.
        thumbnails.clear();
        frameShown.clear();
        TimelineViewportWidget *viewport = c.mainWindow->getTimeline()->getViewport();
        viewport->getVideoTrack()->clearThumbnails();
        viewport->getAudioTrack()->clearThumbnails();
    }
    for (const auto &fragment : shown) {
        if (!current.contains(fragment))
            deleteThumb(fragment);
    }
    for (const auto &fragment : fragments) {
        if (thumbnails.contains(fragment))
            updateThumb(fragment);
        else
            waiting.append(fragment);
    }
    // The first ones at once (a project of a few fragments is shown whole
    // when this returns), the rest from the event loop.
    if (addWaitingThumbnails()) {
        finishFill();
        return;
    }
    qDebug() << "Showing" << waiting.size() - waitingNext << "more fragments in batches";
    waitedTurns = 0;
    fillTimer.start(0);
}

bool TimelinePictures::isFilling() const { return waitingNext < waiting.size(); }

bool TimelinePictures::addWaitingThumbnails()
{
    QElapsedTimer took;
    took.start();
    int made = 0;
    while (waitingNext < waiting.size()) {
        const QSharedPointer<MediaTrackFragment> fragment = waiting.at(waitingNext++);
        if (!thumbnails.contains(fragment)) {
            addVideoThumb(fragment);
            addAudioThumb(fragment);
        }
        if (++made >= BatchFragments && took.elapsed() >= BatchMs)
            break;
    }
    return !isFilling();
}

void TimelinePictures::addThumbnailBatch()
{
    if (!c.mainWindow || !isFilling())
        return;
    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    const bool ourBar = showsOurBar(*progress);
    const bool idle = progress->minimum() == 0 && progress->maximum() == 0;
    // Another operation's progress (the rest of the open) goes first: the
    // batches wait for it, a while at most, then go on without the bar.
    if (!ourBar && !idle && waitedTurns < MaxWaitedTurns) {
        ++waitedTurns;
        fillTimer.start(WaitMs);
        return;
    }
    if (ourBar || idle)
        waitedTurns = 0;
    if (addWaitingThumbnails()) {
        finishFill();
        return;
    }
    const quint64 round = fillRound;
    const int total = int(waiting.size());
    if (ourBar && barTotal == total) {
        progress->updateProgress(waitingNext);
    } else if (ourBar || idle) {
        barShown = true;
        barTotal = total;
        progress->startProgress(0, total, waitingNext, MainController::tr("Updating segments..."));
    }
    // The progress lets events through: a refresh among them has made a
    // list of its own and goes on with it.
    if (round == fillRound && isFilling())
        fillTimer.start(0);
}

void TimelinePictures::finishFill()
{
    waiting.clear();
    waitingNext = 0;
    if (c.mainWindow)
        c.mainWindow->updateThumbnails();
    // Only the frames some thumbnail shows are kept.
    QSet<QString> shownKeys;
    for (auto it = frameShown.cbegin(); it != frameShown.cend(); ++it)
        shownKeys.insert(it.value());
    for (auto it = frames.begin(); it != frames.end();)
        it = shownKeys.contains(it.key()) ? std::next(it) : frames.erase(it);
    // Last: stopping lets events through. Another operation's bar is left
    // to it.
    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    const bool ourBar = showsOurBar(*progress);
    barShown = false;
    if (ourBar)
        progress->stopProgress();
}

bool TimelinePictures::showsOurBar(const ProgressMonitor &progress) const
{
    return barShown && progress.minimum() == 0 && progress.maximum() == barTotal;
}

QString TimelinePictures::thumbName(const QSharedPointer<MediaTrackFragment> &fragment)
{
    if (!fragment->playVideo || !fragment->track)
        return QString();
    const QString name = QFileInfo(fragment->track->getOrigName()).fileName();
    // Inserted silence shows no name.
    return name.contains(QLatin1String("silence_1_hour.avi")) ? QString() : name;
}

void TimelinePictures::addVideoThumb(const QSharedPointer<MediaTrackFragment> &fragment)
{
    const int position = framesOf(fragment->timelinePosition);
    const int length = framesOf(fragment->endPosition - fragment->startPosition);
    VideoThumbnailWidget *thumb = c.mainWindow->addThumbnail(position, length, thumbName(fragment), QImage());
    thumbnails.insert(fragment, thumb);
    requestFrame(fragment, thumb);
}

void TimelinePictures::addAudioThumb(const QSharedPointer<MediaTrackFragment> &fragment)
{
    const int position = framesOf(fragment->timelinePosition);
    const int length = framesOf(fragment->endPosition - fragment->startPosition);
    AudioThumbnailWidget *thumb = c.mainWindow->addThumbnail(position, length, QImage());
    thumbnails.insert(fragment, thumb);
    showWave(fragment, thumb);
}

void TimelinePictures::updateThumb(const QSharedPointer<MediaTrackFragment> &fragment)
{
    const int position = framesOf(fragment->timelinePosition);
    const int length = framesOf(fragment->endPosition - fragment->startPosition);
    for (AbstractThumbnail *thumb : thumbnails.values(fragment)) {
        thumb->setPosition(position);
        thumb->setDuration(length);
        if (auto *video = qobject_cast<VideoThumbnailWidget *>(thumb)) {
            video->setName(thumbName(fragment));
            requestFrame(fragment, video);
        } else if (auto *audio = qobject_cast<AudioThumbnailWidget *>(thumb)) {
            showWave(fragment, audio);
        }
    }
}

void TimelinePictures::deleteThumb(const QSharedPointer<MediaTrackFragment> &fragment)
{
    for (AbstractThumbnail *thumb : thumbnails.values(fragment)) {
        frameShown.remove(thumb);
        c.mainWindow->removeThumbnail(thumb);
    }
    thumbnails.remove(fragment);
}

// The frame at the fragment's start, made once per start.
void TimelinePictures::requestFrame(const QSharedPointer<MediaTrackFragment> &fragment, VideoThumbnailWidget *thumb)
{
    // A sound file has no frame to show.
    if (!fragment->playVideo || !fragment->track || !fragment->track->hasVideoTrack()) {
        thumb->setImage(QImage());
        frameShown.remove(thumb);
        return;
    }
    const QString file = fragment->track->getName();
    const QTime at = SnaphotExtractor::clockTime(fragment->startPosition);
    const QString key = file + QLatin1Char('@') + at.toString(Qt::ISODateWithMs);
    if (frameShown.value(thumb) == key)
        return;
    frameShown.insert(thumb, key);
    const auto made = frames.constFind(key);
    if (made != frames.constEnd()) {
        thumb->setImage(*made);
        return;
    }
    frameWaiting.insert(key, thumb);
    if (framesPending.contains(key))
        return; // its job shows it too
    framesPending.insert(key);
    qDebug() << "Timeline picture asked of" << file << "at" << at;
    auto *watcher = new QFutureWatcher<QImage>(this);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
        framesPending.remove(key);
        const QImage image = watcher->result();
        if (!image.isNull())
            frames.insert(key, image);
        // Every widget that still waits for this frame shows it.
        for (const QPointer<VideoThumbnailWidget> &target : frameWaiting.values(key)) {
            if (target && frameShown.value(target.data()) == key)
                target->setImage(image);
        }
        frameWaiting.remove(key);
        watcher->deleteLater();
    });
    const std::atomic<bool> *stop = &stopping;
    watcher->setFuture(QtConcurrent::run(
        &picturePool, [file, at, stop] { return SnaphotExtractor::snapshotAt(file, at, 30000, stop); }));
}

// The fragment's slice of its track's waveform, once the track's
// waveform is there (it is made once per track).
void TimelinePictures::showWave(const QSharedPointer<MediaTrackFragment> &fragment, AudioThumbnailWidget *thumb)
{
    if (!fragment->playAudio || !fragment->track) {
        thumb->setAudioWave(QImage());
        return;
    }
    const QString file = fragment->track->getName();
    const auto found = waves.constFind(file);
    if (found != waves.constEnd()) {
        thumb->setAudioWave(sliceOf(fragment, *found));
        return;
    }
    if (wavesPending.contains(file))
        return;
    wavesPending.insert(file);
    const QSharedPointer<MediaTrack> track = fragment->track;
    const int width = framesOf(track->getDuration());
    auto *watcher = new QFutureWatcher<QImage>(this);
    QObject::connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, file] {
        wavesPending.remove(file);
        waves.insert(file, watcher->result());
        watcher->deleteLater();
        // Every fragment of the track shows its slice now.
        for (auto it = thumbnails.cbegin(); it != thumbnails.cend(); ++it) {
            auto *audio = qobject_cast<AudioThumbnailWidget *>(it.value());
            if (audio && it.key()->track && it.key()->track->getName() == file && it.key()->playAudio)
                audio->setAudioWave(sliceOf(it.key(), waves.value(file)));
        }
    });
    watcher->setFuture(
        QtConcurrent::run(&picturePool, [track, width] { return ResourceManager::getAudioWave(track, width, 30); }));
}

QImage TimelinePictures::sliceOf(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave)
{
    if (!fragment->track)
        return getAudioWaveFragment(fragment, wave);
    const QString key = fragment->track->getName() + QLatin1Char('|') +
                        QString::number(fragment->startPosition.toFrameUnits(false)) + QLatin1Char('|') +
                        QString::number(fragment->endPosition.toFrameUnits(false)) + QLatin1Char('|') +
                        QString::number(double(fragment->volume)) + QLatin1Char('|') + QString::number(wave.cacheKey());
    const auto found = slices.constFind(key);
    if (found != slices.constEnd())
        return *found;
    const QImage slice = getAudioWaveFragment(fragment, wave);
    slices.insert(key, slice);
    return slice;
}

// The slice of the track's waveform the fragment covers, drawn at the
// fragment's volume: quieter waves centred, louder ones cropped.
QImage TimelinePictures::getAudioWaveFragment(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave)
{
    const qint64 total = fragment->track ? fragment->track->getDuration().toFrameUnits(false) : 0;
    if (total <= 0 || wave.isNull())
        return QImage();
    const int scaledHeight = int(float(wave.height()) * fragment->volume / 100.0f);
    const qint64 x1 = qBound(qint64(0), qint64(wave.width()) * fragment->startPosition.toFrameUnits(false) / total,
                             qint64(wave.width()));
    const qint64 x2 =
        qBound(x1, qint64(wave.width()) * fragment->endPosition.toFrameUnits(false) / total, qint64(wave.width()));
    if (x2 <= x1)
        return QImage();
    const QRect columns(int(x1), 0, int(x2 - x1), wave.height());
    // At its own volume an opaque wave is the slice itself (drawn over black
    // it would be no different), made without a painter: a project of
    // thousands of fragments shows thousands of slices.
    const bool opaque = wave.format() == QImage::Format_Mono || wave.format() == QImage::Format_RGB32;
    if (scaledHeight == wave.height() && opaque)
        return wave.copy(columns).convertToFormat(QImage::Format_RGB32);
    // Only the fragment's columns are scaled (the height alone changes): the
    // whole track's wave once per fragment would take seconds for thousands.
    const QImage loud =
        wave.copy(columns).scaled(int(x2 - x1), qMax(0, scaledHeight), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const int h = qMin(wave.height(), loud.height());
    const int sourceTop = loud.height() > wave.height() ? (loud.height() - wave.height()) / 2 : 0;
    const int targetTop = loud.height() > wave.height() ? 0 : (wave.height() - loud.height()) / 2;
    QImage slice(int(x2 - x1), wave.height(),
                 wave.format() == QImage::Format_Mono ? QImage::Format_RGB32 : wave.format());
    slice.fill(Qt::black);
    if (h > 0 && !loud.isNull()) {
        QPainter painter(&slice);
        painter.drawImage(QRect(0, targetTop, int(x2 - x1), h), loud, QRect(0, sourceTop, int(x2 - x1), h));
    }
    return slice;
}

void TimelinePictures::updateTimeline()
{
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    qDebug() << "MainController::updateTimeline OptionsHolder" << *o;
    if (!c.mainWindow)
        return;
    c.mainWindow->setDuration(c.media()->getTotalDurationMs(), o->m_fps);
    showFragmentThumbnails();
}
} // namespace TW
