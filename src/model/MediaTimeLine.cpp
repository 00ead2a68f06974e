/*
 * Keeps a media's loops and bookmarks with its lock and play flags and two created counters, and
 * gives them their project-element and binary stream forms. One mutex guards both lists, so
 * getters return copies made under it and one thread can edit while another looks items up; the
 * items are shared pointers, so a change to their frames reaches every copy. Loops are re-sorted
 * by start frame after each add, remove and cut. New items take the smallest free name, and shifts
 * and cuts move frames in place, which getFrameState and restoreFrameState can undo. Both readers
 * build their lists whole before appending them under the lock.
 */
#include "model/MediaTimeLine.h"

#include "core/TextLimits.h"
#include "model/AttributeNumbers.h"
#include "model/StreamCheck.h"

#include <QDataStream>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace TW {

namespace {

// Smallest bytes of one loop and one bookmark in the stream form: an empty
// name (4) plus the numbers (floats may be written in single precision).
constexpr qint64 MinLoopBytes = 4 + 4 + 4 + 4 + 4 + 4 + 4 + 8;
constexpr qint64 MinMarkerBytes = 4 + 8;

// The name "<prefix><n>" with the smallest n from 1 that no item has, n
// written as QString::number writes it. Of count items at most count such
// names are taken, so n is at most count + 1; each name is looked at once
// (a new bookmark among a hundred thousand named so is named at once).
template <typename Items> QString firstFreeName(QLatin1Char prefix, const Items &items)
{
    // Indices run to count + 1 and at most count of 1 to count + 1 can be marked, so the search
    // below stops inside the vector. For loops L1, L2 and L4 among three, slots 1, 2 and 4 are set
    // and the name is L3; L999 lies past the end and is passed over, as it cannot block any name
    // up to count + 1.
    std::vector<bool> taken(size_t(items.size()) + 2, false);
    for (const auto &item : items) {
        const QString name = item->getName();
        // A name of one character or with another first letter is not counted; the prefix is
        // matched with its case.
        if (name.size() < 2 || name.at(0) != prefix)
            continue;
        bool isNumber = false;
        const qint64 n = QStringView(name).mid(1).toLongLong(&isNumber, 10);
        // Only the number's own spelling counts: not "05", "+5" nor " 5".
        if (isNumber && n >= 1 && n < qint64(taken.size()) && QStringView(name).mid(1) == QString::number(n))
            taken[size_t(n)] = true;
    }
    size_t n = 1;
    while (taken[n])
        ++n;
    return QString(prefix) + QString::number(n);
}

} // namespace

// Orders by start frame only; std::sort is not stable, so loops sharing a start frame keep no set
// order among themselves.
bool loopComparator(const QSharedPointer<VideoLoop> &a, const QSharedPointer<VideoLoop> &b)
{
    return a->getStartFrame() < b->getStartFrame();
}

struct MediaTimeLine::Impl
{
    // Guards both lists: the player looks loops up from libvlc's event
    // thread while the graphical thread changes them.
    mutable QMutex mutex;
    QVector<VideoLoopPtr> loops;
    QVector<VideoMarkerPtr> bookmarks;
    // Stored and carried through both file forms; no method here raises them.
    int bookmarksCreated = 0;
    int loopsCreated = 0;
    bool videoLocked = false;
    bool videoPlayable = true;
    bool audioLocked = false;
    bool audioPlayable = true;

    void sortLoops() { std::sort(loops.begin(), loops.end(), loopComparator); }
};

MediaTimeLine::MediaTimeLine() : d(std::make_unique<Impl>()) {}

MediaTimeLine::~MediaTimeLine() = default;

// A null loop is logged and ignored; the whole list is re-sorted after the append, so a loop
// starting before others moves into place.
void MediaTimeLine::addLoop(QSharedPointer<VideoLoop> loop)
{
    if (!loop) {
        qDebug() << "Add null loop to media timeline";
        return;
    }
    qDebug() << "Add loop to media timeline" << *loop;
    QMutexLocker lock(&d->mutex);
    d->loops.append(loop);
    d->sortLoops();
}

// Null entries are skipped without a log, and one sort follows all the appends.
void MediaTimeLine::addLoops(QVector<QSharedPointer<VideoLoop>> loops)
{
    QMutexLocker lock(&d->mutex);
    for (const VideoLoopPtr &loop : loops) {
        if (loop)
            d->loops.append(loop);
    }
    d->sortLoops();
}

// Matched by pointer, not by frames or name, and only the first occurrence is removed; a loop not
// held is logged yet changes nothing.
void MediaTimeLine::removeLoop(QSharedPointer<VideoLoop> loop)
{
    if (!loop) {
        qDebug() << "Remove null loop from media timeline";
        return;
    }
    qDebug() << "Remove loop from media timeline" << *loop;
    QMutexLocker lock(&d->mutex);
    const int index = d->loops.indexOf(loop);
    if (index >= 0)
        d->loops.removeAt(index);
    d->sortLoops();
}

// Bookmarks, counters and flags are left as they are.
void MediaTimeLine::clearLoops()
{
    QMutexLocker lock(&d->mutex);
    d->loops.clear();
}

// A copy of the vector taken under the lock, so callers can walk it while another thread edits the
// list; the loops in it are the objects the timeline holds.
QVector<QSharedPointer<VideoLoop>> MediaTimeLine::getLoops() const
{
    QMutexLocker lock(&d->mutex);
    return d->loops;
}

int MediaTimeLine::getLoopCount() const
{
    QMutexLocker lock(&d->mutex);
    return int(d->loops.size());
}

// Linear scan: the first loop with the ID wins, and an empty pointer means none.
VideoLoopPtr MediaTimeLine::getLoopByID(const QString &id) const
{
    QMutexLocker lock(&d->mutex);
    for (const VideoLoopPtr &loop : std::as_const(d->loops)) {
        if (loop->getID() == id)
            return loop;
    }
    return {};
}

// Bounds are inclusive and the first loop in list order that holds the frame wins: with loops 10
// to 50 and 30 to 40 sorted by start, frame 35 gives 10 to 50, as does frame 50.
VideoLoopPtr MediaTimeLine::getLoopByFrame(long frame) const
{
    const qint64 f = frame;
    QMutexLocker lock(&d->mutex);
    for (const VideoLoopPtr &loop : std::as_const(d->loops)) {
        if (qint64(loop->getStartFrame()) <= f && qint64(loop->getEndFrame()) >= f)
            return loop;
    }
    return {};
}

void MediaTimeLine::addMarker(QSharedPointer<VideoMarker> marker)
{
    if (!marker) {
        qDebug() << "Add null bookmark to media timeline";
        return;
    }
    qDebug() << "Add bookmark to media timeline" << *marker;
    QMutexLocker lock(&d->mutex);
    d->bookmarks.append(marker);
}

void MediaTimeLine::removeMarker(QSharedPointer<VideoMarker> marker)
{
    if (!marker) {
        qDebug() << "Remove null bookmark from media timeline";
        return;
    }
    qDebug() << "Remove bookmark from media timeline" << *marker;
    QMutexLocker lock(&d->mutex);
    const int index = d->bookmarks.indexOf(marker);
    if (index >= 0)
        d->bookmarks.removeAt(index);
}

QVector<QSharedPointer<VideoMarker>> MediaTimeLine::getMarkers() const
{
    QMutexLocker lock(&d->mutex);
    return d->bookmarks;
}

VideoMarkerPtr MediaTimeLine::getMarkerByID(const QString &id) const
{
    QMutexLocker lock(&d->mutex);
    for (const VideoMarkerPtr &marker : std::as_const(d->bookmarks)) {
        if (marker->getID() == id)
            return marker;
    }
    return {};
}

// Compared as quint64 against each bookmark's frame; the first bookmark there wins.
VideoMarkerPtr MediaTimeLine::getMarkerByFrame(long long frame) const
{
    QMutexLocker lock(&d->mutex);
    for (const VideoMarkerPtr &marker : std::as_const(d->bookmarks)) {
        if (marker->getFrame() == quint64(frame))
            return marker;
    }
    return {};
}

// The name is free only among loops held now and the loop is not added here, so it should be added
// with addLoop before another is allocated, or both get the same name.
VideoLoopPtr MediaTimeLine::allocLoop(int startFrame, int endFrame) const
{
    VideoLoopPtr loop(new VideoLoop);
    {
        QMutexLocker lock(&d->mutex);
        loop->setName(firstFreeName(QLatin1Char('L'), d->loops));
    }
    loop->setStartFrame(startFrame);
    loop->setEndFrame(endFrame);
    qDebug() << "Allocated loop" << *loop;
    return loop;
}

// Returns an empty pointer when a held bookmark already sits on the frame; like allocLoop it does
// not add the new bookmark, so its name is free only among those held.
VideoMarkerPtr MediaTimeLine::allocBookmark(int frame) const
{
    QString name;
    {
        QMutexLocker lock(&d->mutex);
        for (const VideoMarkerPtr &marker : std::as_const(d->bookmarks)) {
            if (marker->getFrame() == quint64(qint64(frame)))
                return {};
        }
        name = firstFreeName(QLatin1Char('M'), d->bookmarks);
    }
    VideoMarkerPtr marker(new VideoMarker((unsigned long)(qint64(frame))));
    marker->setName(name);
    qDebug() << "Allocated bookmark" << *marker;
    return marker;
}

// Each end strictly after position moves on its own, so a loop spanning position stretches: loop
// 10 to 50, position 20, amount 5 gives 10 to 55, and a loop starting at 20 keeps its start.
// Results are truncated to int.
void MediaTimeLine::shiftLoops(long long position, long long amount)
{
    qDebug() << "Shifting loops at" << position << "for" << amount;
    QMutexLocker lock(&d->mutex);
    for (const VideoLoopPtr &loop : std::as_const(d->loops)) {
        if (loop->getStartFrame() > position)
            loop->setStartFrame(int(loop->getStartFrame() + amount));
        if (loop->getEndFrame() > position)
            loop->setEndFrame(int(loop->getEndFrame() + amount));
    }
}

// A bookmark on position itself stays; those after it move by amount, which may be negative.
void MediaTimeLine::shiftBookmarks(long long position, long long amount)
{
    qDebug() << "Shifting bookmarks at" << position << "for" << amount;
    QMutexLocker lock(&d->mutex);
    for (const VideoMarkerPtr &marker : std::as_const(d->bookmarks)) {
        if (qint64(marker->getFrame()) > position)
            marker->setFrame((unsigned long)(qint64(marker->getFrame()) + amount));
    }
}

// Saves the frames beside the pointers because shifts and cuts change the shared items in place,
// so the pointers alone would not keep their old positions; loop frames are (start, end) pairs in
// list order.
MediaTimeLine::FrameState MediaTimeLine::getFrameState() const
{
    QMutexLocker lock(&d->mutex);
    FrameState state;
    state.loops = d->loops;
    for (const VideoLoopPtr &loop : std::as_const(d->loops))
        state.loopFrames.append({loop->getStartFrame(), loop->getEndFrame()});
    state.bookmarks = d->bookmarks;
    for (const VideoMarkerPtr &marker : std::as_const(d->bookmarks))
        state.bookmarkFrames.append(marker->getFrame());
    return state;
}

// Puts back the lists, then writes the saved frames into the same objects pairwise; an item with
// no saved frame keeps its current one.
void MediaTimeLine::restoreFrameState(const FrameState &state)
{
    QMutexLocker lock(&d->mutex);
    d->loops = state.loops;
    for (int i = 0; i < state.loops.size() && i < state.loopFrames.size(); ++i) {
        state.loops.at(i)->setStartFrame(state.loopFrames.at(i).first);
        state.loops.at(i)->setEndFrame(state.loopFrames.at(i).second);
    }
    d->bookmarks = state.bookmarks;
    for (int i = 0; i < state.bookmarks.size() && i < state.bookmarkFrames.size(); ++i)
        state.bookmarks.at(i)->setFrame((unsigned long)state.bookmarkFrames.at(i));
}

void MediaTimeLine::cutFrames(long long first, long long last, QVector<VideoLoopPtr> *removedLoops,
                              QVector<VideoMarkerPtr> *removedBookmarks)
{
    qDebug() << "Cutting frames" << first << "to" << last << "out of the timeline";
    // An empty or reversed span changes nothing.
    if (last <= first)
        return;
    const long long length = last - first;
    // Where a frame of the old timeline lands: the span's frames on its
    // first frame, those after it length earlier.
    auto moved = [&](long long frame) {
        // With first 100 and last 150, so length 50: 90 stays 90, 120 and 150 go to 100, and 160
        // goes to 110.
        if (frame <= first)
            return frame;
        return frame >= last ? frame - length : first;
    };
    QMutexLocker lock(&d->mutex);
    QVector<VideoMarkerPtr> keptBookmarks;
    for (const VideoMarkerPtr &marker : std::as_const(d->bookmarks)) {
        const long long frame = (long long)marker->getFrame();
        // Only bookmarks strictly inside the span go: one on first stays, one on last lands on
        // first. Removed ones are handed to the caller, when asked, in list order.
        if (frame > first && frame < last) {
            if (removedBookmarks)
                removedBookmarks->append(marker);
            continue;
        }
        marker->setFrame((unsigned long)moved(frame));
        keptBookmarks.append(marker);
    }
    d->bookmarks = keptBookmarks;

    QVector<VideoLoopPtr> keptLoops;
    for (const VideoLoopPtr &loop : std::as_const(d->loops)) {
        const long long start = loop->getStartFrame();
        const long long end = loop->getEndFrame();
        // A loop goes when it lies within first to last and ends after first: 110 to 140 and 100
        // to 150 go, 100 to 100 stays. A loop reaching past either end is clipped: 90 to 120
        // becomes 90 to 100, 120 to 200 becomes 100 to 150.
        if (start >= first && end <= last && end > first) {
            if (removedLoops)
                removedLoops->append(loop);
            continue;
        }
        loop->setStartFrame(int(moved(start)));
        loop->setEndFrame(int(moved(end)));
        keptLoops.append(loop);
    }
    d->loops = keptLoops;
    d->sortLoops();
}

bool MediaTimeLine::isVideoLocked() const { return d->videoLocked; }
void MediaTimeLine::setVideoLocked(bool locked) { d->videoLocked = locked; }
bool MediaTimeLine::isVideoPlayable() const { return d->videoPlayable; }
void MediaTimeLine::setVideoPlayable(bool playable) { d->videoPlayable = playable; }
bool MediaTimeLine::isAudioLocked() const { return d->audioLocked; }
void MediaTimeLine::setAudioLocked(bool locked) { d->audioLocked = locked; }
bool MediaTimeLine::isAudioPlayable() const { return d->audioPlayable; }
void MediaTimeLine::setAudioPlayable(bool playable) { d->audioPlayable = playable; }
int MediaTimeLine::getBookmarksCreated() const { return d->bookmarksCreated; }
void MediaTimeLine::setBookmarksCreated(int count) { d->bookmarksCreated = count; }
int MediaTimeLine::getLoopsCreated() const { return d->loopsCreated; }
void MediaTimeLine::setLoopsCreated(int count) { d->loopsCreated = count; }

// Counters and flags become integer attributes, flags as 1 or 0; the lists come from locked
// copies, so the lock is not held while their elements are built.
QDomElement MediaTimeLine::toDomElement(QDomDocument doc, const QString &tagName) const
{
    QDomElement element = doc.createElement(tagName);
    // The counters only travel through the file: written as they came.
    element.setAttribute(QStringLiteral("bookmarks_created"), qlonglong(d->bookmarksCreated));
    element.setAttribute(QStringLiteral("loops_created"), qlonglong(d->loopsCreated));
    element.setAttribute(QStringLiteral("video_locked"), qlonglong(d->videoLocked ? 1 : 0));
    element.setAttribute(QStringLiteral("video_playable"), qlonglong(d->videoPlayable ? 1 : 0));
    element.setAttribute(QStringLiteral("audio_locked"), qlonglong(d->audioLocked ? 1 : 0));
    element.setAttribute(QStringLiteral("audio_playable"), qlonglong(d->audioPlayable ? 1 : 0));

    QDomElement loops = doc.createElement(QStringLiteral("loops"));
    for (const VideoLoopPtr &loop : getLoops())
        loops.appendChild(loop->toDomElement(doc, QStringLiteral("loop")));
    element.appendChild(loops);

    QDomElement markers = doc.createElement(QStringLiteral("markers"));
    for (const VideoMarkerPtr &marker : getMarkers())
        markers.appendChild(marker->toDomElement(doc, QStringLiteral("marker")));
    element.appendChild(markers);
    return element;
}

QString MediaTimeLine::fromDomElement(const QDomElement &element)
{
    // Only the first problem is kept, as "<who> has the setting <value>"; an empty unfit is no
    // problem, so a later field never overwrites an earlier one.
    QString problem;
    auto note = [&problem](const QString &who, const QString &unfit) {
        if (problem.isEmpty() && !unfit.isEmpty())
            problem = QStringLiteral("%1 has the setting %2").arg(who, unfit);
    };
    auto count = [&element, &note](const char *name, int &field) {
        QString unfit;
        AttributeNumbers::readInt(element, name, field, &unfit);
        note(QStringLiteral("the timeline"), unfit);
    };
    auto flag = [&element, &note](const char *name, bool &field) {
        QString unfit;
        AttributeNumbers::readFlag(element, name, field, &unfit);
        note(QStringLiteral("the timeline"), unfit);
    };
    count("bookmarks_created", d->bookmarksCreated);
    count("loops_created", d->loopsCreated);
    flag("video_locked", d->videoLocked);
    flag("video_playable", d->videoPlayable);
    flag("audio_locked", d->audioLocked);
    flag("audio_playable", d->audioPlayable);

    // Hundreds of thousands of bookmarks are read in well under a second:
    // each list is read whole and appended under the lock once, and who
    // holds a value is named only when one does not fit.
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // Tags match in any case; other children are passed over, and several loops or markers
        // elements all add to the lists.
        const QString tag = child.tagName().toLower();
        if (tag == QLatin1String("loops")) {
            QVector<VideoLoopPtr> read;
            // Every child is read as a loop whatever its tag, and kept even when a value does not
            // fit; the loop's quoted name tells who holds that value.
            for (QDomElement item = child.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
                VideoLoopPtr loop(new VideoLoop);
                const QString unfit = loop->fromDomElement(item);
                if (!unfit.isEmpty())
                    note(QStringLiteral("the loop \"%1\"").arg(TextLimits::quoted(loop->getName())), unfit);
                read.append(loop);
            }
            QMutexLocker lock(&d->mutex);
            d->loops.append(read);
        } else if (tag == QLatin1String("markers")) {
            QVector<VideoMarkerPtr> read;
            for (QDomElement item = child.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
                VideoMarkerPtr marker(new VideoMarker);
                const QString unfit = marker->fromDomElement(item);
                if (!unfit.isEmpty())
                    note(QStringLiteral("the bookmark \"%1\"").arg(TextLimits::quoted(marker->getName())), unfit);
                read.append(marker);
            }
            QMutexLocker lock(&d->mutex);
            d->bookmarks.append(read);
        }
    }
    // Empty when every value was usable; read items go after those already held rather than
    // replacing them.
    return problem;
}

// The lists given go after any already held, in their own order.
void MediaTimeLine::appendRead(const QVector<VideoLoopPtr> &loops, const QVector<VideoMarkerPtr> &bookmarks)
{
    QMutexLocker lock(&d->mutex);
    // Lists of hundreds of thousands are shared, not copied, when there is
    // nothing before them.
    if (d->loops.isEmpty())
        d->loops = loops;
    else
        d->loops.append(loops);
    if (d->bookmarks.isEmpty())
        d->bookmarks = bookmarks;
    else
        d->bookmarks.append(bookmarks);
}

QDataStream &operator<<(QDataStream &stream, const MediaTimeLine &timeline)
{
    const auto *d = timeline.d.get();
    const QVector<VideoLoopPtr> loops = timeline.getLoops();
    const QVector<VideoMarkerPtr> bookmarks = timeline.getMarkers();
    // Written in the order operator>> reads: counters, flags, then each list as a count followed
    // by its items. Counters and flags are read without the lock, the lists through locked copies.
    stream << qint32(d->bookmarksCreated) << qint32(d->loopsCreated) << d->videoLocked << d->videoPlayable
           << d->audioLocked << d->audioPlayable;
    stream << qint32(loops.size());
    for (const VideoLoopPtr &loop : loops)
        stream << *loop;
    stream << qint32(bookmarks.size());
    for (const VideoMarkerPtr &marker : bookmarks)
        stream << *marker;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, MediaTimeLine &timeline)
{
    // Everything is read into locals first; a short or broken read returns before the timeline is
    // touched, so it stays as it was.
    qint32 bookmarksCreated = 0, loopsCreated = 0, count = 0;
    bool videoLocked = false, videoPlayable = true, audioLocked = false, audioPlayable = true;
    stream >> bookmarksCreated >> loopsCreated >> videoLocked >> videoPlayable >> audioLocked >> audioPlayable;
    if (!StreamCheck::ok(stream))
        return stream;

    QVector<VideoLoopPtr> loops;
    // readCount is given MinLoopBytes, the least a loop takes in this form, with the count it
    // reads.
    if (!StreamCheck::readCount(stream, count, MinLoopBytes))
        return stream;
    for (qint32 i = 0; i < count; ++i) {
        VideoLoopPtr loop(new VideoLoop);
        stream >> *loop;
        if (!StreamCheck::ok(stream))
            return stream;
        loops.append(loop);
    }
    QVector<VideoMarkerPtr> bookmarks;
    if (!StreamCheck::readCount(stream, count, MinMarkerBytes))
        return stream;
    for (qint32 i = 0; i < count; ++i) {
        VideoMarkerPtr marker(new VideoMarker);
        stream >> *marker;
        if (!StreamCheck::ok(stream))
            return stream;
        bookmarks.append(marker);
    }

    auto *d = timeline.d.get();
    QMutexLocker lock(&d->mutex);
    d->bookmarksCreated = bookmarksCreated;
    d->loopsCreated = loopsCreated;
    d->videoLocked = videoLocked;
    d->videoPlayable = videoPlayable;
    d->audioLocked = audioLocked;
    d->audioPlayable = audioPlayable;
    // Flags and counters are replaced, while the lists are appended to, after any items already
    // held.
    d->loops += loops;
    d->bookmarks += bookmarks;
    return stream;
}

} // namespace TW
