#!/usr/bin/env bash
# Runs the Windows program under Wine and Xvfb by the keyboard alone, with no INI file, as a user
# without a mouse would: English chosen in the language dialog by the arrow keys, the drive chosen in
# the drop-down list by Alt+Down, F4 and the arrows, an option turned off with Space, the install
# started with Space on its button, the completion message closed with Enter; then compares the card
# with the payload. What a screen reader reads of each window is taken through Active Accessibility
# (msaa_probe, built with the program): the controls' names, the focus, the drive list's items and the
# progress bar's name during the copy. Screenshots of the windows go to the artifact folder, the
# language dialog with its focus on each radio button among them.
#
# Where Wine is not Windows: its Active Accessibility gives every control the role "client" and takes
# the name from the window text; it reports no checked state and no child elements of a list, so the
# choice is seen by the focus, which follows it, and the list's items by the strings it hands to
# another process, which the system's list proxy reads on Windows. It answers no _NET_WM_PING, so each
# key waits for what it changes as Active Accessibility or the screen shows it.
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
xvfb_require cmp identify compare
probe=${PELLARN_WINDOWS_TOOLS:-}/msaa_probe.exe
[ -f "$probe" ] || xvfb_fail "no $probe: scripts/build-windows builds it with the program"

xvfb_prepare wine-keyboard "$artifacts"
rm -f "$artifacts"/wine-keyboard-*
work=$XVFB_WORK
log="$artifacts/wine-keyboard-program.log"
: >"$log"
wine_use_prefix "$work/prefix"

setup="$work/d/setup"
payload="$setup/pellarn2"
card="$work/e"
mkdir -p "$payload" "$card"
cp "$program" "$setup/pellarn-setup.exe"
printf '\x08\x00\x00\x02' >"$payload/version.dat"
xvfb_make_file "$payload/system/pellarn.ini" 700
xvfb_make_file "$payload/docs/説明書.txt" 1200
for number in 101 932; do
    xvfb_make_file "$payload/language/messages.$number" 2000
    xvfb_make_file "$payload/skins/def_$number.skn" 1500
done
xvfb_make_file "$payload/fonts/tfontjpn/font.glf" 30000
xvfb_make_file "$payload/extlink/imageview.nds" 40000
xvfb_make_file "$payload/launch/clock.nds" 16000
# Pages enough that the copy, whose writes to them are slowed, lasts while its progress bar is read.
for page in $(seq 10 29); do
    xvfb_make_file "$payload/docs/page$page.txt" 100
done
xvfb_make_file "$setup/pellarn2.nds" 50000
xvfb_make_file "$setup/pellarn2_DirectBoot.nds" 40000
echo CARD >"$card/.windows-label"

xvfb_start
xvfb_start_window_manager openbox
echo "== a Wine prefix: D: holds the program's folder, E: is the card, typed removable"
wine_make_prefix "$work/d" "$card" "$log"

# What Active Accessibility reads of the windows whose title begins with TITLE.
read_windows() {
    wine "$probe" "$1" 2>>"$log" | tr -d '\r' || true
}

# Waits until what Active Accessibility reads of the windows titled TITLE holds the line LINE, tabs
# between its fields; WHAT names it in a failure, which shows the last reading.
wait_read() {
    local title=$1 line=$2 what=$3 deadline=$((SECONDS + XVFB_TIMEOUT))
    until read_windows "$title" >"$work/read.txt" && grep -qxF -- "$line" "$work/read.txt"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            cat "$work/read.txt" >&2
            xvfb_fail "$what"
        fi
        kill -0 "$WALK_PID" 2>/dev/null || xvfb_fail "the program ended before $what"
        sleep 0.1
    done
    cp "$work/read.txt" "$artifacts/wine-keyboard-read-$(tr -cs 'a-z0-9' - <<<"${what,,}" | sed 's/-$//').txt"
}

# A control as Active Accessibility reads it under Wine: its class, the role "client", its name, no
# value, and its states.
control() {
    printf 'control\t%s\tclient\t%s\t-\t%s\t0' "$1" "$2" "$3"
}

# Whether the open list of a drop-down list stands on the screen: a shown window of the program that
# has no title.
list_shown() {
    local wid
    for wid in $(xdotool search --onlyvisible --class '^pellarn-setup\.exe$' 2>/dev/null); do
        [ -n "$(xdotool getwindowname "$wid" 2>/dev/null)" ] || return 0
    done
    return 1
}

list_gone() {
    ! list_shown
}

press() {
    local wid=$1
    shift
    xvfb_focus "$wid"
    xdotool key "$@"
}

echo "== the language dialog: the arrow keys move the choice, which is one Tab stop"
# The writes to the pages on the card are slowed where processes can be traced, so that the progress
# bar can be read during the copy.
tracer=()
if command -v strace >/dev/null 2>&1 && strace -qq -o /dev/null true 2>/dev/null; then
    tracer=(strace -f -qq -o /dev/null -e trace=write,pwrite64 -e inject=write,pwrite64:delay_exit=300000)
    for page in $(seq 10 29); do
        tracer+=(-P "$card/pellarn2/docs/page$page.txt")
    done
fi
# The wine server and Wine's own processes (services, the desktop) run on their own, started by a first
# reading of the windows, so that the tracer follows the program alone; they end with the script.
wineserver -p
read_windows "$WALK_LANGUAGE_TITLE" >/dev/null
(cd "$setup" && exec "${tracer[@]}" wine 'D:\setup\pellarn-setup.exe') >>"$log" 2>&1 &
WALK_PID=$!
XVFB_PROGRAM_PID=$WALK_PID
language=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" "$WALK_LANGUAGE_SIZE")
focusable=focusable
focused=focused,focusable
wait_read "$WALK_LANGUAGE_TITLE" "$(control Button "Japanese / 日本語" $focused)" "Japanese, selected, has the focus"
press "$language" Tab
wait_read "$WALK_LANGUAGE_TITLE" "$(control Button "The language setting is saved to INI file." $focused)" \
    "Tab goes from the group to the save option"
press "$language" shift+Tab
wait_read "$WALK_LANGUAGE_TITLE" "$(control Button "Japanese / 日本語" $focused)" \
    "Shift+Tab comes back to the selected button"
walk_screenshot_painted "$language" "$artifacts/wine-keyboard-language-japanese.png"
for key in Down Up Right Left Down; do
    press "$language" "$key"
    case $key in
    Down | Right) expected="English / 英語" ;;
    *) expected="Japanese / 日本語" ;;
    esac
    wait_read "$WALK_LANGUAGE_TITLE" "$(control Button "$expected" $focused)" "$key moves the choice to $expected"
done
walk_screenshot_painted "$language" "$artifacts/wine-keyboard-language-english.png"
# Round the chain: the save option, OK, Cancel, then the group at English, the selected one.
press "$language" Tab Tab Tab Tab
wait_read "$WALK_LANGUAGE_TITLE" "$(control Button "English / 英語" $focused)" \
    "the Tab chain enters the group at the selected English"
grep -qxF "$(control Button "Japanese / 日本語" $focusable)" "$work/read.txt" ||
    xvfb_fail "Japanese is not shown unfocused: $(cat "$work/read.txt")"
press "$language" Tab Tab
wait_read "$WALK_LANGUAGE_TITLE" "$(control Button OK $focused)" "Tab reaches OK"
# Space presses the focused button.
press "$language" space
xvfb_wait_gone "$WALK_LANGUAGE_TITLE"

echo "== the drive dialog in English: the list by Alt+Down, F4 and the arrows"
dialog=$(wine_wait_drive_dialog)
wait_read "$WALK_TITLE" "$(control Button "Newly installed to E:." $focused)" "the drive dialog speaks English"
for item in 'C:\ Fixed-HDD []' 'D:\ Fixed-HDD []' 'E:\ Removable [CARD]'; do
    grep -qxF "$(printf 'string\t%s' "$item")" "$work/read.txt" ||
        xvfb_fail "the drive list does not hand over its item \"$item\": $(cat "$work/read.txt")"
done
grep -qxF "$(control ComboBox 'E:\ Removable [CARD]' $focusable)" "$work/read.txt" ||
    xvfb_fail "the drive list is not named by its selected item: $(cat "$work/read.txt")"
walk_screenshot_painted "$dialog" "$artifacts/wine-keyboard-drive-dialog.png"
# OK has the focus; Tab goes over Cancel to the list.
press "$dialog" Tab Tab
wait_read "$WALK_TITLE" "$(control ComboBox 'E:\ Removable [CARD]' $focused)" "Tab reaches the drive list"
# Alt+Down opens the list, a window of the program's with no title over the dialog; Escape closes it
# and leaves the dialog open.
press "$dialog" alt+Down
xvfb_wait_until "Alt+Down did not open the drive list" list_shown
walk_screenshot_painted root "$artifacts/wine-keyboard-drive-list-open.png"
press "$dialog" Escape
xvfb_wait_until "Escape did not close the drive list" list_gone
wait_read "$WALK_TITLE" "$(control ComboBox 'E:\ Removable [CARD]' $focused)" \
    "Escape closes the open list, not the dialog"
# F4 opens it again; Up and Enter choose D:, a fixed drive, and the OK button says so.
press "$dialog" F4
xvfb_wait_until "F4 did not open the drive list" list_shown
press "$dialog" Up Return
wait_read "$WALK_TITLE" "$(control Button "Newly installed to D:." $focusable)" "F4, Up and Enter choose D:"
# Down on the closed list goes back to E:; Enter presses OK from the list.
press "$dialog" Down
wait_read "$WALK_TITLE" "$(control Button "Newly installed to E:." $focusable)" "Down chooses E: again"
press "$dialog" Return
xvfb_wait_until "the drive dialog is still shown" bash -c "! xwininfo -id $dialog 2>/dev/null | grep -q IsViewable"

echo "== the main window: Space on the More box and an option, then on the install button"
main=$(xvfb_wait_window "$WALK_TITLE" "$WALK_COLLAPSED_SIZE")
wait_read "$WALK_TITLE" "$(control Button Install $focused)" "the install button has the focus"
walk_screenshot_painted "$main" "$artifacts/wine-keyboard-main.png"
press "$main" Tab Tab
wait_read "$WALK_TITLE" "$(control Button "Open more." $focused)" "Tab reaches the More box"
press "$main" space
xvfb_wait_size "$main" "$WALK_EXPANDED_SIZE"
press "$main" Tab
wait_read "$WALK_TITLE" "$(control Button "If /pellmemo folder does not exist, I makes it." $focused)" \
    "Tab enters the option panel"
# Space leaves out the memo folder; Shift+Tab goes back over the More box and Cancel to the install.
press "$main" space
press "$main" shift+Tab shift+Tab shift+Tab
wait_read "$WALK_TITLE" "$(control Button Install $focused)" "Shift+Tab comes back to the install button"
walk_screenshot_painted "$main" "$artifacts/wine-keyboard-main-more.png"
press "$main" space

if [ ${#tracer[@]} -gt 0 ]; then
    echo "== the progress bar is named by the step it measures"
    deadline=$((SECONDS + XVFB_TIMEOUT))
    until wine "$probe" "Copy..." msctls_progress32 2>>"$log" | tr -d '\r' |
        tee -a "$artifacts/wine-keyboard-read-copying.txt" >"$work/read.txt" &&
        grep -qE "$(printf '^control\tmsctls_progress32\tclient\tCopy\\.\\.\\. [0-9]+ / [0-9]+\t-\tfocusable\t')" "$work/read.txt"; do
        [ "$SECONDS" -lt "$deadline" ] || xvfb_fail "no progress bar named by the copy's step: $(cat "$work/read.txt")"
        kill -0 "$WALK_PID" 2>/dev/null || xvfb_fail "the program ended before its progress bar was read"
        sleep 0.1
    done
fi

box=$(walk_wait_message_box)
walk_screenshot_painted "$box" "$artifacts/wine-keyboard-completed.png"
press "$box" Return
xvfb_wait_exit "$WALK_PID"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"

walk_check_installation "$payload" "$card/pellarn2" 'language/messages\.932|skins/def_932\.skn|fonts/tfontjpn/.*' \
    "the keyboard's installation"
walk_check_root_images "$setup" "$card" "the keyboard's installation"
walk_check_card_root "$card" "the keyboard's installation" ".windows-label
pellarn2
pellarn2.nds
pellarn2_DirectBoot.nds"
[ ! -e "$setup/pellarn-setup.ini" ] || xvfb_fail "the INI file was written"

echo "PASS"
