#!/bin/sh
# What saving a large project costs the window and the memory, and how the
# saved file opens again.
#
# The window runs in its own X server (Xvfb) under openbox
# (window_session.sh). The program starts on a project of COUNT (200000)
# one-frame fragments spread over a clip of CLIP_SECONDS (120), written as
# the program saves it (bench_make_fragments_project). Once its log says the
# rows show every fragment in view and the fragment players are all made,
# and SETTLE (5) seconds more, its resident memory is sampled; then Ctrl+S
# saves the project over its own file, and a click on the menu bar's
# "Export" menu is timed until the menu is up (as menu_answers.sh does),
# over and over, until the log says the file is saved and SETTLE seconds
# more. The memory is sampled 2 s and AFTER (20) seconds after the save.
# Then the saved file is opened again (Ctrl+O, its path, Enter) and timed
# to the read's end, the rows shown and the players made, with the memory
# then. Quiet and beside each load of LOADS ("quiet cpu8", see start_load
# in window_session.sh); at most LIMIT (300) seconds a wait.
#
# Usage: [COUNT=200000] [LOADS="quiet cpu8"] [AFTER=20] bench/large_save.sh [BUILD_DIR]
# Prints per load: the file's bytes as made and as saved, the save's time
# from the key to the log's word, the clicks' longest and median wait during
# the save (ms), the resident memory before and after (MiB), and the
# reopen's times (s) and memory. Never fails on timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=largesave
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
COUNT=${COUNT:-200000}
CLIP_SECONDS=${CLIP_SECONDS:-120}
SETTLE=${SETTLE:-5}
AFTER=${AFTER:-20}
LIMIT=${LIMIT:-300}
LOADS=${LOADS:-"quiet cpu8"}
# The menu bar's "Export" title, from the window's top left corner.
MENU_DX=${MENU_DX:-121}
MENU_DY=${MENU_DY:-9}

test_clip long "$CLIP_SECONDS" || exit 1
"$BIN/bench_make_fragments_project" "$WORK/long.mp4" "$WORK/made.twp" "$COUNT" >/dev/null 2>"$WORK/make.log" || {
    echo "could not make the project"
    cat "$WORK/make.log"
    exit 1
}
start_session

ms_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%d", (b - a) * 1000 }'; }
shown() { xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l; }
# The lines of the program's log holding TEXT.
lines() { find "$HOME" -name 'log_*.txt' -exec cat {} + 2>/dev/null | grep -ac "$1"; }
rss() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$APP/status" 2>/dev/null; }

# Waits until the log holds more than COUNT lines of TEXT; prints the
# seconds since START, or "-" after LIMIT seconds.
wait_lines() { # TEXT COUNT START
    while [ "$(lines "$1")" -le "$2" ]; do
        if [ "$(ms_since "$3")" -ge $((LIMIT * 1000)) ]; then
            echo "-"
            return
        fi
        sleep 0.05
    done
    since "$3"
}

# A click on the menu's title, timed until the menu is up; then Escape.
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

to_menu() {
    left=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { print $4 }')
    top=$(xwininfo -id "$WIN" | awk '/Absolute upper-left Y/ { print $4 }')
    xdotool mousemove 0 0
    xdotool mousemove --sync $((left + MENU_DX)) $((top + MENU_DY))
}

run() { # LOAD
    cp "$WORK/made.twp" "$WORK/project.twp"
    made_bytes=$(stat -c %s "$WORK/project.twp")
    rm -f "$XDG_CONFIG_HOME"/*/*.conf 2>/dev/null
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    t0=$(now)
    "$BIN/tarnwell" -log "$WORK/project.twp" >"$TRACE" 2>"$WORK/stderr.txt" &
    APP=$!
    PIDS="$PIDS $APP"
    WIN=$(xdotool search --sync --onlyvisible --pid "$APP" | head -1)
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    opened=$(wait_lines 'Timeline shows every fragment in view:' 0 "$t0")
    players=$(wait_lines 'Fragment players made:' 0 "$t0")
    sleep "$SETTLE"
    before=$(rss)
    to_menu

    saved_lines=$(lines 'Project file is saved.')
    xdotool key ctrl+s
    t1=$(now)
    waits=""
    saved=""
    while :; do
        if [ -z "$saved" ] && [ "$(lines 'Project file is saved.')" -gt "$saved_lines" ]; then saved=$(since "$t1"); fi
        [ -n "$saved" ] && [ "$(awk -v a="$t1" -v s="$saved" -v b="$(now)" \
            'BEGIN { print (b - a > s + '"$SETTLE"') }')" = 1 ] && break
        [ "$(ms_since "$t1")" -ge $((LIMIT * 1000)) ] && break
        waits="$waits $(probe)"
        sleep 0.1
    done
    sleep 2
    after2=$(rss)
    sleep "$AFTER"
    afterN=$(rss)
    saved_bytes=$(stat -c %s "$WORK/project.twp")
    summary=$(echo "$waits" | tr ' ' '\n' | grep . | sort -n |
        awk '{ w[NR] = $1 } END { printf "%d probes, longest %d ms, median %d ms", NR, w[NR], w[int((NR + 1) / 2)] }')

    read_lines=$(lines 'Begin adopting')
    shown_lines=$(lines 'Timeline shows every fragment in view:')
    made_lines=$(lines 'Fragment players made:')
    open_by_dialog "$WIN" "$WORK/project.twp"
    t2=$(now)
    reread=$(wait_lines 'Begin adopting' "$read_lines" "$t2")
    reshown=$(wait_lines 'Timeline shows every fragment in view:' "$shown_lines" "$t2")
    remade=$(wait_lines 'Fragment players made:' "$made_lines" "$t2")
    sleep "$SETTLE"
    reopened=$(rss)
    kill "$APP" 2>/dev/null
    wait "$APP" 2>/dev/null

    echo "$COUNT fragments, $1 (load $(load_average))"
    echo "  opened: rows shown after ${opened} s, players made after ${players} s; resident ${before} MiB"
    echo "  file: ${made_bytes} bytes as made, ${saved_bytes} bytes as saved"
    echo "  save: the log's word ${saved:--} s after Ctrl+S; clicks meanwhile: $summary"
    echo "  resident after the save: ${after2} MiB at 2 s, ${afterN} MiB at $((AFTER + 2)) s"
    echo "  reopened: read ${reread} s, rows shown ${reshown} s, players made ${remade} s; resident ${reopened} MiB"
    echo "  waits (ms), in order:$waits"
}

for load in $LOADS; do
    start_load "$load" || exit 1
    run "$load"
    stop_load
done
