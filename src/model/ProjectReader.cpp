#include "model/ProjectReader.h"

#include "core/NumberText.h"
#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrackFragment.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "model/AttributeNumbers.h"

#include <QDebug>
#include <QDomDocument>
#include <QIODevice>
#include <QObject>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <cstring>
#include <functional>

namespace TW {

namespace {

QString phrase(const QString &who, const QString &setting)
{
    return setting.isEmpty() ? QString() : QStringLiteral("%1 has the setting %2").arg(who, setting);
}

// What a loop's element gives of the values that have no usable default: a
// loop without its own tempo or pitch plays at the project's (those of this
// file, not whatever the program held when the loop was made: the media is
// read before the settings); one without a start or an end cannot be placed.
struct LoopGaps
{
    VideoLoopPtr loop;
    bool tempo = true;
    bool pitch = true;
    bool start = true;
    bool end = true;
};

template <typename Element> LoopGaps gapsOf(const VideoLoopPtr &loop, const Element &element)
{
    LoopGaps gaps;
    gaps.loop = loop;
    gaps.tempo = AttributeNumbers::has(element, QStringLiteral("tempo"));
    gaps.pitch = AttributeNumbers::has(element, QStringLiteral("pitch"));
    gaps.start = AttributeNumbers::has(element, QStringLiteral("start"));
    gaps.end = AttributeNumbers::has(element, QStringLiteral("end"));
    return gaps;
}

// Fills the loops' gaps with the project's values; returns the first loop
// that cannot be placed as who lacks what ("the loop "L1" has no end"),
// empty when there is none.
QString fillLoopGaps(const QVector<LoopGaps> &loops, const OptionsHolder &options)
{
    QString unplaced;
    for (const LoopGaps &gaps : loops) {
        if (!gaps.tempo)
            gaps.loop->setTempo(options.getProjectTempo());
        if (!gaps.pitch)
            gaps.loop->setPitch(options.getProjectPitch());
        if (unplaced.isEmpty() && (!gaps.start || !gaps.end))
            unplaced = QStringLiteral("the loop \"%1\" has no %2")
                           .arg(TextLimits::quoted(gaps.loop->getName()), QLatin1String(gaps.start ? "end" : "start"));
    }
    return unplaced;
}

// The gaps of the loops a document holds, walked as the timeline reads
// them (the n-th element is the n-th loop).
QVector<LoopGaps> loopGapsInDocument(const QDomElement &root, const Media &media)
{
    QVector<LoopGaps> found;
    const QSharedPointer<MediaTimeLine> timeline = media.getTimeline();
    if (!timeline)
        return found;
    const QVector<VideoLoopPtr> loops = timeline->getLoops();
    auto children = [](const QDomElement &parent, const char *tag, const std::function<void(const QDomElement &)> &f) {
        for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            if (!tag || e.tagName().toLower() == QLatin1String(tag))
                f(e);
        }
    };
    children(root, "media", [&](const QDomElement &mediaElement) {
        children(mediaElement, "timeline", [&](const QDomElement &timelineElement) {
            children(timelineElement, "loops", [&](const QDomElement &loopsElement) {
                children(loopsElement, nullptr, [&](const QDomElement &loopElement) {
                    if (found.size() < loops.size())
                        found.append(gapsOf(loops.at(found.size()), loopElement));
                });
            });
        });
    });
    return found;
}

// A project's loops and bookmarks, read while its text is streamed through
// to check its shape: a document of hundreds of thousands of elements takes
// many seconds to build (some 20 microseconds an element), the stream a
// tenth of that. The document is then built from the text without them.
struct StreamedLists
{
    QVector<VideoLoopPtr> loops;
    QVector<LoopGaps> loopGaps;
    QVector<VideoMarkerPtr> bookmarks;
    // The first value that does not fit its field, as who holds it.
    QString unfit;
    // The contents of the lists read, to be left out of the document.
    QVector<QPair<qsizetype, qsizetype>> cuts;
};

// Whether the element at this path (tags in lower case, the root's first)
// is a list the timeline reads: root > media > timeline > loops | markers.
bool isTimelineList(const QStringList &path, const QString &tag)
{
    return path.size() == 3 && path.at(1) == QLatin1String("media") && path.at(2) == QLatin1String("timeline") &&
           (tag == QLatin1String("loops") || tag == QLatin1String("markers"));
}

void readListItem(const QString &list, const QXmlStreamAttributes &attributes, StreamedLists &lists)
{
    auto note = [&lists](const QString &who, const QString &unfit) {
        if (lists.unfit.isEmpty() && !unfit.isEmpty())
            lists.unfit = QStringLiteral("%1 has the setting %2").arg(who, unfit);
    };
    if (list == QLatin1String("loops")) {
        VideoLoopPtr loop(new VideoLoop);
        const QString unfit = loop->fromAttributes(attributes);
        if (!unfit.isEmpty())
            note(QStringLiteral("the loop \"%1\"").arg(TextLimits::quoted(loop->getName())), unfit);
        lists.loops.append(loop);
        lists.loopGaps.append(gapsOf(loop, attributes));
    } else {
        VideoMarkerPtr bookmark(new VideoMarker);
        const QString unfit = bookmark->fromAttributes(attributes);
        if (!unfit.isEmpty())
            note(QStringLiteral("the bookmark \"%1\"").arg(TextLimits::quoted(bookmark->getName())), unfit);
        lists.bookmarks.append(bookmark);
    }
}

bool isStopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// How far a read has come, for another thread to show: the stream takes
// about a third of the time, the document most of the rest.
struct ReadProgress
{
    std::atomic<int> *permille = nullptr;
    void set(int from, int to, qint64 done, qint64 total) const
    {
        if (permille && total > 0)
            permille->store(from + int((to - from) * qBound<qint64>(0, done, total) / total),
                            std::memory_order_relaxed);
    }
};

// The text a document is built from, handed to the parser a piece at a
// time: once the stop flag is set it ends as a failed read, so that the
// parser, which cannot be interrupted otherwise, gives up at its next piece.
class StoppableText : public QIODevice
{
public:
    StoppableText(const QByteArray &bytes, const std::atomic<bool> *stop, ReadProgress progress)
        : m_bytes(bytes), m_stop(stop), m_progress(progress)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (isStopped(m_stop))
            return -1;
        const qint64 n = qMin(maxSize, qint64(m_bytes.size() - m_at));
        if (n <= 0)
            return m_at >= m_bytes.size() ? -1 : 0;
        memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        m_progress.set(350, 900, m_at, m_bytes.size());
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    qsizetype m_at = 0;
    const std::atomic<bool> *m_stop;
    const ReadProgress m_progress;
};

// The shape is checked while streaming, before any document is built: a
// project is a few levels deep. The same pass reads the timeline's loops and
// bookmarks into lists, when the text is of the encoding the program writes
// (a file that declares another is streamed for its shape alone), and the
// document is built of the rest. False with a message for the user when the
// text is not a project's.
bool streamAndParse(const QByteArray &content, const QString &displayName, StreamedLists &lists, QDomDocument &document,
                    QString &error, const std::atomic<bool> *stop, ReadProgress progress)
{
    const bool declaresOther = content.startsWith("<?xml") &&
                               content.left(content.indexOf("?>") + 1).toLower().contains("encoding") &&
                               !content.left(content.indexOf("?>") + 1).toLower().contains("utf-8");
    const QString text = declaresOther ? QString() : QString::fromUtf8(content);
    {
        QXmlStreamReader reader;
        if (declaresOther)
            reader.addData(content);
        else
            reader.addData(text);
        int depth = 0;
        QStringList path; // tags in lower case, the root's first
        qsizetype listFrom = -1;
        int tokens = 0;
        while (!reader.atEnd()) {
            if (++tokens % 1024 == 0) {
                if (isStopped(stop))
                    return false;
                progress.set(0, 350, reader.characterOffset(), declaresOther ? content.size() : text.size());
            }
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (++depth > ProjectReader::MaxDepth) {
                    error = QObject::tr("The project \"%1\" could not be read: its elements are nested too deeply "
                                        "(line %2).")
                                .arg(displayName)
                                .arg(reader.lineNumber());
                    return false;
                }
                const QString tag = reader.name().toString().toLower();
                if (!declaresOther && isTimelineList(path, tag))
                    listFrom = reader.characterOffset();
                else if (listFrom >= 0 && path.size() == 4)
                    readListItem(path.at(3), reader.attributes(), lists);
                path.append(tag);
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
                path.removeLast();
                if (listFrom >= 0 && path.size() == 3) {
                    // Up to the "<" of the list's end tag.
                    const qsizetype listTo = text.lastIndexOf(QLatin1Char('<'), reader.characterOffset() - 1);
                    if (listTo > listFrom)
                        lists.cuts.append({listFrom, listTo});
                    listFrom = -1;
                }
            }
        }
        // A text that is not well formed is told by the document's reader.
        if (reader.hasError())
            lists = StreamedLists();
    }

    QString parseError;
    int line = 0;
    int column = 0;
    // The document of a project of thousands of fragments takes a large
    // part of a second to build, more on a busy machine: it is built from a
    // text that a stop cuts short.
    QByteArray rest;
    if (lists.cuts.isEmpty()) {
        rest = content;
    } else {
        QString kept;
        kept.reserve(text.size());
        qsizetype from = 0;
        for (const auto &cut : std::as_const(lists.cuts)) {
            kept.append(QStringView(text).mid(from, cut.first - from));
            from = cut.second;
        }
        kept.append(QStringView(text).mid(from));
        rest = kept.toUtf8();
    }
    if (isStopped(stop))
        return false;
    StoppableText device(rest, stop, progress);
    QXmlStreamReader parser(&device);
    const bool parsed = document.setContent(&parser, false, &parseError, &line, &column);
    if (isStopped(stop))
        return false;
    if (!parsed) {
        error = QObject::tr("The project \"%1\" is damaged: %2 (line %3, column %4).")
                    .arg(displayName, parseError)
                    .arg(line)
                    .arg(column);
        return false;
    }
    return true;
}

} // namespace

QString ProjectReader::rangeProblem(const Media &media)
{
    QString problem = phrase(QStringLiteral("the media"),
                             TextLimits::lengthProblem("path", media.getFilePath(), TextLimits::MaxPath));
    const Time duration = media.getDuration();
    if (problem.isEmpty() && (duration < Time(0) || duration > Time(MediaTrackFragment::MaxTime)))
        problem = phrase(QStringLiteral("the media"), TextLimits::setting("duration", double(duration.unitCount)));
    if (const QSharedPointer<MediaTimeLine> timeline = media.getTimeline()) {
        // Counts of what was ever made: never below 0.
        if (problem.isEmpty() && timeline->getBookmarksCreated() < 0)
            problem = phrase(QStringLiteral("the timeline"),
                             TextLimits::setting("bookmarks_created", timeline->getBookmarksCreated()));
        if (problem.isEmpty() && timeline->getLoopsCreated() < 0)
            problem = phrase(QStringLiteral("the timeline"),
                             TextLimits::setting("loops_created", timeline->getLoopsCreated()));
        // Who holds a value is named only for the one that does not fit.
        for (const VideoLoopPtr &loop : timeline->getLoops()) {
            if (!problem.isEmpty())
                break;
            const QString setting = loop->rangeProblem();
            if (!setting.isEmpty())
                problem = phrase(QStringLiteral("the loop \"%1\"").arg(TextLimits::quoted(loop->getName())), setting);
        }
        for (const VideoMarkerPtr &bookmark : timeline->getMarkers()) {
            if (!problem.isEmpty())
                break;
            const QString setting = bookmark->rangeProblem();
            if (!setting.isEmpty())
                problem =
                    phrase(QStringLiteral("the bookmark \"%1\"").arg(TextLimits::quoted(bookmark->getName())), setting);
        }
    }
    const QList<QSharedPointer<MediaTrackFragment>> fragments = media.getTrackFragments();
    for (int i = 0; i < fragments.size() && problem.isEmpty(); ++i) {
        const QString setting = fragments.at(i)->rangeProblem();
        if (!setting.isEmpty())
            problem = phrase(Media::fragmentName(i, *fragments.at(i)), setting);
    }
    return problem;
}

QString ProjectReader::outOfRange(const QString &displayName, const QString &problem)
{
    // A text that is no number says so itself.
    if (NumberText::saysWhy(problem))
        return QObject::tr("The project \"%1\" could not be read: %2.").arg(displayName, problem);
    return QObject::tr("The project \"%1\" could not be read: %2, which is out of range.").arg(displayName, problem);
}

// No attribute or text holds "<": the stretches between it are found by a
// scan of the bytes, long before a parser would have read one.
QString ProjectReader::longStretchProblem(const QByteArray &content, const QString &displayName)
{
    for (qsizetype from = 0; from < content.size();) {
        qsizetype next = content.indexOf('<', from);
        if (next < 0)
            next = content.size();
        if (next - from > MaxStretchBytes)
            return QObject::tr("The project \"%1\" could not be read: it holds a text of %2 bytes (from byte %3), "
                               "longer than any a project holds.")
                .arg(displayName, QString::number(next - from), QString::number(from));
        from = next + 1;
    }
    return QString();
}

QString ProjectReader::wasStopped(const QString &displayName)
{
    return QObject::tr("The open of the project \"%1\" was cancelled.").arg(displayName);
}

bool ProjectReader::read(const QByteArray &content, const QString &displayName, Media &media, OptionsHolder &options,
                         QString &error, QStringList *absentOptions, const std::atomic<bool> *stop,
                         std::atomic<int> *permille)
{
    const ReadProgress progress{permille};
    // Once stopped, the read ends saying so.
    const auto stopped = [&] {
        if (isStopped(stop))
            error = wasStopped(displayName);
        return isStopped(stop);
    };
    if (content.size() > MaxBytes) {
        error = QObject::tr("The project \"%1\" could not be read: it is too large for a project (%2 MB).")
                    .arg(displayName)
                    .arg(content.size() / (1024 * 1024));
        return false;
    }
    error = longStretchProblem(content, displayName);
    if (!error.isEmpty())
        return false;
    StreamedLists lists;
    QDomDocument document;
    const bool parsed = streamAndParse(content, displayName, lists, document, error, stop, progress);
    if (stopped() || !parsed)
        return false;
    const QDomElement root = document.documentElement();
    if (root.isNull() || root.tagName().toLower() != QLatin1String("tarnwell_project")) {
        error = QObject::tr("\"%1\" is not a Tarnwell project: its root element is <%2>, where a project's is "
                            "<tarnwell_project>.")
                    .arg(displayName, TextLimits::quoted(root.tagName()));
        return false;
    }
    bool isNumber = false;
    const int version = root.attribute("version").toInt(&isNumber, 10);
    if (!root.hasAttribute("version") || !isNumber || version != 2) {
        error = QObject::tr("The project \"%1\" has the unsupported version \"%2\".")
                    .arg(displayName, root.attribute("version"));
        return false;
    }

    Media localMedia;
    OptionsHolder localOptions;
    bool mediaSeen = false;
    bool optionsSeen = false;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement child = node.toElement();
        const QString tag = child.tagName().toLower();
        if (tag == QLatin1String("media")) {
            QString unfit;
            if (!localMedia.fromDomElement(child, false, &unfit)) {
                error = unfit.isEmpty()
                            ? QObject::tr("The project \"%1\" is damaged: its media cannot be read.").arg(displayName)
                            : outOfRange(displayName, unfit);
                return false;
            }
            mediaSeen = true;
        } else if (tag == QLatin1String("options")) {
            const QString unreadable = localOptions.fromDomElement(child);
            if (!unreadable.isEmpty()) {
                error =
                    QObject::tr("The project \"%1\" could not be read: the setting %2.").arg(displayName, unreadable);
                return false;
            }
            if (absentOptions)
                *absentOptions = OptionsHolder::absentAttributes(child);
            optionsSeen = true;
            const QString problem = localOptions.rangeProblem();
            if (!problem.isEmpty()) {
                error = QObject::tr("The project \"%1\" could not be read: the setting %2 is out of range.")
                            .arg(displayName, problem);
                return false;
            }
        }
    }
    if (stopped())
        return false;
    qDebug() << "loadTwpFileV2 optionholder" << localOptions;

    if (!mediaSeen || !optionsSeen) {
        error = QObject::tr("The project \"%1\" is damaged: it has no \"%2\" element.")
                    .arg(displayName, mediaSeen ? QString("options") : QString("media"));
        return false;
    }
    // The streamed lists join the timeline after what the document held of
    // them (nothing, unless they were not streamed), in document order.
    QVector<LoopGaps> loopGaps = loopGapsInDocument(root, localMedia);
    if (!lists.unfit.isEmpty()) {
        error = outOfRange(displayName, lists.unfit);
        return false;
    }
    if (const QSharedPointer<MediaTimeLine> timeline = localMedia.getTimeline())
        timeline->appendRead(lists.loops, lists.bookmarks);
    loopGaps += lists.loopGaps;
    const QString unplaced = fillLoopGaps(loopGaps, localOptions);
    if (!unplaced.isEmpty()) {
        error = QObject::tr("The project \"%1\" could not be read: %2.").arg(displayName, unplaced);
        return false;
    }
    // Every value of the media within what the program itself writes: a
    // loop's tempo, pitch and volume are played like the project's own, a
    // fragment's volume scales its sound, names are drawn on the ruler.
    const QString problem = rangeProblem(localMedia);
    if (!problem.isEmpty()) {
        error = outOfRange(displayName, problem);
        return false;
    }
    if (stopped())
        return false;
    media.copyFrom(localMedia);
    options = localOptions;
    progress.set(0, 1000, 1, 1);
    return true;
}

} // namespace TW
