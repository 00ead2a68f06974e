/*
 * Holds a bookmark's frame and name behind a private Impl and moves them to and from XML and
 * QDataStream forms. The XML forms share one template reader. A value read from XML is kept only
 * if it fits, and the failure is returned as text. rangeProblem then says whether the values are
 * ones the program itself gives. A stream record is applied only once it has been read whole.
 */
#include "model/VideoMarker.h"

#include "core/TextLimits.h"
#include "model/AttributeNumbers.h"
#include "model/StreamCheck.h"

#include <QDataStream>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamAttributes>

#include <climits>
#include <limits>

namespace TW {

struct VideoMarker::Impl
{
    // Kept as 64 bits so any non-negative qint64 from a file can be held; rangeProblem narrows it
    // to INT_MAX.
    quint64 frame = 0;
    QString name;
};

VideoMarker::VideoMarker() : d(std::make_unique<Impl>()) {}

VideoMarker::VideoMarker(unsigned long frame) : d(std::make_unique<Impl>()) { d->frame = frame; }

// Deep-copies the Impl and keeps the source's identifier.
VideoMarker::VideoMarker(const VideoMarker &other) : Identifiable(other.getID()), d(std::make_unique<Impl>(*other.d)) {}

VideoMarker &VideoMarker::operator=(const VideoMarker &other)
{
    // The target keeps its own identifier; only frame and name are copied.
    if (this != &other)
        *d = *other.d;
    return *this;
}

VideoMarker::~VideoMarker() = default;

quint64 VideoMarker::getFrame() const { return d->frame; }
void VideoMarker::setFrame(unsigned long frame) { d->frame = frame; }
QString VideoMarker::getName() const { return d->name; }
void VideoMarker::setName(const QString &name) { d->name = name; }

QString VideoMarker::rangeProblem() const
{
    // As in a loop, the name is checked first, so it wins over a large frame.
    const QString name = TextLimits::lengthProblem("name", d->name, TextLimits::MaxName);
    if (!name.isEmpty())
        return name;
    // E.g. frame 2147483648 (INT_MAX + 1) is reported with its number; 2147483647 passes.
    if (d->frame > quint64(INT_MAX))
        return QStringLiteral("frame=%1").arg(d->frame);
    return QString();
}

QDomElement VideoMarker::toDomElement(QDomDocument doc, const QString &tagName) const
{
    QDomElement element = doc.createElement(tagName);
    element.setAttribute(QStringLiteral("name"), d->name);
    element.setAttribute(QStringLiteral("frame"), qlonglong(d->frame));
    return element;
}

// The reading of both forms of the element.
template <typename Element> QString VideoMarker::readFrom(const Element &element)
{
    if (AttributeNumbers::has(element, QStringLiteral("name")))
        d->name = AttributeNumbers::text(element, QStringLiteral("name"));
    // Starts from the current frame, so a failed or absent attribute leaves it unchanged.
    qint64 frame = qint64(d->frame);
    QString problem;
    // Range 0 .. qint64 max: a negative frame fails and is returned as the problem instead of
    // being stored.
    if (AttributeNumbers::read(element, "frame", 0, std::numeric_limits<qint64>::max(), frame, &problem))
        d->frame = quint64(frame);
    return problem;
}

QString VideoMarker::fromDomElement(const QDomElement &element) { return readFrom(element); }

QString VideoMarker::fromAttributes(const QXmlStreamAttributes &attributes) { return readFrom(attributes); }

QDataStream &operator<<(QDataStream &stream, const VideoMarker &marker)
{
    // Written as qint64, the type operator>> reads back.
    stream << marker.getName() << qint64(marker.getFrame());
    return stream;
}

QDataStream &operator>>(QDataStream &stream, VideoMarker &marker)
{
    QString name;
    qint64 frame = 0;
    // A bad name length stops the read before the frame, and the marker keeps its values.
    if (!StreamCheck::readString(stream, name))
        return stream;
    stream >> frame;
    if (stream.status() != QDataStream::Ok)
        return stream;
    // Name and frame are set only after both read cleanly.
    marker.setName(name);
    marker.setFrame((unsigned long)(frame));
    return stream;
}

QDebug operator<<(QDebug debug, const VideoMarker &marker)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "VideoMarker("
                    << "name" << '"' << marker.getName().toUtf8().constData() << '"' << " frame" << marker.getFrame()
                    << ")";
    return debug;
}

} // namespace TW
