#include "playback/ReadyPlayers.h"

#include "playback/MediaPlayerCore.h"

#include <algorithm>

namespace TW {

std::vector<bool> ReadyPlayers::choose(const QList<MediaTrackFragmentPtr> &fragments, int current, int loopStart)
{
    const int count = int(fragments.size());
    std::vector<bool> ready(size_t(count), false);
    if (count == 0)
        return ready;
    current = std::clamp(current, 0, count - 1);
    ready[size_t(current)] = true;
    const MediaTrackFragmentPtr &f = fragments.at(current);
    const qint64 end = f ? f->timelinePosition.unitCount + (f->endPosition - f->startPosition).unitCount : 0;
    for (int i = current + 1; i < count && i <= current + kMostAhead; ++i) {
        const MediaTrackFragmentPtr &next = fragments.at(i);
        if (i > current + 1 && (!next || next->timelinePosition.unitCount >= end + kAheadTime))
            break;
        ready[size_t(i)] = true;
    }
    if (loopStart >= 0 && loopStart < count)
        ready[size_t(loopStart)] = true;
    return ready;
}

int ReadyPlayers::indexShowing(const MediaPlayerCore &c, qint64 time)
{
    if (!c.media)
        return 0;
    const MediaTrackFragmentPtr f = c.fragmentShowing(std::clamp<qint64>(time, 0, c.durationTime()));
    return std::max(0, int(c.fragments.indexOf(f)));
}

int ReadyPlayers::loopStartIndex(const MediaPlayerCore &c)
{
    return c.currentLoop ? indexShowing(c, c.loopStartTime()) : -1;
}

void ReadyPlayers::aim(MediaPlayerCore &c, qint64 time)
{
    generation = c.generation;
    current = indexShowing(c, time);
    loopStart = -1;
    wanted = choose(c.fragments, current, loopStart);
    put(c);
}

bool ReadyPlayers::wants(int index) const { return index >= 0 && size_t(index) < wanted.size() && wanted[index]; }

void ReadyPlayers::apply(MediaPlayerCore &c)
{
    if (c.state == MediaPlayer::Preparing || c.players.isEmpty())
        return;
    const int loop = loopStartIndex(c);
    if (generation == c.generation && current == c.currentIndex && loopStart == loop)
        return;
    generation = c.generation;
    current = c.currentIndex;
    loopStart = loop;
    wanted = choose(c.fragments, current, loopStart);
    put(c);
}

void ReadyPlayers::put(MediaPlayerCore &c) const
{
    // Those let go of first, then those made ready.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < c.players.size(); ++i) {
            const bool ready = wants(i);
            if (ready == (pass == 1))
                c.players.at(i)->setStandby(!ready);
        }
    }
}

} // namespace TW
