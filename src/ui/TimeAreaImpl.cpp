/*
 * Holds the ruler's private side: frame-to-x mapping through RulerGeometry, the fixed selection
 * and play-indicator widgets, pending loop-end widgets, and bookmark and loop handles that are
 * painted instead of being widgets. Painted handles are kept as Mark lists sorted by x and rebuilt
 * lazily when flagged dirty. Hit-testing and painting both binary-search these lists, reaching out
 * half the widest caption around the point. While a painted handle is pressed, the press record
 * overrides its place, geometry and state. Loop handle moves are checked against a map of all loop
 * handle positions, so no handle passes its neighbours. New and edited bookmarks and loops are
 * sent as commands through sendCommand, with the project timeline taken from a static source
 * function.
 */
#include "ui/TimeAreaImpl.h"

#include "model/MediaTimeLine.h"
#include "ui/ImageStyle.h"
#include "ui/RulerScale.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <climits>

namespace TW {

namespace {

// Rows: the ruler line and fixed handles, the top of the bookmark row, and the top of the loop
// row. handleAt searches bookmarks first only above kLoopRow.
const int kIndicatorRow = 19;
const int kBookmarkRow = 0;
const int kLoopRow = 30;
// The marker of a bookmark or loop handle, under its caption.
const int kMarkerWidth = 10;
const int kMarkerHeight = 13;
// These equal the SliderHandle sizes, so painted handles and handle widgets have the same shape.
const int kMinCaptionWidth = 10;
// The widest a caption is drawn; a longer name is elided. No caption can
// show more characters than this many pixels, so a longer name is cut to
// that many before it is measured. Wide enough for the names people give
// (at 200 px, a name of some 28 characters was cut); the cut is there for
// the longest names a project may hold (TextLimits::MaxName, 32,767
// characters: a longer one refuses the project), which would otherwise be
// measured whole, each time it changes.
const int kMaxCaptionWidth = 1000;
// Name of the pending loop and its widgets until the loop is created.
const QString kPendingLoopName = QStringLiteral("L");
// Only measured, never parsed. The width of a label shaped like this sets the spacing of labelled
// ticks.
const QString kLabelFormat = QStringLiteral("HH:mm:ss.zzz");

// Handles that leave the ruler are hidden at once and deleted once control
// is back in the event loop, since they may be the sender of the signal
// being handled.
void discard(SliderHandle *handle)
{
    if (!handle)
        return;
    // Hiding stops the handle painting and taking the mouse at once. deleteLater waits until
    // control is back in the event loop.
    handle->hide();
    handle->deleteLater();
}

// The marker pictures of the painted handles, by kind and state, drawn at
// the marker's size once. The state suffixes follow the program-wide rule
// (-U normal, -F hover, -D pressed, -X disabled). A picture missing from the
// resources is replaced by a block of plain colour, so that the handle
// stays visible and usable.
QPixmap markerPicture(HandleType::Type type, SliderHandle::State state, qreal ratio)
{
    // The ratio is part of the key, so a window moved to a screen of another scale gets pictures
    // drawn at that scale. Entries are compared exactly and searched linearly.
    struct Key
    {
        int type, state;
        qreal ratio;
        bool operator==(const Key &o) const { return type == o.type && state == o.state && ratio == o.ratio; }
    };
    static std::vector<std::pair<Key, QPixmap>> cache; // a dozen entries at most
    const Key key{int(type), int(state), ratio};
    for (const auto &entry : cache) {
        if (entry.first == key)
            return entry.second;
    }
    // Indexed by State value, so the order must match Normal, Hover, Pressed, Disabled.
    static const char *const suffixes[] = {"U", "F", "D", "X"};
    // Only Bookmark and LoopStart are tested by name; every other kind takes the end picture. The
    // painted marks only carry the three kinds.
    const char *name = type == HandleType::Bookmark    ? "bookmark"
                       : type == HandleType::LoopStart ? "beginPointer"
                                                       : "endPointer";
    // Fallback fills, one row per kind in the order of row below, one column per state.
    static const char *const colours[3][4] = {
        {"#e0c020", "#f0e060", "#a08010", "#707070"},
        {"#30b040", "#60e070", "#207828", "#707070"},
        {"#d03030", "#f06060", "#902020", "#707070"},
    };
    const int row = type == HandleType::Bookmark ? 0 : type == HandleType::LoopStart ? 1 : 2;
    // Size in device pixels. At ratio 2 the image is 20x26, and setDevicePixelRatio makes it paint
    // at 10x13 logical.
    const QSize size = QSize(kMarkerWidth, kMarkerHeight) * ratio;
    QPixmap picture;
    QImageReader reader(
        ImageStyle::vectorPath(QStringLiteral(":/gui/%1-%2").arg(QLatin1String(name), QLatin1String(suffixes[state]))));
    reader.setScaledSize(size);
    // The reader is asked for the target size, and the result is scaled again so it always
    // matches.
    const QImage image = reader.read();
    if (!image.isNull()) {
        picture = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        picture = QPixmap(size);
        picture.fill(QColor(QLatin1String(colours[row][state])));
        QPainter painter(&picture);
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.drawRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1));
    }
    picture.setDevicePixelRatio(ratio);
    // Fallback pictures are cached too, so a missing resource is looked up only once per key.
    cache.emplace_back(key, picture);
    return cache.back().second;
}

} // namespace

// Shared by every ruler. timeline() gives a null pointer while no source is set.
TimeAreaWidget::TimelineSource TimeAreaWidget::TimeAreaImpl::timelineSource;

TimeAreaWidget::TimeAreaImpl::TimeAreaImpl(TimeAreaWidget *owner, int leftOffset) : owner(owner), leftOffset(leftOffset)
{
    // ctorSlider creates the fixed widgets; ctorLoop creates the pending loop with no ends set.
    ctorSlider();
    ctorLoop();
}

TimeAreaWidget::TimeAreaImpl::~TimeAreaImpl() = default;

QSharedPointer<MediaTimeLine> TimeAreaWidget::TimeAreaImpl::timeline()
{
    if (!timelineSource)
        return {};
    return timelineSource();
}

RulerGeometry TimeAreaWidget::TimeAreaImpl::geometry() const
{
    // Built afresh on each call from the current widget width, so it follows resizes.
    return RulerGeometry::make(leftOffset, owner->width(), spaceFactor, frameCount);
}

// For example, x 100 and width 15 give centre 107.
int TimeAreaWidget::TimeAreaImpl::centreOf(const SliderHandle *handle) { return handle->x() + handle->width() / 2; }

void TimeAreaWidget::TimeAreaImpl::placeCentred(SliderHandle *handle, int x)
{
    // Inverse of centreOf: centre 107 with width 15 gives x 100, and y is kept.
    handle->move(x - handle->width() / 2, handle->y());
}

void TimeAreaWidget::TimeAreaImpl::ctorSlider()
{
    currentFrame = 0;
    frameCount = 0;
    fps = 0.0;
    // With selectionValid false, the selection handles hug the indicator instead of marking
    // frames.
    selection = PairInt(-1, -1);
    selectionValid = false;

    selStart = new SliderHandle(owner, HandleType::SelectionStart);
    selEnd = new SliderHandle(owner, HandleType::SelectionEnd);
    indicator = new SliderHandle(owner, HandleType::PositionIndicator);
    selStart->move(0, kIndicatorRow);
    selEnd->move(0, kIndicatorRow);
    indicator->move(0, kIndicatorRow);
    updateSelectionHandlePositions();

    arrow = new QLabel(owner);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStyleSheet(QStringLiteral("border-image: url(:gui/arrow-slider);"));
    arrow->setFixedSize(80, 30);
    arrow->hide();

    // indicator's released signal is connected twice: sliderReleased, then
    // onTimeIndicatorReleased. Both run on each release, in the order connected.
    connect(indicator, &SliderHandle::mouseClicked, owner, &TimeAreaWidget::onTimeIndicatorClicked);
    connect(indicator, &SliderHandle::moved, owner, &TimeAreaWidget::onTimeIndicatorMoved);
    connect(indicator, &SliderHandle::released, owner, &TimeAreaWidget::sliderReleased);
    connect(indicator, &SliderHandle::pressed, owner, &TimeAreaWidget::sliderPressed);
    connect(indicator, &SliderHandle::released, owner, &TimeAreaWidget::onTimeIndicatorReleased);
    connect(selStart, &SliderHandle::moved, owner, &TimeAreaWidget::onSelStartMoved);
    connect(selEnd, &SliderHandle::moved, owner, &TimeAreaWidget::onSelEndMoved);
}

void TimeAreaWidget::TimeAreaImpl::ctorLoop()
{
    tmpStart = nullptr;
    tmpEnd = nullptr;
    tmpLoop = VideoLoopPtr::create();
    tmpLoop->setName(kPendingLoopName);
}

// A newly created handle widget stacks above its older siblings. This puts the fixed handles and
// the arrow back on top.
void TimeAreaWidget::TimeAreaImpl::raiseFixed()
{
    selStart->raise();
    selEnd->raise();
    indicator->raise();
    arrow->raise();
}

void TimeAreaWidget::TimeAreaImpl::moveArrow(int x)
{
    // Centred on x, with only the right edge held inside the widget. With width 500 and arrow 80,
    // x 480 exceeds 460, so left becomes 420. Vertically the arrow is centred on the ruler line.
    int left = x - arrow->width() / 2;
    if (x > owner->width() - arrow->width() / 2)
        left = owner->width() - arrow->width();
    arrow->move(left, kIndicatorRow - arrow->height() / 2);
}

HandleType::Type TimeAreaWidget::TimeAreaImpl::HandleRef::type() const
{
    switch (kind) {
    case Bookmark:
        return HandleType::Bookmark;
    case LoopStart:
        return HandleType::LoopStart;
    case LoopEnd:
        return HandleType::LoopEnd;
    case None:
        break;
    }
    // A null reference maps to Plain.
    return HandleType::Plain;
}

// Skips the work when the source text is unchanged and was measured. An empty text has width 0, so
// it is measured again each time, which costs nothing.
void TimeAreaWidget::TimeAreaImpl::measure(Caption &caption, const QString &text) const
{
    if (caption.width > 0 && caption.source == text)
        return;
    caption.source = text;
    const QFontMetrics metrics = owner->fontMetrics();
    caption.text = text.left(kMaxCaptionWidth + 1);
    caption.width = metrics.horizontalAdvance(caption.text);
    // Only a caption that does not fit is elided (thousands of short ones
    // are measured once each, as before).
    if (caption.width > kMaxCaptionWidth || text.size() > kMaxCaptionWidth + 1) {
        caption.text = metrics.elidedText(caption.text, Qt::ElideRight, kMaxCaptionWidth);
        // When the cut text already fits, elidedText returns it without an ellipsis. Adding one
        // and eliding again still marks a name that was cut.
        if (!caption.text.endsWith(QChar(0x2026)))
            caption.text = metrics.elidedText(caption.text + QChar(0x2026), Qt::ElideRight, kMaxCaptionWidth);
        caption.width = metrics.horizontalAdvance(caption.text);
    }
}

int TimeAreaWidget::TimeAreaImpl::xOfBookmark(const VideoMarkerPtr &bookmark) const
{
    // Frames are unsigned 64-bit. They are clamped to INT_MAX before narrowing, so a huge frame
    // cannot wrap to a negative x.
    return xOfFrame(qint64(qMin<quint64>(bookmark->getFrame(), quint64(INT_MAX))));
}

// A pressed handle reports the drag centre; any other handle reports the x of its frame.
int TimeAreaWidget::TimeAreaImpl::centreOf(const HandleRef &ref) const
{
    if (ref.isNull())
        return 0;
    if (!press.ref.isNull() && press.ref == ref)
        return press.centre;
    if (ref.kind == HandleRef::Bookmark)
        return xOfBookmark(ref.bookmark);
    return xOfFrame(ref.kind == HandleRef::LoopStart ? ref.loop->getStartFrame() : ref.loop->getEndFrame());
}

// Width at least 10; height is one font line plus the marker. Centre 200 with caption width 40
// gives x 180 to 219. Caption width 0 gives width 10 starting at 195. Both loop kinds share the
// loop row.
QRect TimeAreaWidget::TimeAreaImpl::handleRect(HandleType::Type type, int centre, int captionWidth) const
{
    const int width = qMax(kMinCaptionWidth, captionWidth);
    const int height = kMarkerHeight + owner->fontMetrics().height();
    const int top = type == HandleType::Bookmark ? kBookmarkRow : kLoopRow;
    return QRect(centre - width / 2, top, width, height);
}

QRect TimeAreaWidget::TimeAreaImpl::geometryOf(const HandleRef &ref) const
{
    if (ref.isNull())
        return {};
    if (!press.ref.isNull() && press.ref == ref)
        return handleRect(ref.type(), press.centre, press.captionWidth);
    // Only the mark kept at its x has a geometry. Covered bookmarks get a null rect, so
    // repaintHandle skips them.
    if (ref.kind == HandleRef::Bookmark) {
        // Shown only when it stands for its place.
        const std::vector<Mark> &marks = bookmarkMarksNow();
        const int x = xOfBookmark(ref.bookmark);
        // The marks are sorted and unique by x, so lower_bound lands on the one mark that can
        // stand at x.
        const auto it =
            std::lower_bound(marks.begin(), marks.end(), x, [](const Mark &m, int value) { return m.x < value; });
        if (it == marks.end() || it->x != x || it->ref != ref)
            return {};
        return handleRect(HandleType::Bookmark, x, it->captionWidth);
    }
    const auto it = loops.constFind(ref.loop.data());
    if (it == loops.cend())
        return {};
    return handleRect(ref.type(), centreOf(ref), it->caption.width);
}

// Bookmarks are searched linearly; loops are found in the hash by raw pointer. The returned
// pointer points into the container and is good only until that container changes.
const TimeAreaWidget::TimeAreaImpl::Caption *TimeAreaWidget::TimeAreaImpl::captionOf(const HandleRef &ref) const
{
    if (ref.kind == HandleRef::Bookmark) {
        for (const BookmarkEntry &entry : bookmarks) {
            if (entry.bookmark == ref.bookmark)
                return &entry.caption;
        }
        return nullptr;
    }
    const auto it = loops.constFind(ref.loop.data());
    return it == loops.cend() ? nullptr : &it->caption;
}

int TimeAreaWidget::TimeAreaImpl::captionWidthOf(const HandleRef &ref) const
{
    const Caption *caption = captionOf(ref);
    return caption ? caption->width : 0;
}

const std::vector<TimeAreaWidget::TimeAreaImpl::Mark> &TimeAreaWidget::TimeAreaImpl::bookmarkMarksNow() const
{
    // A cache rebuilt only after bookmarksChanged sets the flag. The rebuild also recomputes
    // widestBookmarkCaption, which search and paint use for their reach.
    if (!bookmarkMarksDirty)
        return bookmarkMarks;
    bookmarkMarksDirty = false;
    bookmarkMarks.clear();
    bookmarkMarks.reserve(bookmarks.size());
    widestBookmarkCaption = 0;
    // Newest first: of the bookmarks at one place, the one added last lies on
    // top, shown and clicked.
    for (auto entryIt = bookmarks.crbegin(); entryIt != bookmarks.crend(); ++entryIt) {
        const BookmarkEntry &entry = *entryIt;
        // A dragged bookmark is painted where the pointer holds it, apart
        // from the others; the one under it at its place stands in for it there.
        if (press.ref.kind == HandleRef::Bookmark && press.ref.bookmark == entry.bookmark)
            continue;
        Mark mark;
        mark.x = xOfBookmark(entry.bookmark);
        mark.captionWidth = entry.caption.width;
        mark.ref.kind = HandleRef::Bookmark;
        mark.ref.bookmark = entry.bookmark;
        mark.text = &entry.caption.text;
        bookmarkMarks.push_back(mark);
    }
    // Stable, so the newest at each place stays first and stands for all.
    std::stable_sort(bookmarkMarks.begin(), bookmarkMarks.end(),
                     [](const Mark &a, const Mark &b) { return a.x < b.x; });
    // unique keeps the first of each run of equal x. Example: older A and newer B both at x 120.
    // Reverse order gives B, A; the stable sort keeps B first, and A is dropped.
    bookmarkMarks.erase(std::unique(bookmarkMarks.begin(), bookmarkMarks.end(),
                                    [](const Mark &a, const Mark &b) { return a.x == b.x; }),
                        bookmarkMarks.end());
    for (const Mark &mark : bookmarkMarks)
        widestBookmarkCaption = qMax(widestBookmarkCaption, mark.captionWidth);
    return bookmarkMarks;
}

const std::vector<TimeAreaWidget::TimeAreaImpl::Mark> &TimeAreaWidget::TimeAreaImpl::loopMarksNow() const
{
    // Each loop gives two marks that share its caption. Their x comes from centreOf, so a dragged
    // loop end's mark follows press.centre, and the list must be marked dirty after each step.
    if (!loopMarksDirty)
        return loopMarks;
    loopMarksDirty = false;
    loopMarks.clear();
    loopMarks.reserve(size_t(loops.size()) * 2);
    widestLoopCaption = 0;
    for (const LoopEntry &entry : loops) {
        for (const HandleRef::Kind kind : {HandleRef::LoopStart, HandleRef::LoopEnd}) {
            Mark mark;
            mark.ref.kind = kind;
            mark.ref.loop = entry.loop;
            mark.x = centreOf(mark.ref);
            mark.captionWidth = entry.caption.width;
            mark.text = &entry.caption.text;
            mark.order = entry.order;
            loopMarks.push_back(mark);
        }
        widestLoopCaption = qMax(widestLoopCaption, entry.caption.width);
    }
    // At one place the handles of a kind go in the order their loops were
    // shown: the last one shown is painted on top and found first.
    std::sort(loopMarks.begin(), loopMarks.end(), [](const Mark &a, const Mark &b) {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.ref.kind != b.ref.kind)
            return a.ref.kind < b.ref.kind;
        return a.order < b.order;
    });
    return loopMarks;
}

TimeAreaWidget::TimeAreaImpl::HandleRef TimeAreaWidget::TimeAreaImpl::handleAt(const QPoint &pos) const
{
    const int fontHeight = owner->fontMetrics().height();
    // Caption above marker, both centred on the handle's x; the space of a
    // wide handle beside its narrow marker is no hit.
    auto hits = [&](HandleType::Type type, int centre, int captionWidth) {
        // The caption box is the caption's own width centred on the handle, one font line high,
        // with the marker below it. A caption of width 0 has no box.
        const QRect outer = handleRect(type, centre, captionWidth);
        const QRect caption(outer.x() + (outer.width() - captionWidth) / 2, outer.y(), captionWidth, fontHeight);
        const QRect marker(outer.x() + (outer.width() - kMarkerWidth) / 2, outer.y() + fontHeight, kMarkerWidth,
                           kMarkerHeight);
        return (captionWidth > 0 && caption.contains(pos)) || marker.contains(pos);
    };
    auto search = [&](const std::vector<Mark> &marks, int widest, HandleType::Type type) -> HandleRef {
        // Any mark whose rect can contain pos.x lies within reach of it. With widest 60 the reach
        // is 31, so for pos.x 200 only marks at x 169 to 231 are tested. Later hits replace
        // earlier ones.
        const int reach = qMax(widest, kMinCaptionWidth) / 2 + 1;
        auto it =
            std::lower_bound(marks.begin(), marks.end(), pos.x() - reach, [](const Mark &m, int x) { return m.x < x; });
        // Of overlapping handles the one shown last (the rightmost) is on top.
        HandleRef found;
        for (; it != marks.end() && it->x <= pos.x() + reach; ++it) {
            if (hits(type, it->x, it->captionWidth))
                found = it->ref;
        }
        return found;
    };

    // The handle being dragged stands above all others.
    if (!press.ref.isNull() && hits(press.ref.type(), press.centre, press.captionWidth))
        return press.ref;
    // The bookmark row is searched first only above the loop row. Without a bookmark hit, the loop
    // marks are tried next.
    if (pos.y() < kLoopRow) {
        const HandleRef ref = search(bookmarkMarksNow(), widestBookmarkCaption, HandleType::Bookmark);
        if (!ref.isNull())
            return ref;
    }
    // handleRect tells kinds apart only as bookmark or not, so LoopStart serves for both loop ends
    // here.
    return search(loopMarksNow(), widestLoopCaption, HandleType::LoopStart);
}

SliderHandle::State TimeAreaWidget::TimeAreaImpl::stateOf(const HandleRef &ref) const
{
    // Precedence: disabled, then pressed, then hovered, then normal.
    if (!owner->isEnabled())
        return SliderHandle::Disabled;
    if (!press.ref.isNull() && press.ref == ref)
        return SliderHandle::Pressed;
    if (!hovered.isNull() && hovered == ref)
        return SliderHandle::Hover;
    return SliderHandle::Normal;
}

void TimeAreaWidget::TimeAreaImpl::paintHandle(QPainter &painter, HandleType::Type type, SliderHandle::State state,
                                               int centre, int captionWidth, const QString &text) const
{
    const QRect outer = handleRect(type, centre, captionWidth);
    const int fontHeight = painter.fontMetrics().height();
    if (!text.isEmpty()) {
        painter.setPen(Qt::white);
        // The caption is centred across the full handle width. Long names arrive already elided by
        // measure.
        painter.drawText(QRect(outer.x(), outer.y(), outer.width(), fontHeight), Qt::AlignCenter, text);
    }
    const QRect marker(outer.x() + (outer.width() - kMarkerWidth) / 2, outer.y() + fontHeight, kMarkerWidth,
                       kMarkerHeight);
    painter.drawPixmap(marker, markerPicture(type, state, owner->devicePixelRatioF()));
}

void TimeAreaWidget::TimeAreaImpl::paintHandles(QPainter &painter, const QRect &area) const
{
    auto paintMarks = [&](const std::vector<Mark> &marks, int widest, HandleType::Type rowType) {
        // Only marks within reach of the dirty area are visited.
        const int reach = qMax(widest, kMinCaptionWidth) / 2 + 1;
        auto it = std::lower_bound(marks.begin(), marks.end(), area.left() - reach,
                                   [](const Mark &m, int x) { return m.x < x; });
        for (; it != marks.end() && it->x <= area.right() + reach; ++it) {
            // A handle of the same kind at the same place would cover this
            // one: thousands of loops over a short clip paint as few.
            const auto next = it + 1;
            // A mark is skipped only when the next one at the same x and of the same kind has a
            // caption at least as wide, and this one is in Normal state. Pressed or hovered
            // handles are still drawn.
            if (next != marks.end() && next->x == it->x && next->ref.kind == it->ref.kind &&
                next->captionWidth >= it->captionWidth && stateOf(it->ref) == SliderHandle::Normal)
                continue;
            // The bookmark row always uses the bookmark picture; the loop row uses each mark's own
            // kind.
            const HandleType::Type type = rowType == HandleType::Bookmark ? rowType : it->ref.type();
            paintHandle(painter, type, stateOf(it->ref), it->x, it->captionWidth, *it->text);
        }
    };
    paintMarks(bookmarkMarksNow(), widestBookmarkCaption, HandleType::Bookmark);
    paintMarks(loopMarksNow(), widestLoopCaption, HandleType::LoopStart);
    // The handle being dragged, above the others.
    if (press.ref.kind == HandleRef::Bookmark) {
        paintHandle(painter, HandleType::Bookmark, stateOf(press.ref), press.centre, press.captionWidth,
                    press.captionText);
    }
}

void TimeAreaWidget::TimeAreaImpl::repaintHandle(const HandleRef &ref)
{
    if (ref.isNull())
        return;
    const QRect rect = geometryOf(ref);
    // The rect is grown by one pixel on each side.
    if (!rect.isNull())
        owner->update(rect.adjusted(-1, -1, 1, 1));
}

void TimeAreaWidget::TimeAreaImpl::bookmarksChanged()
{
    bookmarkMarksDirty = true;
    owner->update();
}

void TimeAreaWidget::TimeAreaImpl::loopsChanged()
{
    loopMarksDirty = true;
    // The positions map is built from the loop marks, so it goes stale with them.
    positionsDirty = true;
    owner->update();
}

void TimeAreaWidget::TimeAreaImpl::setHovered(const HandleRef &ref)
{
    if (ref == hovered)
        return;
    // Both the old and the new handle are repainted, so each is redrawn in its new state.
    repaintHandle(hovered);
    hovered = ref;
    repaintHandle(hovered);
}

void TimeAreaWidget::TimeAreaImpl::ensurePositions()
{
    if (!positionsDirty)
        return;
    positionsDirty = false;
    // Keyed by the x of every loop mark and each pending widget's centre. Painted ends carry a
    // ref; widgets carry their pointer.
    positions.clear();
    for (const Mark &mark : loopMarksNow())
        positions.insert(mark.x, PositionKey{mark.ref, nullptr});
    for (SliderHandle *pending : {tmpStart, tmpEnd}) {
        if (pending)
            positions.insert(centreOf(pending), PositionKey{HandleRef(), pending});
    }
}

bool TimeAreaWidget::TimeAreaImpl::acceptLoopHandleMove(const PositionKey &key, int oldCentre, int newCentre)
{
    // A centre off the ruler is refused before anything else.
    if (!isOnRuler(newCentre))
        return false;
    if (positionsDirty) {
        ensurePositions();
        // A handle widget has already moved when it reports the step: the
        // map is to hold it where it stood before.
        if (key.widget) {
            for (auto it = positions.begin(); it != positions.end();) {
                if (it->widget == key.widget)
                    it = positions.erase(it);
                else
                    ++it;
            }
            positions.insert(oldCentre, key);
        }
    }

    // The neighbours are the nearest handles on either side of the old place.
    auto next = positions.upperBound(oldCentre);
    // next is the first key above the old centre; prev steps back to the last key below it.
    auto prev = positions.lowerBound(oldCentre);
    const bool hasNext = next != positions.end();
    const bool hasPrev = prev != positions.begin();
    if (hasPrev)
        --prev;

    // The new centre must stay more than 1 px from each neighbour. With prev 100 and next 150,
    // centres 102 to 148 pass, while 101 and 149 are refused.
    const bool accepted = (!hasPrev || newCentre > prev.key() + 1) && (!hasNext || newCentre < next.key() - 1);
    if (!accepted)
        return false;

    auto own = positions.find(oldCentre);
    // The entry at the old place moves only when it belongs to this same handle.
    if (own != positions.end() && own->widget == key.widget && own->ref == key.ref)
        positions.erase(own);
    positions.insert(newCentre, key);
    return true;
}

// Re-centres the pending widgets on their frames after the scale changes and renews their caption.
// Their width follows the caption, so the text is set before the next centring.
void TimeAreaWidget::TimeAreaImpl::updatePendingHandles()
{
    if (tmpStart) {
        placeCentred(tmpStart, xOfFrame(tmpLoop->getStartFrame()));
        tmpStart->setText(tmpLoop->getName());
    }
    if (tmpEnd) {
        placeCentred(tmpEnd, xOfFrame(tmpLoop->getEndFrame()));
        tmpEnd->setText(tmpLoop->getName());
    }
    positionsDirty = true;
}

void TimeAreaWidget::TimeAreaImpl::updateTimeIndicatorPosition()
{
    // A pressed indicator is not moved, so it stays under the pointer while dragged.
    if (currentFrame > frameCount)
        currentFrame = frameCount;
    if (!indicator->isPressed())
        placeCentred(indicator, xOfFrame(currentFrame));
}

void TimeAreaWidget::TimeAreaImpl::updateSelectionHandlePositions()
{
    // With a span of zero no frame has an x, so nothing is placed.
    if (geometry().span == 0)
        return;
    if (selectionValid) {
        selection.second = qMin(selection.second, frameCount);
        selection.first = qMin(selection.first, selection.second);
        const int xs = xOfFrame(selection.first);
        const int xe = xOfFrame(selection.second);
        // The start handle's right edge sits at the first frame and the end handle's left edge at
        // the last, so both sit outside the range.
        selStart->move(xs - selStart->width(), selStart->y());
        selEnd->move(xe, selEnd->y());
    } else {
        // Each handle overlaps the indicator by 8 px. With indicator x 100, indicator width 18 and
        // selStart width 22, selStart goes to 86 and selEnd to 110.
        selStart->move(indicator->x() + 8 - selStart->width(), selStart->y());
        selEnd->move(indicator->x() + indicator->width() - 8, selEnd->y());
    }
}

void TimeAreaWidget::TimeAreaImpl::addBookmark(const QPoint &pos)
{
    if (!isOnRuler(pos.x()))
        return;
    const int frame = frameAt(pos.x());
    const QSharedPointer<MediaTimeLine> line = timeline();
    if (!line) {
        qDebug() << "TimeAreaWidget: no project timeline for a new bookmark";
        return;
    }
    const VideoMarkerPtr bookmark = line->allocBookmark(frame);
    // allocBookmark may give a null pointer, and then no command is sent.
    if (bookmark)
        sendCommand([&](TimelineCommands &c) { return c.addBookmarkCommand(bookmark); });
}

bool TimeAreaWidget::TimeAreaImpl::canAddLoopMarkerHere(const QPoint &pos) const
{
    if (!isOnRuler(pos.x()))
        return false;
    // Refused on the exact centre of a pending end, and anywhere within an existing loop, both
    // ends included.
    if (tmpStart && pos.x() == centreOf(tmpStart))
        return false;
    if (tmpEnd && pos.x() == centreOf(tmpEnd))
        return false;
    const int frame = frameAt(pos.x());
    for (const LoopEntry &entry : loops) {
        if (entry.loop->getStartFrame() <= frame && frame <= entry.loop->getEndFrame())
            return false;
    }
    return true;
}

bool TimeAreaWidget::TimeAreaImpl::isOverlapOtherLoop(int a, int b) const
{
    const int lo = qMin(a, b);
    const int hi = qMax(a, b);
    // True when some loop lies wholly within the range, ends included. Loop 50..80 against 40..90
    // is true. canAddLoopMarkerHere already refuses an end inside a loop.
    for (const LoopEntry &entry : loops) {
        if (entry.loop->getStartFrame() >= lo && entry.loop->getEndFrame() <= hi)
            return true;
    }
    return false;
}

void TimeAreaWidget::TimeAreaImpl::addLoopHandle(const QPoint &pos, bool isStart)
{
    if (!canAddLoopMarkerHere(pos))
        return;
    const int frame = frameAt(pos.x());
    if (isStart) {
        // -1 means the other end is not set yet, so there is nothing to check.
        if (tmpLoop->getEndFrame() != -1 && isOverlapOtherLoop(frame, tmpLoop->getEndFrame()))
            return;
    } else {
        if (tmpLoop->getStartFrame() != -1 && isOverlapOtherLoop(tmpLoop->getStartFrame(), frame))
            return;
    }

    // Clearing first replaces a pending end of the same kind rather than adding a second one.
    clearLoopHandle(isStart);
    initLoopHandle(pos, isStart);

    // Once both ends exist, they are ordered, the loop is created, and both pending widgets go.
    if (isStart ? tmpEnd != nullptr : tmpStart != nullptr) {
        verifyTmpLoopHandlesPositions();
        createLoop();
        clearLoopHandle(true);
        clearLoopHandle(false);
    }
}

void TimeAreaWidget::TimeAreaImpl::initLoopHandle(const QPoint &pos, bool isStart)
{
    auto *handle = new SliderHandle(owner, isStart ? HandleType::LoopStart : HandleType::LoopEnd);
    positionsDirty = true;
    // The caption is set before centring, because it sets the widget's width.
    handle->setText(tmpLoop->getName());
    handle->move(pos.x() - handle->width() / 2, kLoopRow);

    connect(handle, &SliderHandle::moved, owner, &TimeAreaWidget::onLoopHandleMoved);
    connect(handle, &SliderHandle::mouseClicked, owner, &TimeAreaWidget::onLoopHandleClicked);

    const int frame = frameAt(pos.x());
    if (isStart) {
        tmpStart = handle;
        tmpLoop->setStartFrame(frame);
    } else {
        tmpEnd = handle;
        tmpLoop->setEndFrame(frame);
    }
    raiseFixed();
}

void TimeAreaWidget::TimeAreaImpl::clearLoopHandle(bool isStart)
{
    // A reference to the member itself, so nulling it clears tmpStart or tmpEnd.
    SliderHandle *&handle = isStart ? tmpStart : tmpEnd;
    if (!handle)
        return;
    positionsDirty = true;
    discard(handle);
    handle = nullptr;
    if (isStart)
        tmpLoop->setStartFrame(-1);
    else
        tmpLoop->setEndFrame(-1);
}

void TimeAreaWidget::TimeAreaImpl::verifyTmpLoopHandlesPositions()
{
    // Nothing to do unless both ends exist and the start widget is not left of the end.
    if (!tmpStart || !tmpEnd || tmpStart->x() < tmpEnd->x())
        return;

    const QString startText = tmpStart->getText();
    tmpStart->setText(tmpEnd->getText());
    tmpEnd->setText(startText);

    const int startFrame = tmpLoop->getStartFrame();
    tmpLoop->setStartFrame(tmpLoop->getEndFrame());
    tmpLoop->setEndFrame(startFrame);

    // A handle changing its kind keeps its centre.
    const int startCentre = centreOf(tmpStart);
    const int endCentre = centreOf(tmpEnd);
    tmpStart->setType(HandleType::LoopEnd);
    tmpEnd->setType(HandleType::LoopStart);
    placeCentred(tmpStart, startCentre);
    placeCentred(tmpEnd, endCentre);
    std::swap(tmpStart, tmpEnd);
    positionsDirty = true;
}

void TimeAreaWidget::TimeAreaImpl::createLoop()
{
    // Frames are read from the widget centres, so a dragged pending end counts where it stands.
    const int start = frameAt(centreOf(tmpStart));
    const int end = frameAt(centreOf(tmpEnd));
    const QSharedPointer<MediaTimeLine> line = timeline();
    if (line) {
        const VideoLoopPtr loop = line->allocLoop(start, end);
        if (loop)
            sendCommand([&](TimelineCommands &c) { return c.addLoopCommand(loop); });
    } else {
        qDebug() << "TimeAreaWidget: no project timeline for a new loop";
    }
    // A fresh pending loop. The clearLoopHandle calls that follow only reset its ends to -1.
    tmpLoop = VideoLoopPtr::create();
    tmpLoop->setName(kPendingLoopName);
}

qint64 TimeAreaWidget::TimeAreaImpl::calcTimestampLength(QPainter &painter) const
{
    const int labelWidth = painter.fontMetrics().horizontalAdvance(kLabelFormat);
    // The interval comes from the ruler geometry, the frame rate and the label width.
    return RulerScale::labelInterval(geometry(), fps, labelWidth);
}

void TimeAreaWidget::TimeAreaImpl::drawTimestamps(QPaintEvent *event, QPainter &painter) const
{
    painter.setPen(Qt::white);
    painter.drawLine(leftOffset, kIndicatorRow, owner->width(), kIndicatorRow);

    const QFontMetrics metrics = painter.fontMetrics();
    const int ascent = metrics.ascent();
    // Labels need a frame rate and a frame count; the tick lines are drawn regardless.
    const bool labelled = fps != 0.0 && frameCount != 0;
    const QRect area = event->rect();
    // Only ticks inside the dirty rect are made.
    const QVector<RulerScale::Tick> ticks = RulerScale::ticks(geometry(), fps, metrics.horizontalAdvance(kLabelFormat),
                                                              area.left(), area.right(), frameCount);
    for (const RulerScale::Tick &tick : ticks) {
        if (tick.major) {
            // Labelled ticks reach the font ascent below the line, other ticks half of it. Labels
            // sit on a baseline one pixel above the widget's bottom.
            painter.drawLine(tick.x, kIndicatorRow, tick.x, kIndicatorRow + ascent);
            if (labelled)
                painter.drawText(QPoint(tick.x, owner->height() - 1), RulerScale::label(tick.msecs));
        } else {
            painter.drawLine(tick.x, kIndicatorRow, tick.x, kIndicatorRow + ascent / 2);
        }
    }
}

void TimeAreaWidget::TimeAreaImpl::setCurrentAndNotify(int frame)
{
    // Clamped to 0..frameCount. frameChanged is sent even when the frame did not change.
    currentFrame = qBound(0, frame, frameCount);
    updateTimeIndicatorPosition();
    updateSelectionHandlePositions();
    emit owner->frameChanged(currentFrame);
}

void TimeAreaWidget::TimeAreaImpl::moveToNearest(const QVector<int> &frames, bool forward)
{
    int best = INT_MAX;
    int target = -1;
    // Only frames strictly ahead (or behind) count. With current 100 and frames 90, 120, 150,
    // forward picks 120 and backward picks 90. A frame equal to the current one is ignored, and
    // with no candidate nothing happens.
    for (const int frame : frames) {
        const int distance = forward ? frame - currentFrame : currentFrame - frame;
        if (distance > 0 && distance < best) {
            best = distance;
            target = frame;
        }
    }
    if (target != -1)
        setCurrentAndNotify(target);
}

std::vector<const TimeAreaWidget::TimeAreaImpl::LoopEntry *> TimeAreaWidget::TimeAreaImpl::sortedLoops() const
{
    std::vector<const LoopEntry *> sorted;
    sorted.reserve(size_t(loops.size()));
    for (const LoopEntry &entry : loops)
        sorted.push_back(&entry);
    // Ordered by start frame, with ties going by the order the loops were shown. The pointers
    // point into loops and are good only until it changes.
    std::sort(sorted.begin(), sorted.end(), [](const LoopEntry *a, const LoopEntry *b) {
        const int sa = a->loop->getStartFrame();
        const int sb = b->loop->getStartFrame();
        return sa != sb ? sa < sb : a->order < b->order;
    });
    return sorted;
}

} // namespace TW
