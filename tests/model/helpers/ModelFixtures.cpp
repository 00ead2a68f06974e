/*
 * Builds and inspects edit lists for the model tests without opening any file. fragment and
 * mediaOf make unloaded fragments and lay them end to end. normalized turns fragments into merged
 * source spans, so that lists split differently compare equal. layoutProblem checks that the
 * stored positions and the total follow from the fragment lengths. The text functions render
 * values as one line for comparisons and QTest messages, and quietDebugOutput installs a logging
 * filter rule for the rest of the process.
 */
#include "ModelFixtures.h"

#include "model/VideoLoop.h"

#include <QLoggingCategory>
#include <QStringList>

namespace TW::test {

QSharedPointer<MediaTrackFragment> fragment(const QString &name, qint64 start, qint64 end, qint64 position)
{
    QSharedPointer<MediaTrackFragment> f(new MediaTrackFragment);
    f->track->setSource(name, 0, name);
    f->startPosition = Time(start);
    f->endPosition = Time(end);
    // The position is stored as given; mediaOf relies on updateFragmentPositions to lay the
    // fragments out afterwards.
    f->timelinePosition = Time(position);
    return f;
}

QString loopText(const VideoLoop &l)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(l.getName())
        .arg(l.getStartFrame())
        .arg(l.getEndFrame())
        .arg(l.getTempo())
        .arg(l.getPitch())
        .arg(l.getLoopCount())
        .arg(l.getDelay())
        .arg(l.getVolume());
}

QString fragmentText(const MediaTrackFragment &f)
{
    // The name and the original name are joined by '|'. playVideo and playAudio go in side by side
    // as a single field, so one fragment always yields nine fields.
    return QStringLiteral("%1|%2|%3 %4 %5 %6 %7 %8 %9")
        .arg(f.track->getName(), f.track->getOrigName())
        .arg(f.track->getTrackIndex())
        .arg(f.startPosition.unitCount)
        .arg(f.endPosition.unitCount)
        .arg(f.timelinePosition.unitCount)
        .arg(f.repeatCount)
        .arg(QStringLiteral("%1%2").arg(f.playVideo).arg(f.playAudio))
        .arg(f.volume);
}

QSharedPointer<Media> mediaOf(const QList<QPair<QString, qint64>> &pieces)
{
    QSharedPointer<Media> media(new Media);
    QList<QSharedPointer<MediaTrackFragment>> list;
    // Every piece takes source span 0..length and starts at timeline position 0, the default of
    // fragment().
    for (const auto &piece : pieces)
        list.append(fragment(piece.first, 0, piece.second));
    media->replaceTrackFragments(list);
    // Without this every fragment would stay at 0; with it A 10 s and B 20 s put B at 10 s and the
    // total at 30 s.
    media->updateFragmentPositions();
    return media;
}

QVector<Span> normalized(QVector<Span> spans)
{
    QVector<Span> out;
    for (const Span &s : spans) {
        // Empty spans are dropped before merging, so an empty piece between two continuing pieces
        // does not block the merge: A[0,5) A[5,5) A[5,10) gives A[0,10).
        if (s.start == s.end)
            continue;
        // Spans merge only when they come from the same source and the first ends exactly where
        // the second starts. A[0,5) A[6,10) stays two spans, and so does A[0,5) B[0,1) A[5,10).
        if (!out.isEmpty() && out.last().source == s.source && out.last().end == s.start)
            out.last().end = s.end;
        else
            out.append(s);
    }
    return out;
}

QVector<Span> normalized(const QList<QSharedPointer<MediaTrackFragment>> &fragments)
{
    QVector<Span> spans;
    // These are the raw source bounds; timelinePosition and repeatCount play no part in the
    // comparison.
    for (const auto &f : fragments)
        spans.append({f->track->getName(), f->startPosition.unitCount, f->endPosition.unitCount});
    return normalized(spans);
}

QString layoutProblem(const Media &media)
{
    qint64 sum = 0;
    int i = 0;
    for (const auto &f : media.getTrackFragments()) {
        // Each fragment must sit at the sum of the lengths before it. With A 10 s and B 20 s, B is
        // expected at 10 s.
        if (f->timelinePosition.unitCount != sum)
            return QStringLiteral("fragment %1 at %2, expected %3").arg(i).arg(f->timelinePosition.unitCount).arg(sum);
        // This is reported before the negative length could lower the running sum and hide the
        // fault in the later checks.
        if (f->endPosition < f->startPosition)
            return QStringLiteral("fragment %1 ends before it starts").arg(i);
        sum += (f->endPosition - f->startPosition).unitCount;
        ++i;
    }
    // The duration must equal the sum of all lengths, which is 30 s for A 10 s then B 20 s.
    if (media.getDuration().unitCount != sum)
        return QStringLiteral("total %1, expected %2").arg(media.getDuration().unitCount).arg(sum);
    return {};
}

QString describe(const QVector<Span> &spans)
{
    QStringList parts;
    // Each span is written half-open, e.g. "A[0,10)", and the spans are separated by single
    // spaces.
    for (const Span &s : spans)
        parts << QStringLiteral("%1[%2,%3)").arg(s.source).arg(s.start).arg(s.end);
    return parts.join(QLatin1Char(' '));
}

// QTest frees the returned string with delete[], which is why the copy is made with qstrdup.
char *toString(const Span &span) { return qstrdup(describe({span}).toUtf8().constData()); }

// This only turns off debug messages of the default category; warnings and other categories still
// print.
void quietDebugOutput() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

} // namespace TW::test
