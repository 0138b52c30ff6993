#!/usr/bin/env python3
"""Prints the text of the message box captioned TITLE that a running program
shows, read through the accessibility bus, waiting up to SECONDS for it.

Usage: box_text.py TITLE [SECONDS]"""
import sys
import time

import pyatspi


def labels(node, found):
    if node is None:
        return
    if node.getRole() == pyatspi.ROLE_LABEL and node.name:
        found.append(node.name)
    for child in node:
        labels(child, found)


def main():
    title = sys.argv[1]
    deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 10)
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            for window in app or []:
                if window is not None and window.name == title:
                    found = []
                    labels(window, found)
                    if found:
                        print("\n".join(found))
                        return 0
        time.sleep(0.2)
    print(f"no box captioned {title}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
