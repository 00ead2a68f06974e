#pragma once

#include "core/Time.h"
#include "model/FragmentStreamForm.h"

#include <QByteArray>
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
// fragment takes), when it is larger than any copy of a project section
// (MaxFragments, MaxFiles), or when a file it names is not a regular file
// (a pipe or a device would hold whatever reads it). Each file named is
// loaded once, whatever the number of fragments that name it; loading runs
// ffprobe and libvlc, so the caller chooses the thread. Once loaded, each
// file must be one the program can play (tracksProblem).
class ClipboardSegment
{
public:
    // A copy holds the fragments of the selected stretch of a project, a
    // few in practice. Each pasted fragment costs the window thread a
    // fragment player of its own (some 30 ms on a busy machine), so a paste
    // stays within about a second and a half.
    static constexpr int MaxFragments = 50;
    // A project plays a few files (its source, what was pasted from other
    // projects, the silence file); each is loaded before the paste.
    static constexpr int MaxFiles = 16;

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
    };

    // True when the bytes are one usable segment; otherwise false with a
    // reason for the log. Opens no file: it only asks the file system what
    // each named file is.
    bool read(const QByteArray &bytes, QString *problem);

    Time start() const { return m_start; }
    Time length() const { return m_length; }
    bool video() const { return m_video; }
    bool audio() const { return m_audio; }
    int fragmentCount() const { return m_fragments.size(); }
    // The files named, each once, in the order first named.
    QList<Source> sources() const { return m_sources; }

    // The track of one file, loaded (any thread).
    static QSharedPointer<MediaTrack> loadTrack(const Source &source);
    // Why the loaded tracks (one per source, in the order of sources())
    // cannot be pasted, for the user; empty when every one can be played: a
    // file that is not media the program plays (no duration, no stream),
    // or an audio track index that names no stream of a file with sound.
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
