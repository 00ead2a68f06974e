/*
 * Loads one source file into a track and keeps what it reports. It takes native-separator copies
 * of the names, builds a VlcMedia, and runs the VideoFileParser probe. When a stored probe exists,
 * the media is described from it; otherwise libvlc parses the file. Size, channels, duration and
 * frame rate are then copied into Impl. The stop flag in LoadContext is checked after the parse,
 * and a set flag leaves the track unloaded. The project and stream forms hold only the name, index
 * and origin name. Reading the element loads only when asked, reading the stream always loads, and
 * clone either loads again or copies the names.
 */
#include "model/MediaTrack.h"

#include "core/MediaInfo.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/VideoFileParser.h"
#include "core/VlcMedia.h"
#include "model/AttributeNumbers.h"
#include "model/StreamCheck.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamAttributes>

#include <cmath>

namespace TW {

namespace {

// The tracks of a file as its probe reports them, with the stream indexes
// as track ids (the ids libvlc gives the streams of an AVI file).
MediaInfo describedByProbe(const VideoFileParser &parser)
{
    // Audio tracks are keyed by the probe's trackId, so libvlc-style lookups by id (as
    // loadFromFile does with the track index) find them.
    MediaInfo info;
    for (const AudioTrackInfo &audio : parser.getAudioTracks())
        info.audioTracksById.insert(audio.trackId, audio);
    for (VideoTrackInfo video : parser.getVideoTracks()) {
        // The aspect is truncated to a whole number: 1920x1080 gives int(1.777) = 1, and a zero
        // height gives 0 rather than a division by zero.
        video.aspect = video.height != 0 ? int(float(video.width) / float(video.height)) : 0;
        info.videoTracksById.insert(video.trackId, video);
    }
    info.fillVectors();
    return info;
}

} // namespace

// Everything a load fills in. The index is the id used to look up the audio stream. The loaded
// flag is set only at the very end of a load that was not called off.
struct MediaTrack::Impl
{
    std::unique_ptr<VlcMedia> media;
    QString name;
    QString origName;
    int index = 0;
    Time duration;
    int width = 0;
    int height = 0;
    int channels = 0;
    float aspect = 0.0f;
    float frameRate = 0.0f;
    bool video = false;
    bool loaded = false;
};

MediaTrack::MediaTrack() : d(std::make_unique<Impl>()) {}

MediaTrack::MediaTrack(const QString &name, int index, const QString &origName) : d(std::make_unique<Impl>())
{
    loadFromFile(name, index, origName);
}

// The media is released through clear() before Impl itself is destroyed.
MediaTrack::~MediaTrack() { clear(); }

void MediaTrack::loadFromFile(const QString &name, int index, const QString &origName)
{
    // An empty context has no stop flag and a rate of 0, so a file with no usable probed rate
    // falls back to Time::frameRate().
    loadFromFile(name, index, origName, LoadContext());
}

void MediaTrack::loadFromFile(const QString &name, int index, const QString &origName, const LoadContext &context)
{
    qDebug() << "Loading media track #" << index << "from files" << name << origName;
    // The arguments may be this track's own names, which clear() drops.
    const QString file = QDir::toNativeSeparators(name);
    const QString origin = QDir::toNativeSeparators(origName);
    // The index is set before clear(), which leaves it alone, so it survives into the lookup of
    // the audio stream below.
    d->index = index;
    clear();
    d->name = file;
    d->origName = origin;

    d->media = std::make_unique<VlcMedia>(VlcMedia::locationForFile(d->name));
    // A converted file probed before is described by its stored probe, with
    // no libvlc parse (which reads the whole index of a long file).
    const auto calledOff = [&context] { return context.stop && context.stop->load(); };
    VideoFileParser parser;
    parser.setStopFlag(context.stop);
    parser.parseFile(d->name);
    // Only one source describes the media: the stored probe, or a libvlc parse that is skipped
    // when the flag is already set.
    if (parser.usedStoredProbe())
        d->media->describe(describedByProbe(parser), parser.getDuration());
    else if (!calledOff())
        d->media->parse(context.stop);
    // The flag is checked again because it may be set during the probe or parse. Dropping the
    // media leaves loaded false (clear() set it) while the names stay.
    if (calledOff()) {
        qDebug() << "The load of" << d->name << "was called off";
        d->media.reset();
        return;
    }

    const MediaInfo info = d->media->getMediaInfo();
    // The size comes from libvlc's info for stream id 0. value() yields a default-built entry, so
    // a missing stream leaves width and height 0.
    const VideoTrackInfo video = info.videoTracksById.value(0);
    // The duration comes from the probe, not from libvlc.
    d->duration = parser.getDuration();

    // A file with no audio stream of that id gives 0 channels.
    const AudioTrackInfo audio = info.audioTracksById.value(d->index);
    d->channels = audio.channels;

    d->width = video.width;
    d->height = video.height;
    const auto probedVideo = parser.getVideoTracks();
    // Whether pictures exist is decided by the probe's list, not by libvlc.
    d->video = !probedVideo.isEmpty();
    if (!probedVideo.isEmpty() && std::isfinite(probedVideo.first().frameRate) &&
        probedVideo.first().frameRate > 0.0f) {
        d->frameRate = probedVideo.first().frameRate;
    } else {
        // No usable rate from the probe (no video stream, or a rate it
        // could not divide out): play at the project's rate.
        d->frameRate = float(context.frameRate > 0.0 ? context.frameRate : Time::frameRate());
    }
    // The aspect uses libvlc's size as floats: 1920x1080 gives about 1.778.
    d->aspect = float(d->width) / float(d->height);
    d->loaded = true;
}

// The index and frameRate are not reset here, so an unloaded clone can still copy them.
void MediaTrack::clear()
{
    d->media.reset();
    d->duration = Time();
    d->width = 0;
    d->height = 0;
    d->channels = 0;
    d->aspect = 0.0f;
    d->video = false;
    d->name = QString();
    d->origName = QString();
    d->loaded = false;
}

MediaTrack *MediaTrack::clone() const
{
    // A loaded source is loaded again through the constructor, which means a full probe and parse.
    if (d->loaded)
        return new MediaTrack(d->name, d->index, d->origName);
    // An unloaded source is copied by names, index and rate only, and nothing is parsed.
    auto *copy = new MediaTrack;
    copy->setSource(d->name, d->index, d->origName);
    copy->d->frameRate = d->frameRate;
    return copy;
}

void MediaTrack::setSource(const QString &name, int index, const QString &origName)
{
    d->name = name;
    d->index = index;
    d->origName = origName;
}

int MediaTrack::getTrackIndex() const { return d->index; }

// Without media there is no audio, even if the probe listed some.
bool MediaTrack::hasAudioTrack() const { return d->media && !d->media->getMediaInfo().audioTracks.isEmpty(); }

bool MediaTrack::hasStream(int id) const
{
    if (!d->media)
        return false;
    const MediaInfo info = d->media->getMediaInfo();
    return info.audioTracksById.contains(id) || info.videoTracksById.contains(id);
}

void MediaTrack::setRepeatCount(int count)
{
    if (d->media)
        d->media->setRepeatCount(count);
}

bool MediaTrack::hasVideoTrack() const { return d->video; }

VlcMedia *MediaTrack::getMedia() const { return d->media.get(); }
QString MediaTrack::getName() const { return d->name; }
QString MediaTrack::getOrigName() const { return d->origName; }
Time MediaTrack::getDuration() const { return d->duration; }
int MediaTrack::getWidth() const { return d->width; }
int MediaTrack::getHeight() const { return d->height; }
int MediaTrack::getChannels() const { return d->channels; }
float MediaTrack::getAspect() const { return d->aspect; }
float MediaTrack::getFrameRate() const { return d->frameRate; }
bool MediaTrack::isLoaded() const { return d->loaded; }

QDomElement MediaTrack::toDomElement(QDomDocument doc, const QString &tagName) const
{
    QDomElement element = doc.createElement(tagName);
    element.setAttribute(QStringLiteral("name"), d->name);
    element.setAttribute(QStringLiteral("index"), qlonglong(d->index));
    element.setAttribute(QStringLiteral("orig_name"), d->origName);
    return element;
}

// The reading of both forms of the element.
template <typename Element> QString MediaTrack::readFrom(const Element &element)
{
    // Absent attributes keep the current values.
    if (AttributeNumbers::has(element, QStringLiteral("name")))
        d->name = AttributeNumbers::text(element, QStringLiteral("name"));
    if (AttributeNumbers::has(element, QStringLiteral("orig_name")))
        d->origName = AttributeNumbers::text(element, QStringLiteral("orig_name"));
    QString problem;
    // readInt records an index that does not fit its field into problem.
    AttributeNumbers::readInt(element, "index", d->index, &problem);
    return problem;
}

QString MediaTrack::fromDomElement(const QDomElement &element, bool load)
{
    const QString problem = readFrom(element);
    // The load uses the values now held, which are the old ones wherever an attribute was absent.
    if (load)
        loadFromFile(d->name, d->index, d->origName);
    return problem;
}

QString MediaTrack::fromAttributes(const QXmlStreamAttributes &attributes) { return readFrom(attributes); }

QDataStream &operator<<(QDataStream &stream, const MediaTrack &track)
{
    stream << track.getName() << qint32(track.getTrackIndex()) << track.getOrigName();
    return stream;
}

QDataStream &operator>>(QDataStream &stream, MediaTrack &track)
{
    QString name, origName;
    qint32 index = 0;
    // The track is touched only after both strings have been read; an early return leaves it as it
    // was.
    if (!StreamCheck::readString(stream, name))
        return stream;
    stream >> index;
    if (!StreamCheck::readString(stream, origName))
        return stream;
    track.clear();
    track.loadFromFile(name, index, origName);
    return stream;
}

} // namespace TW
