/*
 * An undoable command that removes one shared loop from a project on redo and adds the same loop
 * back on undo; once the project is destroyed, the QPointer makes both do nothing.
 */
#include "app/RemoveLoopCommand.h"

#include "model/Project.h"
#include "model/VideoLoop.h"

#include <QDebug>
#include <QPointer>

namespace TW {

struct RemoveLoopCommand::Impl
{
    QPointer<Project> project;
    QSharedPointer<VideoLoop> loop;
};

RemoveLoopCommand::RemoveLoopCommand(Project &project, QSharedPointer<VideoLoop> loop) : d(std::make_unique<Impl>())
{
    d->project = &project;
    d->loop = std::move(loop);
    setText(QStringLiteral("RemoveLoopCommand"));
}

RemoveLoopCommand::RemoveLoopCommand(QSharedPointer<VideoLoop> loop) : d(std::make_unique<Impl>())
{
    // The current project is taken when the command is made, not at redo.
    d->project = Project::current();
    d->loop = std::move(loop);
    setText(QStringLiteral("RemoveLoopCommand"));
}

RemoveLoopCommand::~RemoveLoopCommand() = default;

void RemoveLoopCommand::redo()
{
    // The loop must not be null: the log dereferences it before the project is checked.
    qDebug() << "Remove loop redo" << *d->loop;
    if (d->project)
        d->project->removeLoop(d->loop);
}

void RemoveLoopCommand::undo()
{
    qDebug() << "Remove loop undo" << *d->loop;
    if (d->project)
        d->project->addLoop(d->loop);
}

} // namespace TW
