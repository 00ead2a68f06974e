/*
 * A transparent widget, laid over the ruler and track rows, that paints three things from
 * geometries it asks the ruler for: a translucent band under each shown loop, a band under the
 * selection, and a vertical line below the play position while its handle is held. It lets mouse
 * events pass through to the widgets beneath it. The loops to show come through addLoop and
 * removeLoop. The selection and the held state are set by slots wired to the ruler's signals.
 * Every paint recomputes the selection rectangle and keeps it for getSelectionRect.
 */
#include "ui/TimelineViewportOverlay.h"

#include "ui/TimeAreaWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSet>

namespace TW {

struct TimelineViewportOverlay::TimelineViewportOverlayImpl
{
    // Used for the overlay's height, which is where every band ends.
    TimelineViewportOverlay *owner = nullptr;
    // Becomes null if the ruler is destroyed, and then nothing is painted.
    QPointer<TimeAreaWidget> ruler;
    QRect selectionRect;
    QVector<VideoLoopPtr> loops;
    QSet<const VideoLoop *> shown; // the loops above, for a constant-time check
    // -1 at either end means there is no selection, so no selection band is drawn.
    PairInt selection{-1, -1};
    bool indicatorPressed = false;

    QRect computeSelectionRect() const
    {
        if (!ruler || selection.first == -1 || selection.second == -1)
            return QRect();
        const QPair<QRect, QRect> handles = ruler->getSelectHandlesGeom();
        const QRect start = handles.first;
        const QRect end = handles.second;
        // The band runs from just right of the start handle to just left of the end handle,
        // starting 3 px below them. For example, a start handle spanning x 100..109 with its
        // bottom at 20, and an end handle starting at x 200, give (110,23)–(199,height-1).
        // normalized() keeps the band valid when the end handle lies left of the start handle.
        return QRect(QPoint(start.right() + 1, start.bottom() + 3), QPoint(end.left() - 1, owner->height() - 1))
            .normalized();
    }

    // Only the bands that reach into the area are painted; each band's
    // handles are looked up at once, so painting is linear in the loops.
    // Loops over the same frames share one band.
    void paintLoops(QPainter &painter, const QRect &area) const
    {
        const QBrush brush(QColor::fromRgba(0x50FFFFFF));
        QSet<QPair<int, int>> painted;
        for (const VideoLoopPtr &loop : loops) {
            const QList<QRect> handles = ruler->getLoopHandlesGeom(loop);
            // An empty list means the ruler does not show this loop, so no band is drawn for it.
            if (handles.size() < 2)
                continue;
            const QRect &a = handles.at(0);
            const QRect &b = handles.at(1);
            // The handles are ordered by x, so the band runs left to right whichever handle is the
            // start.
            const QRect &left = a.left() <= b.left() ? a : b;
            const QRect &right = a.left() <= b.left() ? b : a;
            // The handles stand centred on their frames' x.
            const int leftX = left.left() + left.width() / 2;
            const int rightX = right.left() + right.width() / 2;
            // For example, a 10 px left handle at x 100 and a 10 px right handle at x 200 give
            // centres at 105 and 205, so the band covers x 105..204.
            QRect band = QRect(QPoint(leftX, left.bottom()), QPoint(rightX - 1, owner->height() - 1))
                             .normalized()
                             .translated(0, 1);
            // The band is widened by one pixel to take in its edge lines, which are drawn at
            // right()+1 and bottom()+1.
            if (!band.adjusted(0, 0, 1, 1).intersects(area))
                continue;
            const QPair<int, int> span(band.left(), band.right());
            // Loops are matched on their x span alone.
            if (painted.contains(span))
                continue;
            painted.insert(span);
            painter.fillRect(band, brush);
            painter.setPen(Qt::green);
            painter.drawLine(band.left(), band.top(), band.left(), band.bottom() + 1);
            painter.setPen(Qt::red);
            painter.drawLine(band.right() + 1, band.top(), band.right() + 1, band.bottom() + 1);
        }
    }
};

TimelineViewportOverlay::TimelineViewportOverlay(QWidget *parent, TimeAreaWidget *ruler)
    : QWidget(parent), d(std::make_unique<TimelineViewportOverlayImpl>())
{
    d->owner = this;
    d->ruler = ruler;
    // Clicks reach the ruler and rows underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPalette(QPalette(QColor(Qt::transparent)));
}

TimelineViewportOverlay::~TimelineViewportOverlay() = default;

QVector<VideoLoopPtr> TimelineViewportOverlay::getLoops() const { return d->loops; }
PairInt TimelineViewportOverlay::getSelection() const { return d->selection; }
bool TimelineViewportOverlay::isPosIndicatorPressed() const { return d->indicatorPressed; }
QRect TimelineViewportOverlay::getSelectionRect() const { return d->selectionRect; }

void TimelineViewportOverlay::addLoop(VideoLoopPtr loop)
{
    // Loops are matched by pointer identity. A null loop, or one already shown, is ignored.
    if (!loop || d->shown.contains(loop.data()))
        return;
    d->shown.insert(loop.data());
    d->loops.append(loop);
    update();
}

void TimelineViewportOverlay::removeLoop(VideoLoopPtr loop)
{
    // QSet::remove reports whether the loop was present, so unknown loops cost no list search.
    if (!loop || !d->shown.remove(loop.data()))
        return;
    // The set guarantees the loop appears only once in the list.
    d->loops.removeOne(loop);
    update();
}

void TimelineViewportOverlay::clearLoops()
{
    d->loops.clear();
    d->shown.clear();
    update();
}

void TimelineViewportOverlay::onSelectionChanged(PairInt selection)
{
    d->selection = selection;
    update();
}

void TimelineViewportOverlay::onPosIndicatorPressed()
{
    d->indicatorPressed = true;
    update();
}

void TimelineViewportOverlay::onPosIndicatorReleased()
{
    d->indicatorPressed = false;
    update();
}

// The frame is not stored. Repainting alone redraws the indicator line at the ruler's new handle
// position.
void TimelineViewportOverlay::onFrameChanged(int) { update(); }

void TimelineViewportOverlay::paintEvent(QPaintEvent *event)
{
    if (!d->ruler)
        return;
    QPainter painter(this);
    // Recomputed on every paint, so getSelectionRect returns the rectangle from the most recent
    // paint.
    d->selectionRect = d->computeSelectionRect();
    d->paintLoops(painter, event->rect());

    const QRect &sel = d->selectionRect;
    if (!sel.isNull() && sel.isValid()) {
        painter.setPen(Qt::blue);
        painter.fillRect(sel, QBrush(QColor::fromRgba(0x506464FF)));
        painter.drawLine(sel.left(), sel.top(), sel.left(), sel.bottom() + 1);
        painter.drawLine(sel.right() + 1, sel.top(), sel.right() + 1, sel.bottom() + 1);
    }

    // The line drops from just below the indicator handle, at its centre x, to the overlay's
    // bottom.
    if (d->indicatorPressed) {
        const QRect indicator = d->ruler->getPosIndicatorGeom();
        const int cx = indicator.left() + indicator.width() / 2;
        painter.setPen(Qt::white);
        painter.drawLine(cx, indicator.bottom() + 1, cx, height());
    }
}

} // namespace TW
