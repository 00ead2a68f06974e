/*
 * Makes undoable edits of a single loop's values. The constructor fills in a missing value set
 * with a copy of the loop's present values. It then fits the values to set between the project
 * timeline's other loops, once. Redo and undo only hand one set or the other to the project, or
 * write it straight into the loop when there is no project.
 */
#include "app/EditLoopCommand.h"

#include "model/MediaTimeLine.h"
#include "model/Project.h"
#include "model/VideoLoop.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace TW {

namespace {
// Frames kept between the edited loop and each neighbour, and the length given to a loop whose
// start meets its end.
const int kLoopGap = 5;

// The value set as handed in; a missing one means "as the loop is now".
QSharedPointer<VideoLoop> valuesOr(const QSharedPointer<VideoLoop> &values, const QSharedPointer<VideoLoop> &loop)
{
    // The copy is taken when the command is made, so later changes to the loop do not alter the
    // values it stands for.
    return values ? values : QSharedPointer<VideoLoop>::create(*loop);
}
} // namespace

struct EditLoopCommand::EditLoopCommandImpl
{
    EditLoopCommandImpl(Project *project, QSharedPointer<VideoLoop> before, QSharedPointer<VideoLoop> loop,
                        QSharedPointer<VideoLoop> after)
        : project(project), loop(std::move(loop))
    {
        this->before = valuesOr(before, this->loop);
        this->after = valuesOr(after, this->loop);
        // With no project or no timeline there are no neighbours, and fitting only lengthens an
        // empty span.
        const QSharedPointer<MediaTimeLine> timeline = project ? project->timeline() : nullptr;
        fitBetweenNeighbours(timeline ? timeline->getLoops() : QVector<VideoLoopPtr>(), this->loop, *this->before,
                             *this->after);
    }

    void apply(const VideoLoop &values)
    {
        // project is a QPointer, so once the project is gone the values are copied straight into
        // the loop object.
        if (project)
            project->changeLoop(loop, values);
        else
            *loop = values;
    }

    QPointer<Project> project;
    QSharedPointer<VideoLoop> before;
    QSharedPointer<VideoLoop> loop;
    QSharedPointer<VideoLoop> after;
};

EditLoopCommand::EditLoopCommand(Project &project, QSharedPointer<VideoLoop> before, QSharedPointer<VideoLoop> loop,
                                 QSharedPointer<VideoLoop> after)
    : d(std::make_unique<EditLoopCommandImpl>(&project, std::move(before), std::move(loop), std::move(after)))
{
    setText(QStringLiteral("EditLoopCommand"));
    qDebug() << "Creating EditLoopCommand" << *d->before << *d->loop << *d->after;
}

EditLoopCommand::EditLoopCommand(QSharedPointer<VideoLoop> before, QSharedPointer<VideoLoop> loop,
                                 QSharedPointer<VideoLoop> after)
    : d(std::make_unique<EditLoopCommandImpl>(Project::current(), std::move(before), std::move(loop), std::move(after)))
{
    setText(QStringLiteral("EditLoopCommand"));
    qDebug() << "Creating EditLoopCommand" << *d->before << *d->loop << *d->after;
}

EditLoopCommand::~EditLoopCommand() = default;

void EditLoopCommand::redo()
{
    qDebug() << "Edit loop redo. Current:" << *d->loop << "after" << *d->after;
    d->apply(*d->after);
}

void EditLoopCommand::undo()
{
    qDebug() << "Edit loop undo. Current:" << *d->loop << "before" << *d->before;
    d->apply(*d->before);
}

void EditLoopCommand::fitBetweenNeighbours(const QVector<QSharedPointer<VideoLoop>> &loops,
                                           const QSharedPointer<VideoLoop> &loop, const VideoLoop &before,
                                           VideoLoop &after)
{
    // Walk in start order whatever order the caller holds them in; equal
    // starts keep their order.
    QVector<VideoLoopPtr> sorted;
    for (const VideoLoopPtr &other : loops) {
        if (other && other != loop)
            sorted << other;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const VideoLoopPtr &a, const VideoLoopPtr &b) {
        return a->getStartFrame() < b->getStartFrame();
    });
    int start = after.getStartFrame();
    int end = after.getEndFrame();
    // start moves during the walk, so later neighbours are measured against the moved start.
    // Example: after 100–200 with neighbours 50–120 and 180–300. 100 > 50 gives start max(100,
    // 125) = 125, then 125 < 180 gives end min(200, 175) = 175, so the loop becomes 125–175. A
    // neighbour starting on the same frame as start moves neither bound.
    for (const VideoLoopPtr &other : sorted) {
        if (start > other->getStartFrame())
            start = std::max(start, other->getEndFrame() + kLoopGap);
        else if (start < other->getStartFrame())
            end = std::min(end, other->getStartFrame() - kLoopGap);
    }
    if (start == end)
        end = start + kLoopGap;
    // Example: neighbours 0–100 and 108–200 with after 50–150 give start 105 and end 103, so
    // before's bounds are used.
    if (start > end) {
        qDebug() << "No room for the edited loop between its neighbours; it keeps its bounds";
        start = before.getStartFrame();
        end = before.getEndFrame();
    }
    after.setStartFrame(start);
    after.setEndFrame(end);
}

} // namespace TW
