#!/usr/bin/env bash
# Installs with the real program under Xvfb and openbox by a screen reader's means alone, through AT-SPI
# on a private session bus, once in English and once in Japanese (accessibility_walk.py): windows are
# frames, dialogs and alerts named by their titles, every control has a name, the options of the collapsed
# window do not show, a Toggle runs the click handler (the window grows, the required space follows an
# option), nothing unresolved is ever exposed, the run announces its steps and reports busy, a Press on
# Cancel during the run is dropped and the completion message stays. The card then holds what the ticks
# chose. Screenshots go to the artifact folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/xvfb.sh
source "$here/../support/xvfb.sh"
# shellcheck source=../support/atspi.sh
source "$here/../support/atspi.sh"
program=$1
artifacts=$2
xvfb_prepare accessibility "$artifacts"
work=$XVFB_WORK

xvfb_start
xvfb_start_window_manager
atspi_start "$work/session"

for language in en ja; do
    echo "== a whole install in $language by AT-SPI actions and keys"
    rm -rf "$work/c" "$work/e"
    mkdir -p "$work/c/prog/pellarn2" "$work/e"
    cp "$program" "$work/c/prog/pellarn-setup"
    # Enough files for the run to take a while, and the sound bank that an option leaves out.
    for i in $(seq 1 200); do
        xvfb_make_file "$work/c/prog/pellarn2/data/file$i.bin" 524288
    done
    xvfb_make_file "$work/c/prog/pellarn2/sc88proe.bin" 1048576
    xvfb_make_file "$work/c/prog/pellarn2.nds" 1000
    xvfb_make_file "$work/c/prog/pellarn2_DirectBoot.nds" 1000
    printf '[C]\npath=%s/c\ntype=fixed\nlabel=SYSTEM\n[E]\npath=%s/e\ntype=removable\nlabel=CARD\n' \
        "$work" "$work" >"$work/drives.ini"
    rm -f "$work/listening"
    "$ATSPI_PYTHON" "$here/accessibility_walk.py" "$language" "$artifacts" "$work/listening" &
    walk_pid=$!
    xvfb_wait_until "the $language walk never listened" test -e "$work/listening"
    PELLARN_DRIVES="$work/drives.ini" "$work/c/prog/pellarn-setup" >"$artifacts/accessibility-$language.log" 2>&1 &
    run_pid=$!
    XVFB_PROGRAM_PID=$run_pid
    wait "$walk_pid" ||
        xvfb_fail "the $language walk failed (program log: $artifacts/accessibility-$language.log)"
    xvfb_wait_exit "$run_pid"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
    [ -f "$work/e/pellarn2/data/file200.bin" ] || xvfb_fail "the $language install left out the payload"
    [ ! -e "$work/e/pellarn2/sc88proe.bin" ] || xvfb_fail "the $language install ignored the option's tick"
done

echo "PASS"
