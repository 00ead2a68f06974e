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
// one at the loop's start, where its repeats jump back, with those after
// it inside the loop chosen as for a current one (a short loop stays ready
// whole). The others are on standby (MediaTrackFragmentPlayer::setStandby):
// what a project holds in threads and memory does not grow with its
// fragments, nor with the fragments played.
//
// Only the players it made ready are ever off standby, and only they are
// visited when the choice changes: a project of a hundred thousand
// fragments changes fragment as quickly as one of ten.
class ReadyPlayers
{
public:
    // Timeline after the current fragment's end whose fragments are kept
    // ready (µs), and the most of them.
    static constexpr qint64 kAheadTime = 2000000;
    static constexpr int kMostAhead = 4;

    // The fragments kept ready while fragment `current` plays, with a loop
    // from fragment `loopStart` to fragment `loopEnd` (-1: none), in
    // increasing order.
    static std::vector<int> choose(const QList<MediaTrackFragmentPtr> &fragments, int current, int loopStart,
                                   int loopEnd);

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
    // Puts the players made so far out of standby by the new choice, and
    // those of the last one it leaves out on standby.
    void put(MediaPlayerCore &c, std::vector<int> next);
    static int indexShowing(const MediaPlayerCore &c, qint64 time);

    int generation = -1;
    int current = -1;
    int loopStart = -1;
    int loopEnd = -1;
    std::vector<int> wanted;
};

} // namespace TW
