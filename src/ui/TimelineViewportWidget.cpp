/*
 * A container that lays out the ruler, a video row, an audio row, a grey left margin and the
 * overlay by hand. Its own width is the zoom: a wider widget gives each second more pixels. The
 * maximum width comes from the media duration and the visible width, which is the parent's width.
 * Zoom changes come from setZoom, as a percentage of the maximum width; from resetZoom, which fits
 * the whole media; from a drag on the ruler; and from followVisibleWidth when the parent's width
 * changes. resizeEvent keeps the widget at least as wide as the parent, redoes the layout and
 * keeps the overlay on top.
 */
#include "ui/TimelineViewportWidget.h"

#include "ui/MediaTrackWidget.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportOverlay.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>

#include <cmath>

namespace TW {

namespace {
// The width of the left margin. The ruler receives the same value, and the track rows start at
// this x.
const int kLeftOffset = 60;
// Given to the ruler and both rows, so they all scale alike.
const int kSpaceFactor = 4;

int clampWidth(double width)
{
    // A non-finite width falls back to 1. Otherwise the width is truncated and bounded to
    // 1..QWIDGETSIZE_MAX, so 2.9 gives 2 and -5 gives 1.
    if (!std::isfinite(width))
        return 1;
    return int(qBound(1.0, std::trunc(width), double(QWIDGETSIZE_MAX)));
}

// The width at which the whole media fits a visible part this wide.
double fittingWidth(int visible) { return double(visible) * kSpaceFactor - kSpaceFactor * kLeftOffset; }
} // namespace

struct TimelineViewportWidget::TimelineViewportWidgetImpl
{
    explicit TimelineViewportWidgetImpl(TimelineViewportWidget *owner) : owner(owner)
    {
        ruler = new TimeAreaWidget(owner, kLeftOffset);
        videoRow = new MediaTrackWidget(owner);
        audioRow = new MediaTrackWidget(owner);
        marginLabel = new QLabel(owner);
        marginLabel->setStyleSheet(QStringLiteral("background-color: rgb(70, 70, 70);"));
        marginLabel->setFixedWidth(kLeftOffset);
        // Made last, so that it stacks above the others.
        overlay = new TimelineViewportOverlay(owner, ruler);

        ruler->setSpaceFactor(kSpaceFactor);
        videoRow->setSpaceFactor(kSpaceFactor);
        audioRow->setSpaceFactor(kSpaceFactor);
        videoRow->setBuddy(audioRow);
    }

    // The visible width is the parent's width, or this widget's own width when it has no parent.
    int parentWidth() const { return owner->parentWidget() ? owner->parentWidget()->width() : owner->width(); }

    void updateLayout()
    {
        // The ruler spans the top at full width. The margin fills the space below it on the left.
        // The video and audio rows stack under the ruler starting at the margin's right edge.
        const int rulerHeight = ruler->sizeHint().height();
        ruler->setGeometry(0, 0, owner->width(), rulerHeight);
        marginLabel->setGeometry(0, rulerHeight, kLeftOffset, qMax(0, owner->height() - rulerHeight));
        const int videoHeight = videoRow->sizeHint().height();
        videoRow->setGeometry(kLeftOffset, rulerHeight, owner->width(), videoHeight);
        audioRow->setGeometry(kLeftOffset, rulerHeight + videoHeight, owner->width(), audioRow->sizeHint().height());
    }

    TimelineViewportWidget *owner;
    TimeAreaWidget *ruler = nullptr;
    MediaTrackWidget *videoRow = nullptr;
    MediaTrackWidget *audioRow = nullptr;
    TimelineViewportOverlay *overlay = nullptr;
    // Holds -1 until a drag starts. The width it records is the base that the whole drag is
    // measured from.
    QSize dragStartSize{-1, -1};
    QLabel *marginLabel = nullptr;
    // Kept so followVisibleWidth can recompute the maximum width.
    QTime duration;
};

TimelineViewportWidget::TimelineViewportWidget(QWidget *parent)
    : QWidget(parent), d(std::make_unique<TimelineViewportWidgetImpl>(this))
{
    connect(d->ruler, &TimeAreaWidget::dragged, this, &TimelineViewportWidget::onTimeSliderDragged);
    connect(d->ruler, &TimeAreaWidget::selectionChanged, d->overlay, &TimelineViewportOverlay::onSelectionChanged);
    // A moved loop changes band positions, so the overlay repaints.
    connect(d->ruler, &TimeAreaWidget::loopMoved, d->overlay, qOverload<>(&QWidget::update));
    connect(d->ruler, &TimeAreaWidget::dragStarted, this, &TimelineViewportWidget::onDragStarted);
    connect(d->ruler, &TimeAreaWidget::dragMoved, this, &TimelineViewportWidget::onDragMoved);
    connect(d->ruler, &TimeAreaWidget::sliderPressed, d->overlay, &TimelineViewportOverlay::onPosIndicatorPressed);
    connect(d->ruler, &TimeAreaWidget::sliderReleased, d->overlay, &TimelineViewportOverlay::onPosIndicatorReleased);
    connect(d->ruler, &TimeAreaWidget::frameChanged, d->overlay, &TimelineViewportOverlay::onFrameChanged);
    d->updateLayout();
}

TimelineViewportWidget::~TimelineViewportWidget() = default;

QSize TimelineViewportWidget::sizeHint() const
{
    // The height is the sum of the ruler's and the two rows' preferred heights.
    return QSize(QWidget::sizeHint().width(),
                 d->ruler->sizeHint().height() + d->videoRow->sizeHint().height() + d->audioRow->sizeHint().height());
}

TimeAreaWidget *TimelineViewportWidget::getTimeline() const { return d->ruler; }
MediaTrackWidget *TimelineViewportWidget::getVideoTrack() const { return d->videoRow; }
MediaTrackWidget *TimelineViewportWidget::getAudioTrack() const { return d->audioRow; }
TimelineViewportOverlay *TimelineViewportWidget::getOverlay() const { return d->overlay; }

float TimelineViewportWidget::getZoom() const
{
    const int maxWidth = maximumWidth();
    if (maxWidth <= 0)
        return 0.0f;
    // For example, a width of 2960 against a maximum of 384000 gives about 0.77.
    return float(double(width()) / double(maxWidth) * 100.0);
}

int TimelineViewportWidget::maximumWidthFor(QTime duration, int visibleWidth)
{
    const qint64 msecs = duration.isValid() ? QTime(0, 0).msecsTo(duration) : 0;
    // Media under one second still gets the zoom range of one second.
    const qint64 seconds = qMax<qint64>(1, msecs / 1000);
    // For example, 2 min 0.5 s gives 120 whole seconds, and a visible width of 800 then gives
    // 800*120*4 = 384000.
    const qint64 width = qint64(qMax(0, visibleWidth)) * seconds * kSpaceFactor;
    return int(qBound(qint64(1), width, qint64(QWIDGETSIZE_MAX)));
}

void TimelineViewportWidget::setDuration(QTime time, qreal fps)
{
    d->duration = time;
    d->ruler->setDuration(time, fps);
    d->videoRow->setDuration(time, fps);
    d->audioRow->setDuration(time, fps);
    // Without a visible width yet there is nothing to scale the zoom by.
    if (d->ruler->getFrameCount() != 0 && d->parentWidth() > 0)
        setMaximumWidth(maximumWidthFor(time, d->parentWidth()));
    // On first use, the widget starts at a quarter of the visible width, so 200 for a visible
    // width of 800.
    if (width() < 1)
        resize(d->parentWidth() / kSpaceFactor, height());
    update();
}

void TimelineViewportWidget::resetZoom()
{
    // At width 1, resizeEvent widens the widget to the visible width before the fitting width is
    // applied.
    resize(1, height());
    // The ruler's span (a quarter of the width less the left offset) then
    // equals the visible width less the offset: the whole media fits.
    resize(clampWidth(fittingWidth(d->parentWidth())), height());
    // For example, a visible width of 800 fits at 800*4-240 = 2960.
    emit zoomChanged(getZoom());
}

void TimelineViewportWidget::followVisibleWidth(int oldVisible, int newVisible)
{
    // Nothing is done when the visible width is unchanged or not positive, or when there are no
    // frames.
    if (oldVisible == newVisible || newVisible <= 0 || d->ruler->getFrameCount() == 0)
        return;
    setMaximumWidth(maximumWidthFor(d->duration, newVisible));
    const double before = fittingWidth(oldVisible);
    if (oldVisible <= 0 || before <= 0.0 || fittingWidth(newVisible) <= 0.0)
        return;
    // The width scales by the ratio of the fitting widths. With old 800 (2960) and new 1000
    // (3760), a width of 5920 becomes 7520. Visible widths of 60 or less have no positive fitting
    // width and are skipped.
    resize(clampWidth(double(width()) / before * fittingWidth(newVisible)), height());
}

void TimelineViewportWidget::setZoom(float value)
{
    // For example, 50 against a maximum of 384000 gives 192000.
    const double target = double(maximumWidth()) * double(value) / 100.0;
    qDebug() << "TimelineViewportWidget::setZoom" << value << target;
    resize(clampWidth(target), height());
}

void TimelineViewportWidget::onDragStarted(const QPoint globalMousePos, const QPoint)
{
    // The size is recorded so each move is measured from the drag's start, not added up step by
    // step.
    d->dragStartSize = size();
    emit zoomStarted(globalMousePos);
}

void TimelineViewportWidget::onDragMoved(const QPoint globalStartPos, const QPoint, const QPoint globalCurPos)
{
    const int distance = globalCurPos.x() - globalStartPos.x();
    const int visible = d->parentWidth();
    if (distance == 0 || visible <= 0)
        return;
    const int startWidth = d->dragStartSize.width() >= 0 ? d->dragStartSize.width() : width();
    const double ratio = std::abs(double(distance)) / double(visible);
    const double sign = distance > 0 ? 1.0 : -1.0;
    // Dragging across the whole visible width changes the width by the full maximum. For example,
    // +200 px at a visible width of 800 adds a quarter of the maximum, and leftward drags shrink
    // the widget.
    resize(clampWidth(sign * double(maximumWidth()) * ratio + startWidth), height());
    emit zoomUpdated();
}

// Ruler drags are ignored here.
void TimelineViewportWidget::onTimeSliderDragged(int, int) {}

void TimelineViewportWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void TimelineViewportWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int visible = d->parentWidth();
    // Never narrower than the visible area.
    if (parentWidget() && visible > width())
        resize(visible, height());
    d->updateLayout();
    d->overlay->setGeometry(0, 0, width(), height());
    // Raised above the other children so its bands and lines paint over the rows.
    d->overlay->raise();
}

} // namespace TW
