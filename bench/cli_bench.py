#!/usr/bin/env python3
"""The mrmr command against select_mid on the same data: the time of a full
ranking of this project's two-file form by each (the command's own work on
top of the library's: options, names, output), and the time and peak memory
of `mrmr rank --top K` straight from a PLINK .bed file and from a CSV file,
against the bound M x N / 8 bytes + 10% + 64 MiB.

    bench/cli_bench.py --build BUILD [--work DIR] [--repeats R] [--quick]

BUILD is a build folder of this tree (BUILD/mrmr, BUILD/select_mid,
BUILD/bench/read_bench to write the files, BUILD/bench/timed_run to measure
each run). Every repetition runs each command once, in turn (interleaved, so
that a noisy machine slows all alike); the tables give medians.

Exit status 1 when a run fails. Python 3 standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MIB = 1 << 20


def timed(timed_run, out, argv):
    """Wall seconds and peak resident bytes of one run of argv."""
    done = subprocess.run([timed_run, out] + argv, stdout=subprocess.PIPE, text=True)
    values = dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)
    if done.returncode != 0 or values.get("exit_status") != "0":
        sys.exit(f"error: {' '.join(argv)} failed: {done.stdout.strip()}")
    return float(values["wall_seconds"]), int(values["max_rss_bytes"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small files, for a check of the runner")
    args = parser.parse_args()
    mrmr = os.path.join(args.build, "mrmr")
    select_mid = os.path.join(args.build, "select_mid")
    make = os.path.join(args.build, "bench", "read_bench")
    timed_run = os.path.join(args.build, "bench", "timed_run")
    work = args.work or tempfile.mkdtemp(prefix="cli_bench_")
    os.makedirs(work, exist_ok=True)
    scale = 10 if args.quick else 1
    top = 50
    try:
        def path(name):
            return os.path.join(work, name)

        def make_files(kind, name, n, m):
            target = path(name) + (".csv" if kind == "csv" else "")
            subprocess.run([make, "make-" + kind, target, str(n), str(m)], check=True,
                           stdout=subprocess.DEVNULL)
            return target

        # A full ranking: the two-file form written by mrmr convert.
        full_n, full_m = 20000 // scale, 20000 // scale
        bed_small = make_files("bed", "full", full_n, full_m)
        subprocess.run([mrmr, "convert", "-q", "--bfile", bed_small, "--missing", "zero",
                        "--out", path("full_packed")], check=True)
        packed = [path("full_packed.txt"), path("full_packed.bin")]
        # The best K straight from the files people have: about 1 GB of .bed
        # and 400 MB of CSV.
        big = [("bed", "big", 20000 // scale, 200000 // scale),
               ("csv", "long", 100000 // scale, 2000)]
        sources = {name: (kind, make_files(kind, name, n, m), n, m) for kind, name, n, m in big}

        runs = {
            "select_mid, full ranking": [select_mid] + packed,
            "mrmr rank -f text, full ranking": [mrmr, "rank", "-q", "-f", "text"] + packed,
            "mrmr rank (tsv), full ranking": [mrmr, "rank", "-q"] + packed,
        }
        for name, (kind, source, n, m) in sources.items():
            where = ["--bfile", source, "--missing", "zero"] if kind == "bed" else [source]
            runs[f"mrmr rank --top {top}, {name} {kind}"] = [mrmr, "rank", "-q", "-k", str(top)] + where
        results = {}
        for _ in range(args.repeats):
            for label, argv in runs.items():
                results.setdefault(label, []).append(timed(timed_run, path("out"), argv))

        cores = os.cpu_count()
        print(f"The mrmr command, median of {args.repeats} interleaved runs, {cores} hardware "
              "threads (files in the page cache):\n")
        base = statistics.median(t for t, _ in results["select_mid, full ranking"])
        print(f"Full ranking of {full_n} samples x {full_m} features (two-file form):\n")
        print("| run | seconds | time ratio to select_mid | peak MiB |")
        print("|---|---|---|---|")
        for label in list(runs)[:3]:
            seconds = statistics.median(t for t, _ in results[label])
            peak = statistics.median(p for _, p in results[label])
            print(f"| {label} | {seconds:.3f} | {seconds / base:.3f} | {peak / MIB:.0f} |")
        print(f"\nThe best {top} straight from a file:\n")
        print("| run | samples x features | file MB | seconds | peak MiB | bound MiB | within |")
        print("|---|---|---|---|---|---|---|")
        for name, (kind, source, n, m) in sources.items():
            label = f"mrmr rank --top {top}, {name} {kind}"
            seconds = statistics.median(t for t, _ in results[label])
            peak = max(p for _, p in results[label])
            size = os.path.getsize(source + ".bed" if kind == "bed" else source)
            bound = m * n / 8 * 1.1 + 64 * MIB
            print(f"| {label} | {n} x {m} | {size / 1e6:.0f} | {seconds:.3f} | {peak / MIB:.0f} | "
                  f"{bound / MIB:.0f} | {'yes' if peak <= bound else 'NO'} |")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
