#pragma once

#include <QString>

namespace TW {
class MainController;
class MediaTrackWidget;
} // namespace TW

namespace TW::test {

// Whether the timeline's rows show what is in view, and only that: every
// thumbnail of each row is in its strip, visible, and stands for a fragment
// of the open project's edit list (the fragment's start and length in
// frames), lies within a pixel of where that fragment's frames are, is at
// least TimelinePictures::MinThumbnailWidth wide and overlaps no other;
// every fragment that wide in the visible part has one on each row; every
// column of the visible part where a narrower fragment with sound stands
// shows the audio row's band, made for the row as wide as it is; and a row
// holds no more than the visible width and half a view either side of it
// can show. Empty when so, else what is wrong. For edit lists of whole
// frames.
QString rowsProblem(MainController *controller);

// The widgets a row may hold at most with the window as it is: one
// TimelinePictures::MinThumbnailWidth wide over the visible width and half
// of it either side.
int rowsBound(MainController *controller);

// Where what a row shows ends on the right: its rightmost thumbnail's right
// edge or its band's last column shown, whichever is further.
int shownEnd(MediaTrackWidget *row);

} // namespace TW::test
