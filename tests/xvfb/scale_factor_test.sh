#!/usr/bin/env bash
# Runs the real program under Xvfb and openbox at desktop scale factors 1, 1.5 and 2 and walks every
# window: the language dialog, the drive dialog and its open list, the question for a fixed disk (an
# information dialog), the C: refusal box and the main window, collapsed and open. Each window's
# client area is its designed size times the factor, and the parts measured in its screenshot (text,
# check-box and radio markers, the list's arrow, a message box's icon and size) grow by that same
# factor. At a factor of 1 a larger desktop font resolution (Xft.dpi 144) changes no pixel of any
# window, and the global factor QT_SCALE_FACTOR 2 draws every window as the screen factor 2 does.
# Screenshots of each factor go to the artifact folder.
set -euo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
program=$1
artifacts=$2
xvfb_require identify convert compare
xvfb_prepare scale-factor "$artifacts"
work=$XVFB_WORK
title="Pellarn Ver2.06 stable setup"
shots="$artifacts/scale-factor"
mkdir -p "$shots"

mkdir -p "$work/c/prog/pellarn2" "$work/d" "$work/e"
cp "$program" "$work/c/prog/pellarn-setup"
drive() { printf '[%s]\npath=%s\ntype=%s\nlabel=%s\n' "$1" "$work/$2" "$3" "$4"; }
{
    drive C c fixed SYSTEM
    drive D d fixed DATA
    drive E e removable CARD
} >"$work/drives.ini"
export PELLARN_DRIVES="$work/drives.ini"

# A screen of a laptop that is meant to be scaled by 2: at 1440x900 pixels of the factor a message box
# is laid out as at 1, where a smaller one would make Qt wrap its text sooner.
XVFB_SCREEN="2880x1800x24"
xvfb_start
xvfb_start_window_manager

# N designed pixels at the factor, as the window system rounds them.
scaled() { awk -v n="$1" -v f="$2" 'BEGIN { printf "%d", n * f + 0.5 }'; }
scaled_size() { echo "$(scaled "$1" "$3")x$(scaled "$2" "$3")"; }

# Prints LEFT TOP WIDTH HEIGHT of the pixels of the image's region X Y W H (designed pixels at FACTOR)
# that are KIND: "ink", anything that differs from the window's face (its top left pixel), or "dark",
# the text and the arrows. With "first", only the first run of columns that hold such pixels counts:
# a marker, not the caption beside it. Prints "0 0 0 0" for a region without any.
measure() {
    local image=$1 factor=$2 x=$3 y=$4 w=$5 h=$6 kind=$7 part=${8:-all} face region
    region="$(scaled "$w" "$factor")x$(scaled "$h" "$factor")+$(scaled "$x" "$factor")+$(scaled "$y" "$factor")"
    face=$(convert "$image" -colorspace Gray -format '%[fx:int(255*p{0,0})]' info:)
    convert "$image" -crop "$region" +repage -colorspace Gray -depth 8 -compress none pgm:- |
        awk -v face="$face" -v kind="$kind" -v part="$part" '
            { for (i = 1; i <= NF; ++i) token[n++] = $i }
            END {
                width = token[1]; height = token[2]
                for (p = 0; p < width * height; ++p) {
                    v = token[4 + p]
                    hit = kind == "dark" ? v < face - 100 : (v - face > 24 || face - v > 24)
                    if (hit) column[p % width] = column[p % width] " " int(p / width)
                }
                left = -1
                for (c = 0; c < width; ++c) {
                    if (!(c in column)) { if (left >= 0 && part == "first") break; continue }
                    if (left < 0) left = c
                    right = c
                    split(substr(column[c], 2), rows, " ")
                    for (r in rows) {
                        if (top == "" || rows[r] < top) top = rows[r]
                        if (bottom == "" || rows[r] > bottom) bottom = rows[r]
                    }
                }
                if (left < 0) print "0 0 0 0"
                else print left, top, right - left + 1, bottom - top + 1
            }'
}

# Checks that a part measured at the factor is the part measured at 1 grown by the factor: within a
# device pixel and 12 %, for the rounding of its edges and the hinting of text, which fits small glyphs
# to whole pixels (the prompt is 13 pixels high at 1 and 23 at 2); a part left at its size is a third
# or a half too small.
check_scaled() {
    local what=$1 factor=$2 base=$3 value=$4
    awk -v f="$factor" -v b="$base" -v v="$value" \
        'BEGIN { d = v - b * f; if (d < 0) d = -d; exit !(b > 0 && d <= 1 + 0.12 * b * f) }' ||
        xvfb_fail "at factor $factor the $what measures $value device pixels, not $base x $factor"
}

# The measurements of one window's screenshot, one "name width height" line each, into FILE.
# The places are designed pixels: ENRadioBtn (16, 48, 129, 17), SaveChk (8, 104, 297, 17) and the
# English prompt Label2 (8, 8, 190, 12, wider in the host's face) in the language dialog; DriveLst
# (8, 40, 361, 26) in the drive dialog, whose arrow is in its last 24 pixels; MoreChk (8, 53, 97, 17)
# in the main window; SetCreateMemoFolderChk (16, 56, 281, 17) inside CustomGrp (8, 88) in the open
# one. A message box is measured where its icon stands, left of its text, and whole.
record() {
    local image=$1 factor=$2 window=$3 file=$4
    {
        case $window in
        language)
            echo "radio-marker $(measure "$image" "$factor" 16 48 129 17 ink first | cut -d' ' -f3-)"
            echo "check-marker $(measure "$image" "$factor" 8 104 297 17 ink first | cut -d' ' -f3-)"
            echo "prompt-text $(measure "$image" "$factor" 4 6 300 16 dark | cut -d' ' -f3-)"
            ;;
        drive) echo "list-arrow $(measure "$image" "$factor" 345 44 20 18 dark | cut -d' ' -f3-)" ;;
        main) echo "more-marker $(measure "$image" "$factor" 8 53 97 17 ink first | cut -d' ' -f3-)" ;;
        open) echo "option-marker $(measure "$image" "$factor" 24 144 281 17 ink first | cut -d' ' -f3-)" ;;
        question) echo "icon $(measure "$image" "$factor" 0 0 60 60 ink first | cut -d' ' -f3-)" ;;
        esac
        # A message box is as large as its text, its icon and its buttons make it.
        case $window in question | refusal) echo "box $(identify -format '%w %h' "$image")" ;; esac
    } >"$file"
}

run_pid=""
start_program() {
    env "$@" "$work/c/prog/pellarn-setup" >>"$artifacts/scale-factor-program.log" 2>&1 &
    run_pid=$!
    XVFB_PROGRAM_PID=$run_pid
}

# The window of the title whose size is none of the given ones.
wait_other_window() {
    local name=$1 wid size deadline=$((SECONDS + XVFB_TIMEOUT))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xvfb_windows "$name"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            case " $* " in *" $size "*) ;; *) echo "$wid" && return 0 ;; esac
        done
        sleep 0.05
    done
    xvfb_fail "no window \"$name\" of another size than $* appeared"
}

# The drop-down list's window of that size; it carries the program's class but no title of its own.
wait_popup() {
    local wid deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xdotool search --onlyvisible --class pellarn-setup 2>/dev/null || true); do
            [ "$(xvfb_size "$wid" | tr ' ' x)" = "$1" ] && echo "$wid" && return 0
        done
        sleep 0.05
    done
    xvfb_fail "no drop-down list of size $1 opened"
}

# One walk through every window at the factor that the environment given sets; the screenshots go to
# shots/NAME-WINDOW.png, each checked for its designed size times FACTOR.
walk() {
    local name=$1 factor=$2 sel drv popup box main dialog main_size
    shift 2
    echo "== $name: factor $factor"
    rm -f "$work/c/prog/pellarn-setup.ini"
    # Each walk starts with the pointer away from where any window will be, so that walks compared
    # pixel for pixel hover over the same controls.
    xdotool mousemove --sync 0 0
    start_program "$@"
    sel=$(xvfb_wait_window "Select Language" "$(scaled_size 311 175 "$factor")")
    xvfb_screenshot_settled "$sel" "$shots/$name-language.png"
    xvfb_key "$sel" Return # Japanese

    dialog=$(scaled_size 377 113 "$factor")
    main_size=$(scaled_size 321 81 "$factor")
    drv=$(xvfb_wait_window "$title" "$dialog")
    xvfb_screenshot_settled "$drv" "$shots/$name-drive.png"

    # The open list: three items of 18 pixels and its frame, below DriveLst (8, 40, 361, 26).
    xvfb_click "$drv" "$(scaled 188 "$factor")" "$(scaled 53 "$factor")"
    popup=$(wait_popup "$(scaled_size 361 56 "$factor")")
    xvfb_screenshot_settled "$popup" "$shots/$name-list.png"
    xvfb_click "$popup" "$(scaled 60 "$factor")" "$(scaled 46 "$factor")" # E:, the third item
    xvfb_wait_until "the list at factor $factor stayed open" \
        test -z "$(xwininfo -id "$popup" 2>/dev/null | grep IsViewable || true)"

    xvfb_key "$drv" Up Return # D:, a fixed disk: the question
    box=$(wait_other_window "情報")
    xvfb_screenshot_settled "$box" "$shots/$name-question.png"
    xvfb_key "$box" Escape # No
    xvfb_wait_gone "情報"

    xvfb_key "$drv" Up Return # C:, refused
    box=$(wait_other_window "$title" "$dialog" "$main_size")
    xvfb_screenshot_settled "$box" "$shots/$name-refusal.png"
    xvfb_key "$box" Return
    xvfb_wait_until "the refusal box at factor $factor is still shown" \
        test -z "$(xwininfo -id "$box" 2>/dev/null | grep IsViewable || true)"

    xvfb_key "$drv" Down Down Return # E:, the card
    main=$(xvfb_wait_window "$title" "$main_size")
    xvfb_screenshot_settled "$main" "$shots/$name-main.png"
    xvfb_click "$main" "$(scaled 16 "$factor")" "$(scaled 61 "$factor")" # MoreChk
    xvfb_wait_size "$main" "$(scaled_size 321 385 "$factor")"
    xvfb_screenshot_settled "$main" "$shots/$name-open.png"
    xvfb_key "$main" Escape
    xvfb_wait_exit "$run_pid"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program at factor $factor ended with status $XVFB_EXIT_STATUS"

    local window
    for window in language drive main open question refusal; do
        record "$shots/$name-$window.png" "$factor" "$window" "$shots/$name-$window.txt"
    done
}

# Every screenshot of one walk against those of another, pixel for pixel.
check_same() {
    local name=$1 reference=$2 window differ
    for window in language drive list question refusal main open; do
        differ=$(compare -metric AE "$shots/$reference-$window.png" "$shots/$name-$window.png" null: 2>&1 || true)
        [ "$differ" = "0" ] ||
            xvfb_fail "$name draws the $window window unlike $reference: $differ pixels differ (see $shots)"
    done
}

walk scale-1 1
walk scale-1.5 1.5 QT_SCREEN_SCALE_FACTORS=1.5
walk scale-2 2 QT_SCREEN_SCALE_FACTORS=2

for factor in 1.5 2; do
    for window in language drive main open question refusal; do
        while read -r part width height; do
            read -r _ base_width base_height < <(grep "^$part " "$shots/scale-1-$window.txt")
            check_scaled "$part width" "$factor" "$base_width" "$width"
            check_scaled "$part height" "$factor" "$base_height" "$height"
        done <"$shots/scale-$factor-$window.txt"
    done
done

# The desktop's font resolution, which Qt reads from the root window's resources, is no scale factor.
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	144"
walk font-144 1
xprop -root -remove RESOURCE_MANAGER
check_same font-144 scale-1

walk global-2 2 QT_SCALE_FACTOR=2
check_same global-2 scale-2

echo "PASS"
