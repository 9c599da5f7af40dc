#!/usr/bin/env python3
"""Writes a subset of a multi-conformer SD file (plain or gzipped): every
K-th molecule, each with at most N of its conformers, records copied byte for
byte. A molecule is a run of consecutive records with the same title, as
ktshape groups them.

  bench/subset_library.py IN.sdf.gz OUT.sdf.gz [--confs N] [--every K]

Used to measure screening rates with 1 and 5 conformers per molecule from the
bundled library (bench/screen_rates.sh) and to cut the regression sample in
tests/data."""
import argparse
import gzip


def records(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        text = f.read()
    for chunk in text.split(b"$$$$\n"):
        if chunk.strip():
            yield chunk + b"$$$$\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--confs", type=int, default=0, help="conformers kept per molecule (0: all)")
    parser.add_argument("--every", type=int, default=1, help="keep every K-th molecule, starting with the first")
    args = parser.parse_args()
    molecules = []
    last = None
    for record in records(args.input):
        title = record.split(b"\n", 1)[0]
        if title != last:
            molecules.append([])
            last = title
        molecules[-1].append(record)
    opener = gzip.open if args.output.endswith(".gz") else open
    with opener(args.output, "wb") as out:
        for i, confs in enumerate(molecules):
            if i % args.every:
                continue
            for record in confs[: args.confs or len(confs)]:
                out.write(record)


if __name__ == "__main__":
    main()
