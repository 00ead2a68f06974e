/*
 * Writes and reads the binary form of one fragment, and of a segment that carries a count of such
 * fragments. write sends the times, the repeat count and the two switches, then the track's own
 * stream form, then a tag and the volume. read expects that track form as a file name, an index
 * and a source file name. It fills a local form and copies it into this object only once every
 * value has been read, so a failed read leaves the object unchanged. SegmentStreamForm::read reads
 * the head and the count, refuses a count above the limit, then reads each fragment and names the
 * first one that fails.
 */
#include "model/FragmentStreamForm.h"

#include "model/MediaTrackFragment.h"
#include "model/StreamCheck.h"

#include <QDataStream>

namespace TW {

namespace {

// Written before the volume, which older forms lack; no valid start time of
// the next record begins with these bytes.
constexpr quint32 VolumeTag = 0x54575631; // "TWV1"

bool nextIsVolumeTag(QDataStream &stream)
{
    // Peeks without consuming, so when the tag is absent the next four bytes stay in the stream
    // for whatever reads next.
    quint32 value = 0;
    return StreamCheck::peekUInt32(stream, value) && value == VolumeTag;
}

// Reads one of the form's texts (what: "file name"); on failure, why.
bool readText(QDataStream &stream, QString &text, const char *what, QString *problem)
{
    quint32 length = 0;
    // The length is peeked before the read so that a refusal can quote it; announced is false when
    // fewer than four bytes remain.
    const bool announced = StreamCheck::ok(stream) && StreamCheck::peekUInt32(stream, length);
    // Less the four bytes of the length itself: with 10 bytes left and a length of 20, the message
    // reads "only 6 follow".
    const qint64 left = StreamCheck::bytesLeft(stream) - 4;
    if (StreamCheck::readString(stream, text))
        return true;
    if (!problem)
        return false;
    const QString name = QLatin1String(what);
    if (!announced)
        *problem = QStringLiteral("ends before its %1").arg(name);
    else if (length % 2 != 0)
        *problem =
            QStringLiteral("gives its %1 the odd length of %2 bytes (a character takes two)").arg(name).arg(length);
    else
        *problem =
            QStringLiteral("gives its %1 the length of %2 bytes, but only %3 follow").arg(name).arg(length).arg(left);
    return false;
}

} // namespace

void FragmentStreamForm::write(QDataStream &stream, const MediaTrackFragment &fragment)
{
    // The repeat count is written as qint32 to match m_repeat, which read takes with the same
    // width.
    stream << fragment.startPosition << fragment.endPosition << fragment.timelinePosition
           << qint32(fragment.repeatCount) << fragment.playVideo << fragment.playAudio;
    if (fragment.track)
        stream << *fragment.track;
    else
        stream << MediaTrack();
    // The tag goes first so that read can tell this form from one without a volume.
    stream << VolumeTag << fragment.volume;
}

bool FragmentStreamForm::read(QDataStream &stream, QString *problem)
{
    const auto cutShort = [problem](const char *what) {
        if (problem)
            *problem = QStringLiteral("ends within its %1").arg(QLatin1String(what));
        return false;
    };
    FragmentStreamForm form;
    // A short stream leaves it marked, so one check after the whole chain covers all six values.
    stream >> form.m_start >> form.m_end >> form.m_position >> form.m_repeat >> form.m_playVideo >> form.m_playAudio;
    if (!StreamCheck::ok(stream))
        return cutShort("times and switches");
    if (!readText(stream, form.m_name, "file name", problem))
        return false;
    stream >> form.m_index;
    if (!StreamCheck::ok(stream))
        return cutShort("audio track index");
    if (!readText(stream, form.m_origName, "source file name", problem))
        return false;
    // Without the tag, m_volume keeps its default of 100.0.
    if (nextIsVolumeTag(stream)) {
        quint32 tag = 0;
        stream >> tag >> form.m_volume;
        if (!StreamCheck::ok(stream))
            return cutShort("volume");
    }
    *this = form;
    return true;
}

void FragmentStreamForm::applyTo(MediaTrackFragment &fragment) const
{
    // Loads the file once per fragment; makeFragment with a track shares one loaded track instead.
    QSharedPointer<MediaTrack> track(new MediaTrack);
    track->loadFromFile(m_name, m_index, m_origName);
    applyTo(fragment, track);
}

void FragmentStreamForm::applyTo(MediaTrackFragment &fragment, const QSharedPointer<MediaTrack> &track) const
{
    fragment.track = track;
    fragment.startPosition = m_start;
    fragment.endPosition = m_end;
    fragment.timelinePosition = m_position;
    fragment.repeatCount = m_repeat;
    fragment.playVideo = m_playVideo;
    fragment.playAudio = m_playAudio;
    fragment.volume = float(m_volume);
}

QSharedPointer<MediaTrackFragment> FragmentStreamForm::makeFragment() const
{
    QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
    applyTo(*fragment);
    return fragment;
}

QSharedPointer<MediaTrackFragment> FragmentStreamForm::makeFragment(const QSharedPointer<MediaTrack> &track) const
{
    QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
    // A null track is replaced by an empty one, so fragment.track is never null.
    applyTo(*fragment, track ? track : QSharedPointer<MediaTrack>(new MediaTrack));
    return fragment;
}

bool FragmentStreamForm::hasUsableSpan() const { return MediaTrackFragment::usableSpan(m_start, m_end, m_position); }

QString FragmentStreamForm::spanProblem() const { return MediaTrackFragment::spanProblem(m_start, m_end, m_position); }

QString FragmentStreamForm::rangeProblem() const
{
    return MediaTrackFragment::valuesProblem(m_repeat, m_volume, m_index, m_name, m_origName);
}

SegmentStreamForm::Result SegmentStreamForm::read(QDataStream &stream, qint32 mostFragments)
{
    // Taken before the head is read, to tell an empty stream from a short one.
    const qint64 total = StreamCheck::bytesLeft(stream);
    stream >> start >> length >> video >> audio;
    if (!StreamCheck::ok(stream)) {
        problem = total == 0 ? QStringLiteral("it is empty")
                             : QStringLiteral("it ends within its start, length and switches (%1 bytes, where they "
                                              "take %2)")
                                   .arg(total)
                                   .arg(HeadBytes);
        return Malformed;
    }
    quint32 announced = 0;
    // Peeked so that a refused count can still be quoted. For example, 9 announced with 40 bytes
    // left gives room for 40 / 42 = 0, since MinBytes is 42.
    const bool known = StreamCheck::peekUInt32(stream, announced);
    if (!StreamCheck::readCount(stream, count, FragmentStreamForm::MinBytes)) {
        const qint64 left = StreamCheck::bytesLeft(stream);
        if (!known)
            problem = QStringLiteral("it ends before its count of fragments");
        else if (qint32(announced) < 0)
            problem = QStringLiteral("its count of fragments is %1").arg(qint32(announced));
        else
            problem = QStringLiteral("it announces %1 fragments, but only %2 bytes follow (room for at most %3)")
                          .arg(announced)
                          .arg(left)
                          .arg(left / FragmentStreamForm::MinBytes);
        return Malformed;
    }
    // Checked before resize, so a huge count never allocates its fragments.
    if (count > mostFragments)
        return TooMany;
    fragments.resize(count);
    for (int i = 0; i < fragments.size(); ++i) {
        QString why;
        if (!fragments[i].read(stream, &why)) {
            problem = QStringLiteral("fragment %1 of %2 %3").arg(i + 1).arg(count).arg(why);
            return Malformed;
        }
    }
    return Read;
}

} // namespace TW
