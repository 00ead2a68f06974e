/*
 * An undoable command that turns the sound off between from and to: redo has
 * CommandTargets::changeSection apply the lambda to the section, passing savedFragments to keep
 * what it replaces, and undo hands those fragments back to restoreFragments.
 */
#include "app/SilenceSegmentCommand.h"

#include "app/CommandTargets.h"
#include "model/Media.h"
#include "model/MediaSegment.h"
#include "model/Project.h"

#include <QDebug>
#include <QPointer>

namespace TW {

struct SilenceSegmentCommand::Impl
{
    QPointer<Project> project;
    // Handed to changeSection at redo and read back at undo.
    QList<QSharedPointer<MediaTrackFragment>> savedFragments;
    Time from;
    Time to;

    // The fragments with their sound off. The segment's fragments are
    // already copies of the project's, so they are changed as they are.
    static QList<QSharedPointer<MediaTrackFragment>> silenceTracks(QList<QSharedPointer<MediaTrackFragment>> fragments)
    {
        // std::as_const keeps the loop from detaching the list; the pointers are shared, so
        // playAudio changes the very fragments the segment holds.
        for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(fragments))
            fragment->playAudio = false;
        return fragments;
    }
};

// Delegates to the (from, to) constructor, which targets Project::current(), then points at the
// given project instead.
SilenceSegmentCommand::SilenceSegmentCommand(Project &project, Time from, Time to) : SilenceSegmentCommand(from, to)
{
    d->project = &project;
}

SilenceSegmentCommand::SilenceSegmentCommand(Time from, Time to) : d(std::make_unique<Impl>())
{
    d->project = Project::current();
    d->from = from;
    d->to = to;
    setText(QStringLiteral("SilenceSegmentCommand"));
}

SilenceSegmentCommand::~SilenceSegmentCommand() = default;

void SilenceSegmentCommand::redo()
{
    qDebug() << "Silence segment redo; from" << d->from.toFrameUnits(false) << "to" << d->to.toFrameUnits(false);
    CommandTargets::changeSection(d->project, d->from, d->to, &d->savedFragments, [](MediaSegment &segment) {
        // The segment's own sound is turned off as well as each fragment's.
        segment.setAudioEnabled(false, true);
        // silent holds the same pointers, so clearing fragments loses nothing before they are
        // added back.
        const QList<QSharedPointer<MediaTrackFragment>> silent = Impl::silenceTracks(segment.fragments);
        segment.fragments.clear();
        segment.addMediaTracks(silent);
    });
}

void SilenceSegmentCommand::undo()
{
    qDebug() << "Silence segment undo.";
    CommandTargets::restoreFragments(d->project, d->savedFragments);
}

int SilenceSegmentCommand::mostFragmentsAdded() const
{
    // The fragments at the section's two ends are cut in two.
    return 2;
}

} // namespace TW
