#!/bin/sh
# The resident memory of the real window while a large project is opened
# again and again, and once a plain clip replaces it, against a fresh start
# on that clip.
#
# The window runs in its own X server (Xvfb) under openbox (window_session.sh).
# The program starts on a plain clip of 8 s; then the project of COUNT
# (5000) one-frame fragments over a clip of CLIP_SECONDS (120)
# (bench_make_fragments_project) is opened OPENS (10) times (Ctrl+O, the
# path typed into the file dialog, Enter), then the plain clip again; a
# second program is then started on the plain clip alone. After each open
# the log's "Timeline shows every fragment in view" is waited for and
# SETTLE (3) seconds more, and VmRSS sampled: the resident memory as the
# program has it, nothing called into it from outside (the program gives its
# allocator's free memory back itself, once a project it let go of is gone).
# LATER=N samples the plain clip after the project again N seconds later
# (idle pool threads end after 30 s).
#
# Usage: [COUNT=5000] [OPENS=10] [LATER=0] [KEEP=1] bench/reopen_memory.sh [BUILD_DIR]
# Prints one line per open, the growth per reopen (a least-squares slope
# over the reopens after the first two), and the plain clip's memory after
# the project against a fresh start's. Never fails on figures.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=reopenmem
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"
COUNT=${COUNT:-5000}
OPENS=${OPENS:-10}
CLIP_SECONDS=${CLIP_SECONDS:-120}
SETTLE=${SETTLE:-3}
LATER=${LATER:-0}

test_clip long "$CLIP_SECONDS" && test_clip plain 8 || exit 1
"$BIN/bench_make_fragments_project" "$WORK/long.mp4" "$WORK/many.twp" "$COUNT" >/dev/null 2>"$WORK/make.log" || {
    echo "could not make the project"
    cat "$WORK/make.log"
    exit 1
}
start_session

shown() { find "$HOME" -name 'log_*.txt' -exec cat {} + 2>/dev/null | grep -ac 'Timeline shows every fragment in view:'; }
rss_of() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
sample() { rss_of "$1"; }

start_app() { # FILE
    before=$(shown)
    "$BIN/tarnwell" -log "$1" >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
    APP=$!
    PIDS="$PIDS $APP"
    WIN=$(xdotool search --sync --onlyvisible --pid "$APP" | head -1)
    wait_shown "$before"
}

wait_shown() { # LINES-BEFORE
    n=0
    while [ "$(shown)" -le "$1" ] && [ "$n" -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done
    sleep "$SETTLE"
}

open_file() { # PATH
    before=$(shown)
    open_by_dialog "$WIN" "$1" || return 1
    wait_shown "$before"
}

start_app "$WORK/plain.mp4"
echo "plain clip, fresh start:        $(sample "$APP") MiB"
: >"$WORK/samples.txt"
i=1
while [ "$i" -le "$OPENS" ]; do
    open_file "$WORK/many.twp" || { echo "no file dialog"; exit 1; }
    s=$(sample "$APP")
    echo "$i $s" >>"$WORK/samples.txt"
    printf 'open %2d of %d fragments:  %s MiB\n' "$i" "$COUNT" "$s"
    i=$((i + 1))
done
open_file "$WORK/plain.mp4" || exit 1
after=$(sample "$APP")
echo "plain clip after the project:   $after MiB"
if [ "$LATER" -gt 0 ]; then
    sleep "$LATER"
    echo "the same $LATER s later:          $(sample "$APP") MiB"
fi
kill "$APP"
wait "$APP" 2>/dev/null
start_app "$WORK/plain.mp4"
echo "plain clip, fresh start again:  $(sample "$APP") MiB"
kill "$APP"
wait "$APP" 2>/dev/null
# The growth per reopen of each figure of the lines.
awk '
    { n++; x[n] = $1; for (f = 2; f <= NF; f++) y[f, n] = $f; fields = NF }
    END {
        printf "growth per reopen (opens 3-%d):", n
        for (f = 2; f <= fields; f++) {
            m = 0; sx = sy = sxx = sxy = 0
            for (k = 3; k <= n; k++) { m++; sx += x[k]; sy += y[f, k]; sxx += x[k] * x[k]; sxy += x[k] * y[f, k] }
            slope = m > 1 ? (m * sxy - sx * sy) / (m * sxx - sx * sx) : 0
            printf " %.0f KiB", slope * 1024
        }
        printf "\n"
    }' "$WORK/samples.txt"
