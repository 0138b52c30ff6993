#!/usr/bin/env python3
"""Prints the string table of a Windows version resource, one "Key=Value" line
each, in the resource's order, under a "[block]" line for each language
block. Reads the raw resource (wrestool -x --raw -t 16 FILE) on standard input.
A value's closing zero is not printed; any other zero in it is, as \\0."""
import struct
import sys


def align(offset):
    return (offset + 3) & ~3


def node(data, offset):
    """One node of the tree: (key, value, children), and where it ends."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    p = offset + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[p:key_end].decode("utf-16-le")
    p = align(key_end + 2)
    size = value_length * 2 if kind == 1 else value_length  # text: in characters
    value = data[p:p + size]
    p = align(p + size)
    children = []
    while p < end:
        child, p = node(data, p)
        children.append(child)
        p = align(p)
    return (key, value, kind, children), end


def main():
    data = sys.stdin.buffer.read()
    (key, _, _, children), _ = node(data, 0)
    if key != "VS_VERSION_INFO":
        sys.exit("not a version resource: " + repr(key))
    for name, _, _, blocks in children:
        if name != "StringFileInfo":
            continue
        for block, _, _, strings in blocks:
            print("[" + block + "]")
            for string_key, value, kind, _ in strings:
                text = value.decode("utf-16-le") if kind == 1 else value.decode("latin-1")
                if text.endswith("\0"):
                    text = text[:-1]
                print(string_key + "=" + text.replace("\0", "\\0"))


if __name__ == "__main__":
    main()
