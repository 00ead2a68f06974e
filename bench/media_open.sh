#!/bin/sh
# A media file opened in the real window (Xvfb, openbox; see
# window_session.sh) with a slow ffprobe first on the PATH (a stand-in that
# waits PROBE_SECONDS (5) before it runs the real one, every time), over a
# small practice project that is open:
#   clicks    the file opened as a user does (Ctrl+O, its path, Enter);
#             from then on a click on the menu bar's first menu, timed
#             until the menu is on the screen, then Escape, over and over
#             until the file is shown, and SETTLE (2) seconds more
#   cancel    the file opened so, and the opening bar's Cancel (its key,
#             Escape) pressed at a step: "probe" (its sound tracks are
#             probed) or "conversion" (ffmpeg writes its converted file);
#             then what the window shows (its title) and what the cache
#             holds (converted files without their ".finished" marker),
#             and whether any ffmpeg or ffprobe is left running
# Each file is a clip of CLIP_SECONDS (60) of lavfi test picture and tone
# (720x576) that the cache has not seen. Quiet and beside each load of LOADS
# ("quiet cpu8", see start_load in window_session.sh). PROGRAM, when set,
# is the program run instead of the build's own.
#
# Usage: [PROBE_SECONDS=5] [LOADS="quiet cpu8"] [STEPS="probe conversion"] [KEEP=1] bench/media_open.sh [BUILD_DIR]
# Prints per case and load: five probes of the idle window before the open
# (the floor), the probes, the longest and median wait (ms)
# and the seconds until the file was shown; for Cancel, the milliseconds
# until the opening bar was gone, the title, the unfinished files in the
# cache and the tools left. A probe unanswered after LIMIT (120) seconds
# reads as that wait. Never fails on timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=media_open
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
PROBE_SECONDS=${PROBE_SECONDS:-5}
CLIP_SECONDS=${CLIP_SECONDS:-60}
SETTLE=${SETTLE:-2}
LIMIT=${LIMIT:-120}
LOADS=${LOADS:-"quiet cpu8"}
STEPS=${STEPS:-"probe conversion"}
MENU_DX=${MENU_DX:-20}
MENU_DY=${MENU_DY:-9}

test_clip practice 8 || exit 1
"$BIN/bench_make_loop_project" "$WORK/practice.mp4" "$WORK/practice.twp" 100 0 >/dev/null 2>"$WORK/make.log" ||
    {
        echo "could not make the practice project"
        cat "$WORK/make.log"
        exit 1
    }
# A clip no open has seen, $WORK/fresh$1.mp4: its length tells it apart.
fresh_clip() { # N
    ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=720x576:rate=25:duration=$CLIP_SECONDS.$1" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$CLIP_SECONDS.$1" \
        -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$WORK/fresh$1.mp4" || exit 1
    echo "$WORK/fresh$1.mp4"
}
n_clip=0

# The slow ffprobe, first on the PATH of the program.
mkdir -p "$WORK/tools"
real_probe=$(command -v ffprobe)
printf '#!/bin/sh\nsleep %s\nexec "%s" "$@"\n' "$PROBE_SECONDS" "$real_probe" >"$WORK/tools/ffprobe"
chmod +x "$WORK/tools/ffprobe"
SLOW_PATH="$WORK/tools:$PATH"

start_session

shown() { xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l; }

probe() {
    base=$(shown)
    t0=$(now)
    xdotool click 1
    while [ "$(shown)" -le "$base" ]; do
        if [ "$(ms_since "$t0")" -ge $((LIMIT * 1000)) ]; then
            echo $((LIMIT * 1000))
            return
        fi
        sleep 0.005
    done
    ms_since "$t0"
    xdotool key Escape
    n=0
    while [ "$(shown)" -gt "$base" ] && [ "$n" -lt 200 ]; do sleep 0.01; n=$((n + 1)); done
}

start_app() {
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    PATH=$SLOW_PATH "${PROGRAM:-$BIN/tarnwell}" -log "$WORK/practice.twp" >"$TRACE" 2>"$WORK/stderr.txt" &
    APP=$!
    PIDS="$PIDS $APP"
    WIN=$(xdotool search --sync --onlyvisible --pid "$APP" | head -1)
    n=0
    while [ "$(filled)" -lt 1 ] && [ "$n" -lt $((LIMIT * 10)) ]; do sleep 0.1; n=$((n + 1)); done
    sleep "$SETTLE"
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    left=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { print $4 }')
    top=$(xwininfo -id "$WIN" | awk '/Absolute upper-left Y/ { print $4 }')
    MENU_X=$((left + MENU_DX))
    MENU_Y=$((top + MENU_DY))
    TITLE=$(xdotool getwindowname "$WIN")
}

stop_app() {
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null
}

clicks() { # LOAD
    start_app
    # What a probe takes of an idle window: the floor of the figures.
    xdotool mousemove --sync "$MENU_X" "$MENU_Y"
    idle=""
    for _ in 1 2 3 4 5; do idle="$idle $(probe)"; sleep 0.2; done
    echo "idle    $1  waits (ms):$idle"
    before=$(filled)
    n_clip=$((n_clip + 1))
    file=$(fresh_clip "$n_clip")
    start=$(now)
    open_by_dialog "$WIN" "$file" || { echo "no file dialog"; stop_app; return; }
    xdotool mousemove --sync "$MENU_X" "$MENU_Y"
    waits=""
    done_at=""
    while :; do
        if [ -z "$done_at" ] && [ "$(filled)" -gt "$before" ]; then done_at=$(since "$start"); fi
        [ -n "$done_at" ] && [ "$(awk -v a="$start" -v d="$done_at" -v b="$(now)" 'BEGIN { print (b - a > d + '"$SETTLE"') }')" = 1 ] && break
        [ "$(ms_since "$start")" -ge $((LIMIT * 1000)) ] && break
        waits="$waits $(probe)"
        sleep 0.1
    done
    echo "$waits" | tr ' ' '\n' | grep . | sort -n | awk -v l="$1" -v d="${done_at:-unfinished}" \
        '{ w[NR] = $1 } END { printf "clicks  %-6s probes %3d  longest %6d ms  median %5d ms  shown after %s s  load %s\n",
           l, NR, w[NR], w[int((NR + 1) / 2)], d, "'"$(load_average)"'" }'
    echo "  waits (ms), in order:$waits"
    echo "  title: $(xdotool getwindowname "$WIN")"
    stop_app
}

cancel() { # STEP LOAD
    start_app
    n_clip=$((n_clip + 1))
    file=$(fresh_clip "$n_clip")
    open_by_dialog "$WIN" "$file" || { echo "no file dialog"; stop_app; return; }
    n=0
    case $1 in
    probe) sign='Looking at the first bytes\|Obtaining audio track index' ;;
    conversion) sign='Start converting file' ;;
    esac
    while ! log_text | grep -aq "$sign" && [ "$n" -lt $((LIMIT * 10)) ]; do sleep 0.1; n=$((n + 1)); done
    # Into the step: the probe is waiting, or ffmpeg has written some of
    # its file.
    if [ "$1" = conversion ]; then
        n=0
        while [ -z "$(unfinished)" ] && [ "$n" -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
    fi
    sleep 1
    escape_and_report "$(printf '%-10s %-6s' "$1" "$2")"
    stop_app
}

for load in $LOADS; do
    start_load "$load" || exit 1
    clicks "$load"
    for step in $STEPS; do
        cancel "$step" "$load"
    done
    stop_load
done
