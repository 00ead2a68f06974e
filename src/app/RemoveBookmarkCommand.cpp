/*
 * An undoable command that takes one shared bookmark out of a project on redo and adds that same
 * bookmark back on undo; a project already destroyed turns both into no-ops through the QPointer.
 */
#include "app/RemoveBookmarkCommand.h"

#include "model/Project.h"
#include "model/VideoMarker.h"

#include <QDebug>
#include <QPointer>

namespace TW {

struct RemoveBookmarkCommand::Impl
{
    QPointer<Project> project;
    QSharedPointer<VideoMarker> bookmark;
};

RemoveBookmarkCommand::RemoveBookmarkCommand(Project &project, QSharedPointer<VideoMarker> bookmark)
    : d(std::make_unique<Impl>())
{
    d->project = &project;
    d->bookmark = std::move(bookmark);
    setText(QStringLiteral("RemoveBookmarkCommand"));
}

// Targets Project::current() as it is when the command is made, not when it runs.
RemoveBookmarkCommand::RemoveBookmarkCommand(QSharedPointer<VideoMarker> bookmark) : d(std::make_unique<Impl>())
{
    d->project = Project::current();
    d->bookmark = std::move(bookmark);
    setText(QStringLiteral("RemoveBookmarkCommand"));
}

RemoveBookmarkCommand::~RemoveBookmarkCommand() = default;

void RemoveBookmarkCommand::redo()
{
    // The bookmark must not be null: it is dereferenced for the log even when the project is gone.
    qDebug() << "Remove bookmark redo" << *d->bookmark;
    if (d->project)
        d->project->removeBookmark(d->bookmark);
}

void RemoveBookmarkCommand::undo()
{
    qDebug() << "Remove bookmark undo" << *d->bookmark;
    if (d->project)
        d->project->addBookmark(d->bookmark);
}

} // namespace TW
