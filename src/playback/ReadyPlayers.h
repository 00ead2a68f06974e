#pragma once

#include "model/MediaTrackFragment.h"

#include <QList>
#include <QtGlobal>

#include <vector>

namespace TW {

struct MediaPlayerCore;

// Which of the media player's fragment players hold a decoder and a
// stretcher: those playback may need next. The current fragment's; the
// following ones that start within a short stretch of timeline after its
// end (always the next one, at most a few), so that each starts with its
// first picture decoded and its sound ready; and, while a loop plays, the
// one at the loop's start, where its repeats jump back. The others are on
// standby (MediaTrackFragmentPlayer::setStandby): what a project holds in
// threads and memory does not grow with its fragments.
class ReadyPlayers
{
public:
    // Timeline after the current fragment's end whose fragments are kept
    // ready (µs), and the most of them.
    static constexpr qint64 kAheadTime = 2000000;
    static constexpr int kMostAhead = 4;

    // Which fragments are kept ready while fragment `current` plays, with a
    // loop starting in fragment `loopStart` (-1: none).
    static std::vector<bool> choose(const QList<MediaTrackFragmentPtr> &fragments, int current, int loopStart);

    // While the players are being made: the choice for playback at a
    // timeline time (where the preparation is to leave it), put in force on
    // the players made so far; those made later are made on standby or not
    // by wants().
    void aim(MediaPlayerCore &c, qint64 time);
    bool wants(int index) const;

    // Puts the players on standby or takes them out of it when the
    // fragment played or the loop's start has changed since the last call.
    // Not while the players are being prepared: they are aimed then.
    void apply(MediaPlayerCore &c);

private:
    // Puts the players made so far on standby or out of it by wanted.
    void put(MediaPlayerCore &c) const;
    static int indexShowing(const MediaPlayerCore &c, qint64 time);
    static int loopStartIndex(const MediaPlayerCore &c);

    int generation = -1;
    int current = -1;
    int loopStart = -1;
    std::vector<bool> wanted;
};

} // namespace TW
