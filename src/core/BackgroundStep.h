#pragma once

#include <functional>

namespace TW {

// A step of work long enough to hold the window (building a large
// project's document) run on a thread of its own, while the calling
// thread's event loop goes on: the window repaints and answers the user.
// The caller keeps whatever the step touches away from those events.
class BackgroundStep
{
public:
    // Runs step and returns once it has run. Off the program's graphical
    // thread, or without an application, it runs here. False when the
    // program's event loops were told to end while the step ran (the step
    // is complete all the same): the caller gives up what it was doing.
    static bool run(const std::function<void()> &step);
};

} // namespace TW
