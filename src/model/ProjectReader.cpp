#include "model/ProjectReader.h"

#include "core/NumberText.h"
#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrackFragment.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "model/LongText.h"
#include "model/ProjectStream.h"

#include <QObject>

namespace TW {

namespace {

QString phrase(const QString &who, const QString &setting)
{
    return setting.isEmpty() ? QString() : QStringLiteral("%1 has the setting %2").arg(who, setting);
}

// How often the long walks of a read look at its stop flag: a few hundred
// items take well under a millisecond.
constexpr int StopCheckEvery = 256;

bool stopsAt(int i, const std::atomic<bool> *stop) { return i % StopCheckEvery == 0 && isStopped(stop); }

// Fills the loops' gaps with the project's values; returns the first loop
// that cannot be placed as who lacks what ("the loop "L1" has no end"),
// empty when there is none (or once stopped).
QString fillLoopGaps(const QVector<ProjectStream::LoopGaps> &loops, const OptionsHolder &options,
                     const std::atomic<bool> *stop)
{
    QString unplaced;
    for (int i = 0; i < loops.size(); ++i) {
        if (stopsAt(i, stop))
            return QString();
        const ProjectStream::LoopGaps &gaps = loops.at(i);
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

} // namespace

QString ProjectReader::rangeProblem(const Media &media, const std::atomic<bool> *stop)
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
    }
    // Who holds a value is named only for the one that does not fit. False
    // once stopped.
    auto walk = [&problem, stop](const auto &items, const auto &who) {
        for (int i = 0; i < items.size() && problem.isEmpty(); ++i) {
            if (stopsAt(i, stop))
                return false;
            const QString setting = items.at(i)->rangeProblem();
            if (!setting.isEmpty())
                problem = phrase(who(i, *items.at(i)), setting);
        }
        return true;
    };
    const auto quotedAs = [](const char *kind) {
        return [kind](int, const auto &item) {
            return QStringLiteral("the %1 \"%2\"").arg(QLatin1String(kind), TextLimits::quoted(item.getName()));
        };
    };
    if (const QSharedPointer<MediaTimeLine> timeline = media.getTimeline()) {
        if (!walk(timeline->getLoops(), quotedAs("loop")) || !walk(timeline->getMarkers(), quotedAs("bookmark")))
            return QString();
    }
    if (!walk(media.getTrackFragments(), Media::fragmentName))
        return QString();
    return problem;
}

// No attribute or text holds "<": the stretches between it are found by a
// scan of the bytes, long before a parser would have read one. Empty when
// there is none too long (or once stopped).
QString ProjectReader::longStretchProblem(const QByteArray &content, const QString &displayName,
                                          const std::atomic<bool> *stop)
{
    int scanned = 0;
    for (qsizetype from = 0; from < content.size();) {
        if (stopsAt(scanned++, stop))
            return QString();
        qsizetype next = content.indexOf('<', from);
        if (next < 0)
            next = content.size();
        if (next - from > ProjectLimits::MaxStretchBytes) {
            const LongText::Holder holder = LongText::holderOf(content, from, next, stop);
            return QObject::tr("The project \"%1\" could not be read: %2 on line %3 is a text of %4 bytes, longer "
                               "than any a project holds.")
                .arg(displayName, holder.who)
                .arg(holder.line)
                .arg(holder.bytes);
        }
        from = next + 1;
    }
    return QString();
}

QString ProjectReader::wasStopped(const QString &displayName)
{
    return QObject::tr("The open of the project \"%1\" was cancelled.").arg(displayName);
}

QString ProjectReader::tooLarge(const QString &displayName, qint64 bytes)
{
    return QObject::tr("The project \"%1\" could not be read: it is %2 MB, larger than the %3 MB a project file may "
                       "be.")
        .arg(displayName)
        .arg(ProjectLimits::mebibytesOf(bytes))
        .arg(ProjectLimits::MaxBytes / ProjectLimits::MiB);
}

bool ProjectReader::read(const QByteArray &content, const QString &displayName, Media &media, OptionsHolder &options,
                         QString &error, QStringList *absentOptions, const std::atomic<bool> *stop,
                         std::atomic<int> *permille, const std::function<void(int)> &reported)
{
    const ReadProgress progress{permille, reported ? &reported : nullptr};
    // Once stopped, the read ends saying so.
    const auto stopped = [&] {
        if (isStopped(stop))
            error = wasStopped(displayName);
        return isStopped(stop);
    };
    if (stopped())
        return false;
    if (content.size() > ProjectLimits::MaxBytes) {
        error = tooLarge(displayName, content.size());
        return false;
    }
    error = longStretchProblem(content, displayName, stop);
    if (stopped() || !error.isEmpty())
        return false;

    // What is read goes into a media and options of the read's own, handed
    // over whole at the end. The options start from their defaults, the
    // export folder the caller's (a default one would read the program's
    // settings, on this thread).
    Media localMedia;
    OptionsHolder localOptions(options.m_exportTempDirPath);
    ProjectStream stream(localMedia, localOptions, displayName, stop, progress);
    const bool streamed = stream.read(content, error);
    if (stopped() || !streamed)
        return false;
    if (!stream.mediaSeen() || !stream.optionsSeen()) {
        error = QObject::tr("The project \"%1\" is damaged: it has no \"%2\" element.")
                    .arg(displayName, stream.mediaSeen() ? QString("options") : QString("media"));
        return false;
    }
    if (!stream.listsUnfit().isEmpty()) {
        error = ProjectStream::outOfRange(displayName, stream.listsUnfit());
        return false;
    }
    localMedia.getTimeline()->appendRead(stream.loops(), stream.bookmarks());
    const QString unplaced = fillLoopGaps(stream.loopGaps(), localOptions, stop);
    if (stopped())
        return false;
    if (!unplaced.isEmpty()) {
        error = QObject::tr("The project \"%1\" could not be read: %2.").arg(displayName, unplaced);
        return false;
    }
    progress.set(900, 1000, 1, 2);
    // Every value of the media within what the program itself writes: a
    // loop's tempo, pitch and volume are played like the project's own, a
    // fragment's volume scales its sound, names are drawn on the ruler.
    const QString problem = rangeProblem(localMedia, stop);
    if (stopped())
        return false;
    if (!problem.isEmpty()) {
        error = ProjectStream::outOfRange(displayName, problem);
        return false;
    }
    // The lists and the timeline are shared, not copied: the handing over
    // takes no time however long they are.
    media.copyFrom(localMedia);
    options = localOptions;
    if (absentOptions)
        *absentOptions = stream.absentOptions();
    progress.set(0, 1000, 1, 1);
    return true;
}

} // namespace TW
