/*
 * Decodes a track's file with libvlc's stream output, transcoded to 480×320 RV24 pictures and mono
 * 16-bit 44100 Hz sound, and collects the decoded data in memory. The smem module calls the static
 * prerender functions to get a buffer from allocateSampleBuffer, then the postrender functions,
 * which wrap that buffer in a VideoFrame or AudioFragment and append it under the lock. Consumers
 * pull records with getNextFrame and getNextAudioFragment, or read the whole sound through
 * getRawAudio. decodeMediaTrack must come first; each call stops any earlier decode and frees
 * everything still queued.
 */
#include "playback/MemoryRenderer.h"

#include "core/VlcMedia.h"
#include "core/VlcMediaPlayer.h"
#include "model/MediaTrack.h"
#include "playback/SampleBuffer.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

#include <vlc/vlc.h>

#include <deque>

namespace TW {

namespace {
// Picture size the transcode scales to, written into the sout option.
constexpr unsigned kWidth = 480;
constexpr unsigned kHeight = 320;
} // namespace

struct MemoryRenderer::Impl
{
    // The callbacks run on libvlc's threads while readers run on others, so every touch of the two
    // lists or rawAudio takes this lock.
    mutable QMutex lock; // guards the lists and the raw audio
    std::unique_ptr<VlcMediaPlayer> player;
    std::unique_ptr<VlcMedia> media;
    qint64 previousVideoTimeStamp = 0; // stream-output thread only
    // Timestamp bookkeeping is reset by decodeMediaTrack; a value of 0 means no block has arrived
    // yet.
    qint64 previousAudioTimeStamp = 0;
    qint64 audioElapsed = 0;
    MediaTrack *track = nullptr;
    std::deque<VideoFrame> pictures;
    QList<AudioFragment> audioBlocks;
    QByteArray rawAudio;

    // Frees the buffers of every record still queued; records already taken by getNextFrame or
    // getNextAudioFragment are the caller's and are not touched.
    void clearLists()
    {
        QMutexLocker locker(&lock);
        for (const VideoFrame &f : pictures)
            freeSampleBuffer(f.buffer);
        pictures.clear();
        for (const AudioFragment &a : std::as_const(audioBlocks))
            freeSampleBuffer(a.buffer);
        audioBlocks.clear();
        rawAudio.clear();
    }
};

MemoryRenderer::MemoryRenderer(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

MemoryRenderer::~MemoryRenderer()
{
    // The player is stopped and dropped before the queued buffers are freed.
    stop();
    d->clearLists();
}

void MemoryRenderer::stop()
{
    if (d->player)
        d->player->stop();
    d->player.reset();
    d->media.reset();
}

bool MemoryRenderer::isDecoding() const { return d->player && d->player->getState() == VlcMediaPlayer::StatePlaying; }

bool MemoryRenderer::decodeMediaTrack(MediaTrack *track)
{
    stop();
    // The state is cleared even when the track turns out to be unusable below, so a failed call
    // still leaves empty lists.
    d->clearLists();
    d->track = track;
    d->previousVideoTimeStamp = 0;
    d->previousAudioTimeStamp = 0;
    d->audioElapsed = 0;
    if (!track || track->getName().isEmpty())
        return false;
    d->media = std::make_unique<VlcMedia>(VlcMedia::locationForFile(QDir::toNativeSeparators(track->getName())));
    d->player = std::make_unique<VlcMediaPlayer>();
    d->player->setMedia(d->media.get());
    // The callbacks and this object are passed to smem as decimal numbers of their addresses
    // inside the option string; the callbacks turn video-data and audio-data back into this
    // pointer.
    const auto address = [](const void *p) { return QString::number(qint64(reinterpret_cast<intptr_t>(p))); };
    const QString sout =
        QStringLiteral(":sout=#transcode{vcodec=RV24,width=%1,height=%2,acodec=s16l,samplerate=44100,channels=1}"
                       ":smem{video-postrender-callback=%3,video-prerender-callback=%4,"
                       "audio-postrender-callback=%5,audio-prerender-callback=%6,video-data=%7,audio-data=%8,"
                       "no-time-sync}")
            .arg(kWidth)
            .arg(kHeight)
            .arg(address(reinterpret_cast<const void *>(&videoPostrender)),
                 address(reinterpret_cast<const void *>(&videoPrerender)),
                 address(reinterpret_cast<const void *>(&audioPostrender)),
                 address(reinterpret_cast<const void *>(&audioPrerender)), address(this), address(this));
    d->media->addOption(sout);
    d->player->setSpeed(0.5f);
    d->player->play();
    return true;
}

VideoFrame MemoryRenderer::getNextFrame()
{
    QMutexLocker locker(&d->lock);
    if (d->pictures.empty())
        return VideoFrame();
    // After the pop, clearLists no longer frees this buffer, so the caller holds it.
    VideoFrame f = d->pictures.front();
    d->pictures.pop_front();
    return f;
}

AudioFragment MemoryRenderer::getNextAudioFragment()
{
    QMutexLocker locker(&d->lock);
    if (d->audioBlocks.isEmpty())
        return AudioFragment();
    return d->audioBlocks.takeFirst();
}

QList<AudioFragment> MemoryRenderer::getAudioFragmentList() const
{
    QMutexLocker locker(&d->lock);
    // The copied records point at the same buffers the renderer still owns and frees in
    // clearLists.
    return d->audioBlocks;
}

QByteArray MemoryRenderer::getRawAudio() const
{
    QMutexLocker locker(&d->lock);
    // Holds every audio byte received since decodeMediaTrack, including blocks already taken from
    // the list.
    return d->rawAudio;
}

void MemoryRenderer::setMediaOption(libvlc_media_t *media, const char *option)
{
    libvlc_media_add_option_flag(media, option, 2);
}

// Builds an option such as ":sout-smem-audio-data=" followed by the address in decimal and adds it
// to the media.
static void addNumberOption(libvlc_media_t *media, const char *name, long long address)
{
    const QByteArray option = QByteArray(name) + QByteArray::number(address);
    MemoryRenderer::setMediaOption(media, option.constData());
}

void MemoryRenderer::setMediaAudioPrerenderCallback(libvlc_media_t *media, long long address)
{
    addNumberOption(media, ":sout-smem-audio-prerender-callback=", address);
}

void MemoryRenderer::setMediaAudioPostrenderCallback(libvlc_media_t *media, long long address)
{
    addNumberOption(media, ":sout-smem-audio-postrender-callback=", address);
}

void MemoryRenderer::setMediaVideoPrerenderCallback(libvlc_media_t *media, long long address)
{
    addNumberOption(media, ":sout-smem-video-prerender-callback=", address);
}

void MemoryRenderer::setMediaVideoPostrenderCallback(libvlc_media_t *media, long long address)
{
    addNumberOption(media, ":sout-smem-video-postrender-callback=", address);
}

void MemoryRenderer::setMediaAudioData(libvlc_media_t *media, long long address)
{
    addNumberOption(media, ":sout-smem-audio-data=", address);
}

// Gives smem a buffer of the size it asks for; the matching postrender call wraps that same
// buffer.
void MemoryRenderer::videoPrerender(void *, uint8_t **buffer, size_t size)
{
    *buffer = reinterpret_cast<uint8_t *>(allocateSampleBuffer(size));
}

void MemoryRenderer::videoPostrender(void *data, uint8_t *buffer, int width, int height, int pixelPitch, size_t size,
                                     int64_t pts)
{
    auto *self = static_cast<MemoryRenderer *>(data);
    Impl *d = self->d.get();
    // The first frame is measured against itself, so its timeStamp is 0.
    if (d->previousVideoTimeStamp == 0)
        d->previousVideoTimeStamp = pts;
    VideoFrame f;
    f.width = quint32(width);
    f.height = quint32(height);
    // pixelPitch is in bits: RV24 gives 24, so 3 bytes per pixel.
    f.bytesPerPixel = pixelPitch / 8;
    f.buffer = reinterpret_cast<char *>(buffer);
    f.size = qint64(size);
    // timeStamp is the gap to the previous frame, not a position: pts 1000000 then 1040000 give 0
    // then 40000.
    f.timeStamp = pts - d->previousVideoTimeStamp;
    d->previousVideoTimeStamp = pts;
    QMutexLocker locker(&d->lock);
    d->pictures.push_back(f);
}

void MemoryRenderer::audioPrerender(void *, uint8_t **buffer, size_t size)
{
    *buffer = reinterpret_cast<uint8_t *>(allocateSampleBuffer(size));
}

void MemoryRenderer::audioPostrender(void *data, uint8_t *buffer, unsigned channels, unsigned, unsigned samples,
                                     unsigned bitsPerSample, size_t size, int64_t pts)
{
    auto *self = static_cast<MemoryRenderer *>(data);
    Impl *d = self->d.get();
    // The first block only records its pts; later blocks add their gap to audioElapsed.
    if (d->previousAudioTimeStamp == 0)
        d->previousAudioTimeStamp = pts;
    else
        d->audioElapsed += pts - d->previousAudioTimeStamp;
    AudioFragment a;
    // Fixed to match the samplerate in the transcode option.
    a.sampleRate = 44100;
    a.sampleCount = samples;
    a.channels = channels;
    a.bytesPerSample = bitsPerSample / 8;
    a.buffer = reinterpret_cast<char *>(buffer);
    a.size = qint64(size);
    // Example: pts 500 then 23720 give the first block duration 0 and timeStamp 0, and the second
    // duration 23220 and timeStamp 23220.
    a.duration = pts - d->previousAudioTimeStamp;
    a.timeStamp = d->audioElapsed;
    d->previousAudioTimeStamp = pts;
    QMutexLocker locker(&d->lock);
    d->rawAudio.append(reinterpret_cast<const char *>(buffer), qsizetype(size));
    d->audioBlocks.append(a);
}

} // namespace TW
