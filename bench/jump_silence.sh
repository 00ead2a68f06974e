#!/bin/sh
# Silence at each kind of jump while playing, heard at the sink: in the real
# window (xdotool keys and clicks), how long from the last sound of the old
# place to the first sound of the new place.
#
# The clip (60 s, with a test picture) sounds a sweep: 1000 Hz at 0 s,
# rising 100 Hz a second, so a few milliseconds of sound say where in the
# clip they come from (bench_sound_marks jumps reads the recording of the
# sink's monitor). The project plays at 100 % with two loops, 8-14 s and
# 30-36 s (count 999, no delay), and bookmarks at 4, 22, 27 and 45 s.
# Playing from the start, each step 3 s (STEP) after the one before:
#   next bookmark (its button: the bookmark arrows have no key), ";" (next
#   loop), "." (the loop's end), "," (the loop's start), ";", "L" (previous
#   loop), next bookmark, previous bookmark, "H" (the start)
# and again, ROUNDS times (5), quiet and beside each load of LOADS
# ("quiet cpu8": see start_load in bench/window_session.sh; under
# "taskset -c 2-7" stress-ng's workers share those 6 cores). Per kind of
# jump: count, median and longest silence; per step, where it went from and
# to (clip seconds), and the load average of each run.
# First a bare reference: paplay plays a file of the sweep with jumps cut
# into it, seamless at three places and with 100 ms of zeros at one: it
# must read ~0 ms at the seamless ones and ~100 ms at the other, or the
# figures after it say nothing.
#
# Usage: [ROUNDS=5] [STEP=3] [LOADS="quiet cpu8"] [RATE=48000] [PROGRAM=tarnwell]
#        [KEEP=1] bench/jump_silence.sh [BUILD_DIR]
# Needs what bench/window_session.sh needs, parec, paplay, stress-ng and
# bench_sound_marks. Nothing here fails on timing: the figures are printed.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=jump_silence
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"

ROUNDS=${ROUNDS:-5}
STEP=${STEP:-3}
LOADS=${LOADS:-quiet cpu8}
RATE=${RATE:-48000}

# The sweep at clip time P (an expression of t).
sweep() { echo "0.5*sin(2*PI*(1000*($1)+50*($1)*($1)))"; }

ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x180:rate=25:duration=60" \
    -f lavfi -i "aevalsrc='$(sweep t)':s=44100:d=60" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$WORK/clip.mp4" || exit 1
# 100 %, loops at frames 200-350 and 750-900, bookmarks at 100, 550, 675
# and 1125 (25 fps).
"$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$WORK/jumps.twp" 100 0 200 350 100 0 999 -1 \
    100 550 675 1125 750-900 >/dev/null 2>"$WORK/make.log" ||
    {
        echo "could not make the project"
        cat "$WORK/make.log"
        exit 1
    }

start_session
pactl load-module module-null-sink sink_name=tw "rate=$RATE" >/dev/null
PULSE_SINK=tw

record() { # FILE; sets $rec and $recorded (when the recorder started)
    parec --device=tw.monitor --format=s16le "--rate=$RATE" --channels=1 --raw >"$1" &
    rec=$!
    recorded=$(now)
}

# Per kind (the first word of each line, then the bench_sound_marks line): count, median, longest silence,
# and how many steps no jump was heard at.
per_kind() { # FILE
    awk '
        { kind = $1; if (!(kind in n)) order[++kinds] = kind }
        / ms silence/ { v[kind, ++n[kind]] = $4; next }
        { n[kind] += 0; missed[kind]++ }
        END {
            printf "  %-18s %5s %9s %9s %7s\n", "jump", "count", "median", "longest", "unheard"
            for (i = 1; i <= kinds; i++) {
                k = order[i]; m = n[k]
                for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
                    if (v[k, b] < v[k, a]) { t = v[k, a]; v[k, a] = v[k, b]; v[k, b] = t }
                if (m) printf "  %-18s %5d %6.1f ms %6.1f ms %7d\n", k, m, v[k, int((m + 1) / 2)], v[k, m], missed[k]
                else printf "  %-18s %5d %9s %9s %7d\n", k, 0, "-", "-", missed[k]
            }
        }' "$1"
}

echo "== silence at jumps while playing: $RATE Hz sink, $(nproc) cores for this run" \
    "($(taskset -pc $$ 2>/dev/null | sed 's/.*: //')) of $(getconf _NPROCESSORS_ONLN) =="

# The reference: the sweep at 0-3 s, 20-23 s, 8-11 s, 100 ms of zeros,
# 40-43 s, 5-8 s, cut together.
place="if(lt(t,3),t,if(lt(t,6),t+17,if(lt(t,9),t+2,if(lt(t,9.1),-1,if(lt(t,12.1),t+30.9,t-7.1)))))"
ffmpeg -loglevel error -y -f lavfi \
    -i "aevalsrc='st(0,$place);if(gte(ld(0),0),$(sweep 'ld(0)'),0)':s=44100:d=15" "$WORK/reference.wav" || exit 1
echo "bare reference: paplay, cuts at 3, 6 and 12.1 s seamless, at 9 s 100 ms of zeros (load average $(load_average)):"
paplay_recorded tw "$WORK/reference.wav" "$WORK/reference.raw"
# paplay starts about 1 s into the recording: the cuts are looked for from
# a little before each.
"$BIN/bench_sound_marks" jumps "$WORK/reference.raw" "$RATE" 1000 100 1 3.8 6.8 9.8 12.9 | sed 's/^/  /'

# The window's layout at 1024x800 puts the bookmark arrows here.
click() { xdotool mousemove --window "$WIN" "$1" 503 click 1 mousemove --window "$WIN" 700 700; }

one_run() { # LOAD
    : >"$TRACE"
    start_program "$WORK/jumps.twp"
    tw=$(echo "$PIDS" | awk '{print $NF}')
    xdotool windowsize --sync "$WIN" 1024 800
    xdotool windowmove --sync "$WIN" 0 0
    sleep 1
    record "$WORK/$1.raw"
    sleep 1
    start=$(load_average)
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    xdotool key space
    : >"$WORK/$1.presses"
    : >"$WORK/$1.kinds"
    round=0
    while [ "$round" -lt "$ROUNDS" ]; do
        for step in bookmark-next:163 loop-next:semicolon loop-end:period loop-start:comma loop-next:semicolon \
            loop-previous:l bookmark-next:163 bookmark-previous:116 start:h; do
            sleep "$STEP" &
            wait $!
            kind=${step%%:*}
            how=${step##*:}
            echo "$kind $(since "$recorded")" >>"$WORK/$1.presses"
            echo "$kind" >>"$WORK/$1.kinds"
            case $how in
            [0-9]*) click "$how" ;;
            *) xdotool key "$how" ;;
            esac
        done
        round=$((round + 1))
    done
    sleep "$STEP" &
    wait $!
    echo "  load average at the start $start, at the end $(load_average)"
    kill "$rec" 2>/dev/null
    wait "$rec" 2>/dev/null
    kill "$tw" 2>/dev/null
    wait "$tw" 2>/dev/null
    # shellcheck disable=SC2046 # the times are words
    "$BIN/bench_sound_marks" jumps "$WORK/$1.raw" "$RATE" 1000 100 1 $(awk '{print $2}' "$WORK/$1.presses") |
        paste -d' ' "$WORK/$1.kinds" - >"$WORK/$1.jumps"
    sed 's/^/    /' "$WORK/$1.jumps"
    per_kind "$WORK/$1.jumps"
    [ "${KEEP:-0}" = 1 ] || rm -f "$WORK/$1.raw"
}

for load in $LOADS; do
    echo
    echo "== $load, $ROUNDS rounds, a step every $STEP s =="
    start_load "$load" || continue
    one_run "$load"
    stop_load
done
