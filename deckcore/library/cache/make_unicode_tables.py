#!/usr/bin/env python3
"""Writes the character tables of the SQL text functions (case folding, lower, upper and title
case, and accent removal) for the Basic Multilingual Plane, as Unicode 5.2.0 defines them.

The input is Debian's unicode-data (a later Unicode): every mapping whose source or target was
assigned after 5.2 is dropped, so a character keeps the behaviour it had under 5.2 (Cherokee
U+13A0 and Georgian U+10D0 map to themselves, for example).

usage: make_unicode_tables.py <unicode data folder> <output .cpp>
The output depends only on the input files: running the script again gives the same bytes.
"""
import os
import re
import sys

MAX_AGE = (5, 2)
SELF = 0xFFFF


def read_lines(folder, name):
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [p.strip() for p in line.split(";")]


def read_ages(folder):
    old = set()
    for fields in read_lines(folder, "DerivedAge.txt"):
        major, minor = (int(x) for x in fields[1].split("."))
        if (major, minor) > MAX_AGE:
            continue
        first, _, last = fields[0].partition("..")
        lo = int(first, 16)
        hi = int(last, 16) if last else lo
        old.update(range(lo, hi + 1))
    return old


def read_unicode_data(folder):
    chars = {}
    pending_first = None
    for fields in read_lines(folder, "UnicodeData.txt"):
        code = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            pending_first = (code, fields)
            continue
        if name.endswith(", Last>"):
            lo, first_fields = pending_first
            for c in range(lo, code + 1):
                chars[c] = {"name": "", "cat": first_fields[2], "decomp": "",
                            "upper": "", "lower": "", "title": ""}
            pending_first = None
            continue
        chars[code] = {"name": name, "cat": fields[2], "decomp": fields[5],
                       "upper": fields[12], "lower": fields[13], "title": fields[14]}
    return chars


def main():
    folder, output = sys.argv[1], sys.argv[2]
    old = read_ages(folder)
    chars = {c: v for c, v in read_unicode_data(folder).items() if c in old}

    def simple(field):
        table = {}
        for c, info in chars.items():
            if c > 0xFFFF or not info[field]:
                continue
            target = int(info[field], 16)
            if target in old and target <= 0xFFFF and target != c:
                table[c] = target
        return table

    lower = simple("lower")
    upper = simple("upper")
    title = simple("title")
    # An empty title field means the title case is the upper case.
    for c, u in upper.items():
        if not chars[c]["title"]:
            title[c] = u
    for c in list(title):
        if chars[c]["title"] and int(chars[c]["title"], 16) == c:
            del title[c]

    fold = {}
    for fields in read_lines(folder, "CaseFolding.txt"):
        if fields[1] not in ("C", "S"):
            continue
        c = int(fields[0], 16)
        target = int(fields[2], 16)
        if c <= 0xFFFF and target <= 0xFFFF and c in old and target in old:
            fold[c] = target

    # Accent removal: one step per character, repeated over the result until nothing changes.
    by_name = {info["name"]: c for c, info in chars.items() if info["name"]}
    ligatures = {0x00C6: "AE", 0x00E6: "ae", 0x0152: "OE", 0x0153: "oe"}

    def full_decomposition(c):
        decomp = chars[c]["decomp"]
        if not decomp:
            return [c]
        parts = [int(p, 16) for p in decomp.split() if not p.startswith("<")]
        out = []
        for p in parts:
            out.extend(full_decomposition(p) if p in chars else [p])
        return out

    def is_mark(c):
        return c in chars and chars[c]["cat"].startswith("M")

    def one_step(c):
        if c < 0x80 or c not in chars or is_mark(c):
            return None
        if chars[c]["decomp"]:
            kept = [p for p in full_decomposition(c) if not is_mark(p)]
            if kept and kept != [c]:
                return kept
        name = chars[c]["name"]
        if " WITH " in name:
            base = by_name.get(name.split(" WITH ", 1)[0])
            if base is not None and base != c:
                return [base]
        if c in ligatures:
            return [ord(x) for x in ligatures[c]]
        return None

    def expand(c, depth=0):
        step = one_step(c)
        if step is None or depth > 16:
            return [c]
        out = []
        for p in step:
            out.extend(expand(p, depth + 1))
        return out

    unaccent = {}
    for c in sorted(chars):
        if c > 0xFFFF:
            continue
        result = expand(c)
        if result != [c]:
            units = []
            for p in result:
                if p > 0xFFFF:
                    p -= 0x10000
                    units += [0xD800 + (p >> 10), 0xDC00 + (p & 0x3FF)]
                else:
                    units.append(p)
            unaccent[c] = units

    tables = [
        ("Fold", 5, {c: [t] for c, t in fold.items()}),
        ("Lower", 5, {c: [t] for c, t in lower.items()}),
        ("Upper", 6, {c: [t] for c, t in upper.items()}),
        ("Title", 6, {c: [t] for c, t in title.items()}),
        ("Unaccent", 5, unaccent),
    ]

    out = []
    out.append("// Generated by make_unicode_tables.py from the Unicode character data, filtered to")
    out.append("// Unicode 5.2.0. Do not edit: run the script again.")
    out.append('#include "library/cache/unicode_tables.h"')
    out.append("")
    out.append("namespace deckcore {")
    for name, shift, mapping in tables:
        size = 1 << shift
        blocks = {}
        block_rows = []
        units = []
        stage1 = []
        for start in range(0, 0x10000, size):
            content = tuple(tuple(mapping.get(c, [SELF])) for c in range(start, start + size))
            if content not in blocks:
                blocks[content] = len(block_rows)
                row = []
                for entry in content:
                    row.append(len(units))
                    units.extend(entry)
                row.append(len(units))
                block_rows.append(row)
            stage1.append(blocks[content])
        assert len(units) < 0x10000
        out.append("")
        out.append("namespace {")
        out.append(emit("k%sBlocks" % name, stage1))
        out.append(emit("k%sOffsets" % name, [v for row in block_rows for v in row]))
        out.append(emit("k%sUnits" % name, units))
        out.append("}  // namespace")
        out.append("const UnicodeTable k%sTable = {k%sBlocks, k%sOffsets, k%sUnits, %d};"
                   % (name, name, name, name, shift))
    out.append("")
    out.append("}  // namespace deckcore")
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(out) + "\n")


def emit(name, values):
    lines = ["const uint16_t %s[%d] = {" % (name, len(values))]
    for i in range(0, len(values), 16):
        lines.append("    " + ",".join("0x%04X" % v for v in values[i:i + 16]) + ",")
    lines.append("};")
    return "\n".join(lines)


if __name__ == "__main__":
    main()
