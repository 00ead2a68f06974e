/*
 * Holds the open project's media and makes every change to it, or to the settings singleton, then
 * emits the signal that describes it. Tempo and pitch go to the loop covering a frame, else to the
 * project-wide values; each setter compares with a 0.001 tolerance, stores, emits settingsChanged
 * with the affected frames (0..-1 for project-wide) and then publishes a fresh playback settings
 * snapshot. Loop, bookmark and frame methods work on the media's timeline and return quietly when
 * it or the argument is null. A file-scope pointer remembers the current project for callers
 * without one.
 */
#include "model/Project.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaSegment.h"
#include "model/MediaTrackFragment.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"

#include <cmath>

namespace TW {

namespace {

// Not owned; set by setCurrent and cleared by the destructor of the project it points at.
Project *currentProject = nullptr;

// Every Project reads and writes the same singleton, so settings are not per object.
OptionsHolder &storage() { return *Singleton<OptionsHolder>::instance(); }

// Values that differ by less than this are the same.
bool same(float a, float b) { return std::fabs(a - b) < 0.001f; }

} // namespace

// Starts with an empty Media so the methods that dereference m_media unchecked always have one.
Project::Project(QObject *parent) : QObject(parent), m_media(new Media)
{
    // Registers the pointer type by its namespaced name so playbackSettingsChanged can carry it
    // across queued connections.
    qRegisterMetaType<PlaybackSettingsPtr>("TW::PlaybackSettingsPtr");
}

Project::~Project()
{
    // Cleared only when this is still the current one, so a newer project's registration survives.
    if (currentProject == this)
        currentProject = nullptr;
}

Project *Project::current() { return currentProject; }

void Project::setCurrent(Project *project) { currentProject = project; }

QSharedPointer<Media> Project::media() const { return m_media; }

QSharedPointer<MediaTimeLine> Project::timeline() const { return m_media ? m_media->getTimeline() : nullptr; }

const OptionsHolder &Project::settings() const { return storage(); }

bool Project::isEmpty() const { return !m_media || m_media->isEmpty(); }

OptionsHolder &Project::settingsForLoading() { return storage(); }

void Project::setMedia(QSharedPointer<Media> media)
{
    // A null argument becomes an empty Media, keeping m_media non-null.
    m_media = media ? media : QSharedPointer<Media>(new Media);
    emit mediaReplaced();
    // 0..-1 announces that the project-wide values, and so every frame outside loops, may have
    // changed.
    emit settingsChanged(0, -1);
    publishSettings();
}

PlaybackValues Project::valuesAt(qint64 frame) const
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    // A loop covering the frame wins; only outside every loop do the stored project values apply.
    if (const VideoLoopPtr loop = t ? t->getLoopByFrame(long(frame)) : VideoLoopPtr())
        return PlaybackSettings::valuesOf(*loop);
    const OptionsHolder &o = storage();
    return {o.getProjectTempo(), o.getProjectPitch(), o.getProjectVolume()};
}

PlaybackSettingsPtr Project::playbackSettings() const { return PlaybackSettings::of(m_media.data(), storage()); }

void Project::publishSettings() { emit playbackSettingsChanged(playbackSettings()); }

bool Project::setTempoAt(qint64 frame, float tempo)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    const VideoLoopPtr loop = t ? t->getLoopByFrame(long(frame)) : VideoLoopPtr();
    // E.g. stored 1.0 and requested 1.0005 differ by 0.0005, under 0.001, so nothing is stored or
    // emitted and false is returned.
    if (same(loop ? loop->getTempo() : storage().getProjectTempo(), tempo))
        return false;
    if (loop)
        loop->setTempo(tempo);
    else
        storage().setProjectTempo(tempo);
    // A loop's own frame range, or 0..-1 when the project-wide tempo changed.
    emit settingsChanged(loop ? loop->getStartFrame() : 0, loop ? loop->getEndFrame() : -1);
    publishSettings();
    return true;
}

bool Project::setPitchAt(qint64 frame, float pitch)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    const VideoLoopPtr loop = t ? t->getLoopByFrame(long(frame)) : VideoLoopPtr();
    if (same(loop ? loop->getPitch() : storage().getProjectPitch(), pitch))
        return false;
    if (loop)
        loop->setPitch(pitch);
    else
        storage().setProjectPitch(pitch);
    emit settingsChanged(loop ? loop->getStartFrame() : 0, loop ? loop->getEndFrame() : -1);
    publishSettings();
    return true;
}

// Volume is only project-wide; no loop is consulted.
bool Project::setVolume(float volume)
{
    if (same(storage().getProjectVolume(), volume))
        return false;
    storage().setProjectVolume(volume);
    emit settingsChanged(0, -1);
    publishSettings();
    return true;
}

// No equality check: the fields are written and the signal sent on every call.
void Project::setVideoSize(QSize size, QSize aspectRatio)
{
    OptionsHolder &o = storage();
    o.m_aspectRatio = aspectRatio;
    o.m_videoWidth = size.width();
    o.m_videoHeight = size.height();
    emit videoSizeChanged(size, aspectRatio);
}

bool Project::setVideoLocked(bool locked)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    // False, with no signal, when there is no timeline or the flag is already as asked.
    if (!t || t->isVideoLocked() == locked)
        return false;
    t->setVideoLocked(locked);
    // Both flags are read back from the timeline so listeners get the complete current state.
    emit locksChanged(t->isVideoLocked(), t->isAudioLocked());
    return true;
}

bool Project::setAudioLocked(bool locked)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!t || t->isAudioLocked() == locked)
        return false;
    t->setAudioLocked(locked);
    emit locksChanged(t->isVideoLocked(), t->isAudioLocked());
    return true;
}

bool Project::setVideoPlayable(bool playable)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!t || t->isVideoPlayable() == playable)
        return false;
    t->setVideoPlayable(playable);
    emit playableChanged(t->isVideoPlayable(), t->isAudioPlayable());
    return true;
}

bool Project::setAudioPlayable(bool playable)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!t || t->isAudioPlayable() == playable)
        return false;
    t->setAudioPlayable(playable);
    emit playableChanged(t->isVideoPlayable(), t->isAudioPlayable());
    return true;
}

void Project::setLockSource(std::function<TrackLocks()> source) { m_lockSource = std::move(source); }

Project::TrackLocks Project::locks() const
{
    // A lock source, once set, always wins over the timeline's flags; with neither, both locks are
    // off.
    if (m_lockSource)
        return m_lockSource();
    const QSharedPointer<MediaTimeLine> t = timeline();
    return t ? TrackLocks{t->isVideoLocked(), t->isAudioLocked()} : TrackLocks{};
}

void Project::replaceFragments(const QList<QSharedPointer<MediaTrackFragment>> &fragments)
{
    m_media->replaceTrackFragments(fragments);
    // Positions are laid out before the signal so listeners read the new layout.
    m_media->updateFragmentPositions();
    emit editListChanged();
}

void Project::changeEditList(const std::function<void(Media &)> &change)
{
    // One signal however many edits the change makes.
    change(*m_media);
    emit editListChanged();
}

bool Project::changeSection(Time start, Time end, const std::function<void(MediaSegment &)> &change)
{
    // A null segment means no such section: false, with the media and signals untouched.
    const QSharedPointer<MediaSegment> segment = m_media->cutSegment(start, end);
    if (!segment)
        return false;
    change(*segment);
    // Put back at the same start, after the change has been made on the detached segment.
    m_media->acceptSegment(segment, start, InsertSegment);
    emit editListChanged();
    return true;
}

void Project::setFragmentVolumes(float volume)
{
    // In place: the fragment players read their fragment's volume.
    for (const QSharedPointer<MediaTrackFragment> &fragment : m_media->getTrackFragments())
        fragment->volume = volume;
    // Only this lighter signal is emitted, not editListChanged.
    emit fragmentVolumesChanged();
}

void Project::addLoop(const QSharedPointer<VideoLoop> &loop)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!loop || !t)
        return;
    // A loop already on the timeline is not added twice but is still announced.
    if (!t->getLoops().contains(loop))
        t->addLoop(loop);
    emit loopAdded(loop, loop->getStartFrame(), loop->getEndFrame());
    emit settingsChanged(loop->getStartFrame(), loop->getEndFrame());
    publishSettings();
}

void Project::removeLoop(const QSharedPointer<VideoLoop> &loop)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!loop || !t)
        return;
    // The signals follow whether or not the timeline held the loop.
    t->removeLoop(loop);
    emit loopRemoved(loop, loop->getStartFrame(), loop->getEndFrame());
    emit settingsChanged(loop->getStartFrame(), loop->getEndFrame());
    publishSettings();
}

void Project::changeLoop(const QSharedPointer<VideoLoop> &loop, const VideoLoop &values)
{
    if (!loop)
        return;
    const qint64 oldFirst = loop->getStartFrame();
    const qint64 oldLast = loop->getEndFrame();
    *loop = values;
    // The timeline sorts on insertion only; lookups by frame and the export
    // walk the loops in start order.
    if (const QSharedPointer<MediaTimeLine> t = timeline()) {
        if (t->getLoops().contains(loop)) {
            t->removeLoop(loop);
            t->addLoop(loop);
        }
    }
    // The span covers old and new ranges: old 10..20 moved to 30..40 announces 10..40, so frames
    // the loop left are refreshed too.
    const qint64 first = qMin<qint64>(oldFirst, loop->getStartFrame());
    const qint64 last = qMax<qint64>(oldLast, loop->getEndFrame());
    emit loopChanged(loop, first, last);
    emit settingsChanged(first, last);
    publishSettings();
}

QVector<QSharedPointer<VideoLoop>> Project::removeAllLoops()
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    // Taken before clearing; this list is both announced and returned.
    const QVector<VideoLoopPtr> loops = t ? t->getLoops() : QVector<VideoLoopPtr>();
    if (t)
        t->clearLoops();
    emit loopsCleared(loops);
    if (!loops.isEmpty())
        emit settingsChanged(loops.constFirst()->getStartFrame(), loops.constLast()->getEndFrame());
    publishSettings();
    return loops;
}

void Project::addLoops(const QVector<QSharedPointer<VideoLoop>> &loops)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!t || loops.isEmpty())
        return;
    const QVector<VideoLoopPtr> present = t->getLoops();
    QVector<VideoLoopPtr> added;
    for (const VideoLoopPtr &loop : loops) {
        // Null pointers, loops already present and repeats within the argument are skipped.
        if (loop && !present.contains(loop) && !added.contains(loop))
            added.append(loop);
    }
    t->addLoops(added);
    // -1 marks "no loop yet"; e.g. added loops 50..80 and 10..30 give first 10 and last 80.
    qint64 first = -1;
    qint64 last = -1;
    for (const VideoLoopPtr &loop : std::as_const(added)) {
        emit loopAdded(loop, loop->getStartFrame(), loop->getEndFrame());
        first = first < 0 ? loop->getStartFrame() : qMin<qint64>(first, loop->getStartFrame());
        last = qMax<qint64>(last, loop->getEndFrame());
    }
    // When nothing was added, no settingsChanged, though the snapshot is still published.
    if (!added.isEmpty())
        emit settingsChanged(first, last);
    publishSettings();
}

void Project::addBookmark(const QSharedPointer<VideoMarker> &bookmark)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!bookmark || !t)
        return;
    if (!t->getMarkers().contains(bookmark))
        t->addMarker(bookmark);
    emit bookmarkAdded(bookmark, qint64(bookmark->getFrame()));
}

void Project::removeBookmark(const QSharedPointer<VideoMarker> &bookmark)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!bookmark || !t)
        return;
    t->removeMarker(bookmark);
    emit bookmarkRemoved(bookmark, qint64(bookmark->getFrame()));
}

void Project::changeBookmark(const QSharedPointer<VideoMarker> &bookmark, const VideoMarker &values)
{
    if (!bookmark)
        return;
    *bookmark = values;
    emit bookmarkChanged(bookmark, qint64(bookmark->getFrame()));
}

void Project::cutFrames(qint64 first, qint64 last, QVector<QSharedPointer<VideoLoop>> *removedLoops,
                        QVector<QSharedPointer<VideoMarker>> *removedBookmarks)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!t)
        return;
    // Snapshot taken before the cut, so framesMoved carries the loops as they were.
    const QVector<VideoLoopPtr> before = t->getLoops();
    t->cutFrames(first, last, removedLoops, removedBookmarks);
    // Both output pointers are dereferenced here and must be non-null; the timeline fills them
    // during the cut.
    for (const VideoMarkerPtr &bookmark : std::as_const(*removedBookmarks))
        emit bookmarkRemoved(bookmark, qint64(bookmark->getFrame()));
    for (const VideoLoopPtr &loop : std::as_const(*removedLoops))
        emit loopRemoved(loop, loop->getStartFrame(), loop->getEndFrame());
    emit framesMoved(before);
    publishSettings();
}

void Project::shiftFrames(qint64 pivot, qint64 amount)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!t)
        return;
    const QVector<VideoLoopPtr> before = t->getLoops();
    // Bookmarks and loops at or after the pivot move together, then the pre-shift loops are
    // announced.
    t->shiftBookmarks(pivot, amount);
    t->shiftLoops(pivot, amount);
    emit framesMoved(before);
    publishSettings();
}

void Project::restoreFrames(const MediaTimeLine::FrameState &state,
                            const QVector<QSharedPointer<VideoLoop>> &removedLoops,
                            const QVector<QSharedPointer<VideoMarker>> &removedBookmarks)
{
    const QSharedPointer<MediaTimeLine> t = timeline();
    if (!t)
        return;
    t->restoreFrameState(state);
    // Items the edit removed are announced as added again, after the timeline holds them.
    for (const VideoMarkerPtr &bookmark : removedBookmarks)
        emit bookmarkAdded(bookmark, qint64(bookmark->getFrame()));
    for (const VideoLoopPtr &loop : removedLoops)
        emit loopAdded(loop, loop->getStartFrame(), loop->getEndFrame());
    // Listeners get the restored state's loops, not the ones before the restore.
    emit framesMoved(state.loops);
    publishSettings();
}

// Only emits; the project keeps no selection.
void Project::proposeSelection(qint64 first, qint64 last) { emit selectionProposed(first, last); }

} // namespace TW
