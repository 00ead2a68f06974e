#!/bin/sh
# How soon the timeline shows the pictures of what is in view after a zoom
# or a scroll (bench_timeline_pictures), for projects of many one-frame
# fragments from all over a clip, in the real window: in its own X server
# under openbox (window_session.sh), quiet and beside each load of LOADS.
#
# Projects: COUNTS ("5000 200000") fragments over a clip of CLIP_SECONDS
# (120) of lavfi test picture and tone (bench_make_fragments_project); the
# walk WALK (bench_timeline_pictures' own) RUNS (3) times each, with each
# load of LOADS ("quiet cpu8", see start_load in window_session.sh).
#
# Usage: [COUNTS=...] [LOADS=...] [RUNS=3] [WALK=...] [BENCH_PROGRAM=...] bench/timeline_pictures.sh [BUILD_DIR]
# BENCH_PROGRAM, when set, is the bench program run instead of the build's own.
# Prints bench_timeline_pictures' lines for each run, headed by the
# project, the load and the load average. Never fails on timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=pictures
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
COUNTS=${COUNTS:-"5000 200000"}
LOADS=${LOADS:-"quiet cpu8"}
RUNS=${RUNS:-3}
CLIP_SECONDS=${CLIP_SECONDS:-120}
WALK=${WALK:-zoom20,scroll,scroll,zoom4,scroll,fit}

test_clip clip "$CLIP_SECONDS" || exit 1
for count in $COUNTS; do
    "$BIN/bench_make_fragments_project" "$WORK/clip.mp4" "$WORK/many-$count.twp" "$count" >/dev/null \
        2>"$WORK/make.log" || {
        echo "could not make the project of $count"
        cat "$WORK/make.log"
        exit 1
    }
done
start_session

for load in $LOADS; do
    start_load "$load" || exit 1
    for count in $COUNTS; do
        run=1
        while [ "$run" -le "$RUNS" ]; do
            echo "== $count fragments, $load, run $run (load average $(load_average))"
            "${BENCH_PROGRAM:-$BIN/bench_timeline_pictures}" "$WORK/many-$count.twp" "$WALK" 2>"$WORK/stderr.txt" ||
                tail -5 "$WORK/stderr.txt"
            run=$((run + 1))
        done
    done
    stop_load
done
