#include "app/TimelinePictures.h"

#include "app/ControllerContext.h"
#include "app/MainController.h"
#include "core/Logger.h"
#include "core/OptionsHolder.h"
#include "core/ProgressMonitor.h"
#include "core/Singleton.h"
#include "core/Util.h"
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
#include <QEvent>
#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace TW {

int TimelinePictures::framesOf(const Time &time)
{
    const double exact = double(time.unitCount) * double(Time::frameRate()) / 1000000.0;
    return int(qBound(0.0, std::floor(exact + 1e-6), double(INT_MAX)));
}

TimelinePictures::TimelinePictures(ControllerContext &context)
    : c(context), frameDelivery(std::make_shared<FrameDelivery>())
{
    // Frames and waveforms are made beside playback, not in its pool, on
    // threads of their own.
    frameDelivery->to = this;
    fillTimer.setSingleShot(true);
    fillTimer.setInterval(0);
    connect(&fillTimer, &QTimer::timeout, this, &TimelinePictures::fillStep);
    // Scrolling and zooming come in many small steps: one pick after them.
    pickTimer.setSingleShot(true);
    pickTimer.setInterval(20);
    connect(&pickTimer, &QTimer::timeout, this, &TimelinePictures::pickFrames);
}

TimelinePictures::~TimelinePictures()
{
    {
        const std::lock_guard<std::mutex> lock(frameDelivery->mutex);
        frameDelivery->to = nullptr;
    }
    callOff();
    // The pools' ends wait for the running jobs.
}

void TimelinePictures::callOff()
{
    roundCalledOff->store(true);
    ending->store(true);
    framePool.pool()->clear();
    picturePool.pool()->clear();
}

void TimelinePictures::updateTimeline()
{
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    qDebug() << "MainController::updateTimeline OptionsHolder" << *o;
    if (!c.mainWindow) {
        // The widgets went with the window.
        fillTimer.stop();
        filling = false;
        fragments.clear();
        places.clear();
        shown.clear();
        spare.clear();
        frameShown.clear();
        waveShown.clear();
        band.clear();
        return;
    }
    c.mainWindow->setDuration(c.media()->getTotalDurationMs(), o->m_fps);
    showFragmentThumbnails();
}

void TimelinePictures::showFragmentThumbnails()
{
    if (!c.mainWindow)
        return;
    ++fillRound;
    bandStale = true;
    watchView();
    takeEditList();
    filling = true;
    fillClock.start();
    // The fragments in view at once (a project of a few is shown whole when
    // this returns); the rest, and the end, from the event loop, after what
    // the caller changes next (an open fits the zoom to the window).
    const bool done = runStep(true);
    // Frames queued for what is no longer shown are not taken; the pick
    // after the fill queues what is. Jobs running for frames no thumbnail
    // shows any more are called off.
    frameQueue.clear();
    QSet<QString> wanted;
    for (auto it = frameShown.cbegin(); it != frameShown.cend(); ++it)
        wanted.insert(it.value());
    for (const TimelineBand::Slot &slot : band.frameSlots())
        wanted.insert(slot.frame);
    const bool runsWanted =
        std::any_of(frameRuns.cbegin(), frameRuns.cend(), [&](const QString &key) { return wanted.contains(key); });
    if (!frameRuns.isEmpty() && !runsWanted)
        dropFrameJobs();
    qDebug() << "Timeline refresh:" << shown.size() << "of" << fragments.size() << "fragments shown at once,"
             << (done ? "the rows show what is in view" : "more in batches");
    fillTimer.start(0);
}

void TimelinePictures::takeEditList()
{
    const QSharedPointer<Media> media = c.media();
    if (media != shownMedia.toStrongRef()) {
        // Another project: its frame jobs are dropped, the running ones ended.
        dropFrameJobs();
        shownMedia = media;
        projectReplaced = true;
    }
    fragments = media->getTrackFragments();
    QVector<TimelinePlaces::Place> list;
    list.reserve(fragments.size());
    filesInUse.clear();
    const MediaTrack *lastTrack = nullptr;
    for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(fragments)) {
        list.append({framesOf(fragment->timelinePosition), framesOf(fragment->endPosition - fragment->startPosition)});
        if (fragment->track && fragment->track.data() != lastTrack) {
            lastTrack = fragment->track.data();
            filesInUse.insert(lastTrack->getName());
        }
    }
    places.assign(std::move(list));
}

bool TimelinePictures::isFilling() const { return filling || !wavesPending.isEmpty(); }

void TimelinePictures::scheduleFill()
{
    if (!c.mainWindow)
        return;
    bandStale = true;
    if (!filling) {
        filling = true;
        fillClock.start();
    }
    if (!fillTimer.isActive())
        fillTimer.start(0);
}

QVector<int> TimelinePictures::fragmentsInView() const
{
    TimelineWidget *timeline = c.mainWindow->getTimeline();
    const QWidget *visible = timeline->getScrollArea()->viewport();
    const MediaTrackWidget *row = timeline->getViewport()->getVideoTrack();
    const int width = visible->width();
    if (width <= 0 || places.size() == 0)
        return {};
    const int left = row->mapFrom(visible, QPoint(0, 0)).x();
    const int right = left + width;
    // Half a view either side: a small scroll shows thumbnails at once.
    const int margin = width / 2;
    const QVector<int> found =
        places.within([row](qint64 frame) { return row->positionFromValue(int(qMin<qint64>(frame, INT_MAX))); },
                      left - margin, right + margin, MinThumbnailWidth);
    // The visible part first, then outwards.
    QVector<std::pair<int, int>> byDistance;
    byDistance.reserve(found.size());
    for (const int index : found) {
        const QPair<int, int> place = row->placeOf(places.at(index).start, places.at(index).length);
        const int end = place.first + place.second;
        const int distance = end <= left ? left - end + 1 : place.first >= right ? place.first - right + 1 : 0;
        byDistance.append({distance, index});
    }
    std::stable_sort(byDistance.begin(), byDistance.end(),
                     [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first < b.first; });
    QVector<int> ordered;
    ordered.reserve(byDistance.size());
    for (const auto &entry : std::as_const(byDistance))
        ordered.append(entry.second);
    return ordered;
}

bool TimelinePictures::runStep(bool first)
{
    QElapsedTimer took;
    took.start();
    int steps = 0;
    const int least = first ? BatchFragments : BatchSteps;
    bool full = false;
    const auto spent = [&] {
        full = ++steps >= least && took.elapsed() >= BatchMs;
        return full;
    };
    const QVector<int> wanted = fragmentsInView();
    freeWidgetsOutOfView(wanted);
    // The places of the fragments in view still without widgets: a spare
    // widget standing there is taken by the fragment in its place, the
    // others are hidden (they would show what is no longer there).
    QSet<qint64> awaited;
    for (const int index : wanted) {
        if (!shown.contains(fragments.at(index)))
            awaited.insert(placeKey(places.at(index).start, places.at(index).length));
    }
    for (auto it = spare.begin(); it != spare.end() && !full; ++it) {
        if (it->hidden || awaited.contains(it.key()))
            continue;
        if (it->video)
            it->video->hide();
        if (it->audio)
            it->audio->hide();
        it->hidden = true;
        spent();
    }
    int done = 0;
    for (const int index : wanted) {
        if (full)
            break;
        const QSharedPointer<MediaTrackFragment> &fragment = fragments.at(index);
        auto it = shown.find(fragment);
        bool taken = false;
        if (it == shown.end()) {
            // The spare standing in the fragment's place first: nothing moves.
            auto free = spare.find(placeKey(places.at(index).start, places.at(index).length));
            if (free == spare.end())
                free = spare.begin();
            taken = free != spare.end();
            it = shown.insert(fragment, taken ? free.value() : Thumbs());
            if (taken)
                spare.erase(free);
        } else if (it->round == fillRound && it->video && it->audio) {
            ++done;
            continue;
        }
        bind(index, *it, taken);
        ++done;
        spent();
    }
    stepDone = done;
    stepTotal = int(wanted.size());
    if (done < wanted.size() || !deleteSpare(spent, full))
        return false;
    return advanceBand(spent);
}

bool TimelinePictures::advanceBand(const std::function<bool()> &spent)
{
    TimelineWidget *timeline = c.mainWindow->getTimeline();
    MediaTrackWidget *row = timeline->getViewport()->getVideoTrack();
    if (bandStale) {
        bandStale = false;
        // The columns widgets are made for: the visible part and half a view
        // either side.
        const QWidget *visible = timeline->getScrollArea()->viewport();
        const int width = visible->width();
        const int left = row->mapFrom(visible, QPoint(0, 0)).x();
        const int span = row->width() / row->getSpaceFactor();
        if (width <= 0 || places.size() == 0 || row->getFrameCount() <= 0)
            band.restart(0, 0, span);
        else
            band.restart(std::max(0, left - width / 2), std::min(span + 1, left + width + width / 2), span);
    }
    if (!band.isDone()) {
        TimelineBand::Sources sources;
        sources.fragments = &fragments;
        sources.levelsOf = [this](const QSharedPointer<MediaTrack> &track) { return levelsOf(track); };
        sources.frameOf = [this](const QSharedPointer<MediaTrackFragment> &fragment) { return frameKeyOf(fragment); };
        const auto xOf = [row](qint64 frame) { return row->positionFromValue(int(qMin<qint64>(frame, INT_MAX))); };
        if (!band.advance(places, xOf, sources, spent))
            return false;
        showBand(false);
        // The frames of its slots in view are taken.
        if (framesMissing())
            schedulePick();
    }
    return true;
}

void TimelinePictures::showBand(bool framesOnly)
{
    if (!c.mainWindow)
        return;
    TimelineViewportWidget *viewport = c.mainWindow->getTimeline()->getViewport();
    MediaTrackWidget *videoRow = viewport->getVideoTrack();
    MediaTrackWidget *audioRow = viewport->getAudioTrack();
    if (!framesOnly)
        audioRow->setBand(band.soundPicture(audioRow->height()), band.left(), band.span());
    videoRow->setBand(band.framePicture(videoRow->height(),
                                        [this](const QString &key) {
                                            const auto made = frames.constFind(key);
                                            if (made == frames.constEnd())
                                                return QImage();
                                            frameUsed.insert(key, ++frameUses);
                                            return *made;
                                        }),
                      band.left(), band.span());
}

void TimelinePictures::freeWidgetsOutOfView(const QVector<int> &wanted)
{
    QSet<const MediaTrackFragment *> inView;
    inView.reserve(wanted.size());
    for (const int index : wanted)
        inView.insert(fragments.at(index).data());
    QSet<AbstractThumbnail *> freed;
    for (auto it = shown.begin(); it != shown.end();) {
        if (inView.contains(it.key().data())) {
            ++it;
            continue;
        }
        AbstractThumbnail *thumb = it->video ? static_cast<AbstractThumbnail *>(it->video.data()) : it->audio.data();
        const qint64 key = thumb ? placeKey(thumb->getPosition(), thumb->getDuration()) : -1;
        freed.insert(it->video.data());
        freed.insert(it->audio.data());
        spare.insert(key, it.value());
        it = shown.erase(it);
    }
    freed.remove(nullptr);
    if (freed.isEmpty())
        return;
    TimelineViewportWidget *viewport = c.mainWindow->getTimeline()->getViewport();
    viewport->getVideoTrack()->takeThumbnails(freed);
    viewport->getAudioTrack()->takeThumbnails(freed);
}

bool TimelinePictures::deleteSpare(const std::function<bool()> &spent, bool full)
{
    // Out of the rows' strips already.
    while (!full && !spare.isEmpty()) {
        const Thumbs thumbs = spare.begin().value();
        spare.erase(spare.begin());
        frameShown.remove(thumbs.video.data());
        waveShown.remove(thumbs.audio.data());
        delete thumbs.video.data();
        delete thumbs.audio.data();
        full = spent();
    }
    return spare.isEmpty();
}

void TimelinePictures::bind(int index, Thumbs &thumbs, bool taken)
{
    const QSharedPointer<MediaTrackFragment> &fragment = fragments.at(index);
    const TimelinePlaces::Place &place = places.at(index);
    const QString name = thumbName(fragment);
    // A line a picture, written only when the log keeps such lines.
    const bool log = Logger::keepsDebugLines();
    TimelineViewportWidget *viewport = c.mainWindow->getTimeline()->getViewport();
    if (!thumbs.video) {
        thumbs.video = c.mainWindow->addThumbnail(place.start, place.length, name, QImage());
        if (log)
            qDebug() << "Add video thumbnail. Position:" << place.start << "duration:" << place.length;
    } else {
        if (log)
            qDebug().nospace() << "Update thumbnail. Position: " << place.start << "; duration: " << place.length;
        if (thumbs.video->getPosition() != place.start || thumbs.video->getDuration() != place.length)
            thumbs.video->setFrames(place.start, place.length);
        if (thumbs.video->getName() != name)
            thumbs.video->setName(name);
        // Taken from spare: back into the row's strip, shown.
        if (taken)
            viewport->getVideoTrack()->addThumbnail(thumbs.video);
    }
    requestFrame(fragment, thumbs.video);
    if (!thumbs.audio) {
        thumbs.audio = c.mainWindow->addThumbnail(place.start, place.length, QImage());
        if (log)
            qDebug() << "Add audio thumbnail. Position:" << place.start << "duration:" << place.length;
    } else {
        if (log)
            qDebug().nospace() << "Update thumbnail. Position: " << place.start << "; duration: " << place.length;
        if (thumbs.audio->getPosition() != place.start || thumbs.audio->getDuration() != place.length)
            thumbs.audio->setFrames(place.start, place.length);
        if (taken)
            viewport->getAudioTrack()->addThumbnail(thumbs.audio);
    }
    showWave(fragment, place.length, thumbs.audio);
    thumbs.round = fillRound;
    thumbs.hidden = false;
}

void TimelinePictures::fillStep()
{
    if (!c.mainWindow || !filling) {
        filling = false;
        return;
    }
    if (runStep(false)) {
        finishFill();
        return;
    }
    // The progress lets events through: a refresh among them has started
    // the next step itself.
    showProgress(stepDone, stepTotal);
    if (filling && !fillTimer.isActive())
        fillTimer.start(0);
}

void TimelinePictures::finishFill()
{
    filling = false;
    fillTimer.stop();
    pruneCaches();
    // Fragments moved into view show their frames.
    if (framesMissing())
        schedulePick();
    // The line benchmarks wait for: once the slices are there too (a
    // waveform's arrival ends another fill).
    if (wavesPending.isEmpty()) {
        qDebug() << "Timeline shows every fragment in view:" << shown.size() << "of" << fragments.size() << "(keeps"
                 << frames.size() << "frames," << slices.size() << "slices," << waves.size() << "waveforms)";
        // The pictures of the project before are let go of by now: the
        // allocator gives what they and the rows' widgets held back.
        if (projectReplaced)
            Util::releaseFreeMemory();
        projectReplaced = false;
    } else
        qDebug() << "Timeline shows the fragments in view, waiting for" << wavesPending.size()
                 << "waveforms:" << shown.size() << "of" << fragments.size();
    // Last: stopping lets events through. Another operation's bar is left
    // to it.
    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    const bool ourBar = showsOurBar(*progress);
    barShown = false;
    if (ourBar)
        progress->stopProgress();
}

void TimelinePictures::showProgress(int done, int total)
{
    // A fill of some steps ends before anyone could read a bar.
    if (total <= 0 || fillClock.elapsed() < ProgressAfterMs)
        return;
    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    const bool ourBar = showsOurBar(*progress);
    const bool idle = progress->minimum() == 0 && progress->maximum() == 0;
    if (ourBar && barTotal == total) {
        progress->updateProgress(done);
    } else if (ourBar || idle) {
        barShown = true;
        barTotal = total;
        progress->startProgress(0, total, done, MainController::tr("Updating segments..."));
    }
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
    connect(timeline->getScrollArea()->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (places.size() > 0 || !shown.isEmpty() || !spare.isEmpty())
            scheduleFill();
    });
}

bool TimelinePictures::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && (places.size() > 0 || !shown.isEmpty() || !spare.isEmpty()))
        scheduleFill();
    return QObject::eventFilter(watched, event);
}

TimelinePictures::Holdings TimelinePictures::holdings() const
{
    Holdings held;
    held.thumbnails = int(shown.size());
    held.frames = int(frames.size());
    held.frameSources = int(frameSources.size());
    held.frameShown = int(frameShown.size());
    for (const TimelineBand::Slot &slot : band.frameSlots())
        held.bandFrames += slot.frame.isEmpty() ? 0 : 1;
    held.slices = int(slices.size());
    held.waveShown = int(waveShown.size());
    held.waves = int(waves.size());
    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        held.files.insert(it.key().left(it.key().lastIndexOf(QLatin1Char('@'))));
        if (!it.value().isNull())
            held.pixmapKeys.append(VideoThumbnailWidget::pixmapKey(it.value()));
    }
    for (auto it = waves.cbegin(); it != waves.cend(); ++it)
        held.files.insert(it.key());
    for (auto it = slices.cbegin(); it != slices.cend(); ++it) {
        // The key begins with the file, five fields before its end.
        held.files.insert(it.key().section(QLatin1Char('|'), 0, -6));
        if (!it.value().isNull())
            held.pixmapKeys.append(AudioThumbnailWidget::pixmapKey(it.value()));
    }
    return held;
}

} // namespace TW
