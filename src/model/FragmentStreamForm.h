#pragma once

#include "core/Time.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <limits>

class QDataStream;

namespace TW {

class MediaTrack;
struct MediaTrackFragment;

// The values of one fragment's stream form, read apart from making the
// fragment, so that a reader can check a whole stream before it opens any
// of the files the stream names.
class FragmentStreamForm
{
public:
    // Smallest number of bytes a fragment takes in a stream.
    static constexpr qint64 MinBytes = 3 * 8 + 4 + 1 + 1 + 4 + 4 + 4;

    static void write(QDataStream &stream, const MediaTrackFragment &fragment);
    // Reads one form; false (and the stream marked) when it is short or
    // broken, with why in problem as a phrase that follows the fragment's
    // name ("ends within its file name").
    bool read(QDataStream &stream, QString *problem = nullptr);
    // Puts the values read into the fragment, with a new track over the
    // file named, loaded.
    void applyTo(MediaTrackFragment &fragment) const;
    QSharedPointer<MediaTrackFragment> makeFragment() const;
    // Puts the values read into the fragment, on the track given.
    void applyTo(MediaTrackFragment &fragment, const QSharedPointer<MediaTrack> &track) const;
    // A fragment with the values read, on the track given (shared, not
    // loaded again).
    QSharedPointer<MediaTrackFragment> makeFragment(const QSharedPointer<MediaTrack> &track) const;
    // The track's file, audio track index and source file named.
    QString name() const { return m_name; }
    int index() const { return m_index; }
    QString origName() const { return m_origName; }
    Time start() const { return m_start; }
    Time end() const { return m_end; }
    bool playVideo() const { return m_playVideo; }
    bool playAudio() const { return m_playAudio; }
    // The times read are ones a fragment can hold (see
    // MediaTrackFragment::hasUsableSpan).
    bool hasUsableSpan() const;
    // Why not, naming the time (see MediaTrackFragment::spanProblem).
    QString spanProblem() const;
    // The length of the span read (end less start).
    qint64 spanLength() const { return m_end.unitCount - m_start.unitCount; }
    // The first other value outside what the program itself gives a
    // fragment (see MediaTrackFragment::valuesProblem).
    QString rangeProblem() const;

private:
    Time m_start;
    Time m_end;
    Time m_position;
    qint32 m_repeat = 1;
    bool m_playVideo = true;
    bool m_playAudio = true;
    QString m_name;
    qint32 m_index = 0;
    QString m_origName;
    // As the stream carries it (a double unless the stream was told
    // otherwise), so that a value beyond a float's range is named as sent.
    double m_volume = 100.0;
};

// The values of a segment's stream form (its span, its switches and its
// fragments), read and checked before any fragment is made.
struct SegmentStreamForm
{
    enum Result { Read, Malformed, TooMany };

    Time start;
    Time length;
    bool video = true;
    bool audio = true;
    qint32 count = 0; // of fragments, as the stream gives it
    QVector<FragmentStreamForm> fragments;
    // Why the bytes are Malformed, naming where they fail and the value
    // at fault ("it announces 9 fragments, but only 40 bytes follow").
    QString problem;

    // Reads one segment's values; a count of fragments above mostFragments
    // is refused before any of them is read.
    Result read(QDataStream &stream, qint32 mostFragments = std::numeric_limits<qint32>::max());

    // The bytes of the start, length and two switches.
    static constexpr qint64 HeadBytes = 8 + 8 + 1 + 1;
};

} // namespace TW
