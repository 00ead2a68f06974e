/*
 * Holds the range checks that a fragment's values must pass: times within 0 .. MaxTime, end not
 * before start nor past its file plus slack, repeat, volume, track index and name lengths. It also
 * writes and reads the project and stream forms. Reading is split so the DOM reader and a
 * streaming reader share one path. readOwn takes the element's own attributes, readChildOf takes
 * one child by tag, and each reports only the first unfit value. fromDomElement drives both over a
 * DOM element, then replaces the track with an already met one for the same file and loads it on
 * request. The binary form goes through FragmentStreamForm and is applied only once it has been
 * read whole.
 */
#include "model/MediaTrackFragment.h"

#include "core/TextLimits.h"
#include "core/NumberText.h"
#include "model/AttributeNumbers.h"
#include "model/FragmentStreamForm.h"

#include <QDataStream>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamAttributes>

#include <cmath>

namespace TW {

// The track is cloned, never shared, and a loaded track's clone parses its file again. A null
// track gives the copy a fresh empty track.
MediaTrackFragment *MediaTrackFragment::clone() const
{
    auto *copy = new MediaTrackFragment;
    copy->track = QSharedPointer<MediaTrack>(track ? track->clone() : new MediaTrack);
    copy->startPosition = startPosition;
    copy->endPosition = endPosition;
    copy->timelinePosition = timelinePosition;
    copy->repeatCount = repeatCount;
    copy->playVideo = playVideo;
    copy->playAudio = playAudio;
    copy->volume = volume;
    return copy;
}

namespace {

// Time units to seconds with three decimals: 3600000000 gives "3600.000".
QString seconds(Time time) { return QString::number(double(time.unitCount) / 1e6, 'f', 3); }

} // namespace

QString MediaTrackFragment::timeProblem(const char *name, Time time)
{
    if (time < Time(0))
        return QStringLiteral("%1=%2 (below 0)").arg(QLatin1String(name)).arg(time.unitCount);
    // The day count comes from MaxTime divided by the units in one day: 30.
    if (time > Time(MaxTime))
        return QStringLiteral("%1=%2 (beyond %3 days, the longest time a project holds)")
            .arg(QLatin1String(name))
            .arg(time.unitCount)
            .arg(MaxTime / (qint64(24) * 3600 * 1000000));
    return QString();
}

// Checks run in the order start, end-before-start, end, position, and the first failure wins.
// Start 9 with end 5 gives "end=5 (before its start, 9)". Start 9 with end -1 skips the ordering
// test and gives "end=-1 (below 0)".
QString MediaTrackFragment::spanProblem(Time start, Time end, Time position)
{
    QString problem = timeProblem("start", start);
    if (problem.isEmpty() && end < start && end >= Time(0))
        problem = QStringLiteral("end=%1 (before its start, %2)").arg(end.unitCount).arg(start.unitCount);
    if (problem.isEmpty())
        problem = timeProblem("end", end);
    if (problem.isEmpty())
        problem = timeProblem("position", position);
    return problem;
}

QString MediaTrackFragment::beyondFileProblem(Time end, Time fileLength)
{
    // A length of 0 or less counts as unknown and passes. For a 4 s file (4000000 units) the slack
    // is 1000000 + 40000, so any end up to 5040000 passes.
    if (fileLength <= Time(0) || end <= fileLength + endSlack(fileLength))
        return QString();
    return QStringLiteral("end=%1 (%2 s), beyond the end of its file at %3 s")
        .arg(end.unitCount)
        .arg(seconds(end), seconds(fileLength));
}

QString MediaTrackFragment::beyondFileProblem() const
{
    if (!track || !track->isLoaded())
        return QString();
    return beyondFileProblem(endPosition, track->getDuration());
}

QString MediaTrackFragment::valuesProblem(int repeat, double volume, int index, const QString &name,
                                          const QString &origName)
{
    // Checks run in the order repeat, volume, index, then the two names, and only the first
    // failure is returned.
    if (repeat != 0 && repeat != 1)
        return TextLimits::setting("repeat", repeat);
    // isfinite rejects NaN and the infinities before the range test.
    if (!std::isfinite(volume) || volume < MinVolume || volume > MaxVolume)
        return TextLimits::setting("volume", volume);
    if (index < 0 || index > MaxTrackIndex)
        return TextLimits::setting("index", index);
    QString problem = TextLimits::lengthProblem("name", name, TextLimits::MaxPath);
    if (problem.isEmpty())
        problem = TextLimits::lengthProblem("orig_name", origName, TextLimits::MaxPath);
    return problem;
}

QString MediaTrackFragment::rangeProblem() const
{
    // Without a track the index is taken as 0 and the names as empty, so only repeat and volume
    // can fail.
    if (!track)
        return valuesProblem(repeatCount, volume, 0, QString(), QString());
    return valuesProblem(repeatCount, volume, track->getTrackIndex(), track->getName(), track->getOrigName());
}

float MediaTrackFragment::heldVolume(float volume)
{
    // An infinity is clamped to the nearer bound, while NaN alone maps to 100.
    if (std::isnan(volume))
        return 100.0f;
    return qBound(MinVolume, volume, MaxVolume);
}

QDomElement MediaTrackFragment::toDomElement(QDomDocument doc, const QString &tagName) const
{
    QDomElement element = doc.createElement(tagName);
    element.setAttribute(QStringLiteral("repeat"), qlonglong(repeatCount));
    element.setAttribute(QStringLiteral("play_video"), qlonglong(playVideo ? 1 : 0));
    element.setAttribute(QStringLiteral("play_audio"), qlonglong(playAudio ? 1 : 0));
    // Six significant digits: 100 is written as "100", and 100.0f / 3 as "33.3333".
    element.setAttribute(QStringLiteral("volume"), QString::number(double(volume), 'g', 6));
    element.appendChild(startPosition.toDomElement(doc, QStringLiteral("start")));
    element.appendChild(endPosition.toDomElement(doc, QStringLiteral("end")));
    element.appendChild(timelinePosition.toDomElement(doc, QStringLiteral("position")));
    if (track)
        element.appendChild(track->toDomElement(doc, QStringLiteral("track")));
    else
        element.appendChild(MediaTrack().toDomElement(doc, QStringLiteral("track")));
    return element;
}

namespace {

// Reading the DOM form never loads here; fromDomElement decides on sharing and loading afterwards.
QString readTrack(MediaTrack &track, const QDomElement &element) { return track.fromDomElement(element, false); }

QString readTrack(MediaTrack &track, const QXmlStreamAttributes &attributes)
{
    return track.fromAttributes(attributes);
}

} // namespace

// The reading of both forms of the element.
template <typename Element> QString MediaTrackFragment::readOwn(const Element &element)
{
    QString problem;
    // The first value that is not usable is the one told.
    QString unfit;
    // Each read may set unfit, but problem keeps only the first non-empty one.
    auto keep = [&problem, &unfit] {
        if (problem.isEmpty())
            problem = unfit;
    };
    AttributeNumbers::readInt(element, "repeat", repeatCount, &unfit);
    keep();
    AttributeNumbers::readFlag(element, "play_video", playVideo, &unfit);
    keep();
    AttributeNumbers::readFlag(element, "play_audio", playAudio, &unfit);
    keep();
    // Files written before fragments kept their volume carry none.
    double given = 100.0;
    AttributeNumbers::readReal(element, "volume", given, &unfit);
    keep();
    // The value read as double is narrowed to the float field here, whether it came from the file
    // or is the default.
    volume = NumberText::toFloat(given);
    return problem;
}

template <typename Element>
QString MediaTrackFragment::readChildOf(const QString &tag, const Element &child, GivenTimes *times)
{
    // Kinds marks a tag that is not one of the three times.
    const auto kind = tag == QLatin1String("start")      ? GivenTimes::Start
                      : tag == QLatin1String("end")      ? GivenTimes::End
                      : tag == QLatin1String("position") ? GivenTimes::Position
                                                         : GivenTimes::Kinds;
    if (kind != GivenTimes::Kinds) {
        Time &time = kind == GivenTimes::Start ? startPosition
                     : kind == GivenTimes::End ? endPosition
                                               : timelinePosition;
        // Reading starts from the current value, so the time stays as it was when readUnits
        // reports none given.
        qint64 units = time.unitCount;
        // An unreadable time is reported only through times, never through the return value;
        // without times it goes unrecorded.
        const bool given = AttributeNumbers::readUnits(child, tag, units, times ? &times->unreadable[kind] : nullptr);
        time = Time(units);
        if (times && given)
            times->given[kind] = true;
        return QString();
    }
    // Tags other than the three times and "track" are ignored.
    if (tag != QLatin1String("track"))
        return QString();
    if (!track)
        track = QSharedPointer<MediaTrack>(new MediaTrack);
    return readTrack(*track, child);
}

QString MediaTrackFragment::readAttributes(const QDomElement &element) { return readOwn(element); }

QString MediaTrackFragment::readAttributes(const QXmlStreamAttributes &attributes) { return readOwn(attributes); }

QString MediaTrackFragment::readChild(const QString &tag, const QDomElement &child, GivenTimes *times)
{
    return readChildOf(tag, child, times);
}

QString MediaTrackFragment::readChild(const QString &tag, const QXmlStreamAttributes &attributes, GivenTimes *times)
{
    return readChildOf(tag, attributes, times);
}

QString MediaTrackFragment::fromDomElement(const QDomElement &element, bool load,
                                           QList<QSharedPointer<MediaTrack>> tracksMet)
{
    // The attributes are read before the children, and a track is ensured before any "track" child
    // is read into it.
    QString problem = readAttributes(element);
    if (!track)
        track = QSharedPointer<MediaTrack>(new MediaTrack);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // No GivenTimes is passed here, so unreadable times are not collected on this path.
        const QString unfit = readChild(child.tagName().toLower(), child);
        if (problem.isEmpty())
            problem = unfit;
    }

    // The first met track with an exactly equal name replaces the one just read, and that read
    // track's index and origin name are then dropped.
    for (const QSharedPointer<MediaTrack> &met : std::as_const(tracksMet)) {
        if (met && met->getName() == track->getName()) {
            track = met;
            break;
        }
    }
    // A shared track that is already loaded is not loaded again.
    if (load && !track->isLoaded())
        track->loadFromFile(track->getName(), track->getTrackIndex(), track->getOrigName());
    return problem;
}

QDataStream &operator<<(QDataStream &stream, const MediaTrackFragment &fragment)
{
    FragmentStreamForm::write(stream, fragment);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, MediaTrackFragment &fragment)
{
    FragmentStreamForm form;
    // A partial read leaves every field of the fragment as it was.
    if (form.read(stream))
        form.applyTo(fragment);
    return stream;
}

QDebug operator<<(QDebug debug, const MediaTrackFragment &fragment)
{
    QDebugStateSaver saver(debug);
    // Times are printed as frame units, not raw time units.
    debug.nospace() << "MediaTrackFragment("
                    << "startPosition:" << fragment.startPosition.toFrameUnits(false)
                    << " endPosition:" << fragment.endPosition.toFrameUnits(false) << " volume:" << fragment.volume
                    << " playVideo:" << (fragment.playVideo ? "true" : "false")
                    << " playAudio:" << (fragment.playAudio ? "true" : "false")
                    << " timelinePosition:" << fragment.timelinePosition.toFrameUnits(false)
                    << " repeatCount:" << fragment.repeatCount << ")";
    return debug;
}

} // namespace TW
