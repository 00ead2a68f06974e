#!/bin/sh
# Silence at each kind of jump while playing, heard at the sink: in the real
# window (xdotool keys and clicks), how long from the last sound of the old
# place to the first sound of the new place, and how far past where the
# jump goes (the loop's or bookmark's time, or 0) that first sound is.
#
# The clip (60 s, with a test picture) sounds a sweep: 1000 Hz at 0 s,
# rising 100 Hz a second, so a few milliseconds of sound say where in the
# clip they come from (bench_sound_marks jumps reads the recording of the
# sink). The sink is a pipe sink paced by the system clock whose every
# frame is recorded (SINK=pipe, the default; see bench/window_session.sh);
# SINK=null records a null sink's monitor instead, which can drop the
# first milliseconds of the new place at a jump (when the server rewinds
# the sink for the new sound, the monitor does not take that moment
# again). The project plays at 100 % with two loops, 8-14 s and 30-36 s
# (count 999, no delay), and bookmarks at 4, 22, 27 and 45 s.
# Playing from the start, each step 3 s (STEP) after the one before:
#   next bookmark (its button: the bookmark arrows have no key), ";" (next
#   loop), "." (the loop's end), "," (the loop's start), ";", "L" (previous
#   loop), next bookmark, previous bookmark, "H" (the start)
# and again, ROUNDS times (5), quiet and beside each load of LOADS
# ("quiet cpu8": see start_load in bench/window_session.sh; under
# "taskset -c 2-7" stress-ng's workers share those 6 cores). Per kind of
# jump: count, median and longest silence, and the median and most of how
# far past its target the first sound is (ms, + late in the clip); per
# step, where it went from and to (clip seconds), and the load average of
# each run, with the program's "sound device" trace lines.
# First a bare reference: paplay plays a file of the sweep with jumps cut
# into it, seamless at three places and with 100 ms of zeros at one: it
# must read ~0 ms at the seamless ones and ~100 ms at the other, each new
# place's first sound ~0 ms past where it was cut in, or the figures after
# it say nothing.
#
# STEPS=drags takes the position slider's knob instead, in the real window
# as a user does (xdotool): pressed where it stands, moved in two steps
# 0.1 s apart to a place of the timeline, held 0.3 s and let go, a step
# every STEP s, eight places a round. The sound is muted while the knob is
# held; for each drag it says how long after the release (as xdotool sends
# it) the first sound comes at the sink and the first picture is shown
# (the program's trace, stamped as it comes: STAMP=1 of window_session.sh),
# and how long the program took to hear of the release (its unmute); per
# load, their median and most, and those of the first sound and picture
# after the program heard of the release. PROJECT=plain plays the clip alone (opened
# as a user opens it, no loop, no bookmark), PROJECT=fragments 20
# fragments of 2-5 s of it laid end to end, their places in the clip
# scrambled (bench_make_fragments_project); the default (loops) is the
# project above.
#
# Usage: [ROUNDS=5] [STEP=3] [LOADS="quiet cpu8"] [RATE=48000] [SINK=pipe|null]
#        [STEPS=jumps|drags] [PROJECT=loops|plain|fragments]
#        [PROGRAM=tarnwell] [KEEP=1] bench/jump_silence.sh [BUILD_DIR]
# Needs what bench/window_session.sh needs, paplay, stress-ng,
# bench_sound_marks and, for SINK=null, parec. Nothing here fails on
# timing: the figures are printed.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=jump_silence
SINK=${SINK:-pipe}
STEPS=${STEPS:-jumps}
PROJECT=${PROJECT:-loops}
# shellcheck disable=SC2034 # read by window_session.sh
[ "$STEPS" = drags ] && STAMP=1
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
# The timeline's length in frames (25 fps), where the slider's knob is put.
FRAMES=1500
case $PROJECT in
plain) OPENED=$WORK/clip.mp4 ;;
fragments)
    # Lengths of 50-125 frames, spread as the maker spreads them.
    FRAMES=$(awk 'BEGIN { for (i = 0; i < 20; i++) t += 50 + i * 37 % 76; print t }')
    OPENED=$WORK/fragments.twp
    "$BIN/bench_make_fragments_project" "$WORK/clip.mp4" "$OPENED" 20 7 frames=50-125 >/dev/null \
        2>"$WORK/make.log" || {
        echo "could not make the project"
        cat "$WORK/make.log"
        exit 1
    }
    ;;
*)
    OPENED=$WORK/jumps.twp
    # 100 %, loops at frames 200-350 and 750-900, bookmarks at 100, 550, 675
    # and 1125 (25 fps).
    "$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$OPENED" 100 0 200 350 100 0 999 -1 \
        100 550 675 1125 750-900 >/dev/null 2>"$WORK/make.log" ||
        {
            echo "could not make the project"
            cat "$WORK/make.log"
            exit 1
        }
    ;;
esac

start_session
if [ "$SINK" = pipe ]; then
    PULSE_SINK=out
else
    pactl load-module module-null-sink sink_name=tw "rate=$RATE" >/dev/null
    PULSE_SINK=tw
fi

record() { # FILE; sets $recorded (when the recording started)
    record_sink "$PULSE_SINK" "$1"
    recorded=$(now)
}

# Per kind (the first word of each line, then the bench_sound_marks line):
# count, median and longest silence, how many steps no jump was heard at,
# and median and most (furthest from 0) of how far past the nearest of
# TARGETS (clip seconds) the first sound is, of the jumps that came within
# 0.5 s of one; those that went elsewhere are counted beside.
per_kind() { # FILE TARGETS
    awk -v targets="$2" '
        function sort(w, k, m,   a, b, t) {
            for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++)
                if (w[k, b] < w[k, a]) { t = w[k, a]; w[k, a] = w[k, b]; w[k, b] = t }
        }
        BEGIN { nt = split(targets, target, " ") }
        { kind = $1; if (!(kind in n)) order[++kinds] = kind }
        / ms silence/ {
            v[kind, ++n[kind]] = $4
            match($0, /first sound at -?[0-9.]+/)
            p = substr($0, RSTART + 15, RLENGTH - 15)
            past = 1e9
            for (i = 1; i <= nt; i++)
                if ((p - target[i]) ^ 2 < past ^ 2) past = p - target[i]
            past *= 1000
            if (past ^ 2 > 500 ^ 2) { elsewhere[kind]++; next }
            late[kind, ++near[kind]] = past
            if (past ^ 2 > most[kind] ^ 2 || near[kind] == 1) most[kind] = past
            next
        }
        { n[kind] += 0; missed[kind]++ }
        END {
            printf "  %-18s %5s %9s %9s %7s   %s\n", "jump", "count", "median", "longest", "unheard",
                "first sound past the target: median, most (elsewhere)"
            for (i = 1; i <= kinds; i++) {
                k = order[i]; m = n[k]; e = near[k]
                sort(v, k, m); sort(late, k, e)
                if (m) printf "  %-18s %5d %6.1f ms %6.1f ms %7d", k, m, v[k, int((m + 1) / 2)], v[k, m], missed[k]
                else printf "  %-18s %5d %9s %9s %7d", k, 0, "-", "-", missed[k]
                if (e) printf "   %+6.1f ms %+6.1f ms", late[k, int((e + 1) / 2)], most[k]
                else if (m) printf "   %9s %9s", "-", "-"
                printf (elsewhere[k] ? " (%d)\n" : "\n"), elsewhere[k]
            }
        }' "$1"
}

echo "== silence at jumps while playing: $RATE Hz $SINK sink, $(nproc) cores for this run" \
    "($(taskset -pc $$ 2>/dev/null | sed 's/.*: //')) of $(getconf _NPROCESSORS_ONLN) =="

# The reference: the sweep at 0-3 s, 20-23 s, 8-11 s, 100 ms of zeros,
# 40-43 s, 5-8 s, cut together.
place="if(lt(t,3),t,if(lt(t,6),t+17,if(lt(t,9),t+2,if(lt(t,9.1),-1,if(lt(t,12.1),t+30.9,t-7.1)))))"
ffmpeg -loglevel error -y -f lavfi \
    -i "aevalsrc='st(0,$place);if(gte(ld(0),0),$(sweep 'ld(0)'),0)':s=44100:d=15" "$WORK/reference.wav" || exit 1
echo "bare reference: paplay, cuts at 3, 6 and 12.1 s seamless, at 9 s 100 ms of zeros (load average $(load_average)):"
paplay_recorded "$PULSE_SINK" "$WORK/reference.wav" "$WORK/reference.raw"
# paplay starts about 1 s into the recording: the cuts are looked for from
# a little before each.
printf '%s\n' seamless seamless zeros seamless >"$WORK/reference.kinds"
"$BIN/bench_sound_marks" jumps "$WORK/reference.raw" "$RATE" 1000 100 1 3.8 6.8 9.8 12.9 |
    paste -d' ' "$WORK/reference.kinds" - >"$WORK/reference.jumps"
sed 's/^/    /' "$WORK/reference.jumps"
per_kind "$WORK/reference.jumps" "20 8 40 5"

# The window's layout at 1024x800 puts the bookmark arrows here.
click() { xdotool mousemove --window "$WIN" "$1" 503 click 1 mousemove --window "$WIN" 700 700; }

# The position slider's groove, at the window's layout at 1024x800 placed
# at the screen's corner: the knob's centre runs from x 304 to 1013, at y
# 564 of the screen.
drag() { # PER_MILLE of the timeline: from where the knob stands
    at=$(last_position)
    from=$((304 + ${at:-0} * 709 / FRAMES))
    x=$((304 + $1 * 709 / 1000))
    xdotool mousemove "$from" 564 mousedown 1 sleep 0.1 mousemove $(((from + x) / 2)) 564 sleep 0.1 \
        mousemove "$x" 564 sleep 0.3
    echo "$(now) $(since "$recorded") $1" >>"$WORK/$load.releases"
    xdotool mouseup 1 mousemove 700 750
}

# Per drag (the releases' wall and recording times beside the first
# sounds after them): milliseconds from the release to the program's
# unmute, to the first picture shown after it and to the first sound; then
# the median and most of each.
per_drag() { # RELEASES ONSETS STAMPED
    paste -d' ' "$1" "$2" | awk -v stamped="$3" '
        function sort(v, m,   a, b, t) {
            for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++) if (v[b] < v[a]) { t = v[a]; v[a] = v[b]; v[b] = t }
        }
        function line(name, v, m) {
            sort(v, m)
            if (m) printf "  %-29s %3d drags, median %6.0f ms, most %6.0f ms\n", name, m, v[int((m + 1) / 2)], v[m]
        }
        {
            wall = $1; place = $3; sound = ($0 ~ /first sound/) ? $8 : -1
            heard = -1; shown = -1
            while ((getline l < stamped) > 0) {
                split(l, f, " ")
                if (f[1] < wall) continue
                if (heard < 0 && l ~ / volume set to [1-9]/) heard = (f[1] - wall) * 1000
                else if (heard >= 0 && l ~ / picture [0-9-]+ shown/) { shown = (f[1] - wall) * 1000; break }
            }
            close(stamped)
            printf "    to %4.1f %% of the timeline: program took it +%4.0f ms, first picture +%4.0f ms, first sound +%4.0f ms\n",
                place / 10, heard, shown, sound
            if (heard >= 0) h[++nh] = heard
            if (shown >= 0) p[++np] = shown
            if (sound >= 0) s[++ns] = sound
            if (heard >= 0 && shown >= 0) ph[++nph] = shown - heard
            if (heard >= 0 && sound >= 0) sh[++nsh] = sound - heard
        }
        END {
            line("release to the program", h, nh)
            line("release to the first picture", p, np)
            line("release to the first sound", s, ns)
            line("program to the first picture", ph, nph)
            line("program to the first sound", sh, nsh)
        }'
}

one_run() { # LOAD
    : >"$TRACE"
    start_program "$OPENED"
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
    : >"$WORK/$1.releases"
    round=0
    while [ "$STEPS" = drags ] && [ "$round" -lt "$ROUNDS" ]; do
        for place in 700 200 850 400 600 100 750 250; do
            sleep "$STEP" &
            wait $!
            drag "$place"
        done
        round=$((round + 1))
    done
    while [ "$STEPS" = jumps ] && [ "$round" -lt "$ROUNDS" ]; do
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
    # What the program's sound device said (underruns, padding, emptied
    # queues), beside the silences.
    grep -a '^sound device' "$TRACE" | grep -v 'buffer set to\|open, buffer' | sed 's/^/  trace: /'
    stop_recording
    kill "$tw" 2>/dev/null
    wait "$tw" 2>/dev/null
    if [ "$STEPS" = drags ]; then
        # shellcheck disable=SC2046 # the times are words
        "$BIN/bench_sound_marks" onset "$WORK/$1.raw" "$RATE" $(awk '{print $2}' "$WORK/$1.releases") \
            >"$WORK/$1.onsets"
        per_drag "$WORK/$1.releases" "$WORK/$1.onsets" "$TRACE.stamped"
        [ "${KEEP:-0}" = 1 ] || rm -f "$WORK/$1.raw"
        return
    fi
    # shellcheck disable=SC2046 # the times are words
    "$BIN/bench_sound_marks" jumps "$WORK/$1.raw" "$RATE" 1000 100 1 $(awk '{print $2}' "$WORK/$1.presses") |
        paste -d' ' "$WORK/$1.kinds" - >"$WORK/$1.jumps"
    sed 's/^/    /' "$WORK/$1.jumps"
    # Where each jump goes: the start, the bookmarks and the loops' ends.
    per_kind "$WORK/$1.jumps" "0 4 22 27 45 8 14 30 36"
    [ "${KEEP:-0}" = 1 ] || rm -f "$WORK/$1.raw"
}

for load in $LOADS; do
    echo
    echo "== $load, $ROUNDS rounds of $STEPS in the project $PROJECT, a step every $STEP s =="
    start_load "$load" || continue
    one_run "$load"
    stop_load
done
