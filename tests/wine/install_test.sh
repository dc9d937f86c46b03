#!/usr/bin/env bash
# Runs the Windows program under Wine and Xvfb, by mouse and keyboard as a user would, through the
# language dialog, the drive dialog and a whole new installation onto drive E:, a folder that Wine's
# drive settings make a removable drive; then compares the card with the payload file by file. In
# English with the language saved to the INI file, after the question that a fixed drive asks (Escape
# answers No) and the refusal of C:; in Japanese without saving, and there with a click on Cancel
# during a slowed copy, which the busy run drops. Screenshots of every window
# in both languages go to the artifact folder.
#
# Where Wine is not Windows: it frames the windows through the X window manager (openbox here), which
# draws the title bars and their buttons; a tool window it frames itself. It answers no _NET_WM_PING,
# so each input waits for what it changes on the screen rather than for the program to have read it.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"
# shellcheck source=../support/wine.sh
source "$here/../support/wine.sh"
wine_require "$program"
xvfb_require cmp diff identify compare

xvfb_prepare wine-install "$artifacts"
work=$XVFB_WORK
log="$artifacts/wine-install-program.log"
: >"$log"
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
payload="$setup/pellarn2"
ini="$setup/pellarn-setup.ini"
card="$work/e"

# The payload beside the program, with Japanese and blank-holding names, which the wide-character
# file layer must carry to the card unchanged.
mkdir -p "$payload"
cp "$program" "$setup/pellarn-setup.exe"
printf '\x08\x00\x00\x02' >"$payload/version.dat"
xvfb_make_file "$payload/system/pellarn.ini" 700
xvfb_make_file "$payload/system/sc88proe.bin" 1048576
: >"$payload/system/empty.log"
xvfb_make_file "$payload/read me.txt" 300
xvfb_make_file "$payload/docs/説明書.txt" 1200
for number in 101 866 932 933 936 949 950; do
    xvfb_make_file "$payload/language/messages.$number" 2000
    xvfb_make_file "$payload/language/chrglyph.$number" 5000
    xvfb_make_file "$payload/skins/def_$number.skn" 1500
done
xvfb_make_file "$payload/fonts/tfontjpn/font.glf" 30000
xvfb_make_file "$payload/fonts/tfontfra/font.glf" 20000
xvfb_make_file "$payload/extlink/imageview.nds" 40000
xvfb_make_file "$payload/extlink/TextEdit/_te.TextEdit.nds" 30000
xvfb_make_file "$payload/launch/clock.nds" 16000
xvfb_make_file "$setup/pellarn2.nds" 50000
xvfb_make_file "$setup/pellarn2_DirectBoot.nds" 40000

xvfb_start
xvfb_start_window_manager openbox

echo "== a Wine prefix: D: holds the program's folder, E: is the card, typed removable"
mkdir -p "$card"
wine_make_prefix "$work/d" "$card" "$log"

# Prints the id of a visible window titled TITLE that is none of the windows BEFORE (ids), once there
# is one.
new_window() {
    local title=$1 before=$2 wid deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xvfb_windows "$title"); do
            grep -qx "$wid" <<<"$before" || { echo "$wid" && return 0; }
        done
        kill -0 "$WALK_PID" 2>/dev/null || xvfb_fail "the program ended without a window \"$title\""
        sleep 0.05
    done
    xvfb_fail "no window \"$title\" appeared"
}

# Waits until the window is no longer shown.
wait_gone() {
    xvfb_wait_until "window $1 is still shown" bash -c "! xwininfo -id $1 2>/dev/null | grep -q IsViewable"
}

# Keys into a window that has the focus; the caller waits for their effect.
press() {
    local wid=$1
    shift
    xvfb_focus "$wid"
    xdotool key "$@"
}

# A click at X Y of the window's client area; the caller waits for its effect.
click() {
    xvfb_point "$1" "$2" "$3"
    xdotool click 1
}

# One whole run. LANGUAGE is en or ja; LEFT_OUT the payload paths that its options leave out; the
# words that follow run the program (a tracer), if any.
install_run() {
    local language=$1 left_out=$2 wid main box before deadline
    shift 2
    rm -rf "${card:?}"/* "$card"/.[!.]*
    echo CARD >"$card/.windows-label"
    (cd "$setup" && exec "$@" wine 'D:\setup\pellarn-setup.exe') >>"$log" 2>&1 &
    WALK_PID=$!
    XVFB_PROGRAM_PID=$WALK_PID

    if [ "$language" = en ]; then
        wid=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" "$WALK_LANGUAGE_SIZE")
        walk_screenshot_painted "$wid" "$artifacts/wine-language-dialog.png"
        click "$wid" 40 56   # ENRadioBtn (16, 48, 129, 17)
        click "$wid" 60 130  # Label3 (28, 124): flips SaveChk
        walk_screenshot_painted "$wid" "$artifacts/wine-language-dialog-english-saved.png"
    else
        # Japanese is preselected.
        wid=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" "$WALK_LANGUAGE_SIZE")
    fi
    press "$wid" Return
    xvfb_wait_gone "$WALK_LANGUAGE_TITLE"

    wid=$(wine_wait_drive_dialog)
    walk_screenshot_painted "$wid" "$artifacts/wine-drive-dialog-$language.png"
    if [ "$language" = en ]; then
        # D:, a fixed drive, asks first; Escape answers No and the dialog stays. C: is refused. The
        # OK button has the focus; Tab walks to the list over the Cancel button.
        press "$wid" Tab Tab Up Return
        box=$(new_window "情報" "")
        walk_screenshot_painted "$box" "$artifacts/wine-question-fixed-drive.png"
        press "$box" Escape
        xvfb_wait_gone "情報"
        before=$(xvfb_windows "$WALK_TITLE")
        press "$wid" Up Return
        box=$(new_window "$WALK_TITLE" "$before")
        walk_screenshot_painted "$box" "$artifacts/wine-refusal-c.png"
        # Its frame, which the window manager draws, shows the whole title.
        walk_screenshot_painted root "$artifacts/wine-screen-refusal-c.png"
        press "$box" Return
        wait_gone "$box"
        press "$wid" Down Down
    fi
    # E:, the last drive listed, is preselected: Enter installs to it. The main window stands shut all
    # along; its label tells the chosen drive only once the dialog is gone.
    press "$wid" Return
    wait_gone "$wid"

    main=$(xvfb_wait_window "$WALK_TITLE" "$WALK_COLLAPSED_SIZE")
    walk_screenshot_painted "$main" "$artifacts/wine-main-$language.png"
    click "$main" 20 61 # MoreChk (8, 53, 97, 17)
    xvfb_wait_size "$main" "$WALK_EXPANDED_SIZE"
    walk_screenshot_painted "$main" "$artifacts/wine-main-more-$language.png"
    # The More check box has the focus: Enter presses the default button, the install.
    press "$main" Return
    if [ $# -gt 0 ]; then
        # The copy of one file is slowed: meanwhile the window shows the copy pass, painted, and the
        # busy run drops a click on Cancel, which would otherwise end the program.
        deadline=$((SECONDS + XVFB_TIMEOUT))
        until [[ $(xvfb_title "$main") == コピー中…* ]]; do
            [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "the main window never showed the copy pass"
            sleep 0.05
        done
        walk_screenshot_painted "$main" "$artifacts/wine-main-copying-$language.png"
        click "$main" 264 60 # CancelBtn (216, 48, 97, 25)
        [[ $(xvfb_title "$main") == コピー中…* ]] ||
            xvfb_fail "the copy pass was over before the main window was seen in it"
    fi

    box=$(walk_wait_message_box)
    walk_screenshot_painted "$box" "$artifacts/wine-completed-$language.png"
    walk_screenshot_painted root "$artifacts/wine-screen-completed-$language.png"
    press "$box" Return
    xvfb_wait_exit "$WALK_PID"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"

    walk_check_installation "$payload" "$card/pellarn2" "$left_out" "$language installation"
    walk_check_root_images "$setup" "$card" "$language installation"
    walk_check_card_root "$card" "$language installation" ".windows-label
pellarn2
pellarn2.nds
pellarn2_DirectBoot.nds
pellmemo"
}

echo "== English, saved to the INI file"
rm -f "$ini"
install_run en 'language/(messages|chrglyph)\.93[23]|skins/def_93[23]\.skn|fonts/tfontjpn/.*'
tr -d '\r' <"$ini" | grep -qx 'isJP=0' || xvfb_fail "the INI file does not hold isJP=0: $(cat "$ini")"

echo "== Japanese, nothing saved, a click on Cancel during the copy"
rm -f "$ini"
# Where processes can be traced, the writes of one file to the card are slowed.
tracer=()
if command -v strace >/dev/null 2>&1 && strace -qq -o /dev/null true 2>/dev/null; then
    tracer=(strace -f -qq -o /dev/null -P "$card/pellarn2/extlink/imageview.nds"
        -e trace=write,pwrite64 -e inject=write,pwrite64:delay_exit=1500000)
fi
install_run ja 'language/(messages|chrglyph)\.(101|866|936|949|950)|skins/def_(101|866|936|949|950)\.skn|fonts/tfontfra/.*' \
    "${tracer[@]}"
[ ! -e "$ini" ] || xvfb_fail "the INI file was written"

echo "PASS"
