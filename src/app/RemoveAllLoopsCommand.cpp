/*
 * An undoable command that empties a project of its loops: redo removes them all and keeps the
 * list Project::removeAllLoops returns, and undo hands that same list to addLoops.
 */
#include "app/RemoveAllLoopsCommand.h"

#include "model/MediaTimeLine.h"
#include "model/Project.h"
#include "model/VideoLoop.h"

#include <QDebug>
#include <QPointer>

namespace TW {

struct RemoveAllLoopsCommand::Impl
{
    // A QPointer turns null once the project is destroyed, so redo and undo then do nothing.
    QPointer<Project> project;
    // The removed loops, in start order; refilled at every redo.
    QVector<VideoLoopPtr> loops;
};

// Delegates to the default constructor, which targets Project::current(), then points at the given
// project instead.
RemoveAllLoopsCommand::RemoveAllLoopsCommand(Project &project) : RemoveAllLoopsCommand() { d->project = &project; }

RemoveAllLoopsCommand::RemoveAllLoopsCommand() : d(std::make_unique<Impl>())
{
    d->project = Project::current();
    setText(QStringLiteral("RemoveAllLoopsCommand"));
}

RemoveAllLoopsCommand::~RemoveAllLoopsCommand() = default;

void RemoveAllLoopsCommand::redo()
{
    qDebug() << "Remove all loops redo";
    // Each redo replaces the kept list, so a later undo restores what that redo removed; without a
    // project the list is empty.
    d->loops = d->project ? d->project->removeAllLoops() : QVector<VideoLoopPtr>();
    qDebug() << "Removed" << d->loops.size() << "loops";
}

void RemoveAllLoopsCommand::undo()
{
    qDebug() << "Remove all loops undo. Restore" << d->loops.size() << "loops";
    if (d->project)
        d->project->addLoops(d->loops);
}

} // namespace TW
