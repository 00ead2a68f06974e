// The zoomable timeline: the viewport's layout and zoom (by width, by value,
// by dragging on the ruler), the overlay's loop bands, selection and
// position line, and the timeline frame's track switches, scrolling and
// zoom anchoring.
#include "TestEnv.h"

#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "ui/ImageStyle.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportOverlay.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"

#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

using namespace TW;

namespace {

const int kVisible = 800;

VideoLoopPtr makeLoop(int start, int end)
{
    VideoLoopPtr loop(new VideoLoop);
    loop->setName(QStringLiteral("L"));
    loop->setStartFrame(start);
    loop->setEndFrame(end);
    return loop;
}

// A viewport inside a visible area of kVisible pixels, as the scroll area
// holds it.
struct Fixture
{
    Fixture()
    {
        area.resize(kVisible, 127);
        viewport = new TimelineViewportWidget(&area);
        viewport->resize(kVisible, 127);
        area.show();
    }
    QWidget area;
    TimelineViewportWidget *viewport;
};

int centreX(const QRect &r) { return r.left() + r.width() / 2; }

bool isColour(const QImage &image, int x, int y, Qt::GlobalColor colour)
{
    return QColor(image.pixel(x, y)) == QColor(colour);
}

// The icon drawn from the image's SVG.
QImage iconImage(const QString &path) { return QIcon(ImageStyle::vectorPath(path)).pixmap(16, 16).toImage(); }

} // namespace

class tst_TimelineViewport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void layout();
    void oneFrameOneX();
    void maximumWidth_data();
    void maximumWidth();
    void setDurationAndZoom();
    void resetZoomFitsTheMedia();
    void shortMediaNeverDividesByZero();
    void dragZoom();
    void overlayLoopList();
    void overlayPaintsLoopsAndSelection();
    void overlayPositionLine();
    void overlayTakesNoMouse();
    void frameBuild();
    void frameSwitches();
    void frameSettersEmitNothing();
    void frameScrollsWithRowDrag();
    void frameWidensViewport();
    void frameZoomAnchor();
    void frameFollowsItsWidth_data();
    void frameFollowsItsWidth();
    void zoomWithThousandsOfHandles();
};

void tst_TimelineViewport::initTestCase()
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
}

void tst_TimelineViewport::layout()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    QCOMPARE(v->sizeHint().height(), 127);
    QCOMPARE(v->getTimeline()->geometry(), QRect(0, 0, kVisible, 57));
    QCOMPARE(v->getVideoTrack()->geometry(), QRect(60, 57, kVisible, 35));
    QCOMPARE(v->getAudioTrack()->geometry(), QRect(60, 92, kVisible, 35));
    QCOMPARE(v->getVideoTrack()->getBuddy(), v->getAudioTrack());
    QCOMPARE(v->getVideoTrack()->getSpaceFactor(), 4);
    QCOMPARE(v->getAudioTrack()->getSpaceFactor(), 4);
    QCOMPARE(v->getOverlay()->geometry(), v->rect());
    // The overlay stacks above every other child.
    QCOMPARE(v->children().constLast(), v->getOverlay());
    v->resize(3000, 127);
    QCOMPARE(v->getAudioTrack()->width(), 3000);
    QCOMPARE(v->getOverlay()->geometry(), v->rect());
}

void tst_TimelineViewport::oneFrameOneX()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    v->setDuration(QTime(0, 0, 10), 25.0);
    v->resize(5000, 127);
    const VideoLoopPtr loop = makeLoop(50, 200);
    v->getTimeline()->addLoop(loop);
    const QList<QRect> handles = v->getTimeline()->getLoopHandlesGeom(loop);
    QCOMPARE(handles.size(), 2);
    // Ruler and rows put a frame at the same x of the viewport.
    QCOMPARE(centreX(handles.at(0)), 60 + v->getVideoTrack()->positionFromValue(50));
    QCOMPARE(centreX(handles.at(1)), 60 + v->getAudioTrack()->positionFromValue(200));
}

void tst_TimelineViewport::maximumWidth_data()
{
    QTest::addColumn<QTime>("duration");
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("width");
    QTest::newRow("one minute") << QTime(0, 1) << 800 << 800 * 60 * 4;
    QTest::newRow("whole seconds only") << QTime(0, 0, 2, 900) << 800 << 800 * 2 * 4;
    QTest::newRow("under one second counts as one") << QTime(0, 0, 0, 500) << 800 << 800 * 4;
    QTest::newRow("zero length") << QTime(0, 0) << 800 << 800 * 4;
    // 2000 x 36000 x 4 overflows 32 bits; a widget holds at most 2^24 - 1.
    QTest::newRow("ten hours") << QTime(10, 0) << 2000 << QWIDGETSIZE_MAX;
    QTest::newRow("no visible width") << QTime(0, 1) << 0 << 1;
}

void tst_TimelineViewport::maximumWidth()
{
    QFETCH(QTime, duration);
    QFETCH(int, visible);
    QFETCH(int, width);
    QCOMPARE(TimelineViewportWidget::maximumWidthFor(duration, visible), width);
}

void tst_TimelineViewport::setDurationAndZoom()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    v->setDuration(QTime(0, 1), 25.0);
    QCOMPARE(v->getTimeline()->getFrameCount(), 1500);
    QCOMPARE(v->getVideoTrack()->getFrameCount(), 1500);
    QCOMPARE(v->getAudioTrack()->getFps(), 25.0);
    QCOMPARE(v->maximumWidth(), 192000);
    v->setZoom(50.0f);
    QCOMPARE(v->width(), 96000);
    QCOMPARE(v->getZoom(), 50.0f);
    v->setZoom(150.0f);
    QCOMPARE(v->width(), 192000);
    // Never narrower than the visible part.
    v->setZoom(0.0f);
    QCOMPARE(v->width(), kVisible);
}

void tst_TimelineViewport::resetZoomFitsTheMedia()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    v->setDuration(QTime(0, 1), 25.0);
    v->setZoom(40.0f);
    QSignalSpy zoomSpy(v, &TimelineViewportWidget::zoomChanged);
    v->resetZoom();
    QCOMPARE(v->width(), kVisible * 4 - 240);
    QCOMPARE(zoomSpy.size(), 1);
    QVERIFY(qAbs(zoomSpy.at(0).at(0).toFloat() - float(2960.0 / 192000.0 * 100.0)) < 1e-4f);
    // The last frame stands at the right edge of the visible part.
    TimeAreaWidget *ruler = v->getTimeline();
    ruler->setCurrentFrame(ruler->getFrameCount());
    QCOMPARE(centreX(ruler->getPosIndicatorGeom()), kVisible);
}

void tst_TimelineViewport::shortMediaNeverDividesByZero()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    v->setDuration(QTime(0, 0, 0, 400), 25.0);
    QCOMPARE(v->getTimeline()->getFrameCount(), 10);
    QVERIFY(v->maximumWidth() >= kVisible);
    v->resetZoom();
    QVERIFY(std::isfinite(v->getZoom()));
    QVERIFY(v->getZoom() > 0.0f);
    v->onDragStarted(QPoint(100, 10), QPoint(100, 10));
    v->onDragMoved(QPoint(100, 10), QPoint(100, 10), QPoint(500, 10));
    QVERIFY(v->width() <= v->maximumWidth());
    // A frame rate of 0 leaves the zoom range alone.
    Fixture g;
    g.viewport->setDuration(QTime(0, 1), 0.0);
    QCOMPARE(g.viewport->maximumWidth(), QWIDGETSIZE_MAX);
    QVERIFY(std::isfinite(g.viewport->getZoom()));
}

void tst_TimelineViewport::dragZoom()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    v->setDuration(QTime(0, 1), 25.0);
    v->setZoom(10.0f);
    QCOMPARE(v->width(), 19200);
    QSignalSpy started(v, &TimelineViewportWidget::zoomStarted);
    QSignalSpy updated(v, &TimelineViewportWidget::zoomUpdated);
    const QPoint start(300, 20);
    v->onDragStarted(start, QPoint(300, 20));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toPoint(), start);

    v->onDragMoved(start, start, start);
    QCOMPARE(updated.size(), 0);
    // A tenth of the visible width to the right adds a tenth of the widest zoom.
    v->onDragMoved(start, start, start + QPoint(80, 0));
    QCOMPARE(v->width(), 19200 + 19200);
    QCOMPARE(updated.size(), 1);
    // Measured from the drag's start, not from the last step.
    v->onDragMoved(start, start + QPoint(80, 0), start + QPoint(40, 0));
    QCOMPARE(v->width(), 19200 + 9600);
    // To the left past the start width: never below the visible width.
    v->onDragMoved(start, start, start - QPoint(400, 0));
    QCOMPARE(v->width(), kVisible);
    // Far to the right: the widest zoom.
    v->onDragMoved(start, start, start + QPoint(100000, 0));
    QCOMPARE(v->width(), 192000);
}

void tst_TimelineViewport::overlayLoopList()
{
    TimeAreaWidget ruler(nullptr, 60);
    TimelineViewportOverlay overlay(nullptr, &ruler);
    const VideoLoopPtr a = makeLoop(10, 20);
    const VideoLoopPtr b = makeLoop(30, 40);
    overlay.addLoop(a);
    overlay.addLoop(a);
    overlay.addLoop(b);
    overlay.addLoop(VideoLoopPtr());
    QCOMPARE(overlay.getLoops(), (QVector<VideoLoopPtr>{a, b}));
    // Another object with the same values is another loop.
    overlay.removeLoop(VideoLoopPtr(new VideoLoop(*a)));
    QCOMPARE(overlay.getLoops().size(), 2);
    overlay.removeLoop(a);
    QCOMPARE(overlay.getLoops(), QVector<VideoLoopPtr>{b});
    overlay.clearLoops();
    QVERIFY(overlay.getLoops().isEmpty());
}

void tst_TimelineViewport::overlayPaintsLoopsAndSelection()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    v->setDuration(QTime(0, 0, 10), 25.0);
    v->resize(4 * 1000, 127);
    TimeAreaWidget *ruler = v->getTimeline();
    TimelineViewportOverlay *overlay = v->getOverlay();
    const VideoLoopPtr loop = makeLoop(25, 75);
    const VideoLoopPtr hidden = makeLoop(150, 175);
    ruler->addLoop(loop);
    overlay->addLoop(loop);
    // Held by the overlay but without handles on the ruler: not painted.
    overlay->addLoop(hidden);

    QImage shot = v->grab().toImage();
    QVERIFY(overlay->getSelectionRect().isNull());
    const QList<QRect> handles = ruler->getLoopHandlesGeom(loop);
    const int green = centreX(handles.at(0));
    const int red = centreX(handles.at(1));
    const int y = 110; // inside the audio row
    QVERIFY(isColour(shot, green, y, Qt::green));
    QVERIFY(isColour(shot, red, y, Qt::red));
    QVERIFY(!isColour(shot, green + 5, y, Qt::green));
    for (int x = 600; x < 1000; x += 50)
        QVERIFY(!isColour(shot, x, y, Qt::green) && !isColour(shot, x, y, Qt::red));
    // No selection, no blue edges.
    for (int x = 60; x < 1000; ++x)
        QVERIFY(!isColour(shot, x, y, Qt::blue));

    ruler->setSelection(PairInt(100, 200));
    QCOMPARE(overlay->getSelection(), PairInt(100, 200));
    shot = v->grab().toImage();
    const QPair<QRect, QRect> sel = ruler->getSelectHandlesGeom();
    const QRect rect = overlay->getSelectionRect();
    QCOMPARE(rect.left(), sel.first.right() + 1);
    QCOMPARE(rect.right(), sel.second.left() - 1);
    QCOMPARE(rect.top(), sel.first.bottom() + 3);
    QCOMPARE(rect.bottom(), v->height() - 1);
    QVERIFY(isColour(shot, rect.left(), y, Qt::blue));
    QVERIFY(isColour(shot, sel.second.left(), y, Qt::blue));

    ruler->clearSelection();
    shot = v->grab().toImage();
    QVERIFY(overlay->getSelectionRect().isNull());
    QVERIFY(!isColour(shot, rect.left(), y, Qt::blue));

    overlay->removeLoop(loop);
    shot = v->grab().toImage();
    QVERIFY(!isColour(shot, green, y, Qt::green));
}

void tst_TimelineViewport::overlayPositionLine()
{
    Fixture f;
    TimelineViewportWidget *v = f.viewport;
    v->setDuration(QTime(0, 0, 10), 25.0);
    v->resize(4 * 1000, 127);
    TimeAreaWidget *ruler = v->getTimeline();
    ruler->setCurrentFrame(100);
    const int x = centreX(ruler->getPosIndicatorGeom());
    const int y = 110;
    QVERIFY(!isColour(v->grab().toImage(), x, y, Qt::white));
    emit ruler->sliderPressed();
    QVERIFY(v->getOverlay()->isPosIndicatorPressed());
    QVERIFY(isColour(v->grab().toImage(), x, y, Qt::white));
    emit ruler->sliderReleased();
    QVERIFY(!v->getOverlay()->isPosIndicatorPressed());
    QVERIFY(!isColour(v->grab().toImage(), x, y, Qt::white));
}

void tst_TimelineViewport::overlayTakesNoMouse()
{
    Fixture f;
    TimelineViewportOverlay *overlay = f.viewport->getOverlay();
    QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(f.viewport->childAt(QPoint(300, 100)), f.viewport->getAudioTrack());
}

void tst_TimelineViewport::frameBuild()
{
    TimelineWidget frame;
    QCOMPARE(frame.objectName(), QStringLiteral("timelineWidget"));
    QCOMPARE(frame.height(), 153);
    QCOMPARE(frame.minimumHeight(), 153);
    QCOMPARE(frame.maximumHeight(), 153);
    QCOMPARE(frame.getScrollArea()->objectName(), QStringLiteral("scrollArea"));
    QCOMPARE(frame.getViewport()->objectName(), QStringLiteral("scrollViewport"));
    QCOMPARE(frame.getScrollArea()->widget(), frame.getViewport());
    QCOMPARE(frame.getScrollArea()->pos(), QPoint(50, 13));
    QCOMPARE(frame.getScrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(frame.getScrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(frame.isVideoPlayable() && frame.isAudioPlayable());
    QVERIFY(!frame.isVideoLocked() && !frame.isAudioLocked());
    QCOMPARE(frame.sizeHint().height(), 127);
}

void tst_TimelineViewport::frameSwitches()
{
    TimelineWidget frame;
    const auto buttons = frame.findChildren<QToolButton *>();
    QCOMPARE(buttons.size(), 4);
    QSignalSpy videoLock(&frame, &TimelineWidget::videoLockChanged);
    QSignalSpy audioPlayable(&frame, &TimelineWidget::audioPlayableChanged);

    // Which button is which: the one whose click changes that flag.
    QToolButton *videoLockButton = nullptr;
    QToolButton *audioPlayableButton = nullptr;
    for (QToolButton *b : buttons) {
        const int locks = videoLock.size();
        const int plays = audioPlayable.size();
        b->click();
        if (videoLock.size() > locks)
            videoLockButton = b;
        if (audioPlayable.size() > plays)
            audioPlayableButton = b;
        b->click();
    }
    QVERIFY(videoLockButton && audioPlayableButton);
    videoLock.clear();
    audioPlayable.clear();

    videoLockButton->click();
    QVERIFY(frame.isVideoLocked());
    QCOMPARE(videoLockButton->icon().pixmap(16, 16).toImage(), iconImage(":/gui/locked"));
    videoLockButton->click();
    QVERIFY(!frame.isVideoLocked());
    QCOMPARE(videoLockButton->icon().pixmap(16, 16).toImage(), iconImage(":/gui/unlocked"));
    QCOMPARE(videoLock.size(), 2);
    QCOMPARE(videoLock.at(0).at(0).toBool(), true);
    QCOMPARE(videoLock.at(1).at(0).toBool(), false);

    audioPlayableButton->click();
    QCOMPARE(audioPlayable.size(), 1);
    QCOMPARE(audioPlayable.at(0).at(0).toBool(), false);
    QCOMPARE(audioPlayableButton->icon().pixmap(16, 16).toImage(), iconImage(":/gui/checkbox-unchecked"));
}

void tst_TimelineViewport::frameSettersEmitNothing()
{
    TimelineWidget frame;
    QSignalSpy a(&frame, &TimelineWidget::audioPlayableChanged);
    QSignalSpy b(&frame, &TimelineWidget::videoLockChanged);
    QSignalSpy c(&frame, &TimelineWidget::audioLockChanged);
    QSignalSpy d(&frame, &TimelineWidget::videoPlayableChanged);
    frame.setAudioPlayable(false);
    frame.setVideoLocked(true);
    frame.setAudioLocked(true);
    frame.setVideoPlayable(false);
    QVERIFY(!frame.isAudioPlayable() && frame.isVideoLocked() && frame.isAudioLocked() && !frame.isVideoPlayable());
    QCOMPARE(a.size() + b.size() + c.size() + d.size(), 0);
    QVector<QImage> icons;
    for (QToolButton *button : frame.findChildren<QToolButton *>())
        icons << button->icon().pixmap(16, 16).toImage();
    QCOMPARE(icons.count(iconImage(":/gui/checkbox-unchecked")), 2);
    QCOMPARE(icons.count(iconImage(":/gui/locked")), 2);
}

void tst_TimelineViewport::frameScrollsWithRowDrag()
{
    TimelineWidget frame;
    frame.resize(863, 153);
    frame.show();
    TimelineViewportWidget *v = frame.getViewport();
    v->setDuration(QTime(0, 1), 25.0);
    v->resetZoom();
    QScrollBar *bar = frame.getScrollArea()->horizontalScrollBar();
    QVERIFY(bar->maximum() > 1000);
    bar->setValue(500);
    // Dragging a row left by 30 pixels moves the content with the pointer.
    emit v->getAudioTrack()->dragged(-30);
    QCOMPARE(bar->value(), 530);
    emit v->getVideoTrack()->dragged(100);
    QCOMPARE(bar->value(), 430);
    emit v->getVideoTrack()->dragged(100000);
    QCOMPARE(bar->value(), 0);
}

void tst_TimelineViewport::frameWidensViewport()
{
    TimelineWidget frame;
    frame.resize(600, 153);
    frame.show();
    QCOMPARE(frame.getScrollArea()->size(), QSize(600 - 63, 153 - 26));
    frame.resize(1400, 153);
    QCOMPARE(frame.getScrollArea()->width(), 1400 - 63);
    QVERIFY(frame.getViewport()->width() >= frame.getScrollArea()->viewport()->width());
}

void tst_TimelineViewport::frameZoomAnchor()
{
    TimelineWidget frame;
    frame.resize(863, 153);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    TimelineViewportWidget *v = frame.getViewport();
    v->setDuration(QTime(0, 1), 25.0);
    v->setZoom(5.0f);
    QScrollBar *bar = frame.getScrollArea()->horizontalScrollBar();
    bar->setValue(2000);
    QWidget *visible = frame.getScrollArea()->viewport();
    const QPoint global = visible->mapToGlobal(QPoint(300, 20));
    const double before = double(v->mapFromGlobal(global).x()) / v->width();

    // The anchor is the pointer's x in the frame, which lies the scroll
    // area's own x (50 px) right of its x in the visible part.
    const int shift = frame.getScrollArea()->x();
    QCOMPARE(shift, 50);
    const QPoint shown = global + QPoint(shift, 0);

    v->onDragStarted(global, QPoint());
    v->onDragMoved(global, global, global + QPoint(200, 0));
    // The point of the media under the pointer stays near it, that many
    // pixels to its right, at each step of the zoom.
    const double after = double(v->mapFromGlobal(shown).x()) / v->width();
    QVERIFY2(qAbs(after - before) * v->width() <= 1.0, qPrintable(QString::number((after - before) * v->width())));
    v->onDragMoved(global, global, global - QPoint(20, 0));
    const double back = double(v->mapFromGlobal(shown).x()) / v->width();
    QVERIFY(qAbs(back - before) * v->width() <= 1.0);
}

// Whenever the frame's width changes (the window is sized), the zoom keeps
// its relation to the visible width: media that fitted still fit, its last
// frame at the right edge; media zoomed to twice that stay at twice, and the
// part at the left edge stays there.
void tst_TimelineViewport::frameFollowsItsWidth_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<double>("zoom"); // times the fitting width
    QTest::newRow("fitted, narrowed from 1024 to 700 px") << 1000 << 676 << 1.0;
    QTest::newRow("fitted, widened") << 676 << 1256 << 1.0;
    QTest::newRow("fitted, narrowed to a sliver") << 1000 << 200 << 1.0;
    QTest::newRow("zoomed in, narrowed") << 1000 << 676 << 2.0;
    QTest::newRow("zoomed in, widened") << 676 << 1000 << 3.0;
}

void tst_TimelineViewport::frameFollowsItsWidth()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(double, zoom);
    TimelineWidget frame;
    frame.resize(from, 153);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    TimelineViewportWidget *v = frame.getViewport();
    QWidget *visible = frame.getScrollArea()->viewport();
    QScrollBar *bar = frame.getScrollArea()->horizontalScrollBar();
    v->setDuration(QTime(0, 0, 30), 25.0);
    v->resetZoom();
    const auto fitting = [&] { return 4 * visible->width() - 240; };
    v->resize(int(fitting() * zoom), v->height());
    bar->setValue(bar->maximum() / 2);
    const double leftShare = double(bar->value()) / v->width();

    frame.resize(to, 153);
    QCOMPARE(visible->width(), to - 63);
    QVERIFY2(qAbs(v->width() - fitting() * zoom) <= 2 * zoom + 1,
             qPrintable(QStringLiteral("%1 wide for %2 visible").arg(v->width()).arg(visible->width())));
    QVERIFY(qAbs(double(bar->value()) / v->width() - leftShare) * v->width() <= 2.0);
    QCOMPARE(v->maximumWidth(), TimelineViewportWidget::maximumWidthFor(QTime(0, 0, 30), visible->width()));
    if (zoom == 1.0) {
        TimeAreaWidget *ruler = v->getTimeline();
        ruler->setCurrentFrame(ruler->getFrameCount());
        QVERIFY(qAbs(centreX(ruler->getPosIndicatorGeom()) - visible->width()) <= 1);
    }
}

// A zoom step re-places the ruler's handles and repaints what the frame
// shows. With 10,000 bookmarks and 1,000 loops it costs at most 50 ms more
// than the same steps on an empty project, measured in the same run; the
// best of three rounds counts, since other programs share the machine.
void tst_TimelineViewport::zoomWithThousandsOfHandles()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The figure means nothing under a sanitizer; the path is still run.
    const int bookmarkCount = 1000, loopCount = 100;
#else
    const int bookmarkCount = 10000, loopCount = 1000;
#endif
    const int frames = 15000; // ten minutes at 25 fps
    // Nanoseconds per zoom step; -1 when the frame never showed.
    auto stepCost = [&](int bookmarks, int loops, int *shownHandles) -> qint64 {
        TimelineWidget frame;
        frame.resize(863, 153);
        frame.show();
        if (!QTest::qWaitForWindowExposed(&frame))
            return -1;
        TimelineViewportWidget *v = frame.getViewport();
        v->setDuration(QTime(0, 10), 25.0);
        TimeAreaWidget *ruler = v->getTimeline();
        for (int i = 0; i < bookmarks; ++i) {
            const VideoMarkerPtr bookmark = VideoMarkerPtr::create(ulong(qint64(i) * frames / bookmarks));
            bookmark->setName(QStringLiteral("Bookmark %1").arg(i + 1));
            ruler->addBookmark(bookmark);
        }
        for (int i = 0; i < loops; ++i) {
            const int start = int(qint64(i) * frames / loops);
            VideoLoopPtr loop = makeLoop(start, start + frames / loops / 2);
            loop->setName(QStringLiteral("Loop %1").arg(i + 1));
            ruler->addLoop(loop);
            v->getOverlay()->addLoop(loop);
        }
        v->setZoom(1.0f);
        frame.repaint();
        QCoreApplication::processEvents();
        qint64 best = std::numeric_limits<qint64>::max();
        // The graphical thread's own processor time: what other programs on a
        // busy machine take from it does not count against the zoom.
        const auto threadTime = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
        };
        for (int round = 0; round < 3; ++round) {
            const qint64 start = threadTime();
            for (int step = 1; step <= 8; ++step) {
                v->setZoom(float(step + round));
                frame.repaint();
                QCoreApplication::processEvents();
            }
            best = std::min(best, (threadTime() - start) / 8);
        }
        *shownHandles = ruler->getPaintedHandles(0, v->width()).size();
        // No widget per bookmark or loop handle: the play position and the
        // two selection ends are all.
        if (ruler->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size() > 4)
            return -1;
        return best;
    };
    int emptyHandles = -1, fullHandles = -1;
    const qint64 empty = stepCost(0, 0, &emptyHandles);
    const qint64 full = stepCost(bookmarkCount, loopCount, &fullHandles);
    QVERIFY(empty >= 0 && full >= 0);
    QCOMPARE(emptyHandles, 0);
    QCOMPARE(fullHandles, bookmarkCount + 2 * loopCount);
    qInfo("A zoom step: %.1f ms empty, %.1f ms with %d bookmarks and %d loops", empty / 1e6, full / 1e6, bookmarkCount,
          loopCount);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    QVERIFY2(full - empty < 50 * 1000 * 1000, qPrintable(QString("%1 ms more per step").arg((full - empty) / 1e6)));
#endif
}

QTEST_MAIN(tst_TimelineViewport)
#include "tst_TimelineViewport.moc"
