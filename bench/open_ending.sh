#!/bin/sh
# How the program ends, or gives up, an open of a project of many
# fragments at several points of it: the termination signals (SIGTERM,
# SIGINT, SIGHUP), Quit (Ctrl+Q), and the opening bar's Cancel (its key,
# Escape); WAYS chooses ("sigterm sigint sighup quit cancel"). The project
# is COUNT (50000) one-frame fragments spread over a clip of CLIP_SECONDS
# (60) of lavfi test picture and tone (bench_make_fragments_project),
# opened from the command line in a real window (Xvfb, openbox; see
# window_session.sh). Each way is tried AFTER seconds after the start
# ("0.5 1 2 4 8"), quiet and beside each load of LOADS ("quiet cpu8").
# With BUILD_DIR an AddressSanitizer build (scripts/test --asan, or just its
# program: TW_BUILD_TARGETS=tarnwell), a report on the error output is
# shown under the row.
#
# Usage: [COUNT=50000] [AFTER="0.5 1 2 4 8"] [LOADS="quiet cpu8"] [WAYS=...] bench/open_ending.sh [BUILD_DIR]
# Prints per way, point and load: the exit status (Cancel: whether the
# program lives on, with its window usable), the milliseconds from the
# request to the end (Cancel: until the opening bar is gone from the log),
# whether the window's settings were written and the project file is as
# it was, and how far the open had come (the log's last step). Never fails
# on timing.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=ending
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
COUNT=${COUNT:-50000}
CLIP_SECONDS=${CLIP_SECONDS:-60}
AFTER=${AFTER:-"0.5 1 2 4 8"}
LOADS=${LOADS:-"quiet cpu8"}
WAYS=${WAYS:-"sigterm sigint sighup quit cancel"}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=$CLIP_SECONDS" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$CLIP_SECONDS" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$WORK/clip.mp4" || exit 1
"$BIN/bench_make_fragments_project" "$WORK/clip.mp4" "$WORK/many.twp" "$COUNT" >/dev/null 2>"$WORK/make.log" ||
    { echo "could not make the project"; cat "$WORK/make.log"; exit 1; }
sum=$(md5sum <"$WORK/many.twp")
start_session

ms_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%d", (b - a) * 1000 }'; }
log_text() { find "$HOME" -name 'log_*.txt' -newer "$WORK/started" -exec cat {} + 2>/dev/null; }
# The open's last step the log tells of.
stage() {
    log_text | grep -ao 'Loading TWP file, version 2\.\|loadTwpFileV2 optionholder\|Begin adopting\|Input controller executed\.\|Updating loops\|Timeline shows every fragment in view' |
        tail -1
}
settings_written() { grep -qs 'maximized' "$XDG_CONFIG_HOME"/*/*.conf "$HOME"/.config/*/*.conf 2>/dev/null && echo yes || echo no; }

try() { # WAY AFTER LOAD
    rm -f "$XDG_CONFIG_HOME"/*/*.conf 2>/dev/null
    # Each run's log alone: the program appends to the day's file.
    find "$HOME" -name 'log_*.txt' -delete 2>/dev/null
    touch "$WORK/started"
    "$BIN/tarnwell" -log "$WORK/many.twp" >"$TRACE" 2>"$WORK/stderr.txt" &
    app=$!
    win=$(xdotool search --sync --onlyvisible --pid "$app" | head -1)
    sleep "$2"
    at=$(stage)
    t0=$(now)
    case $1 in
    sigterm) kill -TERM "$app" ;;
    sigint) kill -INT "$app" ;;
    sighup) kill -HUP "$app" ;;
    quit) xdotool windowactivate --sync "$win" key --clearmodifiers ctrl+q 2>/dev/null ;;
    cancel) xdotool windowactivate --sync "$win" key Escape 2>/dev/null ;;
    esac
    if [ "$1" = cancel ]; then
        # Once the file is read there is nothing to cancel: Escape does
        # nothing, and the row says the open went on.
        n=0
        while ! log_text | grep -aq 'is cancelled; the project stays' && [ $n -lt 300 ]; do sleep 0.01; n=$((n + 1)); done
        took=$(ms_since "$t0")
        log_text | grep -aq 'is cancelled; the project stays' || took="not cancelled:"
        alive=$(kill -0 "$app" 2>/dev/null && echo "lives on" || echo gone)
        kill -TERM "$app" 2>/dev/null
        wait "$app" 2>/dev/null
        printf "%-8s after %4s s  %-6s  cancelled in %5s ms (%s)  file %s  at: %s\n" "$1" "$2" "$3" "$took" "$alive" \
            "$([ "$(md5sum <"$WORK/many.twp")" = "$sum" ] && echo same || echo CHANGED)" "${at:-start}"
        return
    fi
    wait "$app"
    status=$?
    took=$(ms_since "$t0")
    printf "%-8s after %4s s  %-6s  exit %3d in %5d ms  settings %s  file %s  at: %s\n" "$1" "$2" "$3" "$status" "$took" \
        "$(settings_written)" "$([ "$(md5sum <"$WORK/many.twp")" = "$sum" ] && echo same || echo CHANGED)" "${at:-start}"
    grep -a -A3 "ERROR: AddressSanitizer\|runtime error:\|malloc_consolidate\|double free\|corrupted" "$WORK/stderr.txt" |
        head -8 | sed 's/^/  report: /'
    pgrep -f "tw_ending" >/dev/null 2>&1 && pgrep -af "$WORK" | grep -v "Xvfb\|openbox\|pulseaudio\|cat " | sed 's/^/  left: /'
}

for load in $LOADS; do
    start_load "$load"
    for after in $AFTER; do
        for way in $WAYS; do
            try "$way" "$after" "$load"
        done
    done
    stop_load
done
cleanup
