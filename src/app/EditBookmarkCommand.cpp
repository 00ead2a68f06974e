/*
 * An undoable bookmark edit. The command keeps the project's bookmark and two sets of values, and
 * redo and undo copy one set or the other onto it. QUndoStack::push runs redo, so the after values
 * take effect as soon as the command is pushed.
 */
#include "app/EditBookmarkCommand.h"

#include "model/Project.h"
#include "model/VideoMarker.h"

#include <QDebug>
#include <QPointer>

namespace TW {

namespace {
// The value set as handed in; a missing one means "as the bookmark is now".
QSharedPointer<VideoMarker> valuesOr(const QSharedPointer<VideoMarker> &values,
                                     const QSharedPointer<VideoMarker> &bookmark)
{
    // The copy is made when the command is built, so a null before stands for the bookmark's
    // values at construction, not at undo time.
    return values ? values : QSharedPointer<VideoMarker>::create(*bookmark);
}
} // namespace

struct EditBookmarkCommand::EditBookmarkCommandImpl
{
    QPointer<Project> project;
    QSharedPointer<VideoMarker> before;
    QSharedPointer<VideoMarker> bookmark;
    QSharedPointer<VideoMarker> after;

    void assign(const VideoMarker &values)
    {
        // While the project still exists, the change goes through changeBookmark. Once the project
        // is destroyed the QPointer is null, and the values are written straight into the
        // bookmark.
        if (project)
            project->changeBookmark(bookmark, values);
        else
            *bookmark = values;
    }
};

EditBookmarkCommand::EditBookmarkCommand(Project &project, QSharedPointer<VideoMarker> before,
                                         QSharedPointer<VideoMarker> bookmark, QSharedPointer<VideoMarker> after)
    : EditBookmarkCommand(std::move(before), std::move(bookmark), std::move(after))
{
    d->project = &project;
}

EditBookmarkCommand::EditBookmarkCommand(QSharedPointer<VideoMarker> before, QSharedPointer<VideoMarker> bookmark,
                                         QSharedPointer<VideoMarker> after)
    : d(std::make_unique<EditBookmarkCommandImpl>())
{
    d->project = Project::current();
    d->bookmark = std::move(bookmark);
    d->before = valuesOr(before, d->bookmark);
    d->after = valuesOr(after, d->bookmark);
    setText(QStringLiteral("EditBookmarkCommand"));
}

EditBookmarkCommand::~EditBookmarkCommand() = default;

void EditBookmarkCommand::redo()
{
    qDebug() << "Edit bookmark redo. Current:" << *d->bookmark << "after:" << *d->after;
    d->assign(*d->after);
}

void EditBookmarkCommand::undo()
{
    qDebug() << "Edit bookmark undo. Current:" << *d->bookmark << "before:" << *d->before;
    d->assign(*d->before);
}

} // namespace TW
