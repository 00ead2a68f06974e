// The window with an opened clip: the position shown in slider, ruler and
// transport, the tempo and pitch shown for the loop under the position, the
// thumbnails on the rows, and loops and bookmarks drawn on the ruler taking
// the road of undoable commands through the controller.
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TimelineRows.h"
#include "TestMedia.h"

#include "app/AddLoopCommand.h"
#include "app/Application.h"
#include "app/EditLoopCommand.h"
#include "app/MainController.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "app/TimelinePictures.h"
#include "io/InputController.h"
#include "io/SnaphotExtractor.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrackFragment.h"
#include "model/ProjectLimits.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "playback/MediaPlayer.h"
#include "ui/AudioThumbnailWidget.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportOverlay.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/VideoControlsWidget.h"
#include "ui/VideoThumbnailWidget.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtConcurrent>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <numeric>

using namespace TW;

namespace {

// The timeline's frame jobs held before their next frame until the test lets
// them go on: SnaphotExtractor's hook while a test holds them.
class HeldFrameJobs
{
public:
    static HeldFrameJobs &the()
    {
        static HeldFrameJobs jobs;
        return jobs;
    }
    void hold()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_goOn = false;
        }
        SnaphotExtractor::setBeforePicture(&beforePicture);
    }
    // Lets every held job go on and holds none from now on.
    void release()
    {
        SnaphotExtractor::setBeforePicture(nullptr);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_goOn = true;
        m_changed.notify_all();
    }
    // How many jobs are held now.
    int held()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }

private:
    static void beforePicture()
    {
        HeldFrameJobs &jobs = the();
        std::unique_lock<std::mutex> lock(jobs.m_mutex);
        ++jobs.m_held;
        jobs.m_changed.wait(lock, [&jobs] { return jobs.m_goOn; });
        --jobs.m_held;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_goOn = true;
};

} // namespace

class tst_TimelineDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void viewportFitsTheOpenedClip();
    void endOfPlaybackShowsTheStart();
    void heldSliderIsLeftAlone();
    void setCurrentTimeMovesTheSlider();
    void tempoAndPitchFollowTheLoop_data();
    void tempoAndPitchFollowTheLoop();
    void fastLoopKeepsItsTempo();
    void thumbnails();
    void rowsFollowTheTimeOfEveryFragment_data();
    void rowsFollowTheTimeOfEveryFragment();
    void pictureWorkFollowsWhatIsSeen();
    void scrollingAndZoomingBringTheRightWidgets();
    void replacedProjectTakesNoMoreFrames();
    void loopDrawnOnTheRulerIsUndoable();
    void panelStepInALoopIsNoUndoStep();
    void bookmarkClickAndRemoval();
    void gesturesAtTheBound_data();
    void gesturesAtTheBound();
    void deletingALoopFromTheRuler();

private:
    void waitForPlayer();
    // The clip cut into count one-frame fragments laid end to end, each from
    // the place (i + shift) % places of the clip, shown instead of the opened
    // clip.
    QList<QSharedPointer<MediaTrackFragment>> showCut(int count, int places, int frames = 1, int shift = 0);
    // Back to the opened clip, fitted.
    void showClip();
    // The video thumbnails the frame jobs are for: in the visible part of
    // the row (or a picture's width beside it) and wide enough to show one.
    QVector<VideoThumbnailWidget *> thumbnailsInView() const;
    // The frames the band's slots in view may take at most: one a
    // picture-wide slot over the visible part and a picture either side.
    int slotsInView() const;
    // The frame a fragment starts with, fitted to a thumbnail's picture.
    static QImage startFrame(const QSharedPointer<MediaTrackFragment> &fragment);
    QList<QSharedPointer<MediaTrackFragment>> m_clipFragments;
    TimeAreaWidget *ruler() const { return m_window->getTimeArea(); }
    QSharedPointer<MediaTimeLine> timeline() const { return m_controller->getMedia()->getTimeline(); }
    int rulerX(int frame) const
    {
        // The ruler's origin is at x 60 and its span a quarter of its width.
        const int span = ruler()->width() / 4;
        return 60 + int(qint64(frame) * span / qMax(1, ruler()->getFrameCount()));
    }

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    QTemporaryDir m_media;
};

void tst_TimelineDisplay::initTestCase()
{
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    QVERIFY(m_window);
    InputController::Interaction answers = InputController::interaction();
    answers.inform = [](const QString &, const QString &) {};
    InputController::setInteraction(answers);
    const QString clip = test::TestMedia::make(test::TestMedia::VideoStereo, m_media.path(), 4.0);
    QVERIFY(!clip.isEmpty());
    TW::test::openAndWait(m_controller, clip);
    QVERIFY(!m_controller->getMedia()->isEmpty());
    QVERIFY(ruler()->getFrameCount() > 50);
    m_clipFragments = m_controller->getMedia()->getTrackFragments();
    waitForPlayer();
}

void tst_TimelineDisplay::cleanupTestCase()
{
    // No preload may still be under way when the process ends.
    waitForPlayer();
}

void tst_TimelineDisplay::waitForPlayer()
{
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->getState() != MediaPlayer::Preparing, 60000);
}

void tst_TimelineDisplay::init()
{
    m_controller->getUndoStack()->clear();
    timeline()->clearLoops();
    for (const VideoMarkerPtr &m : timeline()->getMarkers())
        timeline()->removeMarker(m);
    m_window->clearLoops();
    m_window->clearBookmarks();
    m_window->clearTmpLoops();
    m_window->setCurrentFrame(0);
}

void tst_TimelineDisplay::viewportFitsTheOpenedClip()
{
    TimelineWidget *frame = m_window->getTimeline();
    TimelineViewportWidget *viewport = frame->getViewport();
    const int visible = viewport->parentWidget()->width();
    QCOMPARE(viewport->width(), qMax(visible, visible * 4 - 240));
    QCOMPARE(viewport->getVideoTrack()->getFrameCount(), ruler()->getFrameCount());
    ruler()->setCurrentFrame(ruler()->getFrameCount());
    const QRect indicator = ruler()->getPosIndicatorGeom();
    QCOMPARE(indicator.left() + indicator.width() / 2, visible);
}

void tst_TimelineDisplay::endOfPlaybackShowsTheStart()
{
    const long length = long(m_controller->getMedia()->getDuration().toFrameUnits(false));
    m_window->setCurrentFrame(30);
    QCOMPARE(ruler()->getCurFrame(), 30);
    QCOMPARE(m_window->getMasterSlider()->sliderPosition(), 30);
    m_window->setCurrentFrame(length);
    QCOMPARE(ruler()->getCurFrame(), 0);
    QCOMPARE(m_window->getMasterSlider()->sliderPosition(), 0);
}

void tst_TimelineDisplay::heldSliderIsLeftAlone()
{
    QSlider *slider = m_window->getMasterSlider();
    m_window->setCurrentFrame(10);
    slider->setSliderDown(true);
    m_window->setCurrentFrame(40);
    QCOMPARE(slider->sliderPosition(), 10);
    QCOMPARE(ruler()->getCurFrame(), 10);
    slider->setSliderDown(false);
    m_window->setCurrentFrame(40);
    QCOMPARE(ruler()->getCurFrame(), 40);
}

void tst_TimelineDisplay::setCurrentTimeMovesTheSlider()
{
    m_window->setCurrentTime(QTime(0, 0, 2));
    QCOMPARE(m_window->getMasterSlider()->sliderPosition(), int(ruler()->getFps() * 2));
}

void tst_TimelineDisplay::tempoAndPitchFollowTheLoop_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<bool>("inside");
    QTest::newRow("inside") << 30 << true;
    QTest::newRow("on the end frame") << 40 << true;
    QTest::newRow("one after the end") << 41 << false;
    QTest::newRow("before") << 5 << false;
}

void tst_TimelineDisplay::tempoAndPitchFollowTheLoop()
{
    QFETCH(int, frame);
    QFETCH(bool, inside);
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    o->setProjectTempo(100.0f);
    o->setProjectPitch(0.0f);
    VideoLoopPtr loop = timeline()->allocLoop(20, 40);
    loop->setTempo(75.0f);
    loop->setPitch(2.0f);
    timeline()->addLoop(loop);
    m_window->addLoop(loop);
    m_window->setCurrentFrame(frame);
    // The side panel's sliders hold hundredths.
    EditVideoWidget *panel = m_window->getEditVideoWidget();
    auto *tempo = panel->findChild<QSlider *>(QStringLiteral("tempoSlider"));
    auto *pitch = panel->findChild<QSlider *>(QStringLiteral("pitchSlider"));
    QVERIFY(tempo && pitch);
    QCOMPARE(tempo->value(), inside ? 7500 : 10000);
    QCOMPARE(pitch->value(), inside ? 200 : 0);
}

// A loop may play faster than the side panel's slider reaches: the panel
// shows the tempo that plays, and its buttons never lower it by a step up.
void tst_TimelineDisplay::fastLoopKeepsItsTempo()
{
    Singleton<OptionsHolder>::instance()->setProjectTempo(100.0f);
    VideoLoopPtr loop = timeline()->allocLoop(20, 40);
    loop->setTempo(400.0f);
    timeline()->addLoop(loop);
    m_window->addLoop(loop);
    m_window->setCurrentFrame(30);
    EditVideoWidget *panel = m_window->getEditVideoWidget();
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: 400%"));
    QCOMPARE(panel->tempoSlider()->value(), panel->tempoSlider()->maximum());
    panel->button(QStringLiteral("plusTempoBtn"))->click();
    panel->button(QStringLiteral("plusTempoBtn2"))->click();
    QCOMPARE(loop->getTempo(), 400.0f);
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: 400%"));
    // A press on the handle that does not move it changes nothing either.
    panel->tempoSlider()->setSliderDown(true);
    panel->tempoSlider()->setSliderDown(false);
    QCOMPARE(loop->getTempo(), 400.0f);
    panel->button(QStringLiteral("minusTempoBtn"))->click();
    QCOMPARE(loop->getTempo(), 399.0f);
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: 399%"));
    // Outside the loop the project's tempo shows again.
    m_window->setCurrentFrame(5);
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: 100%"));
    QCOMPARE(Singleton<OptionsHolder>::instance()->getProjectTempo(), 100.0f);
}

void tst_TimelineDisplay::thumbnails()
{
    VideoThumbnailWidget *video = m_window->addThumbnail(50, 20, QStringLiteral("Clip"), QImage());
    AudioThumbnailWidget *audio = m_window->addThumbnail(0, 50, QImage());
    QVERIFY(video && audio);
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    // Beside the project's own thumbnails, each on its own row.
    QVERIFY(viewport->getVideoTrack()->getThumbnails().contains(video));
    QVERIFY(!viewport->getVideoTrack()->getThumbnails().contains(audio));
    QVERIFY(viewport->getAudioTrack()->getThumbnails().contains(audio));
    QVERIFY(!viewport->getAudioTrack()->getThumbnails().contains(video));
    // The row lays its thumbnails side by side in start order: this one
    // after the project's own, which starts at frame 0.
    QVERIFY(video->x() >= viewport->getVideoTrack()->positionFromValue(50));

    // A click on a thumbnail starting at frame 50 moves to frame 51.
    emit video->clicked(Qt::LeftButton);
    QCOMPARE(ruler()->getCurFrame(), 51);

    QPointer<AbstractThumbnail> videoGuard = video;
    QPointer<AbstractThumbnail> audioGuard = audio;
    m_window->removeThumbnail(video);
    QVERIFY(!videoGuard);
    QVERIFY(audioGuard);
    m_window->updateThumbnails();
    m_window->removeThumbnail(audio);
    QVERIFY(!audioGuard);
}

// The clip cut into one-frame fragments laid end to end (few or thousands,
// fitted to the visible width or zoomed in), at the project's start and at
// its end: on both rows every fragment's picture and waveform in view lie
// where its time is on the ruler, every fragment wide enough for them in the
// visible part has them (the others are shown by the band), and what the
// audio row shows ends where the project ends, not short of it from
// rounding added up over the fragments.
void tst_TimelineDisplay::rowsFollowTheTimeOfEveryFragment_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("zoom"); // percent of the widest zoom; 0 fits the whole project
    for (const int count : {1, 7, 500, 2000}) {
        QTest::addRow("%d fragments, fitted", count) << count << 0.0f;
        QTest::addRow("%d fragments, zoomed in", count) << count << 7.3f;
    }
}

// The clip cut into COUNT fragments of FRAMES frames each, taken in turn
// from PLACES places of it, the first from place SHIFT.
QList<QSharedPointer<MediaTrackFragment>> tst_TimelineDisplay::showCut(int count, int places, int frames, int shift)
{
    const QSharedPointer<Media> media = m_controller->getMedia();
    constexpr qint64 FrameUs = 40000; // the clip's 25 fps
    QList<QSharedPointer<MediaTrackFragment>> cut;
    for (int i = 0; i < count; ++i) {
        QSharedPointer<MediaTrackFragment> fragment(m_clipFragments.first()->clone());
        fragment->track = m_clipFragments.first()->track;
        fragment->startPosition = Time((i + shift) % places * frames * FrameUs);
        fragment->endPosition = fragment->startPosition + Time(frames * FrameUs);
        fragment->timelinePosition = Time(i * frames * FrameUs);
        cut.append(fragment);
    }
    media->replaceTrackFragments(cut);
    media->updateFragmentPositions();
    m_controller->updateTimeline();
    return cut;
}

void tst_TimelineDisplay::showClip()
{
    const QSharedPointer<Media> media = m_controller->getMedia();
    media->replaceTrackFragments(m_clipFragments);
    media->updateFragmentPositions();
    m_controller->updateTimeline();
    m_window->getTimeline()->getViewport()->resetZoom();
    m_window->getTimeline()->getScrollArea()->horizontalScrollBar()->setValue(0);
}

QVector<VideoThumbnailWidget *> tst_TimelineDisplay::thumbnailsInView() const
{
    QScrollArea *area = m_window->getTimeline()->getScrollArea();
    MediaTrackWidget *row = m_window->getTimeline()->getViewport()->getVideoTrack();
    const int left = row->mapFrom(area->viewport(), QPoint(0, 0)).x() - VideoThumbnailWidget::PictureSide;
    const int right = left + area->viewport()->width() + 2 * VideoThumbnailWidget::PictureSide;
    QVector<VideoThumbnailWidget *> seen;
    for (AbstractThumbnail *thumb : row->getThumbnails()) {
        if (thumb->width() >= TimelinePictures::MinPictureWidth && thumb->x() < right &&
            thumb->x() + thumb->width() > left)
            seen.append(qobject_cast<VideoThumbnailWidget *>(thumb));
    }
    return seen;
}

int tst_TimelineDisplay::slotsInView() const
{
    constexpr int Side = VideoThumbnailWidget::PictureSide;
    return (m_window->getTimeline()->getScrollArea()->viewport()->width() + 2 * Side) / (Side + 2) + 2;
}

QImage tst_TimelineDisplay::startFrame(const QSharedPointer<MediaTrackFragment> &fragment)
{
    QImage frame;
    SnaphotExtractor::picturesAt(fragment->track->getName(), {fragment->startPosition.unitCount},
                                 QSize(VideoThumbnailWidget::PictureSide, VideoThumbnailWidget::PictureSide),
                                 [&frame](int, const QImage &picture) { frame = picture; });
    return frame;
}

void tst_TimelineDisplay::rowsFollowTheTimeOfEveryFragment()
{
    QFETCH(int, count);
    QFETCH(float, zoom);
    const QSharedPointer<Media> media = m_controller->getMedia();
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    QScrollArea *area = m_window->getTimeline()->getScrollArea();
    const auto restore = qScopeGuard([this] { showClip(); });
    QCOMPARE(Singleton<OptionsHolder>::instance()->m_fps, 25.0);
    // A few distinct frames: the pictures are not what is looked at.
    showCut(count, 4);
    QCOMPARE(media->getDuration().unitCount, count * qint64(40000));
    if (zoom == 0.0f)
        viewport->resetZoom();
    else
        viewport->setZoom(zoom);
    for (const bool atEnd : {false, true}) {
        MediaTrackWidget *videoRow = viewport->getVideoTrack();
        const int span = videoRow->width() / videoRow->getSpaceFactor();
        // The rows begin 60 pixels into the viewport.
        area->horizontalScrollBar()->setValue(atEnd ? 60 + span - area->viewport()->width() : 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 60000);
        const QString problem = test::rowsProblem(m_controller);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        for (MediaTrackWidget *row : {viewport->getVideoTrack(), viewport->getAudioTrack()})
            // As wide as the ruler: the same time lands at the same x.
            QCOMPARE(row->width(), ruler()->width());
        // The audio row shows every fragment, by thumbnails or by its band.
        const int end = test::shownEnd(viewport->getAudioTrack());
        QVERIFY(end > 0);
        if (atEnd)
            QVERIFY2(std::abs(end - span) <= 1,
                     qPrintable(QStringLiteral("the row ends at %1 of %2").arg(end).arg(span)));
    }
}

// The clip cut into 500 fragments of four frames from 25 places: fitted to
// the window every fragment is about a pixel wide: none has a thumbnail, and
// frames are taken only for the band's slots in view, one a picture-wide
// slot at most; zoomed in, frames are taken for the thumbnails in view only,
// at most one per picture-wide stretch of the visible part, and each shows
// its own fragment's frame; scrolled on, those coming into view get theirs.
// The window is narrow and the thumbnails wide: the frames are taken at a
// low priority, slow on a busy machine.
void tst_TimelineDisplay::pictureWorkFollowsWhatIsSeen()
{
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    QScrollArea *area = m_window->getTimeline()->getScrollArea();
    const QSize size = m_window->size();
    const auto restore = qScopeGuard([this, size] {
        m_window->resize(size);
        showClip();
    });
    m_window->resize(640, size.height());
    // Frames asked for before are taken first.
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->pendingTimelinePictures(), 0, 60000);
    const quint64 before = SnaphotExtractor::picturesTaken();
    constexpr int Count = 500;
    constexpr int Frames = 4;
    const auto cut = showCut(Count, 25, Frames);
    viewport->resetZoom();
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 60000);
    QVERIFY(thumbnailsInView().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->pendingTimelinePictures(), 0, 60000);
    const quint64 fitted = SnaphotExtractor::picturesTaken() - before;
    QVERIFY2(fitted <= quint64(slotsInView()), qPrintable(QString::number(fitted)));

    // Zoomed in to thumbnails 80 pixels wide: about ten in view.
    constexpr int Wide = 80;
    viewport->resize(4 * Wide * Count + 400, viewport->height());
    const auto allShown = [this] {
        const auto seen = thumbnailsInView();
        return !seen.isEmpty() && m_controller->pendingTimelinePictures() == 0 &&
               std::all_of(seen.cbegin(), seen.cend(),
                           [](VideoThumbnailWidget *t) { return !t->getPixmap().isNull(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allShown(), 120000);
    // A picture's width of the row either side of the visible part.
    const int places = (area->viewport()->width() + 2 * VideoThumbnailWidget::PictureSide) / Wide + 2;
    const quint64 zoomed = SnaphotExtractor::picturesTaken() - before - fitted;
    QVERIFY2(
        std::abs(thumbnailsInView().first()->width() - Wide) <= 1,
        qPrintable(QStringLiteral("%1 of %2").arg(thumbnailsInView().first()->width()).arg(area->viewport()->width())));
    QVERIFY2(zoomed <= quint64(places), qPrintable(QStringLiteral("%1 frames for %2 places").arg(zoomed).arg(places)));
    QVERIFY(zoomed > 0);
    const auto seen = thumbnailsInView();
    // Each shows the frame its fragment starts with.
    for (VideoThumbnailWidget *thumb : {seen.first(), seen.last()}) {
        const QImage own = startFrame(cut.at(thumb->getPosition() / Frames));
        QVERIFY(!own.isNull());
        VideoThumbnailWidget expected(0, 1, QString(), own);
        QCOMPARE(thumb->getPixmap().toImage(), expected.getPixmap().toImage());
    }

    // Scrolled a screen on: the frames coming into view, no others.
    const quint64 atScroll = SnaphotExtractor::picturesTaken();
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + area->viewport()->width());
    QTRY_VERIFY_WITH_TIMEOUT(allShown(), 120000);
    const quint64 scrolled = SnaphotExtractor::picturesTaken() - atScroll;
    QVERIFY(scrolled > 0);
    QVERIFY2(scrolled <= quint64(places), qPrintable(QString::number(scrolled)));
}

// The clip cut into 2000 fragments of four frames from 8 places, in a
// narrow window, zoomed in, scrolled on, given an edit list of the same
// places from other frames, zoomed out and fitted: after each step the rows
// show what is in view and only that (widgets taken over from fragments
// gone out of view, or standing where a new fragment is, stand for their
// new fragment), every thumbnail in the visible part shows its own
// fragment's frame (never one it showed before), and frames are taken only
// for what comes into view: once the fragments are too narrow for
// thumbnails, one a slot of the band at most.
void tst_TimelineDisplay::scrollingAndZoomingBringTheRightWidgets()
{
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    QScrollArea *area = m_window->getTimeline()->getScrollArea();
    QScrollBar *bar = area->horizontalScrollBar();
    const QSize size = m_window->size();
    const auto restore = qScopeGuard([this, size] {
        m_window->resize(size);
        showClip();
    });
    m_window->resize(640, size.height());
    QTRY_COMPARE(m_window->width(), 640);
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->pendingTimelinePictures(), 0, 60000);
    constexpr int Count = 2000;
    constexpr int Places = 8;
    constexpr int Frames = 4;
    const auto cut = showCut(Count, Places, Frames);
    // Each place's own frame as a thumbnail shows it, taken side by side.
    QVector<int> places(Places);
    std::iota(places.begin(), places.end(), 0);
    const QVector<QImage> own =
        QtConcurrent::blockingMapped(places, [&cut](int place) { return startFrame(cut.at(place)); });
    const auto allShown = [this] {
        const auto seen = thumbnailsInView();
        return !m_controller->isFillingTimeline() && m_controller->pendingTimelinePictures() == 0 &&
               std::all_of(seen.cbegin(), seen.cend(),
                           [](VideoThumbnailWidget *t) { return !t->getPixmap().isNull(); });
    };
    // The thumbnails Wide pixels wide, the place at share of the project at
    // the view's left edge.
    const auto step = [&](int wide, double share) {
        if (wide > 0)
            viewport->resize(4 * wide * Count + 400, viewport->height());
        else
            viewport->resetZoom();
        MediaTrackWidget *row = viewport->getVideoTrack();
        bar->setValue(60 + int(share * (row->width() / row->getSpaceFactor())));
    };
    struct Case
    {
        int wide;     // pixels a thumbnail; 0 fits the project to the window
        double share; // of the project at the view's left edge
        int shift;    // the place the first fragment is from: another gives each place another frame
    };
    int shift = 0;
    for (const Case &at :
         {Case{80, 0.3, 0}, Case{80, 0.31, 0}, Case{80, 0.6, 0}, Case{80, 0.6, 1}, Case{20, 0.6, 1}, Case{0, 0.0, 1}}) {
        const quint64 before = SnaphotExtractor::picturesTaken();
        if (at.shift != shift) {
            // An edit list of the same places: the widgets stay where they
            // are and show their new fragments.
            shift = at.shift;
            showCut(Count, Places, Frames, shift);
        }
        step(at.wide, at.share);
        QTRY_VERIFY_WITH_TIMEOUT(allShown(), 120000);
        const QString where = QStringLiteral("%1 px at %2, shift %3: ").arg(at.wide).arg(at.share).arg(shift);
        // At most a frame per place the pick looks at (the visible part and
        // a picture's width beside it).
        const quint64 taken = SnaphotExtractor::picturesTaken() - before;
        const QString problem = test::rowsProblem(m_controller);
        QVERIFY2(problem.isEmpty(), qPrintable(where + problem));
        const auto seen = thumbnailsInView();
        for (VideoThumbnailWidget *thumb : seen) {
            VideoThumbnailWidget expected(0, 1, QString(), own.at((thumb->getPosition() / Frames + shift) % Places));
            QVERIFY2(thumb->getPixmap().toImage() == expected.getPixmap().toImage(),
                     qPrintable(where + QStringLiteral("the thumbnail of frame %1").arg(thumb->getPosition())));
        }
        const int places = at.wide == 0
                               ? slotsInView()
                               : (area->viewport()->width() + 2 * VideoThumbnailWidget::PictureSide) / at.wide + 2;
        QVERIFY2(taken <= quint64(places), qPrintable(where + QStringLiteral("%1 frames taken").arg(taken)));
        QCOMPARE(seen.isEmpty(), at.wide == 0);
    }
}

// The edit list replaced, while its frame jobs wait, by one that shows no
// frame, as when another project is shown: the waiting jobs are dropped at
// once, not left to give up when their turn comes, and the running ones are
// called off (they look between two frames and while they wait for one), so
// that each begins at most the frame it was about to begin. The running
// jobs are held before their first frame until the call-off has come, so
// that it finds them there at any speed, and what they begin after it is
// counted once they have ended.
void tst_TimelineDisplay::replacedProjectTakesNoMoreFrames()
{
    TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
    const auto restore = qScopeGuard([this] { showClip(); });
    // No job of what was shown before is left to run unheld.
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline() && m_controller->pendingTimelinePictures() == 0 &&
                                 SnaphotExtractor::picturesAtRunning() == 0,
                             60000);
    HeldFrameJobs &jobs = HeldFrameJobs::the();
    jobs.hold();
    const auto release = qScopeGuard([&jobs] { jobs.release(); });
    constexpr int Count = 2000;
    const auto cut = showCut(Count, 100);
    // Zoomed in to thumbnails 20 pixels wide: dozens of frames in view.
    viewport->resize(4 * 20 * Count + 400, viewport->height());
    // Jobs wait besides those running (and a pick to come), which are held.
    constexpr int Running = TimelinePictures::FrameJobs * TimelinePictures::FrameBatch;
    QTRY_VERIFY_WITH_TIMEOUT(
        jobs.held() >= TimelinePictures::FrameJobs && m_controller->pendingTimelinePictures() > Running + 1, 60000);

    QList<QSharedPointer<MediaTrackFragment>> silent;
    for (const auto &fragment : cut) {
        silent.append(QSharedPointer<MediaTrackFragment>(fragment->clone()));
        silent.last()->playVideo = false;
    }
    m_controller->getMedia()->replaceTrackFragments(silent);
    m_controller->updateTimeline();
    const int held = jobs.held();
    const quint64 atCallOff = SnaphotExtractor::picturesTaken();
    // No frame waits any more, and the running jobs are no longer counted:
    // left is at most a pick to come, which finds nothing to take.
    QVERIFY2(m_controller->pendingTimelinePictures() <= 1,
             qPrintable(QString::number(m_controller->pendingTimelinePictures())));
    jobs.release();
    QTRY_COMPARE_WITH_TIMEOUT(SnaphotExtractor::picturesAtRunning(), 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isFillingTimeline(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(m_controller->pendingTimelinePictures(), 0, 60000);
    const quint64 taken = SnaphotExtractor::picturesTaken() - atCallOff;
    qInfo("%llu frames begun by %d held jobs after their call-off", taken, held);
    QVERIFY2(taken <= quint64(held),
             qPrintable(QStringLiteral("%1 frames begun by %2 jobs after their call-off").arg(taken).arg(held)));
}

void tst_TimelineDisplay::loopDrawnOnTheRulerIsUndoable()
{
    QUndoStack *stack = m_controller->getUndoStack();
    // Left click places the start, right click the end; the loop command
    // travels queued through the window to the controller.
    QTest::mouseClick(ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(rulerX(20), 40));
    QTest::mouseClick(ruler(), Qt::RightButton, Qt::NoModifier, QPoint(rulerX(60), 40));
    QTRY_COMPARE(stack->count(), 1);
    QCOMPARE(stack->command(0)->text(), QStringLiteral("AddLoopCommand"));
    QCOMPARE(timeline()->getLoops().size(), 1);
    const VideoLoopPtr loop = timeline()->getLoops().constFirst();
    QVERIFY(loop->getStartFrame() < loop->getEndFrame());
    QCOMPARE(ruler()->getLoops(), QVector<VideoLoopPtr>{loop});
    TimelineViewportOverlay *overlay = m_window->getTimeline()->getViewport()->getOverlay();
    QCOMPARE(overlay->getLoops(), QVector<VideoLoopPtr>{loop});

    stack->undo();
    QVERIFY(timeline()->getLoops().isEmpty());
    QVERIFY(ruler()->getLoops().isEmpty());
    QVERIFY(overlay->getLoops().isEmpty());
    stack->redo();
    QCOMPARE(timeline()->getLoops(), QVector<VideoLoopPtr>{loop});
    QCOMPARE(overlay->getLoops(), QVector<VideoLoopPtr>{loop});

    // Ctrl+Delete removes every loop, undoably.
    QTest::keyClick(m_window, Qt::Key_Delete, Qt::ControlModifier);
    QTRY_COMPARE(stack->count(), 2);
    QVERIFY(timeline()->getLoops().isEmpty());
    QVERIFY(overlay->getLoops().isEmpty());
    stack->undo();
    QCOMPARE(timeline()->getLoops(), QVector<VideoLoopPtr>{loop});
    QCOMPARE(overlay->getLoops(), QVector<VideoLoopPtr>{loop});
}

// A step of the side panel inside a loop changes the loop's tempo as any
// tempo change does: at once and with no undo step of its own. Undo then
// takes back the loop's last edit whole, and the panel shows the loop as it
// was before that edit.
void tst_TimelineDisplay::panelStepInALoopIsNoUndoStep()
{
    QUndoStack *stack = m_controller->getUndoStack();
    const VideoLoopPtr loop = timeline()->allocLoop(20, 60);
    stack->push(new AddLoopCommand(loop));
    const VideoLoop before(*loop);
    const VideoLoopPtr after(new VideoLoop(*loop));
    after->setTempo(400.0f);
    after->setPitch(2.0f);
    after->setLoopCount(1);
    stack->push(new EditLoopCommand(VideoLoopPtr(new VideoLoop(*loop)), loop, after));
    m_window->setCurrentFrame(40);
    EditVideoWidget *panel = m_window->getEditVideoWidget();
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: 400%"));

    panel->button(QStringLiteral("minusTempoBtn2"))->click();
    QTRY_COMPARE(loop->getTempo(), 399.99f);
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: 399.99%"));
    QCOMPARE(stack->count(), 2);

    stack->undo();
    QCOMPARE(loop->getTempo(), before.getTempo());
    QCOMPARE(loop->getPitch(), before.getPitch());
    QCOMPARE(loop->getLoopCount(), before.getLoopCount());
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: %1%").arg(double(before.getTempo())));
    QCOMPARE(panel->pitchLabel()->text(), QStringLiteral("PITCH: %1").arg(double(before.getPitch())));
    stack->redo();
    QCOMPARE(loop->getTempo(), 400.0f);
    QCOMPARE(loop->getLoopCount(), 1);
    QCOMPARE(panel->tempoLabel()->text(), QStringLiteral("TEMPO: 400%"));
}

void tst_TimelineDisplay::bookmarkClickAndRemoval()
{
    QUndoStack *stack = m_controller->getUndoStack();
    QTest::mouseClick(ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(rulerX(50), 8));
    QTRY_COMPARE(stack->count(), 1);
    QCOMPARE(stack->command(0)->text(), QStringLiteral("AddBookmarkCommand"));
    QCOMPARE(timeline()->getMarkers().size(), 1);
    const VideoMarkerPtr bookmark = timeline()->getMarkers().constFirst();
    QCOMPARE(bookmark->getName(), QStringLiteral("M1"));
    QCOMPARE(ruler()->getBookmarks(), QVector<VideoMarkerPtr>{bookmark});
    stack->undo();
    QVERIFY(timeline()->getMarkers().isEmpty());
    QVERIFY(ruler()->getBookmarks().isEmpty());
    stack->redo();
    QCOMPARE(timeline()->getMarkers(), QVector<VideoMarkerPtr>{bookmark});
    QCOMPARE(ruler()->getBookmarks(), QVector<VideoMarkerPtr>{bookmark});
}

void tst_TimelineDisplay::gesturesAtTheBound_data()
{
    QTest::addColumn<bool>("loops");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("refusal"); // in the status bar; empty: added
    QTest::newRow("a bookmark to the most but one") << false << ProjectLimits::MaxBookmarks - 1 << "";
    QTest::newRow("a bookmark to the most")
        << false << ProjectLimits::MaxBookmarks
        << QStringLiteral("No bookmark was added: the project holds %1 bookmarks, the most a project may hold.")
               .arg(ProjectLimits::MaxBookmarks);
    QTest::newRow("a loop to the most but one") << true << ProjectLimits::MaxLoops - 1 << "";
    QTest::newRow("a loop to the most")
        << true << ProjectLimits::MaxLoops
        << QStringLiteral("No loop was added: the project holds %1 loops, the most a project may hold.")
               .arg(ProjectLimits::MaxLoops);
}

// A bookmark or loop made on the ruler is refused with words, and nothing
// changes, once the project holds the most it may; one short of that, it is
// added as ever.
void tst_TimelineDisplay::gesturesAtTheBound()
{
    QFETCH(bool, loops);
    QFETCH(int, held);
    QFETCH(QString, refusal);
    // Held by the project (beyond the clip's end, off the ruler's way), not
    // shown on the ruler.
    QVector<VideoLoopPtr> heldLoops;
    QVector<VideoMarkerPtr> heldBookmarks;
    for (int i = 0; i < held; ++i) {
        if (loops) {
            heldLoops.append(VideoLoopPtr::create());
            heldLoops.last()->setStartFrame(100000);
            heldLoops.last()->setEndFrame(100001);
        } else {
            heldBookmarks.append(VideoMarkerPtr::create(100000));
        }
    }
    timeline()->appendRead(heldLoops, heldBookmarks);
    auto emptied = qScopeGuard([this] { timeline()->restoreFrameState({}); });
    m_window->statusBar()->clearMessage();

    QUndoStack *stack = m_controller->getUndoStack();
    if (loops) {
        QTest::mouseClick(ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(rulerX(20), 40));
        QTest::mouseClick(ruler(), Qt::RightButton, Qt::NoModifier, QPoint(rulerX(60), 40));
    } else {
        QTest::mouseClick(ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(rulerX(50), 8));
    }
    const auto count = [&] { return loops ? timeline()->getLoopCount() : int(timeline()->getMarkers().size()); };
    if (refusal.isEmpty()) {
        QTRY_COMPARE(stack->count(), 1);
        QCOMPARE(count(), held + 1);
        stack->undo();
        QCOMPARE(count(), held);
        return;
    }
    QTRY_COMPARE(m_window->statusBar()->currentMessage(), refusal);
    QCOMPARE(stack->count(), 0);
    QCOMPARE(count(), held);
    QVERIFY(loops ? ruler()->getLoops().isEmpty() : ruler()->getBookmarks().isEmpty());
}

void tst_TimelineDisplay::deletingALoopFromTheRuler()
{
    QUndoStack *stack = m_controller->getUndoStack();
    const VideoLoopPtr loop = timeline()->allocLoop(20, 60);
    timeline()->addLoop(loop);
    m_window->addLoop(loop);
    // "Delete" in the loop handle's menu: the ruler builds the command.
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        for (QAction *action : menu->actions()) {
            if (action->text() == QLatin1String("Delete")) {
                menu->close();
                action->trigger();
                return;
            }
        }
        QFAIL("no Delete entry");
    });
    QTest::mouseClick(ruler(), Qt::RightButton, Qt::NoModifier, QPoint(rulerX(20), 35));
    QTRY_COMPARE(stack->count(), 1);
    QCOMPARE(stack->command(0)->text(), QStringLiteral("RemoveLoopCommand"));
    QVERIFY(timeline()->getLoops().isEmpty());
    QVERIFY(m_window->getTimeline()->getViewport()->getOverlay()->getLoops().isEmpty());
    stack->undo();
    QCOMPARE(timeline()->getLoops(), QVector<VideoLoopPtr>{loop});

    // Dragging the loop's end handle is one fitted, undoable edit.
    QTest::mousePress(ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(rulerX(60), 35));
    QTest::mouseMove(ruler(), QPoint(rulerX(75), 35));
    QTest::mouseMove(ruler(), QPoint(rulerX(90), 35));
    QTest::mouseRelease(ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(rulerX(90), 35));
    QTRY_VERIFY(loop->getEndFrame() > 85);
    QVERIFY(loop->getEndFrame() <= 90);
    QCOMPARE(stack->command(stack->index() - 1)->text(), QStringLiteral("EditLoopCommand"));
    stack->undo();
    QCOMPARE(loop->getEndFrame(), 60);
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_TimelineDisplay tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_TimelineDisplay.moc"
