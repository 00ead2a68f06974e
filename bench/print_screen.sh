#!/bin/sh
# Prints "Current video screen" to a file in the real window, as a user
# does, at the start and at a bookmark, and says which picture each page
# shows.
#
# A 12 s clip at 25 fps whose pictures carry their own numbers (ten black or
# white columns across a gray picture, lowest bit on the left) becomes a
# project with a bookmark at picture 255 (10.2 s). H, then the toolbar's
# Print, "Print to file", Print and a file name; then the next-bookmark
# button and the same again. Each page's picture is cut out of the page and
# its number read.
#
# Usage: [KEEP=1] bench/print_screen.sh [BUILD_DIR]
# Prints one line per page: the picture expected and the one printed.
set -u

# shellcheck disable=SC2034 # read by window_session.sh
NAME=print_screen
# shellcheck source=bench/window_session.sh
. "$(dirname "$0")/window_session.sh"

ffmpeg -loglevel error -y \
    -f lavfi -i "color=c=black:s=320x240:r=25:d=12,format=gray,geq=lum='if(between(Y\,80\,160)\,255*mod(floor(N/pow(2\,floor(X/32)))\,2)\,128)'" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=12" \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$WORK/numbered.mp4" || exit 1
"$BIN/bench_make_loop_project" "$WORK/numbered.mp4" "$WORK/numbered.twp" 100 0 10 20 100 0 1 0 255 \
    >/dev/null 2>"$WORK/make.log" || { echo "could not make the project"; cat "$WORK/make.log"; exit 1; }
start_session
start_program "$WORK/numbered.twp"
xdotool windowsize --sync "$WIN" 1024 800
xdotool windowmove --sync "$WIN" 0 0
sleep 1

# The number drawn in the picture of a page: the page's non-white bounding
# box is the picture.
number_of() { # PNG
    box=$(ffmpeg -hide_banner -loop 1 -t 0.2 -i "$1" -vf "format=gray,negate,cropdetect=limit=16:round=2:reset=0" \
        -f null - 2>&1 |
        sed -n 's/.*crop=\([0-9:]*\).*/\1/p' | tail -1)
    [ -n "$box" ] || { echo "?"; return; }
    ffmpeg -loglevel error -i "$1" -vf "crop=$box,scale=320:240,format=gray,crop=320:1:0:120" -f rawvideo - |
        od -An -v -tu1 -w320 | awk '{n = 0; for (b = 0; b < 10; b++) if ($(b * 32 + 17) > 128) n += 2 ^ b; print n}'
}

# The toolbar's Print button, and in the print dialog "Print to file" and
# Print, where the window's layout at 1024x800 puts them.
PRINT_BUTTON="878 78"
TO_FILE=${TO_FILE:-508 576}
PRINT=${PRINT:-637 576}
print_page() { # NAME
    xdotool windowactivate --sync "$WIN" 2>/dev/null
    # shellcheck disable=SC2086 # two coordinates
    xdotool mousemove $PRINT_BUTTON click 1
    n=0
    until dlg=$(xdotool search --onlyvisible --name '^Print$' 2>/dev/null | head -1) && [ -n "$dlg" ]; do
        sleep 0.2; n=$((n + 1)); [ "$n" -lt 150 ] || { echo "no print dialog"; shot "$1_nodialog"; return 1; }
    done
    sleep 2
    xdotool windowactivate --sync "$dlg" 2>/dev/null
    shot "$1_dialog"
    [ -n "${TO_FILE:-}" ] || { echo "set TO_FILE and PRINT from $WORK/$1_dialog.png"; KEEP=1; exit 1; }
    # shellcheck disable=SC2086
    xdotool mousemove $TO_FILE click 1
    sleep 0.3
    # shellcheck disable=SC2086
    xdotool mousemove $PRINT click 1
    n=0
    until chooser=$(xdotool search --onlyvisible --name '^Save to' 2>/dev/null | head -1) && [ -n "$chooser" ]; do
        sleep 0.2; n=$((n + 1)); [ "$n" -lt 150 ] || { echo "no file dialog"; shot "$1_nofile"; return 1; }
    done
    xdotool windowfocus --sync "$chooser" 2>/dev/null
    sleep 0.5
    xdotool type --delay 2 "$WORK/$1.png"
    xdotool key Return
    n=0
    until [ -s "$WORK/${1}1.png" ]; do
        sleep 0.2; n=$((n + 1)); [ "$n" -lt 150 ] || { echo "no page written"; shot "$1_nopage"; return 1; }
    done
    sleep 1
    xdotool windowactivate --sync "$dlg" 2>/dev/null
    xdotool key Escape
    sleep 1
}

xdotool key h
sleep 1.5
print_page start
xdotool mousemove --window "$WIN" 163 503 click 1
sleep 1.5
print_page bookmark
for page in start:0 bookmark:255; do
    name=${page%%:*}
    want=${page##*:}
    got=$(number_of "$WORK/${name}1.png" 2>/dev/null)
    check "$name page shows picture $want" "$([ "$got" = "$want" ]; echo $?)" "printed picture $got"
done
exit "$fail"
