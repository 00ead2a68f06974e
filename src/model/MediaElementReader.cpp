#include "model/MediaElementReader.h"

#include "model/AttributeNumbers.h"
#include "model/MediaImpl.h"

#include <QDomElement>
#include <QXmlStreamAttributes>

#include <limits>
#include <mutex>

namespace TW {

namespace {

// Where a fragment ends on the timeline, from the file's own values: summed
// with overflow checks, saturated.
qint64 reachOf(const MediaTrackFragment &fragment)
{
    qint64 length = 0, end = 0;
    if (__builtin_sub_overflow(fragment.endPosition.unitCount, fragment.startPosition.unitCount, &length) ||
        __builtin_add_overflow(fragment.timelinePosition.unitCount, length, &end))
        return std::numeric_limits<qint64>::max();
    return end;
}

} // namespace

MediaElementReader::MediaElementReader(Media &media, bool load, std::function<void(const QString &)> warn)
    : m_media(media), m_load(load), m_warn(std::move(warn)), m_scratch(new MediaTrack)
{
}

MediaElementReader::~MediaElementReader() = default;

void MediaElementReader::note(const QString &problem)
{
    if (problem.isEmpty())
        return;
    if (m_warn)
        m_warn(QStringLiteral("Project value does not fit: %1").arg(problem));
    if (m_usable)
        m_unfit = problem;
    m_usable = false;
}

void MediaElementReader::readChild(const QString &tag, const QDomElement &child)
{
    Media::Impl &d = *m_media.d;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    if (tag == QLatin1String("file")) {
        if (child.hasAttribute(QStringLiteral("path")))
            d.filePath = child.attribute(QStringLiteral("path"));
    } else if (tag == QLatin1String("duration")) {
        QString unreadable;
        qint64 units = d.total.unitCount;
        m_durationGiven = AttributeNumbers::readUnits(child, tag, units, &unreadable) || m_durationGiven;
        d.total = Time(units);
        if (!unreadable.isEmpty())
            note(QStringLiteral("the media has the setting %1").arg(unreadable));
    } else if (tag == QLatin1String("timeline")) {
        note(d.timeline->fromDomElement(child));
    }
    // Nothing is kept of "info".
}

void MediaElementReader::beginTracks() { m_tracksMet.clear(); }

void MediaElementReader::beginFragment(const QDomElement &element)
{
    m_fragment = QSharedPointer<MediaTrackFragment>::create(m_scratch);
    m_times = MediaTrackFragment::GivenTimes();
    m_problem = m_fragment->readAttributes(element);
}

void MediaElementReader::beginFragment(const QXmlStreamAttributes &attributes)
{
    m_fragment = QSharedPointer<MediaTrackFragment>::create(m_scratch);
    m_times = MediaTrackFragment::GivenTimes();
    m_problem = m_fragment->readAttributes(attributes);
}

void MediaElementReader::fragmentChild(const QString &tag, const QDomElement &child)
{
    const QString problem = m_fragment ? m_fragment->readChild(tag, child, &m_times) : QString();
    if (m_problem.isEmpty())
        m_problem = problem;
}

void MediaElementReader::fragmentChild(const QString &tag, const QXmlStreamAttributes &attributes)
{
    const QString problem = m_fragment ? m_fragment->readChild(tag, attributes, &m_times) : QString();
    if (m_problem.isEmpty())
        m_problem = problem;
}

// The track the fragment read names: one met before in its list under the
// name, else a track of its own; loaded when asked. The scratch track is
// left as a new one for the next fragment.
QSharedPointer<MediaTrack> MediaElementReader::sharedTrack()
{
    QSharedPointer<MediaTrack> track = m_tracksMet.value(m_scratch->getName());
    if (!track) {
        track = QSharedPointer<MediaTrack>::create();
        track->setSource(m_scratch->getName(), m_scratch->getTrackIndex(), m_scratch->getOrigName());
    }
    m_scratch->setSource(QString(), 0, QString());
    if (m_load && !track->isLoaded())
        track->loadFromFile(track->getName(), track->getTrackIndex(), track->getOrigName());
    // A track loaded is known by the name it keeps; the first of a name is
    // the one shared.
    if (!m_tracksMet.contains(track->getName()))
        m_tracksMet.insert(track->getName(), track);
    return track;
}

void MediaElementReader::endFragment()
{
    if (!m_fragment)
        return;
    const QSharedPointer<MediaTrackFragment> fragment = std::move(m_fragment);
    m_fragment.reset();
    fragment->track = sharedTrack();
    Media::Impl &d = *m_media.d;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    const int number = int(d.fragments.size());
    // Without its place on the timeline a fragment follows the one before
    // it, as the edit list keeps them.
    if (!m_times.given[MediaTrackFragment::GivenTimes::Position] && !d.fragments.isEmpty()) {
        const MediaTrackFragment &before = *d.fragments.last();
        qint64 place = 0;
        if (__builtin_add_overflow(before.timelinePosition.unitCount,
                                   (before.endPosition - before.startPosition).unitCount, &place))
            place = std::numeric_limits<qint64>::max();
        fragment->timelinePosition = Time(place);
    }
    // Without an end there is no telling what it plays.
    if (!m_times.given[MediaTrackFragment::GivenTimes::End]) {
        if (m_warn)
            m_warn(QStringLiteral("Project fragment %1 has no end").arg(number));
        m_usable = false;
    }
    d.fragments.append(fragment);
    auto noteOfFragment = [&](const QString &problem) {
        if (!problem.isEmpty())
            note(QStringLiteral("%1 has the setting %2").arg(Media::fragmentName(number, *fragment), problem));
    };
    noteOfFragment(m_problem);
    for (const QString &unreadable : m_times.unreadable)
        noteOfFragment(unreadable);
    noteOfFragment(
        MediaTrackFragment::spanProblem(fragment->startPosition, fragment->endPosition, fragment->timelinePosition));
}

bool MediaElementReader::finish(QString *unfit)
{
    Media::Impl &d = *m_media.d;
    std::lock_guard<std::recursive_mutex> lock(d.mutex);
    // Without a duration the edit list's own length is the media's.
    if (!m_durationGiven && m_usable && !d.fragments.isEmpty())
        d.total = Time(reachOf(*d.fragments.last()));
    if (unfit && !m_unfit.isEmpty())
        *unfit = m_unfit;
    return m_usable;
}

} // namespace TW
