#pragma once

#include "model/Media.h"
#include "model/MediaTrackFragment.h"

#include <QHash>
#include <QSharedPointer>
#include <QString>

#include <functional>

class QDomElement;
class QXmlStreamAttributes;

namespace TW {

// Reads what a project's "media" element holds into a media, a piece at a
// time in the order of the text. Media::fromDomElement hands it a
// document's elements; a project's stream reader (ProjectStream) hands it
// the fragments as the stream gives them, so that hundreds of thousands of
// fragments are read without a document. Both take the same values and
// make the same checks, told by the same first problem: a value that does
// not fit its field or a text that is no number of its kind, a span no
// project holds, a fragment without an end (the media cannot be read; no
// value is told). A fragment without a place follows the one before it;
// the fragments of one "tracks" element that name the same file share one
// track, found by the file's name.
class MediaElementReader
{
public:
    // warn, when given, is told each fault found as a line for the log
    // (the document's reader logs them; a read on a thread of its own logs
    // nothing). With load, each track is loaded from its file.
    MediaElementReader(Media &media, bool load, std::function<void(const QString &)> warn = {});
    ~MediaElementReader();
    MediaElementReader(const MediaElementReader &) = delete;
    MediaElementReader &operator=(const MediaElementReader &) = delete;

    // A child of the media element other than "tracks", by its tag in
    // lower case: "file", "duration" and "timeline" (its attributes, and
    // its loops and bookmarks when the element holds them); others are
    // passed over.
    void readChild(const QString &tag, const QDomElement &child);
    // A "tracks" element begins.
    void beginTracks();
    // One of its children, a fragment: its own attributes, then each of its
    // children by its tag in lower case, then its end, which appends it.
    void beginFragment(const QDomElement &element);
    void beginFragment(const QXmlStreamAttributes &attributes);
    void fragmentChild(const QString &tag, const QDomElement &child);
    void fragmentChild(const QString &tag, const QXmlStreamAttributes &attributes);
    void endFragment();
    // The media element ends: without a duration of its own the media is
    // as long as its fragments reach. Whether every value was usable; when
    // not, unfit (when given) receives the first value that does not fit,
    // as who holds it ("the section 2 (from "a.mp4") has the setting
    // volume=300"), unless the first fault was a fragment without an end.
    bool finish(QString *unfit);

private:
    void note(const QString &problem);
    QSharedPointer<MediaTrack> sharedTrack();

    Media &m_media;
    const bool m_load;
    const std::function<void(const QString &)> m_warn;
    bool m_usable = true;
    bool m_durationGiven = false;
    QString m_unfit;
    // The tracks of the "tracks" element read, by the names of their files.
    QHash<QString, QSharedPointer<MediaTrack>> m_tracksMet;
    // The fragment being read, with the first of its own problems and what
    // its times gave. Until it ends its track is the scratch one, which its
    // "track" element is read into.
    QSharedPointer<MediaTrackFragment> m_fragment;
    QString m_problem;
    MediaTrackFragment::GivenTimes m_times;
    QSharedPointer<MediaTrack> m_scratch;
};

} // namespace TW
