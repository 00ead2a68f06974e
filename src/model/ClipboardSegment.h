#pragma once

#include "core/Time.h"
#include "model/FragmentStreamForm.h"
#include "model/ProjectLimits.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace TW {

class MediaSegment;
class MediaTrack;

// A segment as the clipboard carries it, read and checked before any file
// it names is opened. The bytes may come from any program, so a segment is
// refused when it is not exactly one well-formed segment, when it holds no
// fragment, when a value is one the program itself never writes (a time no
// project can hold, a length other than its fragments', a fragment's
// repeat count, volume, audio track index or file name outside what a
// fragment takes), when it holds more than a project may (MaxFragments,
// MaxFiles), or when a file it names does not exist, is not a regular file
// (a pipe or a device would hold whatever reads it) or lies in a system
// file system (/proc, /sys, /dev). Each refusal names the value at fault
// and why. Each file named is loaded once, whatever the number of
// fragments that name it; loading runs ffprobe and libvlc, so the caller
// chooses the thread (the paste prepares on a worker). Once loaded, each
// file must be one the program can play, and hold the spans taken of it
// (tracksProblem).
class ClipboardSegment
{
public:
    // A copy holds a stretch of a project, and a paste makes a project: no
    // more fragments than a project may hold, nor files. A count is believed
    // only when its fragments fit in the clipboard's bytes.
    static constexpr int MaxFragments = ProjectLimits::MaxFragments;
    // Each file is loaded before the paste (on a worker, the window
    // answering meanwhile).
    static constexpr int MaxFiles = ProjectLimits::MaxFiles;

    // The bounds a reading holds the bytes to.
    struct Limits
    {
        int fragments = MaxFragments;
        int files = MaxFiles;
    };

    // A file named by the segment, with the audio track to play and the
    // file it was converted from.
    struct Source
    {
        QString name;
        int index = 0;
        QString origName;
        bool operator==(const Source &other) const
        {
            return name == other.name && index == other.index && origName == other.origName;
        }
        friend size_t qHash(const Source &source, size_t seed = 0)
        {
            return qHashMulti(seed, source.name, source.index, source.origName);
        }
    };

    // True when the bytes are one usable segment; otherwise false with a
    // reason for the log. Opens no file: it only asks the file system what
    // each named file is.
    bool read(const QByteArray &bytes, QString *problem);
    // The same, held to the bounds given.
    bool read(const QByteArray &bytes, QString *problem, const Limits &limits);

    Time start() const { return m_start; }
    Time length() const { return m_length; }
    bool video() const { return m_video; }
    bool audio() const { return m_audio; }
    int fragmentCount() const { return m_fragments.size(); }
    // Whether some fragment plays its picture, its sound.
    bool playsVideo() const;
    bool playsAudio() const;
    // Why nothing of the segment would be heard or seen with the tracks
    // locked as given, for the user; empty when some of it goes in.
    QString nothingToPaste(bool videoLocked, bool audioLocked) const;
    // The files named, each once, in the order first named.
    QList<Source> sources() const { return m_sources; }

    // The track of one file, loaded (any thread).
    static QSharedPointer<MediaTrack> loadTrack(const Source &source);
    // Why the loaded tracks (one per source, in the order of sources())
    // cannot be pasted, for the user; empty when every one can be played: a
    // file that is not media the program plays (no duration, no stream),
    // an audio track index that names no stream of a file with sound, or
    // a fragment that ends beyond its file (see
    // MediaTrackFragment::beyondFileProblem; a project refuses the same).
    QString tracksProblem(const QList<QSharedPointer<MediaTrack>> &tracks) const;
    // The segment, each fragment on the track given for its file (tracks
    // holds one track per source, in the order of sources()).
    QSharedPointer<MediaSegment> makeSegment(const QList<QSharedPointer<MediaTrack>> &tracks) const;
    // Reads and loads on the calling thread.
    static bool readAndLoad(const QByteArray &bytes, MediaSegment &segment);

private:
    Time m_start;
    Time m_length;
    bool m_video = true;
    bool m_audio = true;
    QVector<FragmentStreamForm> m_fragments;
    QVector<int> m_sourceOf; // per fragment, its index in m_sources
    QList<Source> m_sources;
};

} // namespace TW
