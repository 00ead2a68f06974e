#include "model/ClipboardSegment.h"

#include "core/TextLimits.h"
#include "model/MediaSegment.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/StreamCheck.h"
#include "core/FileKind.h"

#include <QDataStream>
#include <QDebug>
#include <QHash>

#include <algorithm>

namespace TW {

namespace {

// Why the file a fragment names cannot be its source, as a phrase that
// follows the fragment's name; empty for a regular file of the user's.
// Asked of the file system only: nothing opens the file (a pipe would hold
// its reader for good, and so may a file the kernel makes up as it is
// read, /proc/kmsg). A link counts as what it points to.
QString fileProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("names no file");
    const QString quoted = TextLimits::quotedPath(name);
    if (FileKind::of(name) == FileKind::Missing)
        return QStringLiteral("names \"%1\", which does not exist").arg(quoted);
    const QString unusable = FileKind::whyUnusable(name);
    if (!unusable.isEmpty())
        return QStringLiteral("names \"%1\", which %2, not a recording").arg(quoted, unusable);
    return QString();
}

} // namespace

bool ClipboardSegment::read(const QByteArray &bytes, QString *problem) { return read(bytes, problem, Limits()); }

bool ClipboardSegment::read(const QByteArray &bytes, QString *problem, const Limits &limits)
{
    auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return false;
    };
    QDataStream stream(bytes);
    SegmentStreamForm segment;
    const SegmentStreamForm::Result result = segment.read(stream, limits.fragments);
    if (result == SegmentStreamForm::TooMany)
        return refuse(
            QStringLiteral("%1 fragments, more than the %2 a project holds").arg(segment.count).arg(limits.fragments));
    if (result != SegmentStreamForm::Read)
        return refuse(QStringLiteral("not one well-formed segment: %1").arg(segment.problem));
    if (!stream.atEnd())
        return refuse(QStringLiteral("not one well-formed segment: %1 bytes follow its last fragment")
                          .arg(StreamCheck::bytesLeft(stream)));
    const Time start = segment.start, length = segment.length;
    const QVector<FragmentStreamForm> &fragments = segment.fragments;

    if (fragments.isEmpty())
        return refuse(QStringLiteral("it holds no fragment"));
    // The same limits as a project's: no negative or absurd time.
    QString own = MediaTrackFragment::timeProblem("start", start);
    if (own.isEmpty())
        own = MediaTrackFragment::timeProblem("length", length);
    if (!own.isEmpty())
        return refuse(QStringLiteral("the segment has the setting %1, which is out of range").arg(own));
    for (int i = 0; i < fragments.size(); ++i) {
        const QString span = fragments.at(i).spanProblem();
        if (!span.isEmpty())
            return refuse(QStringLiteral("fragment %1 has the setting %2, which is out of range").arg(i + 1).arg(span));
    }
    // A copy is the fragments of the selected stretch, cut to it: its
    // length is theirs, to the microsecond (the paste moves the marks after
    // it by that length).
    qint64 spans = 0;
    for (const FragmentStreamForm &form : std::as_const(fragments))
        spans += form.spanLength();
    if (spans != length.unitCount)
        return refuse(QStringLiteral("its length (%1) is not that of its fragments (%2 together)")
                          .arg(length.unitCount)
                          .arg(spans));
    for (int i = 0; i < fragments.size(); ++i) {
        const QString problem = fragments.at(i).rangeProblem();
        if (!problem.isEmpty())
            return refuse(
                QStringLiteral("fragment %1 has the setting %2, which is out of range").arg(i + 1).arg(problem));
    }

    QList<Source> sources;
    QHash<Source, int> known;
    QVector<int> sourceOf;
    sourceOf.reserve(fragments.size());
    for (int i = 0; i < fragments.size(); ++i) {
        const FragmentStreamForm &form = fragments.at(i);
        const Source source{form.name(), form.index(), form.origName()};
        auto at = known.constFind(source);
        if (at == known.constEnd()) {
            if (sources.size() == limits.files)
                return refuse(QStringLiteral("more than the %1 files a project plays").arg(limits.files));
            const QString unusable = fileProblem(source.name);
            if (!unusable.isEmpty())
                return refuse(QStringLiteral("fragment %1 %2").arg(i + 1).arg(unusable));
            sources.append(source);
            at = known.insert(source, int(sources.size()) - 1);
        }
        sourceOf.append(at.value());
    }
    m_start = start;
    m_length = length;
    m_video = segment.video;
    m_audio = segment.audio;
    m_fragments = fragments;
    m_sourceOf = sourceOf;
    m_sources = sources;
    return true;
}

bool ClipboardSegment::playsVideo() const
{
    return m_video && std::any_of(m_fragments.cbegin(), m_fragments.cend(),
                                  [](const FragmentStreamForm &form) { return form.playVideo(); });
}

bool ClipboardSegment::playsAudio() const
{
    return m_audio && std::any_of(m_fragments.cbegin(), m_fragments.cend(),
                                  [](const FragmentStreamForm &form) { return form.playAudio(); });
}

QString ClipboardSegment::nothingToPaste(bool videoLocked, bool audioLocked) const
{
    const bool video = playsVideo(), audio = playsAudio();
    if ((video && !videoLocked) || (audio && !audioLocked))
        return QString();
    if (!video && !audio)
        return QStringLiteral("its fragments play neither picture nor sound");
    if (!audio)
        return QStringLiteral("it holds only the picture, and the picture track is locked");
    if (!video)
        return QStringLiteral("it holds only the sound, and the sound track is locked");
    return QStringLiteral("both tracks are locked");
}

QSharedPointer<MediaTrack> ClipboardSegment::loadTrack(const Source &source)
{
    return QSharedPointer<MediaTrack>(new MediaTrack(source.name, source.index, source.origName));
}

QString ClipboardSegment::tracksProblem(const QList<QSharedPointer<MediaTrack>> &tracks) const
{
    for (int i = 0; i < m_sources.size(); ++i) {
        const Source &source = m_sources.at(i);
        const QSharedPointer<MediaTrack> track = tracks.value(i);
        const QString name = TextLimits::quotedPath(source.name);
        // A file ffprobe cannot read has no duration; one it reads but that
        // holds neither sound nor pictures plays nothing either. Such a
        // fragment saved in a project would keep the project from opening.
        if (!track || !track->isLoaded() || track->getDuration() <= Time(0) ||
            !(track->hasVideoTrack() || track->hasAudioTrack()))
            return QStringLiteral("\"%1\" is not a media file that can be played").arg(name);
        // The program gives a file with sound the id of one of its streams:
        // its sound's, or for the silence file, whose sound is never
        // decoded, its picture's (0).
        if (track->hasAudioTrack() && !track->hasStream(source.index))
            return QStringLiteral("\"%1\" has no stream %2 to play").arg(name, QString::number(source.index));
    }
    // A span its file does not hold would play nothing for its length, and
    // make the project as long (a fragment of a file of seconds can claim
    // 30 days). A project with it would not open either.
    for (int i = 0; i < m_fragments.size(); ++i) {
        const QSharedPointer<MediaTrack> track = tracks.value(m_sourceOf.at(i));
        const QString beyond = MediaTrackFragment::beyondFileProblem(m_fragments.at(i).end(), track->getDuration());
        if (!beyond.isEmpty())
            return QStringLiteral("fragment %1 (of \"%2\") has the setting %3")
                .arg(i + 1)
                .arg(TextLimits::quotedPath(m_sources.at(m_sourceOf.at(i)).name), beyond);
    }
    return QString();
}

QSharedPointer<MediaSegment> ClipboardSegment::makeSegment(const QList<QSharedPointer<MediaTrack>> &tracks) const
{
    QSharedPointer<MediaSegment> segment(new MediaSegment);
    segment->start = m_start;
    segment->length = m_length;
    segment->video = m_video;
    segment->audio = m_audio;
    for (int i = 0; i < m_fragments.size(); ++i)
        segment->fragments.append(m_fragments.at(i).makeFragment(tracks.value(m_sourceOf.at(i))));
    return segment;
}

bool ClipboardSegment::readAndLoad(const QByteArray &bytes, MediaSegment &segment)
{
    ClipboardSegment form;
    QString problem;
    if (!form.read(bytes, &problem)) {
        qWarning() << "Refused clipboard data:" << problem << "(" << bytes.size() << "bytes )";
        return false;
    }
    QList<QSharedPointer<MediaTrack>> tracks;
    for (const Source &source : form.sources())
        tracks.append(loadTrack(source));
    problem = form.tracksProblem(tracks);
    if (!problem.isEmpty()) {
        qWarning() << "Refused clipboard data:" << problem;
        return false;
    }
    const QSharedPointer<MediaSegment> made = form.makeSegment(tracks);
    segment.start = made->start;
    segment.length = made->length;
    segment.video = made->video;
    segment.audio = made->audio;
    segment.fragments += made->fragments;
    return true;
}

} // namespace TW
