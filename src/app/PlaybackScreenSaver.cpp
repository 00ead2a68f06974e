#include "app/PlaybackScreenSaver.h"

#include "app/ControllerContext.h"
#include "app/MainController.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"
#include "playback/MediaPlayer.h"

namespace TW {

PlaybackScreenSaver::PlaybackScreenSaver(ControllerContext &context)
    : PlaybackScreenSaver(context, ScreenSaverInhibitor::sessionBusAddress())
{
}

PlaybackScreenSaver::PlaybackScreenSaver(ControllerContext &context, const QString &busAddress)
    : c(context), screenSaver(busAddress, context.owner)
{
    // A child of the controller while it lives, so that it can be found.
    screenSaver.setObjectName(QStringLiteral("screenSaver"));
    if (c.project)
        QObject::connect(c.project, &Project::playableChanged, &screenSaver, [this] { update(); });
    followPlayer();
}

void PlaybackScreenSaver::followPlayer()
{
    if (c.player) {
        // Queued: the player is never re-entered from its own change of
        // state, and the state read is the one it settled in.
        QObject::connect(
            c.player.data(), &MediaPlayer::stateChanged, &screenSaver, [this] { update(); }, Qt::QueuedConnection);
    }
    update();
}

bool PlaybackScreenSaver::playsVideo(const MediaPlayer &player)
{
    if (player.getState() != MediaPlayer::Playing)
        return false;
    const QSharedPointer<Media> media = player.getMedia();
    if (!media)
        return false;
    const QSharedPointer<MediaTimeLine> timeline = media->getTimeline();
    if (timeline && !timeline->isVideoPlayable())
        return false;
    for (const MediaTrackFragmentPtr &fragment : media->getTrackFragments()) {
        if (fragment && fragment->playVideo && fragment->track && fragment->track->getWidth() > 0)
            return true;
    }
    return false;
}

void PlaybackScreenSaver::update() { screenSaver.setHeld(c.player && playsVideo(*c.player)); }

} // namespace TW
