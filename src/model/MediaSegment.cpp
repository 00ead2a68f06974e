/*
 * Implements the segment record's deep copy, its volume and play-flag edits, and its clipboard,
 * stream and debug forms. The setters push the segment's value down to its fragments, while
 * addTrack goes the other way and recomputes the segment's video and audio flags from them. The
 * clipboard bytes are the stream form, written here field by field with each fragment through
 * FragmentStreamForm; reading goes through SegmentStreamForm, which checks the whole form before
 * the segment is changed.
 */
#include "model/MediaSegment.h"

#include "model/ClipboardSegment.h"
#include "model/FragmentStreamForm.h"

#include <QDataStream>
#include <QIODevice>
#include <QDebug>
#include <QVector>

namespace TW {

MediaSegment::MediaSegment() = default;

// Starts from the default members and then assigns, so the list is empty before other's clones are
// appended and the copy shares no fragment with other.
MediaSegment::MediaSegment(const MediaSegment &other) { *this = other; }

MediaSegment &MediaSegment::operator=(const MediaSegment &other)
{
    // Without this return the loop below would append clones to the very list it is walking.
    if (this == &other)
        return *this;
    start = other.start;
    length = other.length;
    video = other.video;
    audio = other.audio;
    volume = other.volume;
    for (const QSharedPointer<MediaTrackFragment> &fragment : other.fragments)
        fragments.append(QSharedPointer<MediaTrackFragment>(fragment->clone()));
    return *this;
}

MediaSegment::~MediaSegment() = default;

// No fragments, both play flags set and volume -1, as the default members leave them.
QSharedPointer<MediaSegment> MediaSegment::createSilence() { return QSharedPointer<MediaSegment>(new MediaSegment); }

float MediaSegment::getVolume() const { return volume; }

void MediaSegment::setVolume(float percent)
{
    volume = percent;
    // Only fragments held now get the value; one added later keeps its own volume.
    for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(fragments))
        fragment->volume = percent;
}

// Without alsoFragments only the segment's flag changes, and the next addTrack or
// checkVideoEnabled recomputes it from the fragments and may undo it.
void MediaSegment::setVideoEnabled(bool enabled, bool alsoFragments)
{
    video = enabled;
    if (alsoFragments) {
        for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(fragments))
            fragment->playVideo = enabled;
    }
}

void MediaSegment::setAudioEnabled(bool enabled, bool alsoFragments)
{
    audio = enabled;
    if (alsoFragments) {
        for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(fragments))
            fragment->playAudio = enabled;
    }
}

void MediaSegment::addTrack(QSharedPointer<MediaTrackFragment> fragment)
{
    fragments.append(fragment);
    checkVideoEnabled();
    checkAudioEnabled();
}

void MediaSegment::addMediaTracks(QList<QSharedPointer<MediaTrackFragment>> list)
{
    for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(list))
        addTrack(fragment);
}

void MediaSegment::checkVideoEnabled()
{
    // Video is on when any non-null fragment plays video: fragments with playVideo false, true
    // give true, and an empty list gives false.
    video = false;
    for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(fragments)) {
        if (fragment && fragment->playVideo) {
            video = true;
            break;
        }
    }
}

void MediaSegment::checkAudioEnabled()
{
    audio = false;
    for (const QSharedPointer<MediaTrackFragment> &fragment : std::as_const(fragments)) {
        if (fragment && fragment->playAudio) {
            audio = true;
            break;
        }
    }
}

QByteArray MediaSegment::toByteArray() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << *this;
    return bytes;
}

bool MediaSegment::fromByteArray(const QByteArray &bytes, MediaSegment &segment)
{
    // The bytes may come from any program: checked whole (times, size, the
    // files named) before any file is opened.
    return ClipboardSegment::readAndLoad(bytes, segment);
}

QDataStream &operator<<(QDataStream &stream, const MediaSegment &segment)
{
    // The form is start, length, both flags and the fragment count, then each fragment; the
    // segment's own volume is not part of it, and operator>> reads the fields back in this order.
    stream << segment.start << segment.length << segment.video << segment.audio << qint32(segment.fragments.size());
    for (const QSharedPointer<MediaTrackFragment> &fragment : segment.fragments)
        FragmentStreamForm::write(stream, *fragment);
    return stream;
}

QDataStream &operator>>(QDataStream &stream, MediaSegment &segment)
{
    SegmentStreamForm form;
    // Any result but Read returns at once, and nothing has been assigned yet, so the segment keeps
    // its values.
    if (form.read(stream) != SegmentStreamForm::Read)
        return stream;
    segment.start = form.start;
    segment.length = form.length;
    segment.video = form.video;
    segment.audio = form.audio;
    // Fragments made from the form go after any the segment already holds.
    for (const FragmentStreamForm &fragment : std::as_const(form.fragments))
        segment.fragments.append(fragment.makeFragment());
    return stream;
}

QDebug operator<<(QDebug debug, const MediaSegment &segment)
{
    QDebugStateSaver saver(debug);
    // One line without QDebug's added spaces; the saver puts the stream's spacing back afterwards.
    debug.nospace() << "MediaSegment("
                    << "start:" << segment.start.toFrameUnits(false)
                    << " end:" << (segment.start + segment.length).toFrameUnits(false) << " volume:" << segment.volume
                    << " video:" << (segment.video ? "true" : "false")
                    << " audio:" << (segment.audio ? "true" : "false") << " tracks:" << segment.fragments.size() << ")";
    return debug;
}

} // namespace TW
