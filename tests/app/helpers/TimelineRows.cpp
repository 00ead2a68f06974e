/*
 * Checks that the timeline's video and audio rows show the open project's fragments right for the
 * current scroll position. rowsProblem turns each fragment into a Stretch of whole frames and maps
 * the visible viewport into each row's coordinates. It then runs rowProblem on the row's
 * thumbnails and, for the audio row, bandProblem on its waveform band, returning the first
 * message. rowsBound gives the most thumbnails a row may hold, and shownEnd gives the right edge
 * of what a row draws.
 */
#include "TimelineRows.h"

#include "app/MainController.h"
#include "app/TimelinePictures.h"
#include "core/Time.h"
#include "model/Media.h"
#include "model/MediaTrackFragment.h"
#include "ui/AbstractThumbnail.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"

#include <QScrollArea>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace TW::test {

namespace {

// Units times frame rate over a million, rounded: at a rate of 25, 80000 units give 2 frames.
int frameOf(const Time &time) { return int(qRound64(double(time.unitCount) * Time::frameRate() / 1e6)); }

// A fragment as the rows lay it out: its timeline start frame, its length in frames, and whether
// its sound plays.
struct Stretch
{
    int start = 0;
    int length = 0;
    bool audio = true;
};

// Fragments at least this wide must have a thumbnail; narrower ones with sound rely on the audio
// band.
constexpr int Least = TimelinePictures::MinThumbnailWidth;

// Whether the band shows something in the column (a pixel of the row's
// middle line there is not transparent).
bool bandAt(MediaTrackWidget *row, int x)
{
    const QImage band = row->getBand();
    const int column = x - row->getBandX();
    // Columns outside the band count as showing nothing.
    return column >= 0 && column < band.width() && qAlpha(band.pixel(column, band.height() / 2)) > 0;
}

// The narrow fragments with sound in the visible part whose columns the
// audio row's band leaves out.
QString bandProblem(MediaTrackWidget *row, const QVector<Stretch> &stretches, int left, int right)
{
    // The width, in the row's own units, that the band must have been made for; it is compared
    // only while a band exists.
    const int span = row->width() / row->getSpaceFactor();
    // Stretches are taken in start order, so the loop stops at the first one placed at or past the
    // right edge.
    for (const Stretch &stretch : stretches) {
        const QPair<int, int> place = row->placeOf(stretch.start, stretch.length);
        if (place.first >= right)
            break;
        // A fragment placed zero pixels wide still has one column checked.
        const int end = place.first + std::max(1, place.second);
        // Wide fragments are left to thumbnails, silent ones need no band, and ones ending at or
        // before left are out of view.
        if (place.second >= Least || !stretch.audio || end <= left)
            continue;
        if (!row->getBand().isNull() && row->getBandSpan() != span)
            return QStringLiteral("the band was made for a row of %1 pixels, it is %2")
                .arg(row->getBandSpan())
                .arg(span);
        // Only the fragment's columns that lie inside [left, right) are checked.
        for (int x = std::max(place.first, left); x < std::min(end, right); ++x) {
            if (!bandAt(row, x))
                return QStringLiteral("the fragment of frame %1 is narrow, and the band shows nothing at x %2")
                    .arg(stretch.start)
                    .arg(x);
        }
    }
    return QString();
}

QString rowProblem(MediaTrackWidget *row, const QVector<Stretch> &stretches, int left, int right, int bound)
{
    QVector<AbstractThumbnail *> thumbs = row->getThumbnails();
    const auto children = row->findChildren<AbstractThumbnail *>(Qt::FindDirectChildrenOnly);
    // A mismatch means a thumbnail child is missing from the list, or a listed thumbnail is not a
    // direct child of the row.
    if (children.size() != thumbs.size())
        return QStringLiteral("%1 thumbnails in the row, %2 in its strip").arg(children.size()).arg(thumbs.size());
    if (thumbs.size() > bound)
        return QStringLiteral("%1 thumbnails, more than the view's %2").arg(thumbs.size()).arg(bound);
    const double span = double(row->width() / row->getSpaceFactor());
    // At least 1, so an empty row divides by 1 rather than zero.
    const double frames = std::max(1, row->getFrameCount());
    // Sorted by x, so each thumbnail only needs comparing with its left neighbour for overlap.
    std::sort(thumbs.begin(), thumbs.end(), [](AbstractThumbnail *a, AbstractThumbnail *b) { return a->x() < b->x(); });
    QSet<int> starts;
    for (int i = 0; i < thumbs.size(); ++i) {
        AbstractThumbnail *thumb = thumbs.at(i);
        const int start = thumb->getPosition();
        // Binary search for the first stretch starting at or after the thumbnail's frame; this
        // needs stretches ordered by start.
        auto found = std::lower_bound(stretches.cbegin(), stretches.cend(), start,
                                      [](const Stretch &s, int frame) { return s.start < frame; });
        // Several stretches may share a start frame; the one whose length equals the thumbnail's
        // duration is the match.
        while (found != stretches.cend() && found->start == start && found->length != thumb->getDuration())
            ++found;
        if (found == stretches.cend() || found->start != start)
            return QStringLiteral("a thumbnail of frames %1 + %2 stands for no fragment")
                .arg(start)
                .arg(thumb->getDuration());
        // With span 1000 and 500 frames, a thumbnail of frame 50 lasting 2 frames belongs at 100
        // to 104, within one pixel on each edge.
        const double x = start * span / frames;
        const double end = (start + thumb->getDuration()) * span / frames;
        if (std::abs(thumb->x() - x) > 1.0 || std::abs(thumb->x() + thumb->width() - end) > 1.0)
            return QStringLiteral("the thumbnail of frame %1 at x %2 to %3, its frames at %4 to %5")
                .arg(start)
                .arg(thumb->x())
                .arg(thumb->x() + thumb->width())
                .arg(x)
                .arg(end);
        if (thumb->width() < Least || !thumb->isVisible())
            return QStringLiteral("the thumbnail of frame %1 is %2 wide, %3")
                .arg(start)
                .arg(thumb->width())
                .arg(thumb->isVisible() ? "visible" : "hidden");
        if (i > 0 && thumbs.at(i - 1)->x() + thumbs.at(i - 1)->width() > thumb->x())
            return QStringLiteral("the thumbnails of frames %1 and %2 overlap")
                .arg(thumbs.at(i - 1)->getPosition())
                .arg(start);
        starts.insert(start);
    }
    for (const Stretch &stretch : stretches) {
        const QPair<int, int> place = row->placeOf(stretch.start, stretch.length);
        if (place.first >= right)
            break;
        // Only the start frame is matched, so any thumbnail at a fragment's start frame counts for
        // it.
        if (place.second >= Least && place.first + place.second > left && !starts.contains(stretch.start))
            return QStringLiteral("the fragment of frame %1, at x %2 in the visible part (%3 to %4), has no thumbnail")
                .arg(stretch.start)
                .arg(place.first)
                .arg(left)
                .arg(right);
    }
    return QString();
}

} // namespace

// With a viewport 800 wide and Least of 40, this gives 2 * 800 / 40 + 2 = 42.
int rowsBound(MainController *controller)
{
    // The visible part and half of it either side, a widget Least pixels
    // at least, none overlapping; one more at each end of that stretch.
    return 2 * controller->getMainWindow()->getTimeline()->getScrollArea()->viewport()->width() / Least + 2;
}

int shownEnd(MediaTrackWidget *row)
{
    // Stays 0 when the row has no thumbnails and its band is null or blank.
    int end = 0;
    for (AbstractThumbnail *thumb : row->getThumbnails())
        end = std::max(end, thumb->x() + thumb->width());
    const QImage band = row->getBand();
    // Scans from the right, and the first column whose middle pixel is not transparent ends the
    // scan.
    for (int column = band.width() - 1; column >= 0; --column) {
        if (qAlpha(band.pixel(column, band.height() / 2)) > 0) {
            end = std::max(end, row->getBandX() + column + 1);
            break;
        }
    }
    return end;
}

QString rowsProblem(MainController *controller)
{
    QVector<Stretch> stretches;
    // Each fragment's timeline position and its length, end minus start, become frames.
    for (const auto &fragment : controller->getMedia()->getTrackFragments())
        stretches.append({frameOf(fragment->timelinePosition), frameOf(fragment->endPosition - fragment->startPosition),
                          fragment->playAudio});
    TimelineWidget *timeline = controller->getMainWindow()->getTimeline();
    QWidget *visible = timeline->getScrollArea()->viewport();
    TimelineViewportWidget *viewport = timeline->getViewport();
    for (MediaTrackWidget *row : {viewport->getVideoTrack(), viewport->getAudioTrack()}) {
        // Maps the scroll area viewport's left edge into row coordinates, so left to left + width
        // are the row's visible columns.
        const int left = row->mapFrom(visible, QPoint(0, 0)).x();
        QString problem = rowProblem(row, stretches, left, left + visible->width(), rowsBound(controller));
        // The band is checked only on the audio row, and only after its thumbnails passed.
        if (problem.isEmpty() && row == viewport->getAudioTrack())
            problem = bandProblem(row, stretches, left, left + visible->width());
        if (!problem.isEmpty())
            return (row == viewport->getVideoTrack() ? QStringLiteral("video row: ") : QStringLiteral("audio row: ")) +
                   problem;
    }
    return QString();
}

} // namespace TW::test
