#pragma once

#include "app/TimelinePlaces.h"

#include <QImage>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <functional>

namespace TW {

class MediaTrack;
struct MediaTrackFragment;

// How loud a track's waveform picture is, column by column (the length of
// each column's line), with the loudest of each block of columns, so that
// the loudest of a stretch of any length is found in a few steps.
class WaveLevels
{
public:
    WaveLevels() = default;
    // Lit pixels are those lighter than mid grey.
    explicit WaveLevels(const QImage &wave);

    int columns() const { return int(m_levels.size()); }
    int height() const { return m_height; }
    // The longest line of the columns [from, to), within the picture; 0
    // when none.
    int loudest(int from, int to) const;

private:
    static constexpr int Block = 64;
    QVector<quint16> m_levels;
    QVector<quint16> m_blocks;
    int m_height = 0;
};

// What a stretch of the timeline's rows shows where fragments are too
// narrow there for thumbnails (NarrowerThan pixels: a thumbnail keeps a
// pixel's border each side, and shows a frame only from that width on):
// on the audio row each column shows the loudest of the waveform under it, at the
// volume of each fragment there; on the video row each slot of SlotWidth
// columns shows the frame of the first fragment there that has one. It is
// made for the columns in view only, by visiting the fragments there in
// start order, some at a time, and holds nothing per fragment: a value per
// column and a frame per slot.
class TimelineBand
{
public:
    // Fragments narrower than this many pixels in a row are shown by the
    // band, the others by thumbnails.
    static constexpr int NarrowerThan = 16;
    // A picture with a pixel each side, as a video thumbnail shows it.
    static constexpr int PictureWidth = 50;
    static constexpr int SlotWidth = PictureWidth + 2;

    struct Slot
    {
        int x = 0;     // its first column (a multiple of SlotWidth)
        int first = 0; // the band's columns in it, first and last
        int last = -1;
        QString frame; // the key of the frame it shows; empty: none
    };

    // What the band reads of the project.
    struct Sources
    {
        const QList<QSharedPointer<MediaTrackFragment>> *fragments = nullptr;
        // The levels of the waveform of a track's file, or null while it is
        // being made (asking for it has it made).
        std::function<const WaveLevels *(const QSharedPointer<MediaTrack> &)> levelsOf;
        // The key of the frame at a fragment's start; empty when it shows
        // none.
        std::function<QString(const QSharedPointer<MediaTrackFragment> &)> frameOf;
    };

    // Nothing shown, nothing to make.
    void clear();
    // Starts again on the columns [left, right) of rows whose span (width
    // over the space factor) is span.
    void restart(int left, int right, int span);
    bool isDone() const { return m_done; }
    bool isEmpty() const { return m_right <= m_left; }
    // Visits the next fragments until spent(), asked every few hundred of
    // them, says the step is over; true when every fragment in the columns
    // has been visited.
    bool advance(const TimelinePlaces &places, const TimelinePlaces::XOf &xOf, const Sources &sources,
                 const std::function<bool()> &spent);

    int left() const { return m_left; }
    int right() const { return m_right; }
    int span() const { return m_span; }
    const QVector<Slot> &frameSlots() const { return m_slots; }
    // Whether the band shows a sound there (the column is in the band).
    bool soundAt(int column) const;

    // The audio row's band, a row's height high: transparent where the
    // fragments have thumbnails, elsewhere a black column with the line of
    // its loudness, as a waveform slice is shown in a thumbnail.
    QImage soundPicture(int height) const;
    // The video row's band: each slot's frame (given by frame, null when not
    // made yet) where it fits, as a video thumbnail shows it.
    QImage framePicture(int height, const std::function<QImage(const QString &)> &frame) const;

private:
    void addSound(const MediaTrackFragment &fragment, const WaveLevels &levels, int x0, int end);
    void addFrame(const QSharedPointer<MediaTrackFragment> &fragment, const Sources &sources, int x0, int end);

    int m_left = 0;
    int m_right = 0;
    int m_span = 0;
    int m_position = 0; // the next place in start order to visit
    int m_visited = 0;
    bool m_done = true;
    // Each column's loudness, a share of the waveform's height; below 0
    // where the band shows nothing.
    QVector<float> m_sound;
    QVector<Slot> m_slots;
    // The last track visited and its levels.
    const MediaTrack *m_track = nullptr;
    const WaveLevels *m_levels = nullptr;
};

} // namespace TW
