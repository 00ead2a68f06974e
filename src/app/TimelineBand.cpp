/*
 * Builds, in steps, what is shown in place of thumbnails for fragments too narrow for one.
 * WaveLevels turns a waveform image into a lit-pixel count per column plus the maximum of each
 * block of columns. restart sizes one loudness value per column in view and one slot per SlotWidth
 * columns. advance then walks the places in start order from the first one touching the left edge
 * and feeds each narrow fragment to addSound and addFrame; it can stop when spent() says so and
 * resume from m_position. soundPicture and framePicture draw what was gathered.
 */
#include "app/TimelineBand.h"

#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace TW {

namespace {

// Where a thumbnail's picture stands in a row: a pixel down for the
// thumbnail, one more for its border, and as much off its foot.
constexpr int PictureTop = 2;

// The height inside the border at top and bottom: a height of 20 gives 16, and anything under 4
// gives 0.
int innerHeight(int height) { return std::max(0, height - 2 * PictureTop); }

} // namespace

WaveLevels::WaveLevels(const QImage &wave)
{
    if (wave.isNull())
        return;
    // Pixels above 127 count as lit, so each entry counts a column's lit pixels, not where they
    // sit.
    const QImage grey = wave.convertToFormat(QImage::Format_Grayscale8);
    m_height = grey.height();
    m_levels.fill(0, grey.width());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            m_levels[x] += line[x] > 127 ? 1 : 0;
    }
    // Rounded up so a partial last block exists: 130 columns give 3 blocks, the last one holding
    // columns 128 and 129.
    m_blocks.fill(0, (grey.width() + Block - 1) / Block);
    for (int x = 0; x < grey.width(); ++x)
        m_blocks[x / Block] = std::max(m_blocks[x / Block], m_levels[x]);
}

int WaveLevels::loudest(int from, int to) const
{
    // Both ends are clamped to the picture, so a stretch outside it, or an empty one, returns 0.
    from = std::max(from, 0);
    to = std::min(to, columns());
    int loud = 0;
    // Whole blocks by their maximum, the columns of the blocks cut by the
    // ends one by one.
    while (from < to && from % Block != 0)
        loud = std::max<int>(loud, m_levels[from++]);
    // Example: [10, 200) reads columns 10 to 63 one by one, blocks 1 and 2 (columns 64 to 191) by
    // their maxima, then columns 192 to 199 one by one.
    while (from + Block <= to) {
        loud = std::max<int>(loud, m_blocks[from / Block]);
        from += Block;
    }
    while (from < to)
        loud = std::max<int>(loud, m_levels[from++]);
    return loud;
}

void TimelineBand::clear()
{
    restart(0, 0, 0);
    m_done = true;
}

void TimelineBand::restart(int left, int right, int span)
{
    m_left = left;
    m_right = std::max(left, right);
    m_span = span;
    m_position = -1;
    m_visited = 0;
    m_done = false;
    m_track = nullptr;
    m_levels = nullptr;
    // -1 marks a column as showing nothing; addSound only raises values, so the first sound
    // replaces it.
    m_sound.fill(-1.0f, m_right - m_left);
    m_slots.clear();
    if (m_right > m_left) {
        // Slots are aligned to multiples of SlotWidth from column 0, not from left: left 60 and
        // right 200 give slots at x 52, 104 and 156.
        const int firstSlot = m_left / SlotWidth;
        const int lastSlot = (m_right - 1) / SlotWidth;
        m_slots.resize(lastSlot - firstSlot + 1);
        for (int k = 0; k < m_slots.size(); ++k) {
            m_slots[k].x = (firstSlot + k) * SlotWidth;
            // first starts at INT_MAX and last at -1, so the first fragment sets both; a slot no
            // fragment reaches keeps last below first.
            m_slots[k].first = INT_MAX;
        }
    }
}

bool TimelineBand::advance(const TimelinePlaces &places, const TimelinePlaces::XOf &xOf, const Sources &sources,
                           const std::function<bool()> &spent)
{
    if (m_done)
        return true;
    // The levels may have moved since the last step.
    m_track = nullptr;
    m_levels = nullptr;
    if (m_position < 0)
        m_position = m_right > m_left ? places.firstTouching(xOf, m_left) : places.size();
    while (m_position < places.size()) {
        // spent() is asked only on every 256th place; returning false leaves m_position in place,
        // so the next call resumes there.
        if ((++m_visited % 256) == 0 && spent())
            return false;
        const TimelinePlaces::Place &place = places.inStartOrder(m_position);
        const int index = places.indexAt(m_position);
        ++m_position;
        const int x0 = xOf(place.start);
        // Places are in start order, so no later place can reach the band once one starts at or
        // past right.
        if (x0 >= m_right)
            break;
        const int x1 = xOf(qint64(place.start) + std::max(0, place.length));
        // A fragment of no width stands in the column it is at.
        const int end = std::max(x0 + 1, x1);
        // Wide fragments are left to thumbnails; fragments ending at or before left are out of
        // view.
        if (x1 - x0 >= NarrowerThan || end <= m_left)
            continue;
        const QSharedPointer<MediaTrackFragment> &fragment = sources.fragments->at(index);
        if (fragment->playAudio && fragment->track) {
            if (fragment->track.data() != m_track) {
                m_track = fragment->track.data();
                m_levels = sources.levelsOf(fragment->track);
            }
            if (m_levels)
                addSound(*fragment, *m_levels, x0, end);
        }
        // A frame is looked for even when no sound was added, such as for a fragment with its
        // audio off.
        addFrame(fragment, sources, x0, end);
    }
    m_position = places.size();
    m_done = true;
    return true;
}

void TimelineBand::addSound(const MediaTrackFragment &fragment, const WaveLevels &levels, int x0, int end)
{
    const qint64 total = fragment.track->getDuration().unitCount;
    if (levels.columns() == 0 || levels.height() <= 0 || total <= 0)
        return;
    // The fragment's stretch of its source is spread evenly over its
    // columns; each shows the loudest of the waveform's columns under its
    // share, at the fragment's volume (a louder one is cut at the top).
    const double from = double(fragment.startPosition.unitCount);
    const double length = double(fragment.endPosition.unitCount) - from;
    // Waveform columns per source unit: a 1000-column wave of a 2000-unit track gives 0.5.
    const double perUnit = double(levels.columns()) / double(total);
    const double across = end - x0;
    const float volume = std::max(0.0f, fragment.volume) / 100.0f;
    for (int c = std::max(x0, m_left); c < std::min(end, m_right); ++c) {
        // Example: from 400, length 200, across 4, perUnit 0.5: column x0+1 covers units 450 to
        // 500, which are waveform columns 225 to 250.
        const double a = (from + length * (c - x0) / across) * perUnit;
        const double b = (from + length * (c + 1 - x0) / across) * perUnit;
        const int w0 = int(std::floor(a));
        if (w0 >= levels.columns())
            continue; // past the end of the sound
        // At least one waveform column is read, even when a screen column covers less than one.
        const int w1 = std::max(w0 + 1, int(std::ceil(b)));
        // Lit count over height, scaled by the volume percentage: 30 lit of 60 at volume 150 gives
        // 0.75.
        const float loud = std::min(1.0f, float(levels.loudest(w0, w1)) * volume / float(levels.height()));
        float &shown = m_sound[c - m_left];
        // Where fragments overlap a column, the loudest one is kept.
        shown = std::max(shown, loud);
    }
}

void TimelineBand::addFrame(const QSharedPointer<MediaTrackFragment> &fragment, const Sources &sources, int x0, int end)
{
    const int c0 = std::max(x0, m_left);
    const int c1 = std::min(end, m_right) - 1;
    if (c0 > c1 || m_slots.isEmpty())
        return;
    const int firstSlot = m_slots.first().x / SlotWidth;
    for (int k = c0 / SlotWidth; k <= c1 / SlotWidth; ++k) {
        Slot &slot = m_slots[k - firstSlot];
        // The slot's first and last widen to the fragment's columns, clipped to the slot's own
        // range.
        slot.first = std::min(slot.first, std::max(c0, slot.x));
        slot.last = std::max(slot.last, std::min(c1, slot.x + SlotWidth - 1));
        // The first fragment there with a frame to show.
        if (slot.frame.isEmpty() && fragment->playVideo && fragment->track && fragment->track->hasVideoTrack())
            slot.frame = sources.frameOf(fragment);
    }
}

bool TimelineBand::soundAt(int column) const
{
    return column >= m_left && column < m_right && m_sound.at(column - m_left) >= 0.0f;
}

QImage TimelineBand::soundPicture(int height) const
{
    if (m_right <= m_left || height <= 0)
        return QImage();
    QImage picture(m_right - m_left, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const int inner = innerHeight(height);
    bool any = false;
    for (int c = 0; c < picture.width(); ++c) {
        const float loud = m_sound.at(c);
        if (loud < 0.0f)
            continue;
        any = true;
        // The line is centred: inner 16 and loudness 0.5 give 8 lit rows, y 6 to 13.
        const int line = std::min(inner, int(std::lround(loud * inner)));
        const int top = PictureTop + (inner - line) / 2;
        for (int y = PictureTop; y < PictureTop + inner; ++y) {
            const bool lit = y >= top && y < top + line;
            reinterpret_cast<QRgb *>(picture.scanLine(y))[c] = lit ? 0xffffffffu : 0xff000000u;
        }
    }
    // Null when no column holds sound, so the caller has nothing to draw.
    return any ? picture : QImage();
}

QImage TimelineBand::framePicture(int height, const std::function<QImage(const QString &)> &frame) const
{
    if (m_right <= m_left || height <= 0)
        return QImage();
    QImage picture;
    for (const Slot &slot : m_slots) {
        // Where a thumbnail would be too narrow for a frame, so is the band.
        if (slot.frame.isEmpty() || slot.last - slot.first + 1 < NarrowerThan)
            continue;
        const QImage shown = frame(slot.frame);
        if (shown.isNull())
            continue;
        // The picture is made only once a frame is to be drawn, so with no frames the result stays
        // null.
        if (picture.isNull()) {
            picture = QImage(m_right - m_left, height, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
        }
        QPainter painter(&picture);
        // The clip keeps the frame within the band's columns in this slot; the frame itself sits
        // one pixel in from the slot's start, as a thumbnail's border.
        painter.setClipRect(QRect(slot.first - m_left, 0, slot.last - slot.first + 1, height));
        painter.drawImage(QRect(slot.x - m_left + 1, PictureTop, PictureWidth, innerHeight(height)), shown);
    }
    return picture;
}

} // namespace TW
