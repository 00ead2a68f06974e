#pragma once

#include "core/Identifiable.h"

#include <QSharedPointer>
#include <QString>

#include <memory>

class QDataStream;
class QDebug;
class QDomDocument;
class QDomElement;
class QXmlStreamAttributes;

namespace TW {

// A named frame of the timeline (a bookmark). A copy keeps the identifier of
// its source; assignment keeps the target's identifier.
class VideoMarker : public Identifiable
{
public:
    VideoMarker();
    explicit VideoMarker(unsigned long frame);
    VideoMarker(const VideoMarker &other);
    VideoMarker &operator=(const VideoMarker &other);
    ~VideoMarker() override;

    quint64 getFrame() const;
    void setFrame(unsigned long frame);
    QString getName() const;
    void setName(const QString &name);

    // The first value outside what the program itself gives a bookmark, as
    // "name=value"; empty when both are usable: a name longer than a line
    // edit takes, or a frame beyond the 32-bit frames the ruler and the
    // bookmark dialog hold.
    QString rangeProblem() const;

    // Project form: an element named tagName with "name" and "frame".
    QDomElement toDomElement(QDomDocument doc, const QString &tagName) const;
    // Reads what is present; a frame that is not a number reads as 0.
    // Returns a frame that is negative or beyond 64 bits as "frame=text"
    // (the frame keeps its value); empty otherwise.
    QString fromDomElement(const QDomElement &element);
    // The same from an element's attributes as the stream reader gives them.
    QString fromAttributes(const QXmlStreamAttributes &attributes);

private:
    template <typename Element> QString readFrom(const Element &element);
    struct Impl;
    std::unique_ptr<Impl> d;
};

using VideoMarkerPtr = QSharedPointer<VideoMarker>;

QDataStream &operator<<(QDataStream &stream, const VideoMarker &marker);
QDataStream &operator>>(QDataStream &stream, VideoMarker &marker);
QDebug operator<<(QDebug debug, const VideoMarker &marker);

} // namespace TW
