/*
 * Keeps a row of thumbnails, each placed by its start frame and length over the row's span (its
 * width over the space factor) through RulerGeometry. setDuration turns a time and a frame rate
 * into a frame count, and nothing is placed until both the rate and the count are nonzero. A
 * resize, a new space factor or a new duration places every thumbnail again through
 * updateThumbnails. A left press arms a drag in this row and its buddy; a mouse move or the
 * double-click timer then starts one QDrag, and dragMoveEvent reports how far it has gone from the
 * press. The band picture is painted under the thumbnails, stretched by the current span over the
 * span it was made at.
 */
#include "ui/MediaTrackWidget.h"

#include "ui/AbstractThumbnail.h"
#include "ui/RulerGeometry.h"

#include <QApplication>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QMap>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QVector>

#include <cmath>

namespace TW {

namespace {
// The drag carries only this format, with empty data; dragEnterEvent and dragMoveEvent accept only
// drags that have it.
const QString kDragFormat = QStringLiteral("mediatrack/drag");
}

struct MediaTrackWidget::MediaTrackWidgetImpl
{
    MediaTrackWidget *owner = nullptr;
    // The row paired with this one. setBuddy and the destructor keep the link two-way, or clear it
    // on both sides.
    MediaTrackWidget *buddy = nullptr;
    QTime duration;
    int frameCount = 0;
    double fps = 0.0;
    QPoint dragStart;
    QVector<AbstractThumbnail *> thumbnails;
    int spaceFactor = 1;
    // Set by a left press and cleared by a release or by the start of a drag; startDrag does
    // nothing while it is false.
    bool dragPending = false;
    QImage band;
    int bandX = 0;
    // The span the band was made at; 0 means it is drawn unstretched.
    int bandSpan = 0;

    // For example, a width of 800 with factor 4 gives 200.
    int span() const { return owner->width() / qMax(1, spaceFactor); }

    // Without a rate or frames there is no range to place against, so placing is skipped rather
    // than putting everything at x 0.
    bool canPlace() const { return fps != 0.0 && frameCount != 0; }

    void place(AbstractThumbnail *thumbnail) const
    {
        const QPair<int, int> place = owner->placeOf(thumbnail->getPosition(), thumbnail->getDuration());
        // Only x and width change; y and height stay as addThumbnail set them.
        thumbnail->setGeometry(place.first, thumbnail->y(), place.second, thumbnail->height());
    }

    // Where the band stands now: stretched as the span has changed since it
    // was made.
    QRectF bandRect() const
    {
        // For example, a band made at span 200 with bandX 50 and 100 pixels wide, shown at span
        // 400: scale 2, drawn from x 100 and 200 wide.
        const double scale = bandSpan > 0 ? double(span()) / bandSpan : 1.0;
        return QRectF(bandX * scale, 0.0, band.width() * scale, owner->height());
    }

    void arm(const QPoint &start)
    {
        dragStart = start;
        dragPending = true;
    }
};

MediaTrackWidget::MediaTrackWidget(QWidget *parent) : QWidget(parent), d(std::make_unique<MediaTrackWidgetImpl>())
{
    d->owner = this;
    // Accepting drops lets the row receive the moves of its own drag and report them.
    setAcceptDrops(true);
}

MediaTrackWidget::~MediaTrackWidget()
{
    // The buddy's link is cleared only if it points back here, so it keeps no pointer to a row
    // that is gone.
    if (d->buddy && d->buddy->d->buddy == this)
        d->buddy->d->buddy = nullptr;
}

QSize MediaTrackWidget::sizeHint() const { return QSize(50, 35); }

int MediaTrackWidget::getFrameCount() const { return d->frameCount; }
double MediaTrackWidget::getFps() const { return d->fps; }
int MediaTrackWidget::getSpaceFactor() const { return d->spaceFactor; }
MediaTrackWidget *MediaTrackWidget::getBuddy() const { return d->buddy; }
QVector<AbstractThumbnail *> MediaTrackWidget::getThumbnails() const { return d->thumbnails; }
bool MediaTrackWidget::isDragPending() const { return d->dragPending; }

AbstractThumbnail *MediaTrackWidget::addThumbnail(AbstractThumbnail *thumbnail)
{
    if (!thumbnail)
        return nullptr;
    // Adding the same thumbnail again does not list it twice; it is still fitted and shown again,
    // and UniqueConnection keeps it to one click connection.
    const bool added = !d->thumbnails.contains(thumbnail);
    if (added)
        d->thumbnails.append(thumbnail);
    thumbnail->setParent(this);
    // One pixel is left free above and below the thumbnail.
    thumbnail->resize(thumbnail->width(), height() - 2);
    thumbnail->move(thumbnail->x(), 1);
    thumbnail->show();
    connect(thumbnail, &AbstractThumbnail::clicked, this, &MediaTrackWidget::onThumbnailClicked, Qt::UniqueConnection);
    // Each thumbnail's place depends on its own frames only: the others
    // stay where they are.
    if (d->canPlace())
        d->place(thumbnail);
    return thumbnail;
}

int MediaTrackWidget::positionFromValue(int value) const
{
    const int span = d->span();
    return RulerGeometry::positionFromValue(d->frameCount, value, span);
}

QPair<int, int> MediaTrackWidget::placeOf(int start, int length) const
{
    const int span = d->span();
    const int x = RulerGeometry::positionFromValue(d->frameCount, start, span);
    // The sum is taken in 64 bits, so start plus length cannot overflow, and a negative length
    // counts as 0. For example, with 100 frames over span 200, start 10 and length 5 give x 20 and
    // right 30, so the width is 10.
    const int right = RulerGeometry::positionFromValue(d->frameCount, qint64(start) + qMax(0, length), span);
    return qMakePair(x, qMax(0, right - x));
}

void MediaTrackWidget::setSpaceFactor(int factor)
{
    // The width is divided by it; the timeline only ever uses 4.
    d->spaceFactor = qMax(1, factor);
    // A factor of 0 or below becomes 1.
    updateThumbnails();
}

void MediaTrackWidget::setDuration(QTime time, double fps)
{
    d->duration = time;
    // A rate that is not finite or is negative becomes 0, which keeps canPlace false.
    if (!std::isfinite(fps) || fps < 0.0)
        fps = 0.0;
    const qint64 msecs = time.isValid() ? QTime(0, 0).msecsTo(time) : 0;
    // Frames are cut, not rounded. For example, 10 s at 25 fps gives 250, and 1.5 s at 29.97 gives
    // 44.955, which becomes 44. An invalid time gives 0.
    const double frames = std::trunc(double(msecs) * fps / 1000.0);
    d->frameCount = int(qBound(0.0, frames, double(INT_MAX)));
    d->fps = fps;
    updateThumbnails();
}

void MediaTrackWidget::clearThumbnails()
{
    // The list is emptied before the deletes, so it never holds a deleted thumbnail while they
    // run.
    const QVector<AbstractThumbnail *> thumbnails = d->thumbnails;
    d->thumbnails.clear();
    qDeleteAll(thumbnails);
}

void MediaTrackWidget::removeThumbnail(AbstractThumbnail *thumbnail)
{
    const int index = d->thumbnails.indexOf(thumbnail);
    // A thumbnail that is not in the list is not deleted.
    if (index < 0)
        return;
    d->thumbnails.removeAt(index);
    delete thumbnail;
}

void MediaTrackWidget::takeThumbnails(const QSet<AbstractThumbnail *> &taken)
{
    QVector<AbstractThumbnail *> kept;
    kept.reserve(d->thumbnails.size());
    for (AbstractThumbnail *thumbnail : std::as_const(d->thumbnails)) {
        if (!taken.contains(thumbnail))
            kept.append(thumbnail);
        else
            disconnect(thumbnail, &AbstractThumbnail::clicked, this, &MediaTrackWidget::onThumbnailClicked);
    }
    // If nothing was taken, the list is left as it is.
    if (kept.size() == d->thumbnails.size())
        return;
    d->thumbnails = kept;
}

void MediaTrackWidget::setBand(const QImage &band, int x, int span)
{
    const QRect before = d->band.isNull() ? QRect() : d->bandRect().toAlignedRect();
    d->band = band;
    d->bandX = x;
    d->bandSpan = span;
    // The repaint covers both the old and the new band, so the old picture is wiped where the new
    // one no longer reaches; a null band adds an empty rectangle.
    update(before.united(band.isNull() ? QRect() : d->bandRect().toAlignedRect()));
}

QImage MediaTrackWidget::getBand() const { return d->band; }
int MediaTrackWidget::getBandX() const { return d->bandX; }
int MediaTrackWidget::getBandSpan() const { return d->bandSpan; }

void MediaTrackWidget::updateThumbnails()
{
    if (!d->canPlace())
        return;
    // One thumbnail per start frame: a later one replaces an earlier one.
    QMap<int, AbstractThumbnail *> byStart;
    for (AbstractThumbnail *thumbnail : std::as_const(d->thumbnails))
        byStart.insert(thumbnail->getPosition(), thumbnail);
    for (AbstractThumbnail *thumbnail : std::as_const(byStart))
        d->place(thumbnail);
}

void MediaTrackWidget::setBuddy(MediaTrackWidget *buddy)
{
    // Pairs stay one-to-one: the old buddy and the new buddy's old partner both lose their links.
    // Passing null only unlinks.
    if (d->buddy && d->buddy->d->buddy == this)
        d->buddy->d->buddy = nullptr;
    d->buddy = buddy;
    if (buddy && buddy != this) {
        if (buddy->d->buddy && buddy->d->buddy != this)
            buddy->d->buddy->d->buddy = nullptr;
        buddy->d->buddy = this;
    }
}

void MediaTrackWidget::onThumbnailClicked(Qt::MouseButton)
{
    // The slot learns which thumbnail was clicked from the sender; the button is not used.
    if (auto *thumbnail = qobject_cast<AbstractThumbnail *>(sender()))
        emit thumbnailClicked(thumbnail);
}

void MediaTrackWidget::startDrag()
{
    if (!d->dragPending)
        return;
    // Both flags are cleared, so neither row starts a second drag from the same press.
    d->dragPending = false;
    if (d->buddy)
        d->buddy->d->dragPending = false;
    auto *mime = new QMimeData;
    mime->setData(kDragFormat, QByteArray());
    QDrag *drag = new QDrag(this);
    drag->setMimeData(mime);
    // exec runs its own event loop until the drop or cancel; meanwhile dragMoveEvent reports the
    // distances.
    drag->exec(Qt::MoveAction);
}

void MediaTrackWidget::mousePressEvent(QMouseEvent *event)
{
    // The press is ignored, so it also reaches the parent widget.
    event->ignore();
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint start = event->position().toPoint();
    d->arm(start);
    if (d->buddy)
        d->buddy->d->arm(start);
    // Holding the button for the double-click interval starts the drag without any movement; a
    // release before then leaves the timer with nothing to do.
    QTimer::singleShot(QApplication::doubleClickInterval(), this, &MediaTrackWidget::startDrag);
}

void MediaTrackWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->ignore();
    d->dragPending = false;
    if (d->buddy)
        d->buddy->d->dragPending = false;
}

void MediaTrackWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->ignore();
    // Any move while armed starts the drag at once; there is no distance threshold.
    startDrag();
}

void MediaTrackWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (!d->band.isNull())
        painter.drawImage(d->bandRect(), d->band);
}

void MediaTrackWidget::resizeEvent(QResizeEvent *event)
{
    qDebug() << "media track resize" << event->size() << event->oldSize();
    QWidget::resizeEvent(event);
    // The span depends on the width, so every thumbnail is placed again.
    updateThumbnails();
}

void MediaTrackWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(kDragFormat))
        event->acceptProposedAction();
}

void MediaTrackWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(kDragFormat))
        event->acceptProposedAction();
    // For example, a press at x 100 and a drag now at x 160 report 60.
    emit dragged(event->position().toPoint().x() - d->dragStart.x());
}

} // namespace TW
