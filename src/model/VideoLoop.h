#pragma once

#include "core/Identifiable.h"
#include "core/Time.h"

#include <QSharedPointer>
#include <QString>

#include <memory>

class QDataStream;
class QDebug;
class QDomDocument;
class QDomElement;
class QXmlStreamAttributes;

namespace TW {

// A span of the timeline, from a start frame to an end frame (both at the
// project frame rate), that playback repeats with its own tempo, pitch,
// volume, repeat count and pause before each repeat. A copy keeps the
// identifier of its source; assignment keeps the target's identifier.
class VideoLoop : public Identifiable
{
public:
    // A new loop takes the project's tempo and pitch of the moment.
    VideoLoop();
    // A new loop with this tempo and pitch, the program's settings unread
    // (a project's reader gives it those of the file it reads).
    VideoLoop(float tempo, float pitch);
    VideoLoop(const VideoLoop &other);
    VideoLoop &operator=(const VideoLoop &other);
    ~VideoLoop() override;

    QString getName() const;
    void setName(const QString &name);
    int getStartFrame() const;
    void setStartFrame(int frame);
    int getEndFrame() const;
    void setEndFrame(int frame);
    float getPitch() const;
    void setPitch(float semitones);
    float getTempo() const;
    void setTempo(float percent);
    int getLoopCount() const;
    void setLoopCount(int count);
    int getDelay() const;
    void setDelay(int seconds);
    double getVolume() const;
    void setVolume(double percent);

    // The most repeats the loop dialog takes.
    static constexpr int MaxLoopCount = 999;

    // The first value outside what the program itself gives a loop, as
    // "name=value"; empty when all are usable: a name longer than a line
    // edit takes, a frame below 0, a count outside 0 .. MaxLoopCount, a
    // delay below -1 (none), a tempo, pitch or volume outside what playback
    // works with (the ranges a project's own values have). The setters take
    // any value; readers of loops from files ask this.
    QString rangeProblem() const;

    Time getStartTime() const;
    Time getEndTime() const;

    // Project form: an element named tagName with the attributes "name",
    // "start", "end", "tempo", "pitch", "count", "delay" and "volume".
    QDomElement toDomElement(QDomDocument doc, const QString &tagName) const;
    // Reads the attributes that are present; a missing one keeps its value,
    // one that is not a number reads as 0. Returns the first whole number
    // that does not fit its field, as "name=text" (the field keeps its
    // value); empty when all fit.
    QString fromDomElement(const QDomElement &element);
    // The same from an element's attributes as the stream reader gives them.
    QString fromAttributes(const QXmlStreamAttributes &attributes);

private:
    template <typename Element> QString readFrom(const Element &element);
    struct Impl;
    std::unique_ptr<Impl> d;
};

using VideoLoopPtr = QSharedPointer<VideoLoop>;

QDataStream &operator<<(QDataStream &stream, const VideoLoop &loop);
QDataStream &operator>>(QDataStream &stream, VideoLoop &loop);
QDebug operator<<(QDebug debug, const VideoLoop &loop);

} // namespace TW
