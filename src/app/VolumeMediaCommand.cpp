#include "app/VolumeMediaCommand.h"

#include "app/CommandTargets.h"
#include "model/Media.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"

#include <QDebug>
#include <QPointer>

namespace TW {

namespace {

// The volume the fragments had before the command: theirs when they share
// one, else -1.
float oldVolume(const QList<QSharedPointer<MediaTrackFragment>> &fragments)
{
    if (fragments.isEmpty())
        return -1.0f;
    const float first = fragments.first()->volume;
    for (const auto &fragment : fragments)
        if (fragment->volume != first)
            return -1.0f;
    return first;
}

} // namespace

struct VolumeMediaCommand::Impl
{
    QPointer<Project> project;
    QList<QSharedPointer<MediaTrackFragment>> savedFragments;
    float newVolume = 100.0f;
};

VolumeMediaCommand::VolumeMediaCommand(Project &project, float volume) : VolumeMediaCommand(volume)
{
    d->project = &project;
}

VolumeMediaCommand::VolumeMediaCommand(float volume) : d(std::make_unique<Impl>())
{
    d->project = Project::current();
    // Within the volume dialog's range, as a project reads it back.
    d->newVolume = MediaTrackFragment::heldVolume(volume);
    setText(QStringLiteral("VolumeMediaCommand"));
}

VolumeMediaCommand::~VolumeMediaCommand() = default;

// The project's own volume (the level the volume slider stands at, which an
// export also applies) stays as it is: it multiplies with the fragments'
// volumes, so setting it as well would apply the change twice.
void VolumeMediaCommand::redo()
{
    if (!d->project) {
        qDebug() << "Volume redo" << d->newVolume;
        return;
    }
    d->savedFragments = CommandTargets::deepCopy(d->project->media()->getTrackFragments());
    qDebug() << "Volume redo" << d->newVolume << oldVolume(d->savedFragments);
    d->project->setFragmentVolumes(d->newVolume);
}

void VolumeMediaCommand::undo()
{
    qDebug() << "Volume undo" << d->newVolume << oldVolume(d->savedFragments);
    CommandTargets::restoreFragments(d->project, d->savedFragments);
}

} // namespace TW
