/*
 * Helpers that let edit commands snapshot and restore a project's whole edit list. deepCopy makes
 * independent fragments with cloned tracks, changeSection snapshots the list before it applies a
 * section change, and restoreFragments puts a snapshot back. An empty snapshot means there is
 * nothing to restore.
 */
#include "app/CommandTargets.h"

#include "model/Media.h"
#include "model/MediaSegment.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"

#include <QHash>

namespace TW {

QList<QSharedPointer<MediaTrackFragment>>
CommandTargets::deepCopy(const QList<QSharedPointer<MediaTrackFragment>> &fragments)
{
    // Fragments that share a track share its copy: each file is loaded
    // again once, not once per fragment.
    QList<QSharedPointer<MediaTrackFragment>> copies;
    // Keyed by the original track pointer. A null track is a key too, so every trackless fragment
    // shares one new empty track.
    QHash<const MediaTrack *, QSharedPointer<MediaTrack>> tracks;
    for (const QSharedPointer<MediaTrackFragment> &fragment : fragments) {
        if (!fragment)
            continue;
        QSharedPointer<MediaTrackFragment> copy(new MediaTrackFragment(*fragment));
        QSharedPointer<MediaTrack> &track = tracks[fragment->track.data()];
        if (!track)
            track = QSharedPointer<MediaTrack>(fragment->track ? fragment->track->clone() : new MediaTrack);
        copy->track = track;
        copies.append(copy);
    }
    return copies;
}

bool CommandTargets::changeSection(Project *project, Time from, Time to,
                                   QList<QSharedPointer<MediaTrackFragment>> *saved,
                                   const std::function<void(MediaSegment &)> &change)
{
    // Cleared first, so a missing project or a refused change leaves saved empty, which
    // restoreFragments treats as nothing to undo.
    saved->clear();
    if (!project)
        return false;
    *saved = deepCopy(project->media()->getTrackFragments());
    if (!project->changeSection(from, to, change)) {
        saved->clear();
        return false;
    }
    return true;
}

void CommandTargets::restoreFragments(Project *project, const QList<QSharedPointer<MediaTrackFragment>> &saved)
{
    if (saved.isEmpty() || !project)
        return;
    project->replaceFragments(saved);
}

} // namespace TW
