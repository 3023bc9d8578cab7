#!/usr/bin/env python3
"""Builds the converter's golden files: code lists (*.hex) and the CCF files
(*.ccf) they must give, laid out record by record from the file format
independently of the converter's own code.

Run from this folder: python3 make_golden.py
"""
import struct

HEADER, ICON = 72, 548
RELEASED, PRESSED = 72, 620
VERSION_POS, HOME_POS, LEARNED_POS = 1168, 1180, 1185
KEY_LEFT, KEY_RIGHT = 1193, 1204
FIRST_ENTRY = 1215


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def string(text):
    return bytes([len(text) & 0xFF]) + text.encode()


def header(version, crc_pos, first_home):
    return (struct.pack(">II", version, 0) + bytes.fromhex("40A55A405F434346") +
            struct.pack(">IHBBBBBBI", crc_pos, 0, 0, 0, 0, 0, 0, 0, 0) + b"CCF\0" +
            struct.pack(">IIIIIIIII", 0x00020001, crc_pos, 64, first_home, 0, 0, 0, 4, 0))


def icon(inside):
    rows = []
    for r in range(30):
        if r in (0, 1, 28, 29):
            rows.append(b"\xFF" * 16 + b"\xC0\x00")
        elif inside == 0:
            rows.append(b"\xF0" + b"\x00" * 14 + b"\x03\xC0\x00")
        else:
            rows.append(b"\xF5" + b"\x55" * 14 + b"\x57\xC0\x00")
    return struct.pack(">HHHH", 548, 65, 30, 0x0100) + b"".join(rows)


def action_list(kind, p1, p2):
    return bytes([1, 1, kind]) + struct.pack(">II", p1, p2)


def build(entries):
    """entries: list of (button name, code words)."""
    out = bytearray(header(0, 0, 0))
    out += icon(0) + icon(1)
    out += string("irloom v1.0") + string("HOME") + string("Learned")
    out += action_list(3, 0, 0xEEEEEEEE) + action_list(3, 0, 0xDDDDDDDD)
    assert len(out) == FIRST_ENTRY

    action_pos = []
    for _, words in entries:
        code_pos = len(out)
        out += struct.pack(">HI", 6 + 2 * len(words), LEARNED_POS)
        out += b"".join(struct.pack(">H", w) for w in words)
        action_pos.append(len(out))
        out += action_list(1, 0, code_pos)

    panels = [list(range(p, min(p + 15, len(entries)))) for p in range(0, len(entries), 15)]
    panel_pos = [0] * len(panels)
    for p in reversed(range(len(panels))):
        children = []
        for n in reversed(panels[p]):
            name_pos = len(out)
            out += string(entries[n][0])
            button_pos = len(out)
            out += struct.pack(">HHII I BB IIII BBBB".replace(" ", ""), 65, 30, action_pos[n], name_pos, 0, 4, 0,
                               PRESSED, RELEASED, PRESSED, RELEASED, 0x54, 0x57, 0x54, 0x57)
            slot = n - panels[p][0]
            children.append(struct.pack(">HHIB", 75 * (slot // 5) + 10, 40 * (slot % 5) + 10, button_pos, 1))
        name_pos = len(out)
        out += string("%d-%d" % (panels[p][0], panels[p][0] + 14))
        panel_pos[p] = len(out)
        next_panel = panel_pos[p + 1] if p + 1 < len(panels) else 0
        out += struct.pack(">IIBB", next_panel, name_pos, len(panels[p]), len(panels[p]))
        out += b"".join(children)

    home = len(out)
    out += struct.pack(">16IB", 0, HOME_POS, 0, 0, 0, KEY_LEFT, KEY_RIGHT, 0, 0, 0, 0, 0, 0, 0, 0,
                       panel_pos[0] if panels else 0, 0)
    crc_pos = len(out)
    out[0:HEADER] = header(VERSION_POS, crc_pos, home)
    out += struct.pack(">H", crc16(out))
    return bytes(out)


def code_list(entries, functions):
    lines = []
    for n, ((_, words), function) in enumerate(zip(entries, functions)):
        lines.append("IR Data For Command Key = %d  Device Code: 76 Function: %s" % (n, function))
        lines.append(" ".join("%04X" % w for w in words))
    return "".join(line + "\r\n" for line in lines).encode()


def entry(n):
    # Code lengths differ from entry to entry, so a wrong offset shows.
    words = [0x0000, 0x006C, 0x0000, 0x0001 + n % 3] + [0x0015 + n, 0x0040] * (n % 3)
    return ("76%d" % n, words)


def main():
    cases = {
        "empty": [],
        "one": [("763", [0x0000, 0x006C, 0x0000, 0x0002])],
        "fifteen": [entry(n) for n in range(15)],
        "sixteen": [entry(n) for n in range(16)],
    }
    for name, entries in cases.items():
        with open(name + ".hex", "wb") as f:
            f.write(code_list(entries, [e[0] for e in entries]))
        with open(name + ".ccf", "wb") as f:
            f.write(build(entries))


if __name__ == "__main__":
    main()
