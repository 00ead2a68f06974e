#include "ui/AbstractThumbnail.h"

#include "core/Logger.h"
#include "ui/MediaTrackWidget.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace TW {

struct AbstractThumbnail::Impl
{
    int start = 0;
    int length = 0;
    Qt::MouseButtons pressedButtons = Qt::NoButton;
};

AbstractThumbnail::AbstractThumbnail(int start, int length) : QWidget(nullptr), d(std::make_unique<Impl>())
{
    d->start = start;
    d->length = length;
}

AbstractThumbnail::~AbstractThumbnail() = default;

int AbstractThumbnail::getPosition() const { return d->start; }
int AbstractThumbnail::getDuration() const { return d->length; }

// Both ends of a thumbnail stand where their frames are: a new start moves
// it and, its end staying as far from its start, may change its width by a
// pixel of rounding; a new length moves its right edge.
void AbstractThumbnail::setPosition(int newPosition)
{
    if (placeAt(newPosition, d->length) && Logger::keepsDebugLines())
        qDebug() << "Set thumbnail position:" << newPosition << x() << y();
}

void AbstractThumbnail::setDuration(int newDuration)
{
    if (placeAt(d->start, newDuration) && Logger::keepsDebugLines())
        qDebug() << "Set thumbnail duration:" << newDuration << width() << height();
}

void AbstractThumbnail::setFrames(int newPosition, int newDuration) { placeAt(newPosition, newDuration); }

bool AbstractThumbnail::placeAt(int start, int length)
{
    auto *row = qobject_cast<MediaTrackWidget *>(parentWidget());
    if (!row)
        return false;
    d->start = start;
    d->length = length;
    const QPair<int, int> place = row->placeOf(d->start, d->length);
    setGeometry(place.first, y(), place.second, height());
    return true;
}

void AbstractThumbnail::mousePressEvent(QMouseEvent *event)
{
    // Not taken: the row below starts its drag gesture from the same press.
    event->ignore();
    d->pressedButtons = event->buttons();
}

void AbstractThumbnail::mouseReleaseEvent(QMouseEvent *event)
{
    event->ignore();
    if (d->pressedButtons & event->button())
        emit clicked(event->button());
}

void AbstractThumbnail::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace TW
