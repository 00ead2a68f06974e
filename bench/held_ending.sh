#!/bin/sh
# How the program ends while the kernel holds one of its files, as a network
# mount that stopped answering does (bench_hold_file: a permission watch
# that is never answered): the termination signal (SIGTERM), Quit (Ctrl+Q)
# and closing the window (Alt+F4, openbox's Close); WAYS chooses ("sigterm
# quit close"). Cases (CASES, "none save leftover"):
#   none      nothing held: the program started on the practice project
#             below and ended once it is shown, for comparison
#   save      the program started on a practice project (a clip of
#             CLIP_SECONDS (10) of lavfi test picture and tone, made by
#             bench_make_loop_project) in a folder of its own; once it
#             plays, every open in that folder is held and Ctrl+S saves:
#             the save's temporary file is held in its open
#   leftover  a copy an interrupted save left beside the project
#             ("lesson.twp.Ab12Cd") has its reads held; the program is
#             started on the project, and the look for such copies after
#             the open is held in its read
# The end is asked once the hold has caught the program (and, for a
# leftover, the project is shown). The window runs in its own X server
# (Xvfb) under openbox (see window_session.sh). Each way and case is tried
# REPEAT (3) times, quiet and beside each load of LOADS ("quiet cpu8").
# PROGRAM, when set, is the executable started instead of the build's own.
# Needs the right to watch files (as root).
#
# Usage: [CASES="none save leftover"] [WAYS="sigterm quit close"] [REPEAT=3] [LOADS="quiet cpu8"]
#        [PROGRAM=...] bench/held_ending.sh [BUILD_DIR]
# Prints per case, way and load: the exit status, the milliseconds from the
# request to the end, whether the window's settings were written, whether
# the project file is as it was, what is left beside it and the load
# average then. A program still there a second after the request has what
# each of its threads waits on (state, wchan, kernel stack) and its log
# written to a file the line names; the program's log of try N is kept as
# log-N.txt (KEEP=1 keeps the work folder). Never fails on timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=held_ending
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
CLIP_SECONDS=${CLIP_SECONDS:-10}
CASES=${CASES:-"none save leftover"}
WAYS=${WAYS:-"sigterm quit close"}
REPEAT=${REPEAT:-3}
LOADS=${LOADS:-"quiet cpu8"}

app=""
holder=""
# The program and the holder of the try under way go first: the holder
# last, so that nothing is left held.
trap '[ -n "$app" ] && kill -KILL "$app" 2>/dev/null; [ -n "$holder" ] && kill "$holder" 2>/dev/null; cleanup' EXIT

test_clip clip "$CLIP_SECONDS" || exit 1
mkdir -p "$WORK/project"
"$BIN/bench_make_loop_project" "$WORK/clip.mp4" "$WORK/project/lesson.twp" >/dev/null 2>"$WORK/make.log" ||
    { echo "could not make the project"; cat "$WORK/make.log"; exit 1; }
cp "$WORK/project/lesson.twp" "$WORK/lesson.twp.kept"
sum=$(md5sum <"$WORK/lesson.twp.kept")
start_session

ms_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%d", (b - a) * 1000 }'; }
log_text() { find "$HOME" -name 'log_*.txt' -newer "$WORK/started" -exec cat {} + 2>/dev/null; }
settings_written() { grep -qs 'maximized' "$XDG_CONFIG_HOME"/*/*.conf "$HOME"/.config/*/*.conf 2>/dev/null && echo yes || echo no; }
# Waits up to $2 seconds for the holder's output to say it holds a call.
wait_held() {
    n=0
    while ! grep -q '^held' "$WORK/hold.txt" 2>/dev/null && [ "$n" -lt "$(($1 * 20))" ]; do sleep 0.05; n=$((n + 1)); done
    grep -q '^held' "$WORK/hold.txt" 2>/dev/null
}
wait_log() { # TEXT SECONDS
    n=0
    while ! log_text | grep -aq "$1" && [ "$n" -lt "$(($2 * 10))" ]; do sleep 0.1; n=$((n + 1)); done
    log_text | grep -aq "$1"
}
hold() { # open|read|folder PATH
    # The output of the try before says "watching" too: gone first, lest it
    # be read before the new holder's redirection empties it.
    rm -f "$WORK/hold.txt"
    "$BIN/bench_hold_file" "$1" "$2" >"$WORK/hold.txt" 2>&1 &
    holder=$!
    n=0
    while ! grep -q '^watching' "$WORK/hold.txt" 2>/dev/null && [ "$n" -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
    grep -q '^watching' "$WORK/hold.txt"
}
# Ends the program (killed, after 30 s) and then the holder, in that order:
# nothing of this script may open a held file while the holder watches it.
# The end is the program's exit as the shell's wait sees it, not a look
# every few milliseconds (on a busy machine each look took tens of them).
# Sets status, took and held_at.
finish() { # T0
    (
        sleep 1 &
        s=$!
        trap 'kill "$s" 2>/dev/null; exit 0' TERM
        wait "$s"
        kill -0 "$app" 2>/dev/null && where_held
    ) &
    watcher=$!
    (
        sleep 30 &
        s=$!
        trap 'kill "$s" 2>/dev/null; exit 0' TERM
        wait "$s"
        kill -KILL "$app" 2>/dev/null && : >"$WORK/killed-$tries"
    ) &
    killer=$!
    wait "$app"
    rc=$?
    took=$(ms_since "$1")
    kill "$watcher" "$killer" 2>/dev/null
    wait "$watcher" "$killer" 2>/dev/null
    if [ -e "$WORK/killed-$tries" ]; then
        status="running after 30 s"
        took=-1
    else
        status="exit $rc"
    fi
    held_at=""
    [ -e "$WORK/held-$tries.txt" ] && held_at="$WORK/held-$tries.txt"
    app=""
    [ -n "$holder" ] && kill "$holder" && wait "$holder" 2>/dev/null
    holder=""
}

# Still there a second after the request: what each of the program's
# threads waits on (its state, wchan and kernel stack) and its log so far
# go to $WORK/held-N.txt, named in the try's line.
tries=0
where_held() {
    for t in /proc/"$app"/task/*; do
        echo "== $(cat "$t/comm" 2>/dev/null) $(sed -n 's/^State:\t//p' "$t/status" 2>/dev/null) wchan $(cat "$t/wchan" 2>/dev/null)"
        cat "$t/stack" 2>/dev/null
    done >"$WORK/held-$tries.txt"
    { echo "== log"; log_text; } >>"$WORK/held-$tries.txt"
}

try() { # CASE WAY LOAD
    rm -f "$XDG_CONFIG_HOME"/*/*.conf "$HOME"/.config/*/*.conf 2>/dev/null
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    rm -f "$WORK"/project/*
    cp "$WORK/lesson.twp.kept" "$WORK/project/lesson.twp"
    touch "$WORK/started"
    holder=""
    tries=$((tries + 1))
    if [ "$1" = leftover ]; then
        cp "$WORK/lesson.twp.kept" "$WORK/project/lesson.twp.Ab12Cd"
        hold read "$WORK/project/lesson.twp.Ab12Cd" || { echo "$1 $2 $3: no hold: $(cat "$WORK/hold.txt")"; return; }
    fi
    "${PROGRAM:-$BIN/tarnwell}" -log "$WORK/project/lesson.twp" >"$TRACE" 2>"$WORK/stderr.txt" &
    app=$!
    win=$(xdotool search --sync --onlyvisible --pid "$app" | head -1)
    caught=yes
    if [ "$1" = save ]; then
        wait_count 1 60 '^position reported' || caught="never opened"
        if ! hold folder "$WORK/project"; then
            echo "$1 $2 $3: no hold: $(cat "$WORK/hold.txt")"
            kill -TERM "$app"
            finish "$(now)"
            return
        fi
        xdotool windowactivate --sync "$win" key --clearmodifiers ctrl+s 2>/dev/null
        wait_held 30 || caught=no
    elif [ "$1" = leftover ]; then
        wait_held 60 || caught=no
        wait_log 'Timeline shows every fragment in view' 60 || caught="not shown"
    else
        caught=-
        wait_log 'Timeline shows every fragment in view' 60 || caught="not shown"
    fi
    # The window has the focus before the time is taken; the key is then
    # the only thing between the request and the end.
    [ "$2" = sigterm ] || xdotool windowactivate --sync "$win" 2>/dev/null
    t0=$(now)
    case $2 in
    sigterm) kill -TERM "$app" ;;
    quit) xdotool key --clearmodifiers ctrl+q 2>/dev/null ;;
    close) xdotool key --clearmodifiers alt+F4 2>/dev/null ;;
    esac
    finish "$t0"
    log_text >"$WORK/log-$tries.txt"
    file=$([ "$(md5sum <"$WORK/project/lesson.twp")" = "$sum" ] && echo same || echo CHANGED)
    beside=$(cd "$WORK/project" && ls -A | grep -v '^lesson\.twp$' | tr '\n' ' ')
    printf "%-8s %-7s %-6s  %-18s in %5d ms  settings %-3s  file %s  beside: %s  caught: %s  load %s%s\n" "$1" "$2" "$3" \
        "$status" "$took" "$(settings_written)" "$file" "${beside:-nothing}" "$caught" "$(load_average)" \
        "${held_at:+  threads after 1 s: $held_at}"
}

for load in $LOADS; do
    start_load "$load"
    for case in $CASES; do
        for way in $WAYS; do
            i=0
            while [ "$i" -lt "$REPEAT" ]; do
                try "$case" "$way" "$load"
                i=$((i + 1))
            done
        done
    done
    stop_load
done
cleanup
