/*
 * Carries the transport for a provider that plays through libvlc: start, stop, pause, resume and
 * suspend drive a player made on first use and record the matching state in the shared Impl, and
 * the getters read Impl's fields. The two seeks and the export do nothing here. setMedia stores
 * the media, hands it to a player only if one exists, then calls acceptMedia, which subclasses
 * define.
 */
#include "playback/MediaDataProvider.h"

#include "core/VlcMediaPlayer.h"
#include "playback/MediaDataProviderImpl.h"

namespace TW {

MediaDataProvider::MediaDataProvider(DecodingSpeedMode mode, QObject *parent)
    : QObject(parent), base(std::make_unique<Impl>(mode))
{
}

// The player is held as a raw pointer in Impl and freed here; it may never have been made, and
// delete on a null pointer does nothing.
MediaDataProvider::~MediaDataProvider() { delete base->player; }

// The libvlc player is made when first used: the application's provider
// decodes with FFmpeg and never asks for it, and each one made opens a
// connection to the sound server with threads of its own.
VlcMediaPlayer *MediaDataProvider::player() const
{
    if (!base->player) {
        base->player = new VlcMediaPlayer();
        base->player->setMedia(base->media);
    }
    return base->player;
}

void MediaDataProvider::setMedia(VlcMedia *media)
{
    base->media = media;
    if (base->player)
        base->player->setMedia(media);
    acceptMedia();
}

void MediaDataProvider::start(bool)
{
    player()->play();
    base->setState(StatePlaying);
}

void MediaDataProvider::stop()
{
    player()->stop();
    base->setState(StateStopped);
}

void MediaDataProvider::seek(long long) {}

void MediaDataProvider::seek(float) {}

void MediaDataProvider::pause()
{
    // Pause clears suspended and suspend sets it, so isSuspended tells a provider parked by itself
    // from one paused by the user, though both pause the same libvlc player.
    base->suspended = false;
    player()->pause();
    base->setState(StatePaused);
}

void MediaDataProvider::resume()
{
    player()->resume();
    base->setState(StatePlaying);
}

void MediaDataProvider::suspend()
{
    base->suspended = true;
    player()->pause();
    base->setState(StateSuspended);
}

Time MediaDataProvider::getDuration() const { return Time(base->endPosition - base->startPosition); }

Time MediaDataProvider::getCurrentMediaTime() const { return player()->getTime(); }

void MediaDataProvider::exportDataToFile(const QString &) {}

void MediaDataProvider::setOutputNullified(bool nullified) { base->outputNullified = nullified; }

bool MediaDataProvider::isOutputNullified() const { return base->outputNullified; }

int MediaDataProvider::getState() const { return int(base->state.load()); }

DecodingSpeedMode MediaDataProvider::getDecodingSpeedMode() const { return base->mode; }

VlcMedia *MediaDataProvider::getMedia() const { return base->media; }

VlcMediaPlayer *MediaDataProvider::getPlayer() const { return player(); }

Time MediaDataProvider::getStartPosition() const { return Time(base->startPosition); }

Time MediaDataProvider::getEndPosition() const { return Time(base->endPosition); }

Time MediaDataProvider::getCurrentPosition() const { return Time(base->currentPosition); }

Time MediaDataProvider::getTargetPosition() const { return Time(base->targetPosition); }

bool MediaDataProvider::isSuspended() const { return base->suspended; }

} // namespace TW
