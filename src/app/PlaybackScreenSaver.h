#pragma once

#include "app/ScreenSaverInhibitor.h"

namespace TW {

struct ControllerContext;
class MediaPlayer;

// Holds the desktop's screen saver off while the controller's player plays
// a video: playing (a loop's delay included) a project with pictures whose
// video is switched on. Sound alone lets the screen saver come. Pause,
// stop, the end of the project, an open (which resets the player), the
// video switched off and the controller's end let it go.
//
// Its inhibitor is a child of the context's controller, named
// "screenSaver", and goes with this object, before the controller.
class PlaybackScreenSaver
{
public:
    explicit PlaybackScreenSaver(ControllerContext &context);
    explicit PlaybackScreenSaver(ControllerContext &context, const QString &busAddress);

    // Follows the context's player; called again for a player that
    // replaces it.
    void followPlayer();
    // Whether the player plays pictures now.
    static bool playsVideo(const MediaPlayer &player);
    const ScreenSaverInhibitor &inhibitor() const { return screenSaver; }

private:
    void update();

    ControllerContext &c;
    ScreenSaverInhibitor screenSaver;
};

} // namespace TW
