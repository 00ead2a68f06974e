/*
 * An undoable step that adds one shared bookmark to a project on redo and removes that same
 * bookmark on undo; both do nothing once the project has been destroyed.
 */
#include "app/AddBookmarkCommand.h"

#include "model/Project.h"
#include "model/VideoMarker.h"

#include <QDebug>
#include <QPointer>

namespace TW {

struct AddBookmarkCommand::Impl
{
    // A QPointer goes null when the project is destroyed, which is what the checks in redo and
    // undo test.
    QPointer<Project> project;
    QSharedPointer<VideoMarker> bookmark;
};

AddBookmarkCommand::AddBookmarkCommand(Project &project, QSharedPointer<VideoMarker> bookmark)
    : d(std::make_unique<Impl>())
{
    d->project = &project;
    d->bookmark = std::move(bookmark);
    setText(QStringLiteral("AddBookmarkCommand"));
}

// Project::current() is read once here, so every later redo and undo acts on the project that was
// current at construction.
AddBookmarkCommand::AddBookmarkCommand(QSharedPointer<VideoMarker> bookmark) : d(std::make_unique<Impl>())
{
    d->project = Project::current();
    d->bookmark = std::move(bookmark);
    setText(QStringLiteral("AddBookmarkCommand"));
}

AddBookmarkCommand::~AddBookmarkCommand() = default;

void AddBookmarkCommand::redo()
{
    qDebug() << "Add bookmark redo" << *d->bookmark;
    if (d->project)
        d->project->addBookmark(d->bookmark);
}

void AddBookmarkCommand::undo()
{
    qDebug() << "Add bookmark undo" << *d->bookmark;
    if (d->project)
        d->project->removeBookmark(d->bookmark);
}

} // namespace TW
