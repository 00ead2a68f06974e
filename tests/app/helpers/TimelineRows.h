#pragma once

#include <QString>

namespace TW {
class MainController;
} // namespace TW

namespace TW::test {

// Whether the timeline's rows show what is in view, and only that: every
// thumbnail of each row is in its strip, visible, and stands for a fragment
// of the open project's edit list (the fragment's start and length in
// frames), lies within a pixel of where that fragment's frames are, is at
// least a pixel wide and overlaps no other; every fragment at least a pixel
// wide in the visible part has one on each row; and a row holds no more than
// the visible width and half a view either side of it can show. Empty when
// so, else what is wrong. For edit lists of whole frames.
QString rowsProblem(MainController *controller);

// The widgets a row may hold at most with the window as it is: one a pixel
// over the visible width and half of it either side.
int rowsBound(MainController *controller);

} // namespace TW::test
