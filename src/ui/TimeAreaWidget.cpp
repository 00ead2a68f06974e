/*
 * The time ruler's public face: every call reaches the private part d, which keeps the bookmarks,
 * the loops, their painted marks and the handle widgets for the play position, the selection and
 * the pending loop. Slots change that state and then only mark the painted places stale through
 * bookmarksChanged or loopsChanged, so the places are worked out once, when next painted or asked
 * for. Mouse events go first to the painted-handle gesture code; only when it declines does the
 * ruler keep per-button press times, turn a long right-button hold into a drag, or turn a click
 * into a new bookmark or loop end. Edits and deletions leave as undo commands through sendCommand,
 * and each dialog checks that the timeline was not replaced while it was open.
 */
#include "ui/TimeAreaWidget.h"

#include "dialogs/BookmarkEditDialog.h"
#include "dialogs/EditLoopDialog.h"
#include "ui/TimeAreaImpl.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <climits>
#include <cmath>

namespace TW {

namespace {

// A release at a y up to and including this value falls in the bookmark band and adds a bookmark;
// any lower release adds a loop end instead.
const int kBookmarkBandBottom = 19;
const int kPreferredHeight = 57;
// The only MIME format dragEnterEvent accepts; a drag carrying any other format is not accepted.
const QString kDragFormat = QStringLiteral("timearea/drag");

// Clamps the unsigned 64-bit frame to INT_MAX so the int frame lists used for navigation never
// wrap; for example, frame 3,000,000,000 becomes 2,147,483,647.
int frameOf(const VideoMarkerPtr &bookmark) { return int(qMin<quint64>(bookmark->getFrame(), quint64(INT_MAX))); }

} // namespace

TimeAreaWidget::TimeAreaWidget(QWidget *parent, int leftOffset)
    : QWidget(parent, Qt::WindowFlags()), d(std::make_unique<TimeAreaImpl>(this, leftOffset))
{
    setAcceptDrops(true);
    // Moves without a button give the painted handles their hover look.
    setMouseTracking(true);
}

TimeAreaWidget::~TimeAreaWidget()
{
    // The handles go first: they are wired to slots that use the private part.
    for (SliderHandle *handle : findChildren<SliderHandle *>(QString(), Qt::FindDirectChildrenOnly))
        delete handle;
}

// timelineSource is static, so setting it through one ruler changes what timeline() returns for
// every ruler.
void TimeAreaWidget::setTimelineSource(TimelineSource source) { TimeAreaImpl::timelineSource = std::move(source); }

void TimeAreaWidget::setCommands(TimelineCommands *commands) { d->commands = commands; }

// Only the height is a real preference; the width hint follows the current width.
QSize TimeAreaWidget::sizeHint() const { return QSize(width(), kPreferredHeight); }

int TimeAreaWidget::getCurFrame() const { return d->currentFrame; }

int TimeAreaWidget::getFrameCount() const { return d->frameCount; }

double TimeAreaWidget::getFps() const { return d->fps; }

QTime TimeAreaWidget::getCurTime() const
{
    // With no frame rate no time can be derived, and returning the zero time avoids dividing by
    // zero; otherwise frame 75 at 25 fps gives 3000 ms.
    if (d->fps == 0.0)
        return QTime(0, 0, 0, 0);
    return QTime(0, 0).addMSecs(int(d->currentFrame / d->fps * 1000.0));
}

PairInt TimeAreaWidget::getSelection() const { return d->selection; }

bool TimeAreaWidget::isSliderDown() const { return d->indicator->isPressed(); }

QVector<VideoMarkerPtr> TimeAreaWidget::getBookmarks() const
{
    // The entries are copied so the stored show order stays intact; stable_sort keeps bookmarks on
    // the same frame in the order they were shown.
    std::vector<TimeAreaImpl::BookmarkEntry> entries = d->bookmarks;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.bookmark->getFrame() < b.bookmark->getFrame(); });
    QVector<VideoMarkerPtr> result;
    result.reserve(int(entries.size()));
    for (const auto &entry : entries)
        result.append(entry.bookmark);
    return result;
}

QVector<VideoLoopPtr> TimeAreaWidget::getLoops() const
{
    QVector<VideoLoopPtr> result;
    result.reserve(int(d->loops.size()));
    for (const TimeAreaImpl::LoopEntry *entry : d->sortedLoops())
        result.append(entry->loop);
    return result;
}

// Returns the first loop, in sortedLoops order, whose inclusive range holds the current frame;
// with loops 10–20 and 20–30 at frame 20, the one listed first wins.
VideoLoopPtr TimeAreaWidget::getCurLoop() const
{
    for (const TimeAreaImpl::LoopEntry *entry : d->sortedLoops()) {
        const VideoLoopPtr &loop = entry->loop;
        if (loop->getStartFrame() <= d->currentFrame && d->currentFrame <= loop->getEndFrame())
            return loop;
    }
    return {};
}

QRect TimeAreaWidget::getPosIndicatorGeom() const { return d->indicator->geometry(); }

QPair<QRect, QRect> TimeAreaWidget::getSelectHandlesGeom() const
{
    return qMakePair(d->selStart->geometry(), d->selEnd->geometry());
}

QList<QRect> TimeAreaWidget::getLoopHandlesGeom(VideoLoopPtr loop) const
{
    // A loop the ruler does not show yields an empty list; otherwise the start rectangle comes
    // first, then the end, each empty when that handle is not shown.
    if (!loop || !d->loops.contains(loop.data()))
        return {};
    TimeAreaImpl::HandleRef start;
    start.kind = TimeAreaImpl::HandleRef::LoopStart;
    start.loop = loop;
    TimeAreaImpl::HandleRef end = start;
    end.kind = TimeAreaImpl::HandleRef::LoopEnd;
    return {d->geometryOf(start), d->geometryOf(end)};
}

QVector<TimeAreaWidget::PaintedHandle> TimeAreaWidget::getPaintedHandles(int left, int right) const
{
    QVector<PaintedHandle> result;
    auto collect = [&](const std::vector<TimeAreaImpl::Mark> &marks) {
        for (const TimeAreaImpl::Mark &mark : marks) {
            // Only marks whose anchor x lies within left and right, both inclusive, are reported.
            if (mark.x < left || mark.x > right)
                continue;
            const HandleType::Type type = mark.ref.type();
            result.append({type, *mark.text, d->handleRect(type, mark.x, mark.captionWidth)});
        }
    };
    collect(d->bookmarkMarksNow());
    // The pressed bookmark is reported as well, at its press centre and with the caption text kept
    // at the press, so a bookmark being dragged appears where it is dragged to.
    if (d->press.ref.kind == TimeAreaImpl::HandleRef::Bookmark && d->press.centre >= left && d->press.centre <= right) {
        const QRect rect = d->geometryOf(d->press.ref);
        result.append({HandleType::Bookmark, d->press.captionText, rect});
    }
    collect(d->loopMarksNow());
    return result;
}

QVector<int> TimeAreaWidget::bookmarkFrames() const
{
    QVector<int> frames;
    for (const VideoMarkerPtr &bookmark : getBookmarks())
        frames.append(frameOf(bookmark));
    return frames;
}

QVector<int> TimeAreaWidget::loopStarts() const
{
    QVector<int> frames;
    for (const VideoLoopPtr &loop : getLoops())
        frames.append(loop->getStartFrame());
    return frames;
}

// ---------------------------------------------------------------------------
// Public slots

void TimeAreaWidget::setSpaceFactor(int factor) { d->spaceFactor = qMax(1, factor); }

void TimeAreaWidget::addBookmark(VideoMarkerPtr bookmark)
{
    // Duplicates are found by pointer identity in the set, a constant-time check, and the caption
    // is measured only once, here.
    if (!bookmark || d->shownBookmarks.contains(bookmark.data()))
        return; // none, or already shown
    TimeAreaImpl::BookmarkEntry entry{bookmark, {}};
    d->measure(entry.caption, bookmark->getName());
    d->bookmarks.push_back(std::move(entry));
    d->shownBookmarks.insert(bookmark.data());
    // The places are settled once, when next painted or asked for.
    d->bookmarksChanged();
}

void TimeAreaWidget::removeBookmark(VideoMarkerPtr bookmark)
{
    // The set check spares a linear search through the entries for a bookmark that is not shown.
    if (!bookmark || !d->shownBookmarks.contains(bookmark.data()))
        return;
    auto it = std::find_if(d->bookmarks.begin(), d->bookmarks.end(),
                           [&](const auto &entry) { return entry.bookmark == bookmark; });
    if (it == d->bookmarks.end())
        return;
    d->shownBookmarks.remove(bookmark.data());
    d->bookmarks.erase(it);
    // Press and hover are dropped so that no gesture or hover look goes on with a bookmark that
    // has been removed.
    if (d->press.ref.bookmark == bookmark)
        d->press = TimeAreaImpl::HandlePress();
    if (d->hovered.bookmark == bookmark)
        d->hovered = TimeAreaImpl::HandleRef();
    d->bookmarksChanged();
}

void TimeAreaWidget::updateBookmarks()
{
    // Every caption is measured again from the bookmark's current name.
    for (TimeAreaImpl::BookmarkEntry &entry : d->bookmarks)
        d->measure(entry.caption, entry.bookmark->getName());
    d->bookmarksChanged();
}

void TimeAreaWidget::clearBookmarks()
{
    d->bookmarks.clear();
    d->shownBookmarks.clear();
    if (d->press.ref.kind == TimeAreaImpl::HandleRef::Bookmark)
        d->press = TimeAreaImpl::HandlePress();
    if (d->hovered.kind == TimeAreaImpl::HandleRef::Bookmark)
        d->hovered = TimeAreaImpl::HandleRef();
    d->bookmarksChanged();
}

void TimeAreaWidget::moveToNextBookmark() { d->moveToNearest(bookmarkFrames(), true); }

void TimeAreaWidget::moveToPrevBookmark() { d->moveToNearest(bookmarkFrames(), false); }

void TimeAreaWidget::setDuration(QTime time, qreal fps)
{
    d->duration = time;
    // An invalid time counts as 0 ms. Frames are trunc(ms × fps / 1000), clamped to 0..INT_MAX;
    // for example, 10 s at 29.97 fps gives trunc(299.7) = 299.
    const qint64 msecs = time.isValid() ? QTime(0, 0).msecsTo(time) : 0;
    if (std::isfinite(fps) && fps > 0.0) {
        d->fps = fps;
        const double frames = std::trunc(double(msecs) * fps / 1000.0);
        d->frameCount = int(qBound(0.0, frames, double(INT_MAX)));
    } else {
        // A non-finite or non-positive rate zeroes both values, which makes hasMedia false.
        d->fps = 0.0;
        d->frameCount = 0;
    }
    // A new scale moves the x of every frame, so every painted place, the pending ends, the
    // indicator and the selection handles are placed again.
    d->bookmarksChanged();
    d->loopsChanged();
    d->updatePendingHandles();
    d->updateTimeIndicatorPosition();
    d->updateSelectionHandlePositions();
    update();
}

void TimeAreaWidget::setCurrentTime(QTime time)
{
    // Ignored without a frame rate; the current frame is left unchanged.
    if (d->fps == 0.0)
        return;
    const qint64 msecs = time.isValid() ? QTime(0, 0).msecsTo(time) : 0;
    const double frame = std::trunc(double(msecs) * d->fps / 1000.0);
    // Clamped to 0..frameCount, with frameCount itself included.
    d->currentFrame = int(qBound(0.0, frame, double(d->frameCount)));
    d->updateTimeIndicatorPosition();
    d->updateSelectionHandlePositions();
}

void TimeAreaWidget::setCurrentFrame(int frame)
{
    // Unlike a drag of the indicator, this emits no frameChanged; it only moves the handles.
    d->currentFrame = qBound(0, frame, d->frameCount);
    d->updateTimeIndicatorPosition();
    d->updateSelectionHandlePositions();
}

void TimeAreaWidget::clearSelection()
{
    d->selectionValid = false;
    d->selection = PairInt(-1, -1);
    d->updateSelectionHandlePositions();
    // Emitted even when there was no selection to clear.
    emit selectionChanged(d->selection);
}

void TimeAreaWidget::setSelection(PairInt selection)
{
    d->selection = selection;
    // The selection counts as valid when neither end is -1; the order of the two ends is not
    // checked here.
    d->selectionValid = selection.first != -1 && selection.second != -1;
    d->updateSelectionHandlePositions();
    emit selectionChanged(d->selection);
}

void TimeAreaWidget::addLoop(VideoLoopPtr loop)
{
    if (!loop || d->loops.contains(loop.data()))
        return; // none, or already shown
    TimeAreaImpl::LoopEntry entry;
    entry.loop = loop;
    // Each loop shown takes the next order number, so a loop removed and shown again sorts after
    // the loops shown in between when start frames tie.
    entry.order = d->nextLoopOrder++;
    d->measure(entry.caption, loop->getName());
    d->loops.insert(loop.data(), std::move(entry));
    // The handles are placed once, when next painted or asked for.
    d->loopsChanged();
}

void TimeAreaWidget::removeLoop(VideoLoopPtr loop)
{
    // QHash::remove returns the number of entries removed; zero means the loop was not shown.
    if (!loop || !d->loops.remove(loop.data()))
        return;
    if (d->press.ref.loop == loop)
        d->press = TimeAreaImpl::HandlePress();
    if (d->hovered.loop == loop)
        d->hovered = TimeAreaImpl::HandleRef();
    d->loopsChanged();
}

void TimeAreaWidget::addLoopStart()
{
    if (!d->hasMedia())
        return;
    // The new end goes at the play position's x; y 0 is passed.
    d->addLoopHandle(QPoint(TimeAreaImpl::centreOf(d->indicator), 0), true);
}

void TimeAreaWidget::addLoopEnd()
{
    if (!d->hasMedia())
        return;
    d->addLoopHandle(QPoint(TimeAreaImpl::centreOf(d->indicator), 0), false);
}

void TimeAreaWidget::updateLoops()
{
    for (TimeAreaImpl::LoopEntry &entry : d->loops)
        d->measure(entry.caption, entry.loop->getName());
    d->loopsChanged();
    d->updatePendingHandles();
}

void TimeAreaWidget::clearLoops()
{
    // Pending loop ends are left alone here; clearTmpLoops removes those.
    d->loops.clear();
    if (d->press.ref.loop)
        d->press = TimeAreaImpl::HandlePress();
    if (d->hovered.loop)
        d->hovered = TimeAreaImpl::HandleRef();
    d->loopsChanged();
}

void TimeAreaWidget::clearTmpLoops()
{
    d->clearLoopHandle(true);
    d->clearLoopHandle(false);
}

void TimeAreaWidget::moveToNextLoop() { d->moveToNearest(loopStarts(), true); }

void TimeAreaWidget::moveToPrevLoop() { d->moveToNearest(loopStarts(), false); }

// ---------------------------------------------------------------------------
// Bookmark handles

void TimeAreaWidget::onEditBookmark()
{
    const VideoMarkerPtr bookmark = d->menuBookmark;
    if (!bookmark || !d->shownBookmarks.contains(bookmark.data()))
        return;
    // A copy taken before the dialog runs, so the command holds the bookmark's old state.
    const VideoMarkerPtr before = VideoMarkerPtr::create(*bookmark);
    const QSharedPointer<MediaTimeLine> shown = d->timeline();
    BookmarkEditDialog dialog(this, bookmark, d->frameCount, getBookmarks());
    if (dialog.exec() != QDialog::Accepted || !dialog.getUpdatedMarker())
        return;
    // A change of timeline identity means another project was opened while the modal dialog ran;
    // the user is told, and no command is sent.
    if (d->timeline() != shown) {
        emit told(projectReplacedText(true));
        return;
    }
    d->sendCommand(
        [&](TimelineCommands &c) { return c.editBookmarkCommand(before, bookmark, dialog.getUpdatedMarker()); });
}

QString TimeAreaWidget::projectReplacedText(bool bookmark)
{
    return bookmark ? tr("Another project was opened meanwhile; the bookmark was not changed.")
                    : tr("Another project was opened meanwhile; the loop was not changed.");
}

void TimeAreaWidget::onDeleteBookmark()
{
    const VideoMarkerPtr bookmark = d->menuBookmark;
    // A bookmark no longer shown is skipped.
    if (bookmark && d->shownBookmarks.contains(bookmark.data()))
        d->sendCommand([&](TimelineCommands &c) { return c.removeBookmarkCommand(bookmark); });
}

// ---------------------------------------------------------------------------
// Play position and selection

void TimeAreaWidget::onTimeIndicatorMoved(QPoint oldPos)
{
    const int centre = TimeAreaImpl::centreOf(d->indicator);
    // The indicator widget has already moved. It is put back at oldPos when there is no media,
    // when its centre is off the ruler, or when the frame is unchanged, so it leaves its place
    // only when the frame changes.
    if (!d->hasMedia() || !d->isOnRuler(centre)) {
        d->indicator->move(oldPos);
        return;
    }
    const int frame = d->frameAt(centre);
    if (frame != d->currentFrame) {
        d->currentFrame = frame;
        d->updateSelectionHandlePositions();
        emit frameChanged(frame);
    } else {
        d->indicator->move(oldPos);
    }
}

void TimeAreaWidget::onTimeIndicatorClicked()
{
    // Two clicks within the double-click interval clear the selection; the timer restarts at each
    // click, so a third quick click clears it again.
    if (d->lastIndicatorClick.isValid() && d->lastIndicatorClick.elapsed() < QApplication::doubleClickInterval()) {
        clearSelection();
    }
    d->lastIndicatorClick.start();
}

void TimeAreaWidget::onTimeIndicatorReleased() {}

void TimeAreaWidget::onSelStartMoved(QPoint oldPos)
{
    // Without media there is nothing to select.
    if (!d->hasMedia()) {
        d->selStart->move(oldPos);
        return;
    }
    // The start handle stands left of its frame and the end handle right of its own, so start is
    // read at the start handle's right edge and end at the end handle's left edge. When the
    // selection has no end yet, end comes from the end handle's place. Only a new start strictly
    // before the end is taken; otherwise the handle goes back.
    const int start = d->frameAt(d->selStart->x() + d->selStart->width());
    const int end = d->selection.second != -1 ? d->selection.second : d->frameAt(d->selEnd->x());
    if (start != d->selection.first && start < end) {
        d->selectionValid = true;
        d->selection = PairInt(start, end);
        d->updateSelectionHandlePositions();
        emit selectionChanged(d->selection);
    } else {
        d->selStart->move(oldPos);
    }
}

void TimeAreaWidget::onSelEndMoved(QPoint oldPos)
{
    if (!d->hasMedia()) {
        d->selEnd->move(oldPos);
        return;
    }
    // Mirrors onSelStartMoved: only a new end strictly after the start is taken; otherwise the
    // handle goes back.
    const int end = d->frameAt(d->selEnd->x());
    const int start =
        d->selection.first != -1 ? d->selection.first : d->frameAt(d->selStart->x() + d->selStart->width());
    if (end != d->selection.second && end > start) {
        d->selectionValid = true;
        d->selection = PairInt(start, end);
        d->updateSelectionHandlePositions();
        emit selectionChanged(d->selection);
    } else {
        d->selEnd->move(oldPos);
    }
}

// ---------------------------------------------------------------------------
// Loop handles

void TimeAreaWidget::onLoopHandleMoved(QPoint oldPos)
{
    // Only the pending loop's ends are handle widgets.
    auto *handle = qobject_cast<SliderHandle *>(sender());
    // Painted loop handles never reach this slot. Only a pending end is checked here, and
    // loopMoved is emitted even when the move is refused.
    if (d->isPending(handle)) {
        TimeAreaImpl::PositionKey key;
        key.widget = handle;
        // The old centre comes from the old top-left and the width; for example, a handle 11 wide
        // at x 100 gives 100 + 5 = 105.
        const int oldCentre = oldPos.x() + handle->width() / 2;
        if (d->acceptLoopHandleMove(key, oldCentre, TimeAreaImpl::centreOf(handle))) {
            // A pending end keeps the frame it was dragged to, so that the
            // loop it becomes and the overlap checks see where it stands.
            const int frame = d->frameAt(TimeAreaImpl::centreOf(handle));
            if (handle == d->tmpStart)
                d->tmpLoop->setStartFrame(frame);
            else
                d->tmpLoop->setEndFrame(frame);
        } else {
            handle->move(oldPos);
        }
    }
    emit loopMoved();
}

void TimeAreaWidget::onLoopHandleClicked(Qt::MouseButton button, QPoint, QPoint globalPos)
{
    if (button != Qt::RightButton)
        return;
    // Only the pending loop's ends are handle widgets; its menu only deletes.
    auto *handle = qobject_cast<SliderHandle *>(sender());
    if (!d->isPending(handle))
        return;
    const VideoLoopPtr loop = d->tmpLoop;
    // menuLoop holds the pending loop only while the menu runs, so onDeleteLoop, if chosen, sees
    // it; it is reset once the menu closes.
    d->menuLoop = loop;
    QMenu menu;
    menu.addAction(tr("Delete"), this, &TimeAreaWidget::onDeleteLoop);
    menu.exec(globalPos);
    d->menuLoop.reset();
}

void TimeAreaWidget::onEditLoop()
{
    const VideoLoopPtr loop = d->menuLoop;
    // Only loops the project holds are edited; the pending loop is not.
    if (!loop || loop == d->tmpLoop)
        return;
    const VideoLoopPtr before = VideoLoopPtr::create(*loop);
    const QSharedPointer<MediaTimeLine> shown = d->timeline();
    EditLoopDialog dialog(loop, d->frameCount, getLoops(), d->fps, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (d->timeline() != shown) {
        emit told(projectReplacedText(false));
        return;
    }
    d->sendCommand([&](TimelineCommands &c) { return c.editLoopCommand(before, loop, dialog.getUpdatedLoop()); });
}

void TimeAreaWidget::onDeleteLoop()
{
    const VideoLoopPtr loop = d->menuLoop;
    if (!loop)
        return;
    // The pending loop is removed on the ruler alone, and no command is sent.
    if (loop == d->tmpLoop)
        clearTmpLoops();
    else
        d->sendCommand([&](TimelineCommands &c) { return c.removeLoopCommand(loop); });
}

// ---------------------------------------------------------------------------
// Events

void TimeAreaWidget::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // Gestures on painted handles take precedence; otherwise the press time for this button starts
    // and its drag flag is reset.
    if (d->pressHandle(event))
        return;
    const int button = int(event->button());
    d->pressTimes[button].start();
    d->dragging[button] = false;
}

void TimeAreaWidget::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (d->moveHandle(event))
        return;
    const int right = int(Qt::RightButton);
    // Only a right-button press can lead to a ruler drag.
    if (!d->pressTimes.contains(right))
        return;

    const QPoint global = event->globalPosition().toPoint();
    if (d->dragging.value(right)) {
        emit dragMoved(d->dragStart, d->dragPrevious, global);
        d->dragPrevious = global;
    } else if (d->pressTimes.value(right).elapsed() > QApplication::doubleClickInterval() / 2) {
        d->arrow->show();
        d->dragging[right] = true;
        d->dragStart = global;
        d->dragPrevious = global;
        emit dragStarted(d->dragStart, event->position().toPoint());
        emit dragMoved(d->dragStart, d->dragPrevious, global);
    }
    // The arrow follows the pointer's widget x on every move; it becomes visible only once a drag
    // starts.
    d->moveArrow(mapFromGlobal(global).x());
}

void TimeAreaWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (d->releaseHandle(event))
        return;
    const int button = int(event->button());
    // A release whose press was taken by a painted handle, or never seen, is ignored.
    if (!d->pressTimes.contains(button))
        return;

    // A release with no drag is a click: any button in the bookmark band adds a bookmark; lower
    // down, and only with media, the left button adds a loop start and the right a loop end.
    if (!d->dragging.value(button)) {
        const QPoint pos = event->position().toPoint();
        if (pos.y() <= kBookmarkBandBottom) {
            d->addBookmark(pos);
        } else if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && d->hasMedia()) {
            d->addLoopHandle(pos, event->button() == Qt::LeftButton);
        }
    }

    d->pressTimes.remove(button);
    d->dragging.remove(button);
    // The arrow is hidden on the release of any tracked button.
    d->arrow->hide();
}

void TimeAreaWidget::paintEvent(QPaintEvent *event)
{
    // Paint order matters: the style background, then the timestamps, then the dark left margin,
    // then the handles on top.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    d->drawTimestamps(event, painter);
    painter.fillRect(QRect(0, 0, d->leftOffset, height()), QColor(70, 70, 70));
    // The handles stand above the margin: one at frame 0 shows whole.
    d->paintHandles(painter, event->rect());
}

void TimeAreaWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Leaving the widget clears the hover look.
    d->setHovered({});
}

void TimeAreaWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The captions are measured again in the new font.
        for (TimeAreaImpl::BookmarkEntry &entry : d->bookmarks)
            entry.caption = {};
        for (TimeAreaImpl::LoopEntry &entry : d->loops)
            entry.caption = {};
        updateBookmarks();
        updateLoops();
    } else if (event->type() == QEvent::EnabledChange) {
        update();
    }
}

void TimeAreaWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The x of every frame depends on the width, so the painted marks and every handle widget are
    // placed again.
    d->bookmarksChanged();
    d->loopsChanged();
    d->updatePendingHandles();
    d->updateTimeIndicatorPosition();
    d->updateSelectionHandlePositions();
}

void TimeAreaWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(kDragFormat))
        event->acceptProposedAction();
}

void TimeAreaWidget::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint pos = event->position().toPoint();
    d->moveArrow(pos.x());
    // Reports the horizontal step since the previous move and the x it started from; for example,
    // a move from x 120 to 135 emits (15, 120).
    const int previous = d->lastDragPos.x();
    emit dragged(pos.x() - previous, previous);
    d->lastDragPos = pos;
}

} // namespace TW
