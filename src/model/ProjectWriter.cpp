#include "model/ProjectWriter.h"

#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/ProjectLimits.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QIODevice>
#include <QObject>
#include <QXmlStreamWriter>

#include <functional>
#include <iterator>
#include <utility>

namespace TW {

namespace {

bool isStopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// The text goes to its device in pieces of this size, each written whole or
// the write fails: a short write (a full disk) is seen at once.
constexpr qsizetype PieceBytes = 1024 * 1024;

// How often the walks look at the stop flag and move the progress.
constexpr int StepItems = 256;

// The text on its way to the device: gathered into pieces, counted against
// the most a project file may have, and each piece's write checked.
class Output : public QIODevice
{
public:
    explicit Output(QIODevice &target) : m_target(target)
    {
        open(QIODevice::WriteOnly);
        // One buffer for every piece: grown anew for each, it was copied
        // and its pages taken again and again.
        m_piece.reserve(2 * PieceBytes);
    }

    qint64 total() const { return m_total; }
    bool tooLarge() const { return m_tooLarge; }
    const QString &failure() const { return m_failure; }
    // Writes what is gathered; false when the device failed.
    bool finish() { return m_failure.isEmpty() && !m_tooLarge && writePiece(); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!m_failure.isEmpty() || m_tooLarge)
            return -1;
        if (m_total + size > ProjectLimits::MaxBytes) {
            m_tooLarge = true;
            return -1;
        }
        m_piece.append(data, size);
        m_total += size;
        if (m_piece.size() >= PieceBytes && !writePiece())
            return -1;
        return size;
    }

private:
    // A short write is followed by another of the rest, which tells why
    // (a full disk) when it fails.
    bool writePiece()
    {
        qint64 done = 0;
        while (done < m_piece.size()) {
            const qint64 written = m_target.write(m_piece.constData() + done, m_piece.size() - done);
            if (written <= 0) {
                m_failure = m_target.errorString();
                if (m_failure.isEmpty())
                    m_failure = QObject::tr("only %1 of %2 bytes could be written").arg(done).arg(m_piece.size());
                return false;
            }
            done += written;
        }
        m_piece.truncate(0);
        return true;
    }

    QIODevice &m_target;
    QByteArray m_piece;
    qint64 m_total = 0;
    bool m_tooLarge = false;
    QString m_failure;
};

// The first character of the text that no XML file may hold (a control
// character other than tab, line feed and carriage return, half of a
// surrogate pair, U+FFFE, U+FFFF), as "U+0001"; empty when there is none.
QString unwritable(const QString &text)
{
    const qsizetype size = text.size();
    const QChar *const chars = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        if (c >= 0x20 && c < 0xd800)
            continue;
        if (c == 0x9 || c == 0xa || c == 0xd || (c >= 0xe000 && c <= 0xfffd))
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(chars[i + 1].unicode())) {
            ++i;
            continue;
        }
        return QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    return QString();
}

// The file's text, indented one space a level, through the stream writer.
// It writes into a text of its own, handed to the output as UTF-8 a piece
// at a time (flush): a device behind the writer would get every tag and
// attribute as a write of its own.
class Form
{
public:
    explicit Form(QIODevice &output) : m_output(output), m_writer(&m_text)
    {
        for (int depth = 0; depth < int(std::size(m_indents)); ++depth)
            m_indents[depth] = QLatin1Char('\n') + QString(depth, QLatin1Char(' '));
    }

    // An element with children; close() ends it.
    void open(const QString &tag)
    {
        indent();
        m_writer.writeStartElement(tag);
        ++m_depth;
    }
    void close()
    {
        --m_depth;
        indent();
        m_writer.writeEndElement();
    }
    // An element without children.
    void single(const QString &tag)
    {
        indent();
        m_writer.writeEmptyElement(tag);
    }
    void attribute(const QString &name, const QString &value) { m_writer.writeAttribute(name, value); }
    void attribute(const QString &name, qint64 value) { m_writer.writeAttribute(name, QString::number(value)); }
    // The end of the text: a line's end after the root's closing tag.
    void end()
    {
        m_writer.writeCharacters(QStringLiteral("\n"));
        flush();
    }
    // Hands what is written so far to the output.
    void flush()
    {
        if (m_text.isEmpty() || m_failed)
            return;
        const QByteArray bytes = m_text.toUtf8();
        m_text.resize(0);
        m_failed = m_output.write(bytes) != bytes.size();
    }
    bool failed() const { return m_failed || m_writer.hasError(); }

private:
    void indent()
    {
        // Nothing ahead of the root: a reader knows the form by its first
        // bytes.
        if (m_started)
            m_writer.writeCharacters(m_indents[qBound(0, m_depth, int(std::size(m_indents)) - 1)]);
        m_started = true;
    }

    QIODevice &m_output;
    QString m_text;
    QXmlStreamWriter m_writer;
    QString m_indents[8];
    int m_depth = 0;
    bool m_started = false;
    bool m_failed = false;
};

// The spellings of the numbers a project's file holds.
QString floatText(float value) { return QString::number(double(value), 'g', 6); }
QString doubleText(double value) { return QString::number(value, 'g', 17); }
QString flag(bool value) { return QString::number(value ? 1 : 0); }

QString fileOf(const QString &path)
{
    const QString source = QDir::fromNativeSeparators(path);
    return TextLimits::quoted(source.mid(source.lastIndexOf(QLatin1Char('/')) + 1));
}

// Writes everything but the fragments and the options, which the caller
// writes around it; false once stopped or when a text cannot be held (why
// in problem).
class Walk
{
public:
    Walk(const ProjectWriter::Snapshot &snapshot, Form &form, const std::atomic<bool> *stop, std::atomic<int> *permille)
        : s(snapshot), f(form), m_stop(stop), m_permille(permille),
          m_items(qMax<qint64>(1, snapshot.loops.size() + snapshot.bookmarks.size() + snapshot.fragments.size()))
    {
    }

    bool media();
    bool options();
    QString problem;

private:
    bool timeline();
    bool fragment(int number, const ProjectWriter::Fragment &fragment);
    // Hands the text on, looks at the stop flag and the device and moves
    // the progress every few hundred items.
    bool step()
    {
        if (++m_done % StepItems != 0)
            return true;
        f.flush();
        if (m_permille)
            m_permille->store(int(1000 * m_done / m_items), std::memory_order_relaxed);
        return !isStopped(m_stop) && !f.failed();
    }
    // Whether the text may be written; when not, problem says who holds it.
    bool writable(const QString &text, const std::function<QString()> &who)
    {
        // The fragments of one file share its names: each is looked at once.
        if (text.isEmpty() || text.constData() == m_lastChecked)
            return true;
        const QString character = unwritable(text);
        if (character.isEmpty()) {
            m_lastChecked = text.constData();
            return true;
        }
        problem = QStringLiteral("%1 holds the character %2, which a project file cannot hold").arg(who(), character);
        return false;
    }

    const ProjectWriter::Snapshot &s;
    Form &f;
    const std::atomic<bool> *m_stop;
    std::atomic<int> *m_permille;
    const qint64 m_items;
    qint64 m_done = 0;
    const QChar *m_lastChecked = nullptr;
};

bool Walk::media()
{
    f.open(QStringLiteral("media"));
    if (!writable(s.filePath, [] { return QStringLiteral("the project's path"); }))
        return false;
    f.single(QStringLiteral("file"));
    f.attribute(QStringLiteral("path"), s.filePath);
    f.single(QStringLiteral("duration"));
    f.attribute(QStringLiteral("units"), s.duration);
    f.single(QStringLiteral("info"));
    if (!timeline())
        return false;
    if (s.fragments.isEmpty()) {
        f.single(QStringLiteral("tracks"));
    } else {
        f.open(QStringLiteral("tracks"));
        for (int i = 0; i < s.fragments.size(); ++i) {
            if (!fragment(i, s.fragments.at(i)) || !step())
                return false;
        }
        f.close();
    }
    f.close();
    return true;
}

bool Walk::timeline()
{
    f.open(QStringLiteral("timeline"));
    f.attribute(QStringLiteral("bookmarks_created"), s.bookmarksCreated);
    f.attribute(QStringLiteral("loops_created"), s.loopsCreated);
    f.attribute(QStringLiteral("video_locked"), flag(s.videoLocked));
    f.attribute(QStringLiteral("video_playable"), flag(s.videoPlayable));
    f.attribute(QStringLiteral("audio_locked"), flag(s.audioLocked));
    f.attribute(QStringLiteral("audio_playable"), flag(s.audioPlayable));
    if (s.loops.isEmpty())
        f.single(QStringLiteral("loops"));
    else
        f.open(QStringLiteral("loops"));
    for (const ProjectWriter::Loop &loop : s.loops) {
        if (!writable(loop.name,
                      [&loop] { return QStringLiteral("the loop \"%1\"").arg(TextLimits::quoted(loop.name)); }))
            return false;
        f.single(QStringLiteral("loop"));
        f.attribute(QStringLiteral("name"), loop.name);
        f.attribute(QStringLiteral("start"), loop.start);
        f.attribute(QStringLiteral("end"), loop.end);
        f.attribute(QStringLiteral("tempo"), floatText(loop.tempo));
        f.attribute(QStringLiteral("pitch"), floatText(loop.pitch));
        f.attribute(QStringLiteral("count"), loop.count);
        f.attribute(QStringLiteral("delay"), loop.delay);
        f.attribute(QStringLiteral("volume"), doubleText(loop.volume));
        if (!step())
            return false;
    }
    if (!s.loops.isEmpty())
        f.close();
    if (s.bookmarks.isEmpty())
        f.single(QStringLiteral("markers"));
    else
        f.open(QStringLiteral("markers"));
    for (const ProjectWriter::Bookmark &bookmark : s.bookmarks) {
        if (!writable(bookmark.name, [&bookmark] {
                return QStringLiteral("the bookmark \"%1\"").arg(TextLimits::quoted(bookmark.name));
            }))
            return false;
        f.single(QStringLiteral("marker"));
        f.attribute(QStringLiteral("name"), bookmark.name);
        f.attribute(QStringLiteral("frame"), qint64(bookmark.frame));
        if (!step())
            return false;
    }
    if (!s.bookmarks.isEmpty())
        f.close();
    f.close();
    return true;
}

bool Walk::fragment(int number, const ProjectWriter::Fragment &fragment)
{
    const ProjectWriter::Track &track = s.tracks.at(fragment.track);
    const auto who = [&](const char *what) {
        return [&track, number, what] {
            return QStringLiteral("the section %1 (from \"%2\")'s %3")
                .arg(number + 1)
                .arg(fileOf(track.origName), QLatin1String(what));
        };
    };
    if (!writable(track.name, who("file")) || !writable(track.origName, who("source file")))
        return false;
    f.open(QStringLiteral("track_fragment"));
    f.attribute(QStringLiteral("repeat"), fragment.repeat);
    f.attribute(QStringLiteral("play_video"), flag(fragment.playVideo));
    f.attribute(QStringLiteral("play_audio"), flag(fragment.playAudio));
    f.attribute(QStringLiteral("volume"), floatText(fragment.volume));
    f.single(QStringLiteral("start"));
    f.attribute(QStringLiteral("units"), fragment.start);
    f.single(QStringLiteral("end"));
    f.attribute(QStringLiteral("units"), fragment.end);
    f.single(QStringLiteral("position"));
    f.attribute(QStringLiteral("units"), fragment.position);
    f.single(QStringLiteral("track"));
    f.attribute(QStringLiteral("name"), track.name);
    f.attribute(QStringLiteral("index"), track.index);
    f.attribute(QStringLiteral("orig_name"), track.origName);
    f.close();
    return true;
}

bool Walk::options()
{
    f.single(QStringLiteral("options"));
    for (const auto &[name, value] : s.options) {
        if (!writable(value, [name = name] { return QStringLiteral("the setting %1").arg(name); }))
            return false;
        f.attribute(name, value);
    }
    return true;
}

} // namespace

std::shared_ptr<const ProjectWriter::Snapshot> ProjectWriter::snapshot(const Media &media, const OptionsHolder &options,
                                                                       const QString &filePath)
{
    auto s = std::make_shared<Snapshot>();
    s->filePath = filePath;
    s->duration = media.getDuration().unitCount;
    if (const QSharedPointer<MediaTimeLine> timeline = media.getTimeline()) {
        s->bookmarksCreated = timeline->getBookmarksCreated();
        s->loopsCreated = timeline->getLoopsCreated();
        s->videoLocked = timeline->isVideoLocked();
        s->videoPlayable = timeline->isVideoPlayable();
        s->audioLocked = timeline->isAudioLocked();
        s->audioPlayable = timeline->isAudioPlayable();
        const QVector<VideoLoopPtr> loops = timeline->getLoops();
        s->loops.reserve(loops.size());
        for (const VideoLoopPtr &loop : loops)
            s->loops.append({loop->getName(), loop->getStartFrame(), loop->getEndFrame(), loop->getTempo(),
                             loop->getPitch(), loop->getLoopCount(), loop->getDelay(), loop->getVolume()});
        const QVector<VideoMarkerPtr> bookmarks = timeline->getMarkers();
        s->bookmarks.reserve(bookmarks.size());
        for (const VideoMarkerPtr &bookmark : bookmarks)
            s->bookmarks.append({bookmark->getName(), bookmark->getFrame()});
    }
    const QList<QSharedPointer<MediaTrackFragment>> fragments = media.getTrackFragments();
    s->fragments.resize(fragments.size());
    // Each track's values once, however many fragments play it; a fragment
    // without a track is written with an empty one's values.
    QHash<const MediaTrack *, int> tracks;
    const MediaTrack none;
    const MediaTrack *last = nullptr;
    int lastTrack = 0;
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        const MediaTrackFragment &fragment = *fragments.at(i);
        const MediaTrack *track = fragment.track ? fragment.track.data() : &none;
        if (track != last || !last) {
            auto known = tracks.constFind(track);
            if (known == tracks.constEnd()) {
                known = tracks.insert(track, int(s->tracks.size()));
                s->tracks.append({track->getName(), track->getTrackIndex(), track->getOrigName()});
            }
            last = track;
            lastTrack = known.value();
        }
        Fragment &written = s->fragments[i];
        written.start = fragment.startPosition.unitCount;
        written.end = fragment.endPosition.unitCount;
        written.position = fragment.timelinePosition.unitCount;
        written.repeat = fragment.repeatCount;
        written.playVideo = fragment.playVideo;
        written.playAudio = fragment.playAudio;
        written.volume = fragment.volume;
        written.track = lastTrack;
    }
    s->options = options.formAttributes();
    return s;
}

QString ProjectWriter::limitProblem(const Snapshot &snapshot)
{
    using ProjectLimits::Counted;
    for (const auto &[what, count] : {std::pair{Counted::Fragments, qint64(snapshot.fragments.size())},
                                      std::pair{Counted::Loops, qint64(snapshot.loops.size())},
                                      std::pair{Counted::Bookmarks, qint64(snapshot.bookmarks.size())}}) {
        if (count > ProjectLimits::mostOf(what))
            return ProjectLimits::pastBound(what, count);
    }
    return QString();
}

bool ProjectWriter::write(const Snapshot &snapshot, QIODevice &device, QString &error, const std::atomic<bool> *stop,
                          std::atomic<int> *permille)
{
    error = limitProblem(snapshot);
    if (!error.isEmpty())
        return false;
    Output output(device);
    Form form(output);
    Walk walk(snapshot, form, stop, permille);
    form.open(QStringLiteral("tarnwell_project"));
    form.attribute(QStringLiteral("version"), 2);
    if (walk.media() && walk.options()) {
        form.close();
        form.end();
    }
    if (isStopped(stop))
        return false;
    if (output.tooLarge()) {
        error = QObject::tr("its file would be larger than the %1 MB a project file may be")
                    .arg(ProjectLimits::MaxBytes / ProjectLimits::MiB);
        return false;
    }
    if (!walk.problem.isEmpty()) {
        error = walk.problem;
        return false;
    }
    if (!output.finish() || form.failed()) {
        error = output.failure().isEmpty() ? QObject::tr("the text could not be written") : output.failure();
        return false;
    }
    if (permille)
        permille->store(1000, std::memory_order_relaxed);
    return true;
}

QByteArray ProjectWriter::text(const Media &media, const OptionsHolder &options, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString problem;
    if (!write(*snapshot(media, options, media.getFilePath()), buffer, problem)) {
        if (error)
            *error = problem;
        return QByteArray();
    }
    return bytes;
}

} // namespace TW
