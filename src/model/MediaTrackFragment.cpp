#include "model/MediaTrackFragment.h"

#include "core/TextLimits.h"
#include "core/NumberText.h"
#include "model/AttributeNumbers.h"
#include "model/FragmentStreamForm.h"

#include <QDataStream>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <cmath>

namespace TW {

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

QString seconds(Time time) { return QString::number(double(time.unitCount) / 1e6, 'f', 3); }

} // namespace

QString MediaTrackFragment::timeProblem(const char *name, Time time)
{
    if (time < Time(0))
        return QStringLiteral("%1=%2 (below 0)").arg(QLatin1String(name)).arg(time.unitCount);
    if (time > Time(MaxTime))
        return QStringLiteral("%1=%2 (beyond %3 days, the longest time a project holds)")
            .arg(QLatin1String(name))
            .arg(time.unitCount)
            .arg(MaxTime / (qint64(24) * 3600 * 1000000));
    return QString();
}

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

QString MediaTrackFragment::valuesProblem(int repeat, float volume, int index, const QString &name,
                                          const QString &origName)
{
    if (repeat != 0 && repeat != 1)
        return TextLimits::setting("repeat", repeat);
    if (!std::isfinite(volume) || volume < MinVolume || volume > MaxVolume)
        return TextLimits::setting("volume", double(volume));
    if (index < 0 || index > MaxTrackIndex)
        return TextLimits::setting("index", index);
    QString problem = TextLimits::lengthProblem("name", name, TextLimits::MaxPath);
    if (problem.isEmpty())
        problem = TextLimits::lengthProblem("orig_name", origName, TextLimits::MaxPath);
    return problem;
}

QString MediaTrackFragment::rangeProblem() const
{
    if (!track)
        return valuesProblem(repeatCount, volume, 0, QString(), QString());
    return valuesProblem(repeatCount, volume, track->getTrackIndex(), track->getName(), track->getOrigName());
}

float MediaTrackFragment::heldVolume(float volume)
{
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

QString MediaTrackFragment::fromDomElement(const QDomElement &element, bool load,
                                           QList<QSharedPointer<MediaTrack>> tracksMet)
{
    QString problem;
    // The first value that is not usable is the one told.
    QString unfit;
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
    volume = NumberText::toFloat(given);

    if (!track)
        track = QSharedPointer<MediaTrack>(new MediaTrack);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName().toLower();
        if (tag == QLatin1String("start"))
            startPosition.fromDomElement(child);
        else if (tag == QLatin1String("end"))
            endPosition.fromDomElement(child);
        else if (tag == QLatin1String("position"))
            timelinePosition.fromDomElement(child);
        else if (tag == QLatin1String("track")) {
            const QString trackUnfit = track->fromDomElement(child, false);
            if (problem.isEmpty())
                problem = trackUnfit;
        }
    }

    for (const QSharedPointer<MediaTrack> &met : std::as_const(tracksMet)) {
        if (met && met->getName() == track->getName()) {
            track = met;
            break;
        }
    }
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
    if (form.read(stream))
        form.applyTo(fragment);
    return stream;
}

QDebug operator<<(QDebug debug, const MediaTrackFragment &fragment)
{
    QDebugStateSaver saver(debug);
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
