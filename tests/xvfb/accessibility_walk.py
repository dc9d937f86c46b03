"""A whole install of the real program by a screen reader's means alone: AT-SPI actions and keys. Run by
accessibility_test.sh, which checks the card afterwards. Arguments: the language, "en" or "ja", the
folder for the screenshots and a file to create once the listeners are registered, before which the
program must not start."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from atspi_client import (Program, children, describe, descendants, do_action, fail, find, has, height_of, keys, main,
                          pump, showing, wait_for)
import pyatspi

TITLE = "Pellarn Ver2.06 stable setup"
JAPANESE = sys.argv[1] == "ja"
SHOTS = sys.argv[2]
LISTENING = sys.argv[3]


def shoot(name):
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, f"accessibility-{sys.argv[1]}-{name}.png")],
                   check=True)

# The captions as the main window stores them, which must never be shown or exposed (the stored install
# caption is also the resolved Japanese one).
STORED = {"InstallLbl", "RequestFreeSpaceLbl", "インストール済みファイルをバックアップする"} | (
    set() if JAPANESE else {"インストール"})

# What the user must be able to act on or read has a name.
NAMED_ROLES = {"push button", "check box", "radio button", "combo box", "progress bar", "panel", "label",
               "frame", "dialog", "alert"}


def text(english, japanese):
    return japanese if JAPANESE else english


def check_resolved(window, when):
    for acc in [window, *descendants(window)]:
        name = acc.name or ""
        if "|" in name or name in STORED:
            fail(f"{when}: the {acc.getRoleName()} {name!r} is not resolved for the chosen language")


def check_named(window, when):
    for acc in [window, *descendants(window)]:
        if acc.getRoleName() in NAMED_ROLES and showing(acc) and not acc.name:
            fail(f"{when}: a {acc.getRoleName()} shows without a name")


def find_showing(root, role, name):
    for acc in descendants(root):
        if acc.getRoleName() == role and acc.name == name and showing(acc):
            return acc
    return None


def run():
    program = Program()
    # Qt's bridge reads the registered listeners when it starts and again on each registration, but one
    # made while it starts can fall between the two and leave its events unsent for the whole run.
    open(LISTENING, "w").close()

    # The language dialog over the main window, which shows nothing unresolved behind it.
    sel = program.window("Select Language", role="dialog")
    main_window = program.window(TITLE, role="frame")
    check_resolved(main_window, "behind the language dialog")
    shoot("language")
    check_named(sel, "the language dialog")
    group = find(sel, "panel", "Please select the language for setup. 使用する言語を選択してください。")
    radios = children(group)
    if [radio.name for radio in radios] != ["English / 英語", "Japanese / 日本語"]:
        fail(f"the language group holds {[radio.name for radio in radios]}")
    chosen = radios[1] if JAPANESE else radios[0]
    if not JAPANESE:
        do_action(chosen, "Toggle")
    wait_for("the chosen language to be selected", lambda: has(chosen, pyatspi.STATE_CHECKED))
    keys("Select Language", "Return")

    # The drive dialog: its list named by its prompt, and still nothing unresolved behind it.
    drive = program.window(TITLE, role="dialog", with_child_role="combo box")
    check_resolved(main_window, "behind the drive dialog")
    shoot("drive")
    check_resolved(drive, "the drive dialog")
    check_named(drive, "the drive dialog")
    prompt = text("Please select the disk for the Pellarn2 installation or update.",
                  "インストールまたはアップデートするディスクを選択してください。")
    # A drop-down list's own name is its selected item; a screen reader names it by its label.
    drive_list = find(drive, "combo box")
    labels = [target.name for relation in drive_list.getRelationSet()
              if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
              for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
    if labels != [prompt]:
        fail(f"the drive list is labelled by {labels}, not by its prompt")
    targets = [target.getRoleName() for relation in find(drive, "label", prompt).getRelationSet()
               if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR
               for target in (relation.getTarget(i) for i in range(relation.getNTargets()))]
    if targets != ["combo box"]:
        fail(f"the prompt is the label for {targets}, not for the drive list")
    do_action(find(drive, "push button", text("Newly installed to E:.", "E: に新規インストールする")), "Press")

    # The ready window: the options outside the collapsed client area are not showing until More opens it.
    install = wait_for("the install button", lambda: find_showing(main_window, "push button",
                                                                  text("Install", "インストール")))
    check_resolved(main_window, "the ready window")
    check_named(main_window, "the ready window")
    memo = find(main_window, "check box", text("If /pellmemo folder does not exist, I makes it.",
                                               "メモ帳フォルダ(/pellmemo)がなければ作成する。"))
    if showing(memo):
        fail("an option shows to assistive technology while the main window is collapsed")
    collapsed = height_of(main_window)
    do_action(find(main_window, "check box", text("Open more.", "詳細設定を開く")), "Toggle")
    wait_for("the window to open its options", lambda: height_of(main_window) > collapsed and showing(memo))

    # An option's tick refreshes the required space, as a click does.
    space_label = next((acc for acc in descendants(main_window) if acc.getRoleName() == "label" and
                        acc.name.startswith(text("Capacity of disk", "インストールに必要"))), None)
    if space_label is None:
        fail("no required-space label in the open window")
    before = space_label.name
    do_action(find(main_window, "check box", text("Software MIDI sound banks is installed.",
                                                  "ソフトMIDI音源をインストールする。(約14MByte)")), "Toggle")
    wait_for("the required space to follow the tick", lambda: space_label.name != before)
    shoot("open")

    # The run: announced step by step; busy, and deaf to actions, until it is done.
    program.events.clear()
    program.names_of = {main_window.path}
    program.names_to_read = 4
    cancel = find(main_window, "push button", text("Cancel", "キャンセル"))
    started = time.monotonic()
    do_action(install, "Press")
    # The start of the busy mode is announced; what the controls report and what becomes of a press is
    # asked during the run (the program answers when it lets its windows catch up).
    wait_for("the cancel button to be announced disabled", lambda: any(
        kind == "object:state-changed:enabled" and source == cancel and detail == 0
        for kind, source, detail, _ in program.events))
    cancel_enabled = has(cancel, pyatspi.STATE_ENABLED) or has(cancel, pyatspi.STATE_SENSITIVE)
    # The program sends its events and answers in order: the end of the run, announced before the
    # answer, would make the answer say nothing about the run.
    pump()
    if any(kind == "object:state-changed:enabled" and source == cancel and detail == 1
           for kind, source, detail, _ in program.events):
        fail("the run ended before the cancel button's state could be read: the payload is too small")
    if cancel_enabled:
        fail("the cancel button reports enabled while the run drops input")
    do_action(cancel, "Press")

    alert = program.window(TITLE, role="alert")
    done = text("The installation was completed.", "インストールが完了しました。")
    if not any(acc.name.startswith(done) for acc in descendants(alert)):
        fail(f"the completion message does not say {done!r}:\n{describe(alert)}")
    shoot("completed")
    # A press held back during the run would land on the message as soon as it shows.
    pump(1.5)
    if not showing(alert):
        fail("the completion message was dismissed without the user")

    # The copy pass counts its files in the caption: "... 9 / 200".
    step = " / 200"
    changes = [(source.getRoleName(), value) for kind, source, _, value in program.events
               if kind == "object:property-change:accessible-name"]
    if not any(role == "frame" and name and step in name for role, name in changes):
        fail(f"no name change of the window announced the step {step!r}; heard {changes[:8]}")
    # Every file's step changes the caption, which names the bar too.
    if sum(1 for role, _ in changes if role == "progress bar") < 100:
        fail(f"the progress bar announced {sum(1 for role, _ in changes if role == 'progress bar')} steps")
    do_action(find(alert, "push button", "OK"), "Press")


main(run)
