#!/usr/bin/python3
"""Prints the accessible tree of one application, as a screen reader reads it, as JSON.

Usage: atspi_tree.py APPLICATION-NAME
Each object: role, name, description, states (focused, focusable, showing, ...), children.
Only the objects that are showing are listed, with their windows. Prints null while the
application is not on the accessibility bus.
"""

import json
import sys

import pyatspi

WANTED_STATES = {
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_ACTIVE: "active",
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_EXPANDED: "expanded",
}


def describe(accessible, depth=0):
    states = accessible.getState()
    node = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "description": accessible.description or "",
        "states": [text for state, text in WANTED_STATES.items() if states.contains(state)],
        "children": [],
    }
    if depth > 30:
        return node
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is None:
            continue
        # A list of thousands would be slow to walk; the first lines tell enough.
        if index >= 50:
            break
        child_states = child.getState()
        if depth > 0 and not child_states.contains(pyatspi.STATE_SHOWING):
            continue
        node["children"].append(describe(child, depth + 1))
    return node


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == wanted:
            print(json.dumps(describe(application)))
            return 0
    print("null")
    return 0


if __name__ == "__main__":
    sys.exit(main())
