#!/usr/bin/env bash
# The folder a user ships, laid out by `cmake --install` under a path with spaces and Japanese
# characters: it runs from there and installs onto a card, its INI file beside the program. Then (as
# root) the same folder mounted read-only: the language cannot be saved, the INI write error is shown
# once, and the install still runs from the read-only folder.
set -euo pipefail

program=$1
artifacts=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/update_walk.sh
source "$here/../support/update_walk.sh"

build=$(cd "$(dirname "$program")/.." && pwd)
[ -f "$build/CMakeCache.txt" ] || xvfb_fail "no build tree above $program"
xvfb_require cmp diff identify compare
xvfb_prepare shipped "$artifacts"
work=$XVFB_WORK
log="$artifacts/shipped-program.log"
: >"$log"

shipped="$work/c/My Games/ペラルン セットアップ"
cmake --install "$build" --prefix "$shipped" >/dev/null
actual=$(ls -A "$shipped" | LC_ALL=C sort)
[ "$actual" = "$(printf '%s\n' pellarn-setup pellarn2 pellarn2.nds pellarn2_DirectBoot.nds)" ] ||
    xvfb_fail "the shipped folder holds
$actual"
mkdir -p "$work/e"
cat >"$work/drives.ini" <<TABLE
[C]
path=$work/c
type=fixed
[E]
path=$work/e
type=removable
label=CARD
TABLE
export PELLARN_DRIVES="$work/drives.ini"
ini="$shipped/pellarn-setup.ini"
# The demo payload's Japanese pack, which an English run leaves out.
japanese='language/(messages|chrglyph)\.93[23]|skins/def_93[23]\.skn|fonts/tfontjpn/.*'

xvfb_start

echo "== from a path with spaces and Japanese characters: English saved beside the program, E: installed"
walk_start "$shipped/pellarn-setup" "$log"
# ENRadioBtn (16, 48), Label3 (28, 124) that flips SaveChk on, BitBtn1 (128, 144)
walk_language_dialog "click 30 56" "click 60 132" "click 168 156"
grep -q '^isJP=0' "$ini" || xvfb_fail "the INI file beside the program does not hold isJP=0"
walk_drive_dialog "key Return"
walk_main_window "shot $artifacts/shipped-main.png" "click 168 60" # OKBtn (120, 48)
walk_completion "$artifacts/shipped-completed.png"
walk_finish
walk_check_installation "$shipped/pellarn2" "$work/e/pellarn2" "$japanese" "E: from the shipped folder"
walk_check_root_images "$shipped" "$work/e" "E: from the shipped folder"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the read-only folder needs root for its read-only mount"
    exit 77
fi

echo "== from the same folder mounted read-only: the INI write error once, then the run goes on"
rm -rf "$ini" "$work/e"
mkdir -p "$work/e"
# The program runs in a mount namespace of its own, in which its folder is a read-only bind mount.
readonly_run='mount --bind "${0%/*}" "${0%/*}" && mount -o remount,bind,ro "${0%/*}" && exec "$0"'
walk_start "$shipped/pellarn-setup" "$log" unshare -m --propagation private sh -c "$readonly_run"
sel=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" "$WALK_LANGUAGE_SIZE")
walk_input "$sel" "click 30 56" "click 60 132" "click 168 156"
# The error box stands over the language dialog, which closes with OK once the box is answered.
box=$(walk_wait_message_box)
walk_screenshot_painted root "$artifacts/shipped-readonly-ini-error.png"
xvfb_key "$box" Return
xvfb_wait_gone "$WALK_LANGUAGE_TITLE"
# The next window is the drive dialog, in English, and no second error box stands beside it.
drv=$(xvfb_wait_window "$WALK_TITLE" "$WALK_DIALOG_SIZE")
for wid in $(xvfb_windows "$WALK_TITLE"); do
    case "$(xvfb_size "$wid" | tr ' ' x)" in
    "$WALK_DIALOG_SIZE" | "$WALK_COLLAPSED_SIZE" | "$WALK_EXPANDED_SIZE" | 0x0) ;;
    *) xvfb_fail "a second message box is shown beside the drive dialog" ;;
    esac
done
walk_input "$drv" "shot $artifacts/shipped-readonly-drive-dialog.png" "key Return"
xvfb_wait_gone "$WALK_TITLE" "$WALK_DIALOG_SIZE"
walk_main_window "click 168 60"
walk_completion "$artifacts/shipped-readonly-completed.png"
walk_finish
[ ! -e "$ini" ] || xvfb_fail "an INI file was written into the read-only folder"
walk_check_installation "$shipped/pellarn2" "$work/e/pellarn2" "$japanese" "E: from the read-only folder"
walk_check_root_images "$shipped" "$work/e" "E: from the read-only folder"

echo "== nothing was saved: the next start asks for the language again"
walk_start "$shipped/pellarn-setup" "$log" unshare -m --propagation private sh -c "$readonly_run"
sel=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" "$WALK_LANGUAGE_SIZE")
xvfb_key "$sel" Escape
xvfb_wait_exit "$WALK_PID"
[ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"

echo "PASS"
