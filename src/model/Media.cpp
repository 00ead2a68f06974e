/*
 * Implements Media's edit list: a list of shared fragments, a shared timeline, a total and a path,
 * all kept in Impl and guarded by its recursive mutex. locate finds the fragment at a time by
 * adding up fragment lengths, not stored positions, so lookups stay right even before positions
 * are re-laid. Edits (deleteRange, acceptSegment) change the list in place and then call relay,
 * which rewrites every stored position and the total. getSegment builds copies from a snapshot,
 * and the DOM and QDataStream forms read and write the same fields, with element reading handed to
 * MediaElementReader.
 */
#include "model/Media.h"
#include "model/MediaElementReader.h"
#include "model/MediaImpl.h"

#include "core/TextLimits.h"
#include "core/Util.h"
#include "model/FragmentStreamForm.h"
#include "model/MediaTrackUtils.h"
#include "model/StreamCheck.h"

#include <QDataStream>
#include <QIODevice>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDir>
#include <QSet>

#include <limits>
#include <mutex>

namespace TW {

namespace {

using FragmentPtr = QSharedPointer<MediaTrackFragment>;

// Span covered in time units; negative for a fragment whose end lies before its start.
qint64 lengthOf(const FragmentPtr &fragment) { return (fragment->endPosition - fragment->startPosition).unitCount; }

// Used only to show times in the log lines.
qint64 frameOf(Time t) { return t.toFrameUnits(false); }

// Where a time falls in the list: the fragment's index and where it starts
// on the timeline, found by adding up lengths.
struct Place
{
    // -1 means no fragment was found; a default Place is therefore "not found".
    int index = -1;
    qint64 fragmentStart = 0;
    bool found() const { return index >= 0; }
};

// A fragment that ends before it starts (only a damaged project file holds
// one) covers no time and is never found, so that offsets handed to the
// clipping operations always lie inside the fragment found.
Place locate(const QList<FragmentPtr> &fragments, quint64 position)
{
    // Running start of fragment i. With lengths 100 and 50, a position of 120 skips index 0 (sum
    // 0) and matches index 1 with fragmentStart 100.
    qint64 sum = 0;
    for (int i = 0; i < fragments.size(); ++i) {
        const qint64 length = lengthOf(fragments.at(i));
        if (length >= 0 && sum >= 0 && Util::positionIsInSegment(qint64(position), quint64(sum), length))
            return {i, sum};
        sum += length;
    }
    return {};
}

// Remnants shorter than these are dropped by a deletion: across several
// fragments from 100 microseconds on a remnant stays, inside one fragment
// from 101 on.
constexpr qint64 KeepAcrossFragments = 100;
constexpr qint64 KeepInsideFragment = 101;

} // namespace

// Strict ordering by start alone; two segments with equal starts compare as neither before the
// other.
bool ssegmentComparator(const QSharedPointer<MediaSegment> &a, const QSharedPointer<MediaSegment> &b)
{
    return a->start < b->start;
}

void Media::Impl::relay()
{
    qDebug() << "Updating fragment positions";
    // With lengths 100, 50 and 30 the fragments get positions 0, 100 and 150, and the total
    // becomes 180.
    qint64 sum = 0;
    for (const FragmentPtr &fragment : std::as_const(fragments)) {
        fragment->timelinePosition = Time(sum);
        // Saturated: lengths come from files and the clipboard, and a
        // wrapped sum would put fragments before the start.
        if (__builtin_add_overflow(sum, lengthOf(fragment), &sum))
            sum = std::numeric_limits<qint64>::max();
    }
    total = Time(sum);
}

Media::Media() : d(std::make_unique<Impl>()) {}

// A fresh Impl is made first so that copyFrom has a mutex to lock on this side.
Media::Media(const Media &other) : d(std::make_unique<Impl>()) { copyFrom(other); }

Media &Media::operator=(const Media &other)
{
    copyFrom(other);
    return *this;
}

Media::~Media() = default;

void Media::copyFrom(const Media &other)
{
    // Checked before locking, since scoped_lock would otherwise be handed the same mutex twice.
    if (this == &other)
        return;
    // Both mutexes are taken together by std::scoped_lock's deadlock-avoiding lock, so two copies
    // running in opposite directions cannot block each other.
    std::scoped_lock lock(other.d->mutex, d->mutex);
    d->total = other.d->total;
    d->filePath = other.d->filePath;
    d->fragments = other.d->fragments;
    d->timeline = other.d->timeline;
    d->fileInfo = other.d->fileInfo;
}

void Media::clear()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->total = Time();
    d->fragments.clear();
    // A new timeline object rather than clearing the old one, so a copy that shares the old
    // timeline keeps its contents.
    d->timeline = QSharedPointer<MediaTimeLine>(new MediaTimeLine);
    d->fileInfo = MediaFileInfo();
    d->filePath = QString();
}

QSharedPointer<MediaTimeLine> Media::getTimeline() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->timeline;
}

QString Media::getFilePath() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->filePath;
}

void Media::setFilePath(const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->filePath = path;
}

QList<QSharedPointer<MediaTrackFragment>> Media::getTrackFragments() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->fragments;
}

void Media::replaceTrackFragments(QList<QSharedPointer<MediaTrackFragment>> fragments)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->fragments = fragments;
}

bool Media::isEmpty() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->fragments.isEmpty();
}

bool Media::hasAudio() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    bool audio = false;
    for (const FragmentPtr &fragment : std::as_const(d->fragments)) {
        if (fragment->track && fragment->track->hasAudioTrack())
            audio = true;
    }
    return audio;
}

Time Media::getDuration() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->total;
}

QTime Media::getTotalDurationMs() const
{
    // Units are divided by 1000 to get milliseconds; the remainder by one day keeps the value
    // within a QTime, so a total of 25 hours shows as 01:00.
    const qint64 ms = getDuration().unitCount / 1000;
    return QTime(0, 0).addMSecs(int(ms % (24LL * 3600 * 1000)));
}

QTime Media::getTotalDuration() const { return getTotalDurationMs(); }

float Media::getMaxFps() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    float fps = 0.0f;
    for (const FragmentPtr &fragment : std::as_const(d->fragments)) {
        if (fragment->track && fragment->track->getFrameRate() > fps)
            fps = fragment->track->getFrameRate();
    }
    return fps;
}

QList<QSharedPointer<MediaTrackFragment>> Media::getFragments(Time from, Time to) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    QList<FragmentPtr> result;
    for (const FragmentPtr &fragment : std::as_const(d->fragments)) {
        const Time start = fragment->timelinePosition;
        const Time end = start + Time(lengthOf(fragment));
        // Comparisons are strict, so a fragment that only touches the range is kept: with from
        // 100, a fragment spanning 50 to 100 has end 100, which is not below 100, and is returned.
        const bool before = start < from && end < from;
        const bool after = start > to && end > to;
        if (!before && !after)
            result.append(fragment);
    }
    return result;
}

void Media::addTrack(QSharedPointer<MediaTrack> track)
{
    if (!track) {
        qDebug() << "Add null track to media";
        return;
    }
    qDebug() << "Add track" << track->getName() << "to media";
    // The fragment is built before the lock, since only the new object and the track are touched.
    FragmentPtr fragment(new MediaTrackFragment);
    fragment->track = track;
    fragment->startPosition = Time(0);
    fragment->endPosition = track->getDuration();
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Every fragment added here gets position 0, and no relay runs; updateFragmentPositions lays
    // them out after the tracks are added.
    fragment->timelinePosition = Time(0);
    d->total += track->getDuration();
    d->fragments.append(fragment);
}

QSharedPointer<MediaTrackFragment> Media::getTrackForPosition(unsigned long long position) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    const Place place = locate(d->fragments, position);
    return place.found() ? d->fragments.at(place.index) : FragmentPtr();
}

QSharedPointer<MediaSegment> Media::getSegment(Time start, Time end) const
{
    qDebug() << "Get segment from media"
             << "start" << frameOf(start) << "end" << frameOf(end);
    // Offsets are taken from where the fragments lie by their lengths, which
    // is where their stored positions are after every edit; a project file
    // with other stored positions cannot lead to offsets outside a fragment.
    if (start == Time(-1) || end == Time(-1) || end < start) {
        qDebug() << "Positions are not valid";
        qDebug() << "Returning null segment.";
        return {};
    }
    qDebug() << "Positions are valid";

    // Work on a snapshot of the list, so that the copies (each of which
    // opens its file again) are made without holding up the player's
    // lookups.
    const QList<FragmentPtr> fragments = getTrackFragments();
    const Place first = locate(fragments, quint64(start.unitCount));
    const Place last = locate(fragments, quint64(end.unitCount));
    if (!first.found() || !last.found()) {
        qDebug() << "Tracks for positions are not valid";
        qDebug() << "Returning null segment.";
        return {};
    }
    qDebug() << "Tracks for positions are valid";

    QSharedPointer<MediaSegment> segment(new MediaSegment);
    segment->start = start;
    segment->length = end - start;

    const FragmentPtr firstFragment = fragments.at(first.index);
    const FragmentPtr lastFragment = fragments.at(last.index);
    // head is how far start lies into its fragment and tail how much of the last fragment lies
    // after end. With lengths 100 and 50, start 30 and end 120 give head 30 and tail 100+50-120 =
    // 30, so the pieces are 70 and 20 long, which makes the segment's length 90.
    const qint64 head = start.unitCount - first.fragmentStart;
    const qint64 tail = last.fragmentStart + lengthOf(lastFragment) - end.unitCount;

    if (first.index == last.index) {
        // Both clips apply to one copy when the range lies inside a single fragment.
        segment->addTrack(MediaTrackUtils::clipMediaTrackCopy(firstFragment, head, tail));
    } else {
        const FragmentPtr headPiece = MediaTrackUtils::getClippedAtStartCopy(firstFragment, head);
        // A piece whose start equals its end covers nothing and is left out of the segment.
        if (headPiece->startPosition != headPiece->endPosition)
            segment->addTrack(headPiece);
        // The fragments in between are copied too: a segment must never share
        // fragment objects with the edit list, or switching its video or
        // audio off would change the project.
        for (int i = first.index + 1; i < last.index; ++i)
            segment->addTrack(FragmentPtr(fragments.at(i)->clone()));
        const FragmentPtr tailPiece = MediaTrackUtils::getClippedAtEndCopy(lastFragment, tail);
        if (tailPiece->startPosition != tailPiece->endPosition)
            segment->addTrack(tailPiece);
    }
    qDebug() << "Returning segment:" << true;
    return segment;
}

// The caller holds the mutex, and stored positions are left stale; relay must run afterwards, as
// deleteSegment does.
void Media::Impl::deleteRange(Time start, Time end)
{
    if (fragments.isEmpty() || start == end)
        return;
    if (start < Time(0) || end < start) {
        qDebug() << "Range is not valid, nothing deleted";
        return;
    }
    // A range reaching past the end deletes up to the end.
    Time length(0);
    // The length is summed from the fragments rather than taken from total, which may come from a
    // project file.
    for (const FragmentPtr &fragment : std::as_const(fragments))
        length += Time(lengthOf(fragment));
    if (end > length)
        end = length;
    if (start >= end) {
        qDebug() << "Range lies past the end, nothing deleted";
        return;
    }

    const Place first = locate(fragments, quint64(start.unitCount));
    const Place last = locate(fragments, quint64(end.unitCount));
    if (!first.found() || !last.found())
        return;
    const FragmentPtr firstFragment = fragments.at(first.index);
    const FragmentPtr lastFragment = fragments.at(last.index);
    const qint64 head = start.unitCount - first.fragmentStart;

    if (first.index != last.index) {
        // The first fragment is cut to its head and the last keeps only what lies after end. With
        // lengths 1000, 500 and 800, a start of 300 and an end of 1700 leave 300 of the first and
        // 600 of the third. Both are at least 100, so from = to = 1 and only the middle fragment
        // is removed.
        MediaTrackUtils::clipTrackAtEnd(firstFragment, lengthOf(firstFragment) - head);
        MediaTrackUtils::clipTrackAtStart(lastFragment, end.unitCount - last.fragmentStart);
        // A remnant under KeepAcrossFragments widens the removal to take its whole fragment.
        const int from = first.index + (lengthOf(firstFragment) >= KeepAcrossFragments ? 1 : 0);
        const int to = last.index - (lengthOf(lastFragment) >= KeepAcrossFragments ? 1 : 0);
        // Each removal shifts the rest down, so index from is removed to-from+1 times.
        for (int i = from; i <= to; ++i)
            fragments.removeAt(from);
    } else {
        // The fragment is replaced by its parts before and after the range, and each part under
        // KeepInsideFragment is dropped.
        const auto pieces = MediaTrackUtils::cutInternalFragment(firstFragment, head, (end - start).unitCount);
        int at = first.index;
        fragments.removeAt(at);
        if (lengthOf(pieces.first) >= KeepInsideFragment)
            fragments.insert(at++, pieces.first);
        if (lengthOf(pieces.second) >= KeepInsideFragment)
            fragments.insert(at, pieces.second);
    }
}

void Media::deleteSegment(Time start, Time end)
{
    qDebug() << "Deleting segment from" << frameOf(start) << "to" << frameOf(end);
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Checked here too, so that an empty list or a zero-length range skips the relay as well.
    if (d->fragments.isEmpty() || start == end)
        return;
    d->deleteRange(start, end);
    d->relay();
    qDebug() << "Segment deleted.";
}

QSharedPointer<MediaSegment> Media::cutSegment(Time start, Time end)
{
    qDebug() << "Cutting segment from" << frameOf(start) << "to" << frameOf(end);
    // getSegment takes its own lock and deleteSegment another; the mutex is not held across both.
    QSharedPointer<MediaSegment> segment = getSegment(start, end);
    // A range that gives no segment deletes nothing: what is cut must live
    // on in the segment.
    if (segment)
        deleteSegment(start, end);
    return segment;
}

void Media::acceptSegment(QSharedPointer<MediaSegment> segment, Time at, AddSegmentMode mode)
{
    qDebug() << "Inserting segment to" << frameOf(at) << "mode:" << int(mode);
    if (!segment) {
        qDebug() << "Null segment";
        return;
    }
    qDebug() << *segment;

    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    if (mode == OverwriteSegment)
        deleteSegment(at, at + segment->length);

    // A fragment object may stand in the list only once: one that is already
    // there (or comes twice in the segment) goes in as a clone, since later
    // in-place trims and position updates would otherwise hit both places.
    QSet<MediaTrackFragment *> present;
    for (const FragmentPtr &fragment : std::as_const(d->fragments))
        present.insert(fragment.data());
    QList<FragmentPtr> incoming;
    for (const FragmentPtr &fragment : std::as_const(segment->fragments)) {
        if (!fragment)
            continue;
        if (present.contains(fragment.data())) {
            incoming.append(FragmentPtr(fragment->clone()));
        } else {
            present.insert(fragment.data());
            incoming.append(fragment);
        }
    }

    // A negative time, or one that locate does not find (past the end or on an empty list),
    // appends the incoming fragments.
    const Place place = at < Time(0) ? Place() : locate(d->fragments, quint64(at.unitCount));
    if (!place.found()) {
        d->fragments += incoming;
    } else {
        const FragmentPtr target = d->fragments.at(place.index);
        const qint64 offset = at.unitCount - place.fragmentStart;
        int insertAt = place.index;
        // At offset 0 the fragments go before the target, and at its full length they go after it.
        // Anywhere else the target is split at offset, its tail is placed right after it, and the
        // incoming fragments go between the two parts.
        if (offset == 0) {
            insertAt = place.index;
        } else if (offset == lengthOf(target)) {
            insertAt = place.index + 1;
        } else {
            const FragmentPtr tail = MediaTrackUtils::splitTrackNoCopy(target, offset);
            d->fragments.insert(place.index + 1, tail);
            insertAt = place.index + 1;
        }
        for (const FragmentPtr &fragment : std::as_const(incoming))
            d->fragments.insert(insertAt++, fragment);
    }
    qDebug() << "Segment inserted";
    // The insertion leaves stored positions stale until this relay.
    d->relay();
}

void Media::updateFragmentPositions()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->relay();
}

void Media::removeTrack(QSharedPointer<MediaTrack> track) { Q_UNUSED(track); }

QDomElement Media::toDomElement(QDomDocument doc, const QString &tagName) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    QDomElement element = doc.createElement(tagName);

    // Children are written in this order: file, duration, info, timeline, then one track_fragment
    // per fragment in play order.
    QDomElement file = doc.createElement(QStringLiteral("file"));
    file.setAttribute(QStringLiteral("path"), d->filePath);
    element.appendChild(file);
    element.appendChild(d->total.toDomElement(doc, QStringLiteral("duration")));
    element.appendChild(d->fileInfo.toDomElement(doc, QStringLiteral("info")));
    element.appendChild(d->timeline->toDomElement(doc, QStringLiteral("timeline")));

    QDomElement tracks = doc.createElement(QStringLiteral("tracks"));
    for (const FragmentPtr &fragment : std::as_const(d->fragments))
        tracks.appendChild(fragment->toDomElement(doc, QStringLiteral("track_fragment")));
    element.appendChild(tracks);
    return element;
}

bool Media::fromDomElement(const QDomElement &element, bool load, QString *unfit)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // The reader appends to what the media already holds, and its warnings go to qWarning. The
    // lock stays held, and the reader takes the same recursive mutex again.
    MediaElementReader reader(*this, load, [](const QString &line) { qWarning().noquote() << line; });
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName().toLower();
        if (tag != QLatin1String("tracks")) {
            reader.readChild(tag, child);
            continue;
        }
        // Each child of tracks is one fragment, fed in the order beginFragment, its child
        // elements, then endFragment.
        reader.beginTracks();
        for (QDomElement item = child.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
            reader.beginFragment(item);
            for (QDomElement part = item.firstChildElement(); !part.isNull(); part = part.nextSiblingElement())
                reader.fragmentChild(part.tagName().toLower(), part);
            reader.endFragment();
        }
    }
    // finish may set the total from the last fragment's reach when no duration was given, and
    // reports whether every value was usable.
    return reader.finish(unfit);
}

QString Media::fragmentName(int number, const MediaTrackFragment &fragment)
{
    // The file's name cut from its path as text: a QFileInfo would ask
    // Qt's file engines, and a project's read runs on any thread.
    const QString source = QDir::fromNativeSeparators(fragment.track ? fragment.track->getOrigName() : QString());
    // The number is shown from 1, so fragment 0 is "the section 1". With no "/" in the path,
    // lastIndexOf gives -1, so the whole name is kept.
    return QStringLiteral("the section %1 (from \"%2\")")
        .arg(number + 1)
        .arg(TextLimits::quoted(source.mid(source.lastIndexOf(QLatin1Char('/')) + 1)));
}

QDataStream &operator<<(QDataStream &stream, const Media &media)
{
    std::lock_guard<std::recursive_mutex> lock(media.d->mutex);
    // Stream form: total, path, timeline, fragment count, then each fragment's form; operator>>
    // reads the same order.
    stream << media.d->total << media.d->filePath << *media.d->timeline << qint32(media.d->fragments.size());
    for (const FragmentPtr &fragment : std::as_const(media.d->fragments))
        FragmentStreamForm::write(stream, *fragment);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, Media &media)
{
    // Everything is read into locals first, so any early return leaves the media unchanged.
    Time total;
    QString path;
    stream >> total;
    if (!StreamCheck::ok(stream) || !StreamCheck::readString(stream, path))
        return stream;
    // The timeline is read into a scratch object first and handed to the
    // media's own (shared) timeline only once the whole form has been read.
    MediaTimeLine scratch;
    stream >> scratch;
    if (!StreamCheck::ok(stream))
        return stream;

    qint32 count = 0;
    // The count is checked against FragmentStreamForm::MinBytes before a vector of that size is
    // made.
    if (!StreamCheck::readCount(stream, count, FragmentStreamForm::MinBytes))
        return stream;
    QVector<FragmentStreamForm> forms(count);
    for (FragmentStreamForm &form : forms) {
        if (!form.read(stream))
            return stream;
    }

    std::lock_guard<std::recursive_mutex> lock(media.d->mutex);
    media.d->total = total;
    media.d->filePath = path;
    {
        // The scratch timeline is written out and read back into the media's existing timeline
        // object, so every copy sharing that object sees the new contents. Both streams use the
        // caller's stream version.
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(stream.version());
        out << scratch;
        QDataStream in(bytes);
        in.setVersion(stream.version());
        in >> *media.d->timeline;
    }
    // Fragments are appended after any already in the list, each as a clone of the fragment its
    // form makes; no relay runs here.
    for (const FragmentStreamForm &form : std::as_const(forms)) {
        const FragmentPtr scratchFragment = form.makeFragment();
        media.d->fragments.append(FragmentPtr(scratchFragment->clone()));
    }
    return stream;
}

} // namespace TW
