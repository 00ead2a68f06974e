#pragma once

#include <QSharedPointer>

class QUndoCommand;

namespace TW {

class VideoLoop;
class VideoMarker;

// Makes the undo commands that add, change and remove loops and bookmarks.
// The commands belong to the application, above the views; the application
// hands the views one of these so that the ruler and the window can build a
// gesture's command themselves and send it on their execute signal. The
// caller owns what is returned; a null command (no project to change) is
// not sent.
class TimelineCommands
{
public:
    virtual ~TimelineCommands() = default;

    virtual QUndoCommand *addBookmarkCommand(const QSharedPointer<VideoMarker> &bookmark) = 0;
    // Change `bookmark` from the values of `before` to those of `after`.
    virtual QUndoCommand *editBookmarkCommand(const QSharedPointer<VideoMarker> &before,
                                              const QSharedPointer<VideoMarker> &bookmark,
                                              const QSharedPointer<VideoMarker> &after) = 0;
    virtual QUndoCommand *removeBookmarkCommand(const QSharedPointer<VideoMarker> &bookmark) = 0;
    virtual QUndoCommand *addLoopCommand(const QSharedPointer<VideoLoop> &loop) = 0;
    // Change `loop` from the values of `before` to those of `after`; the
    // command fits `after` between the neighbouring loops when it is made.
    virtual QUndoCommand *editLoopCommand(const QSharedPointer<VideoLoop> &before,
                                          const QSharedPointer<VideoLoop> &loop,
                                          const QSharedPointer<VideoLoop> &after) = 0;
    virtual QUndoCommand *removeLoopCommand(const QSharedPointer<VideoLoop> &loop) = 0;
    virtual QUndoCommand *removeAllLoopsCommand() = 0;
};

} // namespace TW
