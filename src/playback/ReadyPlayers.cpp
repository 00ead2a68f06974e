/*
 * Decides which fragment players are off standby. choose() works on the fragment list alone and
 * returns sorted, distinct indexes. aim() sets the choice while players are still being made.
 * apply() recomputes it from the core's current index and loop, but only when the generation,
 * index or loop bounds differ from the last call. put() changes standby only on indexes in the old
 * or new list.
 */
#include "playback/ReadyPlayers.h"

#include "playback/DecodingCount.h"
#include "playback/MediaPlayerCore.h"
#include "playback/Trace.h"

#include <algorithm>

namespace TW {

namespace {

// Fragment `from` and those after it up to `last` that start within the
// stretch ahead of its end (always the next one, at most a few).
void addAhead(const QList<MediaTrackFragmentPtr> &fragments, int from, int last, std::vector<int> &into)
{
    into.push_back(from);
    const MediaTrackFragmentPtr &f = fragments.at(from);
    // End on the timeline is start plus length; a null fragment gives 0.
    const qint64 end = f ? f->timelinePosition.unitCount + (f->endPosition - f->startPosition).unitCount : 0;
    for (int i = from + 1; i <= last && i <= from + ReadyPlayers::kMostAhead; ++i) {
        const MediaTrackFragmentPtr &next = fragments.at(i);
        // The fragment right after `from` is always taken, even if null. Later ones stop at a null
        // or at one starting kAheadTime or more past the end. Example: an end of 10000000 with
        // kAheadTime 2000000 takes a fragment at 11500000 but stops at one at 12000000. With
        // kMostAhead 4, one call adds at most five indexes.
        if (i > from + 1 && (!next || next->timelinePosition.unitCount >= end + ReadyPlayers::kAheadTime))
            break;
        into.push_back(i);
    }
}

} // namespace

std::vector<int> ReadyPlayers::choose(const QList<MediaTrackFragmentPtr> &fragments, int current, int loopStart,
                                      int loopEnd)
{
    const int count = int(fragments.size());
    std::vector<int> ready;
    if (count == 0)
        return ready;
    // An out-of-range current picks the first or last fragment.
    current = std::clamp(current, 0, count - 1);
    addAhead(fragments, current, count - 1, ready);
    if (loopStart >= 0 && loopStart < count)
        addAhead(fragments, loopStart, std::clamp(loopEnd, loopStart, count - 1), ready);
    // Sorted and deduplicated so that wants() and put() can binary-search it.
    std::sort(ready.begin(), ready.end());
    ready.erase(std::unique(ready.begin(), ready.end()), ready.end());
    return ready;
}

int ReadyPlayers::indexShowing(const MediaPlayerCore &c, qint64 time)
{
    if (!c.media)
        return 0;
    // The time is held within the media's duration; a fragment not in the list gives -1 from
    // indexOf, read as 0.
    const MediaTrackFragmentPtr f = c.fragmentShowing(std::clamp<qint64>(time, 0, c.durationTime()));
    return std::max(0, int(c.fragments.indexOf(f)));
}

void ReadyPlayers::aim(MediaPlayerCore &c, qint64 time)
{
    generation = c.generation;
    current = indexShowing(c, time);
    loopStart = -1;
    loopEnd = -1;
    put(c, choose(c.fragments, current, loopStart, loopEnd));
}

bool ReadyPlayers::wants(int index) const { return std::binary_search(wanted.begin(), wanted.end(), index); }

void ReadyPlayers::apply(MediaPlayerCore &c)
{
    if (c.state == MediaPlayer::Preparing || c.players.isEmpty())
        return;
    // The loop's last frame is the one before its end.
    const int start = c.currentLoop ? indexShowing(c, c.loopStartTime()) : -1;
    // The end is not taken before the loop's start, so a zero-length loop still names its start
    // fragment.
    const int end = c.currentLoop ? indexShowing(c, std::max(c.loopStartTime(), c.loopEndTime() - 1)) : -1;
    // An unchanged choice leaves every player untouched.
    if (generation == c.generation && current == c.currentIndex && loopStart == start && loopEnd == end)
        return;
    if (generation != c.generation)
        wanted.clear(); // a new build's players were made by aim()
    generation = c.generation;
    current = c.currentIndex;
    loopStart = start;
    loopEnd = end;
    put(c, choose(c.fragments, current, loopStart, loopEnd));
}

void ReadyPlayers::put(MediaPlayerCore &c, std::vector<int> next)
{
    const int made = int(c.players.size());
    // Those let go of first, then those made ready.
    for (int i : wanted)
        if (i < made && !std::binary_search(next.begin(), next.end(), i))
            c.players.at(i)->setStandby(true);
    for (int i : next)
        if (i < made)
            c.players.at(i)->setStandby(false);
    wanted = std::move(next);
    if (playbackTraceEnabled()) {
        using DC = DecodingCount;
        playbackTrace("fragment players decoding: " + QByteArray::number(DC::now(DC::Decoder)) + " decoders, " +
                      QByteArray::number(DC::now(DC::Stretcher)) + " stretchers; at most " +
                      QByteArray::number(DC::most(DC::Decoder)) + " and " +
                      QByteArray::number(DC::most(DC::Stretcher)) + " at once");
    }
}

} // namespace TW
