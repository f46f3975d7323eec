#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus from sample databases made by kinlint-gen.

Usage: fuzz/make_corpus.py GENERATOR OUTDIR (build/tools/kinlint-gen)

Each input is the layout the fuzz target reads: a byte of present files, a
heap byte, then each present file as a 16-bit little-endian length and its
bytes (see tests/support/fuzz_input.h).
"""
import os
import subprocess
import sys
import tempfile

NAMES = ["indiv2.dat", "marr2.dat", "name2.dat", "notes2.dat", "namadd2.dat", "reptitl2.dat"]


def encode(d, heap):
    mask = 0
    body = b""
    for i, n in enumerate(NAMES):
        p = os.path.join(d, n)
        if not os.path.exists(p):
            continue
        mask |= 1 << i
        data = open(p, "rb").read()[:65535]
        body += len(data).to_bytes(2, "little") + data
    return bytes([mask, heap]) + body


def main():
    kingen, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    cases = [
        ("clean-small", ["--individuals", "8"], 255),
        ("clean-spill", ["--individuals", "40"], 1),
        ("faults-small", ["--individuals", "30", "--marriages", "10", "--faults", "all"], 255),
        ("faults-spill", ["--individuals", "60", "--faults", "all"], 2),
        ("faults-seed7", ["--seed", "7", "--individuals", "30", "--faults", "all"], 40),
        ("sibling-spouse", ["--seed", "3", "--individuals", "20", "--faults", "sibling,spouse"], 255),
    ]
    for name, args, heap in cases:
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([kingen] + args + [d], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(out, name), "wb") as f:
                f.write(encode(d, heap))


if __name__ == "__main__":
    main()
