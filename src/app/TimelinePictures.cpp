#include "app/TimelinePictures.h"

#include "app/ControllerContext.h"
#include "app/MainController.h"
#include "core/Logger.h"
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
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace TW {

namespace {

// A time as a frame number, truncated, but a time on a whole frame (the
// thousandth fragment of one frame each) is not taken for the frame before
// it by the rounding of the division: it would be drawn a frame early.
int framesOf(const Time &time)
{
    const double exact = double(time.unitCount) * double(Time::frameRate()) / 1000000.0;
    return int(qBound(0.0, std::floor(exact + 1e-6), double(INT_MAX)));
}

// Fragments of one file with the same columns and volume show the same slice.
QString sliceKey(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave, int columns)
{
    return fragment->track->getName() + QLatin1Char('|') + QString::number(columns) + QLatin1Char('|') +
           QString::number(fragment->startPosition.toFrameUnits(false)) + QLatin1Char('|') +
           QString::number(fragment->endPosition.toFrameUnits(false)) + QLatin1Char('|') +
           QString::number(double(fragment->volume)) + QLatin1Char('|') + QString::number(wave.cacheKey());
}

} // namespace

TimelinePictures::TimelinePictures(ControllerContext &context) : c(context)
{
    // Frames and waveforms are made beside playback, not in its pool.
    picturePool.setMaxThreadCount(2);
    fillTimer.setSingleShot(true);
    fillTimer.setInterval(0);
    connect(&fillTimer, &QTimer::timeout, this, &TimelinePictures::addThumbnailBatch);
    // Scrolling and zooming come in many small steps: one pick after them.
    pickTimer.setSingleShot(true);
    pickTimer.setInterval(20);
    connect(&pickTimer, &QTimer::timeout, this, &TimelinePictures::pickFrames);
}

TimelinePictures::~TimelinePictures()
{
    roundCalledOff->store(true);
    picturePool.clear();
    picturePool.waitForDone();
}

void TimelinePictures::showFragmentThumbnails()
{
    fillTimer.stop();
    ++fillRound;
    waiting.clear();
    waitingNext = 0;
    rewave.clear();
    rewaveNext = 0;
    if (!c.mainWindow) {
        thumbnails.clear();
        frameShown.clear();
        waveShown.clear();
        doomed.clear();
        doomedNext = 0;
        return;
    }
    watchView();
    const auto fragments = c.media() ? c.media()->getTrackFragments() : decltype(c.media()->getTrackFragments())();
    const QSet<QSharedPointer<MediaTrackFragment>> current(fragments.cbegin(), fragments.cend());
    retireThumbs(current);
    // Every fragment is looked at in the batches: those shown are moved and
    // given their frame and slice (nothing changes for one that stays as it
    // was), the others made.
    waiting = fragments;
    // The first ones at once (a project of a few fragments is shown whole
    // when this returns), the rest from the event loop.
    if (runBatch(true)) {
        finishFill();
        return;
    }
    qDebug() << "Showing" << waiting.size() - waitingNext << "more fragments in batches, deleting"
             << doomed.size() - doomedNext << "widgets";
    waitedTurns = 0;
    fillTimer.start(0);
}

void TimelinePictures::retireThumbs(const QSet<QSharedPointer<MediaTrackFragment>> &current)
{
    QSet<AbstractThumbnail *> gone;
    bool anyStays = false;
    for (auto it = thumbnails.begin(); it != thumbnails.end();) {
        if (current.contains(it.key())) {
            anyStays = true;
            ++it;
            continue;
        }
        gone.insert(it.value());
        frameShown.remove(it.value());
        waveShown.remove(it.value());
        doomed.append(it.value());
        it = thumbnails.erase(it);
    }
    if (!anyStays) {
        // Another project: its frame jobs are dropped, the running ones ended.
        dropFrameJobs();
    }
    if (gone.isEmpty())
        return;
    // Out of the strips at once, so the rows are laid out without them; they
    // are deleted in the batches, in the order they were added.
    TimelineViewportWidget *viewport = c.mainWindow->getTimeline()->getViewport();
    viewport->getVideoTrack()->takeThumbnails(gone);
    viewport->getAudioTrack()->takeThumbnails(gone);
}

bool TimelinePictures::isFilling() const
{
    return waitingNext < waiting.size() || doomedNext < doomed.size() || rewaveNext < rewave.size();
}

bool TimelinePictures::runBatch(bool first)
{
    QElapsedTimer took;
    took.start();
    int steps = 0;
    const int least = first ? BatchFragments : BatchSteps;
    const bool addsOnly = first;
    const auto spent = [&] { return ++steps >= least && took.elapsed() >= BatchMs; };
    bool full = false;
    while (!addsOnly && !full && doomedNext < doomed.size()) {
        delete doomed.at(doomedNext++).data();
        full = spent();
    }
    if (doomedNext >= doomed.size()) {
        doomed.clear();
        doomedNext = 0;
    }
    while (!full && waitingNext < waiting.size()) {
        showFragment(waiting.at(waitingNext++));
        full = spent();
    }
    while (!addsOnly && !full && rewaveNext < rewave.size()) {
        const QSharedPointer<MediaTrackFragment> fragment = rewave.at(rewaveNext++);
        for (AbstractThumbnail *thumb : thumbnails.values(fragment)) {
            if (auto *audio = qobject_cast<AudioThumbnailWidget *>(thumb))
                showWave(fragment, audio);
        }
        full = spent();
    }
    if (rewaveNext >= rewave.size()) {
        rewave.clear();
        rewaveNext = 0;
    }
    return !isFilling();
}

void TimelinePictures::showFragment(const QSharedPointer<MediaTrackFragment> &fragment)
{
    if (thumbnails.contains(fragment)) {
        updateThumb(fragment);
        return;
    }
    addVideoThumb(fragment);
    addAudioThumb(fragment);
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
    if (runBatch(false)) {
        finishFill();
        return;
    }
    const quint64 round = fillRound;
    const int total = int(waiting.size());
    if (total > 0 && ourBar && barTotal == total) {
        progress->updateProgress(waitingNext);
    } else if (total > 0 && (ourBar || idle)) {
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
    // Only the frames and slices some thumbnail shows are kept.
    QSet<QString> shownKeys;
    for (auto it = frameShown.cbegin(); it != frameShown.cend(); ++it)
        shownKeys.insert(it.value());
    for (auto it = frames.begin(); it != frames.end();)
        it = shownKeys.contains(it.key()) ? std::next(it) : frames.erase(it);
    for (auto it = frameSources.begin(); it != frameSources.end();)
        it = shownKeys.contains(it.key()) ? std::next(it) : frameSources.erase(it);
    // Fragments moved into view (an edit before them) show their frames.
    schedulePick();
    shownKeys.clear();
    for (auto it = waveShown.cbegin(); it != waveShown.cend(); ++it)
        shownKeys.insert(it.value());
    for (auto it = slices.begin(); it != slices.end();)
        it = shownKeys.contains(it.key()) ? std::next(it) : slices.erase(it);
    // Only the waveforms of the files the edit list still uses.
    QSet<QString> files;
    for (const auto &fragment : thumbnails.uniqueKeys()) {
        if (fragment->track)
            files.insert(fragment->track->getName());
    }
    for (auto it = waves.begin(); it != waves.end();)
        it = files.contains(it.key()) ? std::next(it) : waves.erase(it);
    qDebug() << "Timeline shows every fragment:" << thumbnails.size() / 2;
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
    if (Logger::keepsDebugLines())
        qDebug() << "Add video thumbnail. Position:" << position << "duration:" << length;
}

void TimelinePictures::addAudioThumb(const QSharedPointer<MediaTrackFragment> &fragment)
{
    const int position = framesOf(fragment->timelinePosition);
    const int length = framesOf(fragment->endPosition - fragment->startPosition);
    AudioThumbnailWidget *thumb = c.mainWindow->addThumbnail(position, length, QImage());
    thumbnails.insert(fragment, thumb);
    showWave(fragment, thumb);
    if (Logger::keepsDebugLines())
        qDebug() << "Add audio thumbnail. Position:" << position << "duration:" << length;
}

void TimelinePictures::updateThumb(const QSharedPointer<MediaTrackFragment> &fragment)
{
    const int position = framesOf(fragment->timelinePosition);
    const int length = framesOf(fragment->endPosition - fragment->startPosition);
    for (AbstractThumbnail *thumb : thumbnails.values(fragment)) {
        if (Logger::keepsDebugLines())
            qDebug() << "Update thumbnail."
                     << " Position:" << position << "; duration:" << length;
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

// The frame at the fragment's start, made once per start, when seen.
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
    // Never another fragment's frame meanwhile.
    thumb->setImage(QImage());
    frameSources.insert(key, FrameSource{file, at});
    schedulePick();
}

void TimelinePictures::schedulePick()
{
    if (!pickTimer.isActive())
        pickTimer.start();
}

void TimelinePictures::watchView()
{
    if (!c.mainWindow || watchedRow)
        return;
    TimelineWidget *timeline = c.mainWindow->getTimeline();
    MediaTrackWidget *row = timeline->getViewport()->getVideoTrack();
    watchedRow = row;
    // A zoom resizes the row; a wider window shows more of it.
    row->installEventFilter(this);
    timeline->getScrollArea()->viewport()->installEventFilter(this);
    connect(timeline->getScrollArea()->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TimelinePictures::schedulePick);
}

bool TimelinePictures::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && !frameSources.isEmpty())
        schedulePick();
    return QObject::eventFilter(watched, event);
}

void TimelinePictures::pickFrames()
{
    if (!c.mainWindow)
        return;
    QScrollArea *area = c.mainWindow->getTimeline()->getScrollArea();
    MediaTrackWidget *row = c.mainWindow->getTimeline()->getViewport()->getVideoTrack();
    // The visible part of the row, and a thumbnail's width beside it.
    const int left = row->mapFrom(area->viewport(), QPoint(0, 0)).x() - VideoThumbnailWidget::PictureSide;
    const int right = left + area->viewport()->width() + 2 * VideoThumbnailWidget::PictureSide;
    QStringList queue;
    QSet<QString> queued;
    for (AbstractThumbnail *thumb : row->getThumbnails()) {
        if (thumb->width() < MinPictureWidth || thumb->x() >= right || thumb->x() + thumb->width() <= left)
            continue;
        const auto shown = frameShown.constFind(thumb);
        if (shown == frameShown.constEnd() || frames.contains(*shown) || frameRuns.contains(*shown) ||
            queued.contains(*shown))
            continue;
        queued.insert(*shown);
        queue.append(*shown);
    }
    // In play order, left to right; what went out of view is dropped.
    frameQueue = queue;
    startFrameJobs();
}

void TimelinePictures::startFrameJobs()
{
    while (frameRuns.size() < FrameJobs && !frameQueue.isEmpty()) {
        const QString key = frameQueue.takeFirst();
        const FrameSource source = frameSources.value(key);
        if (source.file.isEmpty())
            continue;
        frameRuns.insert(key);
        qDebug() << "Timeline picture asked of" << source.file << "at" << source.at;
        const quint64 round = pictureRound;
        auto *watcher = new QFutureWatcher<QImage>(this);
        QObject::connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, round] {
            watcher->deleteLater();
            // Asked for a project shown before: dropped.
            if (round == pictureRound)
                frameMade(key, watcher->result());
        });
        const std::shared_ptr<std::atomic<bool>> calledOff = roundCalledOff;
        watcher->setFuture(QtConcurrent::run(&picturePool, [source, calledOff] {
            if (calledOff->load())
                return QImage();
            // Kept as the thumbnail shows it: thousands of full frames would
            // take gigabytes.
            const QImage frame = SnaphotExtractor::snapshotAt(source.file, source.at, 30000, calledOff.get());
            return frame.isNull() ? frame
                                  : frame.scaled(VideoThumbnailWidget::PictureSide, VideoThumbnailWidget::PictureSide,
                                                 Qt::KeepAspectRatio, Qt::FastTransformation);
        }));
    }
}

void TimelinePictures::frameMade(const QString &key, const QImage &image)
{
    frameRuns.remove(key);
    // Kept even when null: a frame the tools cannot give is not asked again.
    frames.insert(key, image);
    // Every widget that still stands for this frame shows it.
    for (auto it = frameShown.cbegin(); it != frameShown.cend(); ++it) {
        if (it.value() == key)
            static_cast<VideoThumbnailWidget *>(it.key())->setImage(image);
    }
    startFrameJobs();
}

void TimelinePictures::dropFrameJobs()
{
    ++pictureRound;
    roundCalledOff->store(true);
    roundCalledOff = std::make_shared<std::atomic<bool>>(false);
    frameQueue.clear();
    frameRuns.clear();
    frameSources.clear();
    pickTimer.stop();
}

int TimelinePictures::pendingFrameJobs() const { return int(frameQueue.size() + frameRuns.size()); }

// The fragment's slice of its track's waveform, once the track's
// waveform is there (it is made once per track).
void TimelinePictures::showWave(const QSharedPointer<MediaTrackFragment> &fragment, AudioThumbnailWidget *thumb)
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
        const int length = framesOf(fragment->endPosition - fragment->startPosition);
        const int columns = std::max(
            MinSliceColumns, c.mainWindow->getTimeline()->getViewport()->getAudioTrack()->positionFromValue(length));
        const QString key = sliceKey(fragment, *found, columns);
        const auto shown = waveShown.constFind(thumb);
        if (shown != waveShown.constEnd() && *shown == key)
            return;
        waveShown.insert(thumb, key);
        thumb->setAudioWave(sliceOf(fragment, *found, columns, key));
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
        waveArrived(file);
    });
    watcher->setFuture(
        QtConcurrent::run(&picturePool, [track, width] { return ResourceManager::getAudioWave(track, width, 30); }));
}

void TimelinePictures::waveArrived(const QString &file)
{
    if (!c.mainWindow)
        return;
    // Fragments still waiting get their slice when their widgets are made;
    // those shown already get it in the batches.
    const QSet<QSharedPointer<MediaTrackFragment>> later(waiting.cbegin() + waitingNext, waiting.cend());
    for (const auto &fragment : thumbnails.uniqueKeys()) {
        if (fragment->track && fragment->playAudio && fragment->track->getName() == file && !later.contains(fragment))
            rewave.append(fragment);
    }
    if (rewaveNext < rewave.size() && !fillTimer.isActive()) {
        waitedTurns = 0;
        fillTimer.start(0);
    }
}

QImage TimelinePictures::sliceOf(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave, int columns,
                                 const QString &key)
{
    const auto found = slices.constFind(key);
    if (found != slices.constEnd())
        return *found;
    const QImage slice = getAudioWaveFragment(fragment, wave, columns);
    slices.insert(key, slice);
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
        const QImage slice =
            (width == cut.width() ? cut
                                  : cut.scaled(width, cut.height(), Qt::IgnoreAspectRatio, Qt::FastTransformation))
                .convertToFormat(QImage::Format_RGB32);
        if (Logger::keepsDebugLines())
            qDebug() << "Resulting wave for track:" << slice.size();
        return slice;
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
    if (Logger::keepsDebugLines())
        qDebug() << "Resulting wave for track:" << slice.size();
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
