# Prints what assistive technology reads of the drive dialog of the running program (the window of
# the program that holds a combo box): "selected" and the selected item, then "button" and each push
# button's name in order, then "item" and each item of the list. Prints nothing while no such window
# is shown. Run with the system's python3, which has pyatspi.
#
# Qt names a combo box by its selected item unless the program names it otherwise; a list named by its
# prompt leaves the selection to be told by the OK button, which names the chosen drive.
import re
import sys

import pyatspi


def find_dialog(node, depth=0):
    if depth > 6:
        return None
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return None
    for child in children:
        if child is not None and child.getRoleName() == "combo box":
            return node
    for child in children:
        found = child is not None and find_dialog(child, depth + 1)
        if found:
            return found
    return None


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "pellarn-setup"
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != program:
            continue
        dialog = find_dialog(app)
        if dialog is None:
            continue
        buttons, items, named = [], [], ""
        for control in (dialog.getChildAtIndex(i) for i in range(dialog.childCount)):
            role = control.getRoleName()
            if role == "combo box":
                named = control.name
                for list_node in (control.getChildAtIndex(i) for i in range(control.childCount)):
                    items.extend(item.name for item in
                                 (list_node.getChildAtIndex(i) for i in range(list_node.childCount)))
            elif role == "push button":
                buttons.append(control.name)
        selected = named
        if named not in items and buttons:
            drive = re.search(r"([C-Z]):", buttons[0])
            selected = next((item for item in items if drive and item.startswith(drive.group(1) + ":")), "")
        print("\n".join(["selected " + selected] + ["button " + b for b in buttons] +
                        ["item " + i for i in items]))
        return


main()
