#pragma once

#include "core/Time.h"
#include "model/MediaTrack.h"

#include <QList>
#include <QSharedPointer>

class QDataStream;
class QDebug;
class QDomDocument;
class QDomElement;
class QXmlStreamAttributes;

namespace TW {

// One span of a source track placed on the project timeline. A plain record:
// the edit list, segments, the clipping utilities, the fragment player and
// the exporter read and write its fields directly.
struct MediaTrackFragment
{
    QSharedPointer<MediaTrack> track = QSharedPointer<MediaTrack>(new MediaTrack);
    Time startPosition;    // where the span starts in the source track
    Time endPosition;      // where it ends in the source track
    Time timelinePosition; // where it starts on the project timeline
    int repeatCount = 1;
    bool playVideo = true;
    bool playAudio = true;
    float volume = 100.0f; // percent

    MediaTrackFragment() = default;
    // A fragment of this track (not a copy of it), its other values the
    // defaults: no track of its own is made.
    explicit MediaTrackFragment(QSharedPointer<MediaTrack> sharedTrack) : track(std::move(sharedTrack)) {}

    // A new fragment, owned by the caller, with a clone of the track and the
    // other fields copied.
    MediaTrackFragment *clone() const;

    // Project form: an element named tagName with "repeat", "play_video",
    // "play_audio" and "volume", and the children "start", "end",
    // "position" and "track".
    // The longest time any position may hold (30 days): a time beyond it
    // comes from a damaged file or clipboard and would overflow sums.
    static constexpr qint64 MaxTime = qint64(30) * 24 * 3600 * 1000000;
    // Whether the span is one a project can hold: start and position not
    // negative, end not before start, none beyond MaxTime.
    bool hasUsableSpan() const { return usableSpan(startPosition, endPosition, timelinePosition); }
    static bool usableSpan(Time start, Time end, Time position)
    {
        return start >= Time(0) && end >= start && end <= Time(MaxTime) && position >= Time(0) &&
               position <= Time(MaxTime);
    }
    // Why the span is not usable, as the first time at fault with its
    // value and the reason: "end=5 (before its start, 9)", "start=-1
    // (below 0)", "end=9223372036854775807 (beyond 30 days, the longest
    // time a project holds)"; empty when it is usable.
    static QString spanProblem(Time start, Time end, Time position);
    // Why a time named so is none a project holds ("length=-1 (below 0)");
    // empty when it is within 0 .. MaxTime.
    static QString timeProblem(const char *name, Time time);

    // How far a span may reach past the end of its file as it is probed
    // now. A file converted again (by another ffmpeg) or probed by another
    // build may come out a little shorter than when the span was cut:
    // ffprobe's estimate of a sound-only AVI runs up to 1 % long. A second
    // and a hundredth of the file's length cover that; a span of an hour
    // over a file of seconds comes from elsewhere.
    static Time endSlack(Time fileLength) { return Time(1000000 + qMax<qint64>(0, fileLength.unitCount) / 100); }
    // Why a span of a file of that length plays what the file does not
    // hold: "end=3600000000 (3600.000 s), beyond the end of its file at
    // 4.000 s"; empty when it ends within the file and its slack, or when
    // the file's length is unknown (0).
    static QString beyondFileProblem(Time end, Time fileLength);
    // The same for this fragment and its loaded track.
    QString beyondFileProblem() const;

    // The volumes the volume dialog sets, in percent (its slider's range):
    // a fragment plays no louder than twice its source.
    static constexpr float MinVolume = 0.0f;
    static constexpr float MaxVolume = 200.0f;
    // The streams of a file are numbered from 0; ffmpeg reads at most 1000
    // of them.
    static constexpr int MaxTrackIndex = 999;
    // A value outside what the program itself gives a fragment, as
    // "name=value"; empty when all are usable: a repeat count other than 1
    // (every fragment is made with 1 and no edit changes it; 0, which plays
    // once as 1 does, is taken too), a volume
    // outside MinVolume .. MaxVolume or not a number, an audio track index
    // outside 0 .. MaxTrackIndex, a file name longer than a path can be.
    static QString valuesProblem(int repeat, double volume, int index, const QString &name, const QString &origName);
    QString rangeProblem() const;
    // The volume a command gives fragments: held within MinVolume ..
    // MaxVolume; one that is not a number leaves the sound as it is (100).
    static float heldVolume(float volume);

    QDomElement toDomElement(QDomDocument doc, const QString &tagName) const;
    // Reads what is present. A fragment whose track names the same file as
    // one of tracksMet shares that track object. The track is loaded when
    // load is set and it is not loaded yet. A missing "volume" reads as 100.
    // Returns the first whole number that does not fit its field, as
    // "name=text"; empty when all fit.
    QString fromDomElement(const QDomElement &element, bool load, QList<QSharedPointer<MediaTrack>> tracksMet);

    // What the time children of a fragment's element gave: for start, end
    // and position whether one gave "units", and the first text there that
    // is no whole number, as its refusal (see AttributeNumbers::readUnits).
    struct GivenTimes
    {
        enum Kind { Start, End, Position, Kinds };
        bool given[Kinds] = {};
        QString unreadable[Kinds];
    };
    // The project form a piece at a time, as fromDomElement reads it and as
    // a project's stream reader hands it over (see MediaElementReader): the
    // element's own attributes, then each child by its tag in lower case,
    // times collecting what the time children gave. Each returns the first
    // value that does not fit, as fromDomElement does; the track read into
    // is the fragment's own, neither shared nor loaded.
    QString readAttributes(const QDomElement &element);
    QString readAttributes(const QXmlStreamAttributes &attributes);
    QString readChild(const QString &tag, const QDomElement &child, GivenTimes *times = nullptr);
    QString readChild(const QString &tag, const QXmlStreamAttributes &attributes, GivenTimes *times = nullptr);

private:
    template <typename Element> QString readOwn(const Element &element);
    template <typename Element> QString readChildOf(const QString &tag, const Element &child, GivenTimes *times);
};

using MediaTrackFragmentPtr = QSharedPointer<MediaTrackFragment>;

// Stream form: start, end, timeline position, repeat count, the two play
// flags, the track (name, index, origin name), then the volume behind a tag
// so that forms written without it still read (volume 100).
QDataStream &operator<<(QDataStream &stream, const MediaTrackFragment &fragment);
// The fragment gets a new track, loaded from the names read. A short or
// broken stream leaves the fragment untouched.
QDataStream &operator>>(QDataStream &stream, MediaTrackFragment &fragment);
QDebug operator<<(QDebug debug, const MediaTrackFragment &fragment);

} // namespace TW
