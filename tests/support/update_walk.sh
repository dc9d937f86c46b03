# shellcheck shell=bash disable=SC2034 # the WALK_ variables are read by the scripts that source this
# A driver of the real program for whole runs under Xvfb: it answers each window by the mouse and
# keyboard input a user would give, saves images of the windows it passes, and compares a card with
# the payload afterwards. The whole-update test and scripts/demo both walk through it. Source
# tests/support/xvfb.sh first, then this file, then call xvfb_start.
#
# The input for a window is a list of steps, each one word and its arguments:
#   "click X Y"     a left click at X Y of the window's client area
#   "key KEY..."    key presses into the window
#   "size WxH"      wait until the window has that size (the More check box resizes the main window)
#   "shot FILE"     save the window's image once it is painted and still

WALK_TITLE="Pellarn Ver2.06 stable setup"
WALK_LANGUAGE_TITLE="Select Language"
WALK_LANGUAGE_SIZE=311x175
WALK_DIALOG_SIZE=377x113
WALK_COLLAPSED_SIZE=321x81
WALK_EXPANDED_SIZE=321x385
WALK_PID=""
WALK_MAIN=""
WALK_BOX=""
WALK_FILE_COUNT=0
WALK_BACKUP=""

# Starts PROGRAM in the background, its output appended to LOG, behind the command words that follow
# (a tracer), if any.
walk_start() {
    local program=$1 log=$2
    shift 2
    "$@" "$program" >>"$log" 2>&1 &
    WALK_PID=$!
    XVFB_PROGRAM_PID=$WALK_PID
}

# Saves the window's image once it is painted and still: two shots in a row alike, in more colours than
# a bare face, and light on the whole (a window not yet painted shows the black of the screen behind
# it). The root window is taken as it is.
walk_screenshot_painted() {
    local wid=$1 file=$2 previous deadline=$((SECONDS + XVFB_TIMEOUT))
    previous=$(mktemp /tmp/pellarn-walk.XXXXXX.png)
    xvfb_screenshot "$wid" "$previous"
    while [ "$SECONDS" -lt "$deadline" ]; do
        xvfb_screenshot "$wid" "$file"
        if [ "$(identify -format '%k' "$file")" -ge 8 ] &&
            { [ "$wid" = root ] || [ "$(identify -format '%[fx:mean>0.5]' "$file")" = 1 ]; } &&
            [ "$(compare -metric AE "$previous" "$file" null: 2>&1 || true)" = "0" ]; then
            rm -f "$previous"
            return 0
        fi
        cp "$file" "$previous"
    done
    rm -f "$previous"
    xvfb_fail "window $wid did not settle into a painted image"
}

# Gives the window WID the input steps that follow (see the top of this file).
walk_input() {
    local wid=$1 step kind
    local -a words
    shift
    for step in "$@"; do
        read -r -a words <<<"$step"
        kind=${words[0]}
        case $kind in
        click) xvfb_click "$wid" "${words[1]}" "${words[2]}" ;;
        key) xvfb_key "$wid" "${words[@]:1}" ;;
        size) xvfb_wait_size "$wid" "${words[1]}" ;;
        shot) walk_screenshot_painted "$wid" "${step#shot }" ;;
        *) xvfb_fail "no input step $kind" ;;
        esac
    done
}

# Waits for the language dialog, gives it the steps and waits until it is gone.
walk_language_dialog() {
    local wid
    wid=$(xvfb_wait_window "$WALK_LANGUAGE_TITLE" "$WALK_LANGUAGE_SIZE")
    walk_input "$wid" "$@"
    xvfb_wait_gone "$WALK_LANGUAGE_TITLE"
}

# Waits for the drive dialog, gives it the steps and waits until it is gone.
walk_drive_dialog() {
    local wid
    wid=$(xvfb_wait_window "$WALK_TITLE" "$WALK_DIALOG_SIZE")
    walk_input "$wid" "$@"
    xvfb_wait_gone "$WALK_TITLE" "$WALK_DIALOG_SIZE"
}

# Waits for the main window in its short form, keeps its id in WALK_MAIN and gives it the steps.
walk_main_window() {
    WALK_MAIN=$(xvfb_wait_window "$WALK_TITLE" "$WALK_COLLAPSED_SIZE")
    walk_input "$WALK_MAIN" "$@"
}

# Prints the id of the window of the program's title that is none of its own windows' sizes: a
# message box. The main window no longer carries the title once the run has set its first progress
# caption.
walk_wait_message_box() {
    local wid size deadline=$((SECONDS + XVFB_TIMEOUT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for wid in $(xvfb_windows "$WALK_TITLE"); do
            size=$(xvfb_size "$wid" | tr ' ' x)
            case "$size" in
            "$WALK_DIALOG_SIZE" | "$WALK_COLLAPSED_SIZE" | "$WALK_EXPANDED_SIZE" | 0x0) ;;
            *)
                echo "$wid"
                return 0
                ;;
            esac
        done
        kill -0 "$WALK_PID" 2>/dev/null || xvfb_fail "the program ended without a message"
        sleep 0.05
    done
    xvfb_fail "no message box appeared"
}

# Waits for the completion message, keeps its id in WALK_BOX and saves its image to BOX_SHOT and, when
# SCREEN_SHOT is given, the whole screen's: the box stands over the main window, which an image of the
# window alone shows black.
walk_completion() {
    local box_shot=$1 screen_shot=${2:-}
    WALK_BOX=$(walk_wait_message_box)
    walk_screenshot_painted "$WALK_BOX" "$box_shot"
    [ -z "$screen_shot" ] || walk_screenshot_painted root "$screen_shot"
}

# Presses Enter on the completion message and waits until the program has ended with status 0.
walk_finish() {
    xvfb_key "$WALK_BOX" Return
    xvfb_wait_exit "$WALK_PID"
    [ "$XVFB_EXIT_STATUS" -eq 0 ] || xvfb_fail "the program ended with status $XVFB_EXIT_STATUS"
}

# Compares the installation folder INSTALLED with the payload folder PAYLOAD: exactly the files that
# the options select, each byte for byte, exactly the folders that hold them plus extlink and launch,
# and nothing else. LEFT_OUT is an extended regular expression of the payload paths that the options
# leave out; WHAT names the run in a failure. The number of files goes to WALK_FILE_COUNT.
walk_check_installation() {
    local payload=$1 installed=$2 left_out=$3 what=$4 expected actual path
    expected=$(cd "$payload" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | grep -E -v "^($left_out)\$")
    actual=$(cd "$installed" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$expected" = "$actual" ] ||
        xvfb_fail "$what: the installation holds other files than the selected payload:
$(diff <(echo "$expected") <(echo "$actual") || true)"
    while IFS= read -r path; do
        cmp -s "$payload/$path" "$installed/$path" || xvfb_fail "$what: $path differs from the payload"
    done <<<"$expected"
    WALK_FILE_COUNT=$(wc -l <<<"$expected")
    expected=$( (
        echo extlink
        echo launch
        echo "$expected" | awk -F/ '{ p = ""; for (i = 1; i < NF; ++i) { p = p (i > 1 ? "/" : "") $i; print p } }'
    ) | LC_ALL=C sort -u)
    actual=$(cd "$installed" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
    [ "$expected" = "$actual" ] ||
        xvfb_fail "$what: the installation holds other folders than expected:
$(diff <(echo "$expected") <(echo "$actual") || true)"
    [ -z "$(find "$installed" ! -type f ! -type d)" ] || xvfb_fail "$what: the installation holds odd entries"
}

# The root images of CARD are fresh copies of those in the program's folder PROGRAM_DIR.
walk_check_root_images() {
    local program_dir=$1 card=$2 what=$3 image
    for image in pellarn2.nds pellarn2_DirectBoot.nds; do
        cmp -s "$program_dir/$image" "$card/$image" || xvfb_fail "$what: $image at the card's root is not the new image"
    done
}

# The root of CARD holds exactly ENTRIES (names one a line).
walk_check_card_root() {
    local card=$1 what=$2 entries=$3 actual
    actual=$(ls -A "$card" | LC_ALL=C sort)
    [ "$actual" = "$(LC_ALL=C sort <<<"$entries")" ] || xvfb_fail "$what: the card's root holds
$actual"
}

# CARD holds one backup folder, stamped between STARTED and FINISHED (yyyymmdd-hhmmss), that holds the
# installation folder of BEFORE (the card as it stood) with its two root images renamed. Its name goes
# to WALK_BACKUP.
walk_check_backup() {
    local before=$1 card=$2 started=$3 finished=$4 what=$5 backups stamp expected
    backups=$(cd "$card" && find . -mindepth 1 -maxdepth 1 -name 'pellarn2_Backup*' | sed 's|^\./||')
    [ "$(wc -l <<<"$backups")" -eq 1 ] && [[ $backups =~ ^pellarn2_Backup([0-9]{8}-[0-9]{6})$ ]] ||
        xvfb_fail "$what: the card holds these backup folders: $backups"
    stamp=${BASH_REMATCH[1]}
    [[ ! $stamp < $started ]] && [[ ! $stamp > $finished ]] ||
        xvfb_fail "$what: the backup's time stamp $stamp lies outside the run ($started to $finished)"
    expected=$(mktemp -d /tmp/pellarn-walk.XXXXXX)
    cp -a "$before/pellarn2/." "$expected/"
    cp "$before/pellarn2.nds" "$expected/pellarn2.backup.nds"
    cp "$before/pellarn2_DirectBoot.nds" "$expected/pellarn2_DirectBoot.backup.nds"
    if ! diff -r --no-dereference "$expected" "$card/$backups" >&2; then
        rm -rf "$expected"
        xvfb_fail "$what: the backup folder does not hold the earlier installation and its images"
    fi
    rm -rf "$expected"
    WALK_BACKUP=$backups
}
