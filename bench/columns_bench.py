#!/usr/bin/env python3
"""Reading and binning rate of measured columns from CSV, against reading a
binary CSV of the same shape, here and in an earlier release.

    bench/columns_bench.py --build BUILD --baseline BASELINE_BUILD
                           [--samples N] [--features M] [--repeats R] [--work DIR]

BUILD is a build folder of this tree (BUILD/mrmr, BUILD/bench/read_bench);
BASELINE_BUILD one of an earlier release (bench/build_baseline.sh), whose
mrmr reads only 0/1 columns. Two files of N samples x M features (default
10000 x 2000) are written: one of measured columns (reals of 4 significant
digits), one of 0/1 columns. Each round runs, in an order that rotates from
round to round (interleaved: a noisy moment slows all alike):

  measured   read_bench read csv on the measured file (reading, the kinds of
             the columns, the default 5 equal-frequency bins, the features'
             bit planes), timed inside the process;
  binary     the same on the binary file;
  convert    BUILD/mrmr convert of the binary file (whole process), and
  baseline   BASELINE_BUILD/mrmr convert of the binary file.

The table gives the median seconds and MB/s of each and the ratios: the
measured file's reading time per byte against the binary file's on the
earlier release, and this tree's binary reading against the earlier
release's. Python 3 standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"error: {' '.join(argv)}: {done.stdout.strip()} {done.stderr.strip()}")
    return dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)


def timed(argv):
    start = time.perf_counter()
    run(argv)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--samples", type=int, default=10000)
    parser.add_argument("--features", type=int, default=2000)
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--work")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench", "read_bench")
    work = args.work or tempfile.mkdtemp(prefix="columns_bench_")
    os.makedirs(work, exist_ok=True)
    try:
        measured = os.path.join(work, "measured.csv")
        binary = os.path.join(work, "binary.csv")
        n, m = str(args.samples), str(args.features)
        run([tool, "make-measured-csv", measured, n, m])
        run([tool, "make-csv", binary, n, m])
        out = os.path.join(work, "converted")
        runs = {
            "measured": lambda: float(run([tool, "read", "csv", measured])["seconds"]),
            "binary": lambda: float(run([tool, "read", "csv", binary])["seconds"]),
            "convert": lambda: timed([os.path.join(args.build, "mrmr"), "convert", "-q", binary,
                                      "-o", out]),
            "baseline": lambda: timed([os.path.join(args.baseline, "mrmr"), "convert", "-q",
                                       binary, "-o", out]),
        }
        names = list(runs)
        seconds = {name: [] for name in names}
        for r in range(args.repeats):
            for name in names[r % len(names):] + names[:r % len(names)]:
                seconds[name].append(runs[name]())
        size = {"measured": os.path.getsize(measured)}
        for name in ("binary", "convert", "baseline"):
            size[name] = os.path.getsize(binary)
        median = {name: statistics.median(seconds[name]) for name in names}
        print(f"{args.samples} samples x {args.features} features, median of {args.repeats} "
              f"interleaved rounds, {os.cpu_count()} hardware threads, files in the page cache\n")
        print("| run | file MB | seconds | MB/s |")
        print("|---|---|---|---|")
        for name in names:
            print(f"| {name} | {size[name] / 1e6:.0f} | {median[name]:.3f} | "
                  f"{size[name] / median[name] / 1e6:.0f} |")
        per_byte = (median["measured"] / size["measured"]) / (median["baseline"] / size["baseline"])
        print(f"\nmeasured reading, time per byte / the earlier release's binary: {per_byte:.2f}")
        print(f"binary convert, this tree / the earlier release: "
              f"{median['convert'] / median['baseline']:.3f}")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
