#!/bin/sh
# The resident memory of the real window while a project of many short
# fragments plays for minutes, and after playback is paused, with the most
# picture decoders and stretchers its fragment players held at once, and
# the gaps in the sound it played.
#
# The window runs in its own X server (Xvfb) under openbox, its sound going
# to a pipe sink paced by the system clock (window_session.sh, SINK=pipe),
# its log on. For each COUNT: a project of COUNT fragments of LENGTH_MS
# (20) each, from places spread over one clip of CLIP_SECONDS (120; lavfi's
# test picture, 320x240 at 25 frames a second, and a 440 Hz tone), written
# by bench_make_fragments_project; the program started on it, and once its
# players are made SETTLE (5) seconds later, Space: it plays from the start
# for PLAY_SECONDS (600), Space again at each end of the project (which
# takes it back to the start), and VmRSS is sampled every EVERY (30)
# seconds, the last at the play's end; then Space pauses it, and VmRSS is sampled AFTER (20) seconds
# later. The resident memory is the program's own: nothing is called into
# it from outside (it gives its allocator's free memory back itself).
# The decoders and stretchers are the playback trace's "fragment players
# decoding" lines (the most at once is counted as they are made). Gaps are
# runs of exact zeros of 5 ms or more in what the sink played over the
# first pass through the project (or the whole play, when shorter), from
# bench_sound_marks (their lengths and places printed too); the tone never
# holds a sample at zero for 1 ms. The trace's "sound device ran dry" lines
# say how many came from the device (its thread or the sound server kept
# from running) rather than the sound made: each run dry is counted once,
# those while playing apart from those after an end of the project (where
# the sound ends and the device runs out of it, as it should), and the
# causes the trace gives for the former are printed.
# Last, the program is ended (SIGTERM), and its log says how many fragment
# players still held a decoder or a stretcher ("fragment players ended");
# its exit status and the time from the signal to its exit are printed.
# LOAD (quiet) is a load beside each run: cpuN for stress-ng --cpu N.
# SAVE=1 saves the project over its file first (Ctrl+S, until the log says
# the file is saved, and SETTLE seconds more), and plays it after the save.
#
# Usage: [COUNTS="3000 20000 200000"] [LENGTH_MS=20] [PLAY_SECONDS=600]
#        [EVERY=30] [AFTER=20] [SETTLE=5] [CLIP_SECONDS=120] [LOAD=quiet]
#        [SAVE=1] [KEEP=1] bench/play_memory.sh [BUILD_DIR]
# Prints, per count, the samples and a summary line. Never fails on figures.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=playmem
SINK=pipe
RATE=44100
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
COUNTS=${COUNTS:-3000 20000 200000}
LENGTH_MS=${LENGTH_MS:-20}
PLAY_SECONDS=${PLAY_SECONDS:-600}
EVERY=${EVERY:-30}
AFTER=${AFTER:-20}
SETTLE=${SETTLE:-5}
CLIP_SECONDS=${CLIP_SECONDS:-120}
LOAD=${LOAD:-quiet}
# A project of 200,000 fragments takes a while to open.
OPEN_WAIT=${OPEN_WAIT:-900}

test_clip clip "$CLIP_SECONDS" || exit 1
start_session

rss_of() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null; }
decoding() { grep -a '^fragment players decoding: ' "$TRACE" | tail -1 | sed 's/^fragment players decoding: //'; }
ends() { count '^end of the project reached'; }
# The device's runs dry, as "N while playing, M at an end of the project":
# from an end of the project until playback starts again the sound has
# ended.
dry() {
    awk '/^end of the project reached$/ { e = 1 } /^player state [0-9]+ -> 2$/ { e = 0 }
        /^sound device ran dry$/ { if (e) a++; else m++ }
        END { printf "%d while playing, %d at an end of the project", m, a }' "$TRACE"
}
dry_causes() {
    awk '/^end of the project reached$/ { e = 1 } /^player state [0-9]+ -> 2$/ { e = 0 }
        /^sound device ran dry: / && !e { sub(/^sound device ran dry: /, ""); print "    ran dry: " $0 }' "$TRACE"
}

echo "== play memory: fragments of $LENGTH_MS ms, $PLAY_SECONDS s of play, $(nproc) cores," \
    "load average $(load_average) =="
start_load "$LOAD" || exit 1
for fragments in $COUNTS; do
    echo
    echo "== $fragments fragments =="
    project=$WORK/many$fragments.twp
    if ! "$BIN/bench_make_fragments_project" "$WORK/clip.mp4" "$project" "$fragments" "${LENGTH_MS}ms" \
        >/dev/null 2>"$WORK/make.log"; then
        echo "could not make the project"
        cat "$WORK/make.log"
        continue
    fi
    : >"$TRACE"
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    start_program "$project"
    app=$(echo "$PIDS" | awk '{print $NF}')
    sleep "$SETTLE"
    if [ "${SAVE:-0}" = 1 ]; then
        echo "  players made, at rest: $(rss_of "$app") MiB; saved over its file:"
        saved_from=$(now)
        xdotool key --window "$WIN" ctrl+s
        n=0
        while ! log_text | grep -aq 'Project file is saved\.' && [ "$n" -lt "$((OPEN_WAIT * 5))" ]; do
            sleep 0.2
            n=$((n + 1))
        done
        log_text | grep -aq 'Project file is saved\.' && echo "  saved after $(since "$saved_from") s" ||
            echo "  NOT SAVED after $(since "$saved_from") s"
        sleep "$SETTLE"
    fi
    at_start=$(rss_of "$app")
    echo "  players made, at rest: $at_start MiB ($(decoding))"
    record_sink out "$WORK/sound$fragments.raw"
    recorded=$(now)
    xdotool key --window "$WIN" space
    played_from=$(since "$recorded")
    began=$(now)
    : >"$WORK/samples.txt"
    seen_ends=0
    next=$EVERY
    while :; do
        elapsed=$(since "$began")
        if [ "$(awk -v e="$elapsed" -v n="$next" 'BEGIN { print (e >= n) }')" = 1 ]; then
            r=$(rss_of "$app")
            echo "$next $r" >>"$WORK/samples.txt"
            printf '  %5d s: %8s MiB  (%s)\n' "$next" "$r" "$(decoding)"
            next=$((next + EVERY))
        fi
        # The last sample is taken at the end of the play, before the pause.
        [ "$(awk -v e="$elapsed" -v p="$PLAY_SECONDS" 'BEGIN { print (e >= p) }')" = 1 ] && break
        if [ "$(ends)" -gt "$seen_ends" ]; then
            # The end takes it back to the start: on again.
            seen_ends=$(ends)
            sleep 0.5
            xdotool key --window "$WIN" space
        fi
        sleep 0.2
    done
    xdotool key --window "$WIN" space
    sleep 1
    stop_recording
    sleep "$((AFTER - 1))"
    after=$(rss_of "$app")
    echo "  paused, $AFTER s later: $after MiB ($(decoding))"
    most=$(awk 'NR == 1 || $2 > m { m = $2 } END { print m }' "$WORK/samples.txt")
    first_pass=$(awk -v n="$fragments" -v l="$LENGTH_MS" -v p="$PLAY_SECONDS" 'BEGIN { s = n * l / 1000; if (s > p) s = p; printf "%d", s - 1 }')
    "$BIN/bench_sound_marks" gaps "$WORK/sound$fragments.raw" "$RATE" 0.5 5 0 "$played_from" "$first_pass" \
        >"$WORK/marks.txt"
    gaps=$(sed -n '1s/^ *\([0-9.]*\) s played, *\([0-9]*\) gaps.*/\2 gaps in \1 s/p' "$WORK/marks.txt")
    echo "  $fragments fragments: at rest $at_start MiB, most while playing $most MiB, paused $AFTER s $after MiB;" \
        "$(ends) ends of the project; sound: $gaps, the device ran dry $(dry);" \
        "$(decoding)"
    grep -a '^    gaps:' "$WORK/marks.txt"
    dry_causes
    killed=$(now)
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    status=$?
    took=$(since "$killed")
    ended=$(log_text | grep -a 'fragment players ended' | tail -1 | sed 's/.*The program ends: *//')
    echo "  ended: ${ended:-NOT SAID in the log}; exit status $status after $took s"
    [ "${KEEP:-0}" = 1 ] || rm -f "$WORK/sound$fragments.raw" "$project"
done
stop_load
