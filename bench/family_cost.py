#!/usr/bin/env python3
"""What a family criterion costs against MID, in one run, interleaved.

    bench/family_cost.py --build BUILD [--baseline BASELINE_BUILD] [--work DIR]
                         [--repeats R] [--workers W] [--shape NxM] [--classes C]
                         [--criteria LIST]

BUILD is a build folder of this tree with bench/engine_bench and
bench/make_dataset; BASELINE_BUILD, when given, one of an earlier release with
its engine_bench (bench/build_baseline.sh COMMIT DIR, then the engine_bench
target), ranked in the same rounds.

Pair cost: for N = 256 and 2000 a dataset of C classes (default 2) with
enough features for a one-worker MID run of about a second, `engine_bench
rank --criterion NAME --workers 1` for MID and every criterion in turn, R
rounds (default 3); the median ranking time over the pairs scored, and its
ratio to MID's.

Whole ranking: the dataset of --shape (default 2000x20000), every criterion
ranked in full with W workers (default every hardware thread), MID first in
each round and the criteria in turn after it, R rounds; the medians and their
ratios to MID's median. Every run of a criterion must make the same first and
last picks (and the baseline's the same as this build's); exit status 1 when
they differ or a run fails. Prints Markdown tables. Python 3 standard library
only.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from pair_cost import tool

SEED = 20260101
CRITERIA = ["mim", "mifs", "jmi", "disr", "jmim", "njmim", "cmim", "cife", "icap"]
FEATURES_FOR_SAMPLES = {256: 12000, 2000: 4000}


def rank(engine, labels, packed, criterion, workers):
    argv = [engine, "rank", labels, packed, "--workers", str(workers), "--criterion", criterion]
    done = subprocess.run(argv, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"error: {' '.join(argv)} ended with status {done.returncode}")
    values = {}
    for line in done.stdout.splitlines():
        words = line.split()
        if len(words) >= 2:
            values[words[0]] = words[1]
    return values


def dataset(make_dataset, work, n, m, classes):
    prefix = os.path.join(work, f"{n}x{m}c{classes}")
    if not os.path.exists(prefix + ".bin"):
        subprocess.run([make_dataset, str(n), str(m), str(classes), str(SEED), prefix, "packed"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([make_dataset, str(n), str(m), str(classes), str(SEED), prefix, "text"],
                       check=True, stdout=subprocess.DEVNULL)
    return prefix + "_labels.txt", prefix + ".bin"


def rounds(engines, labels, packed, names, workers, repeats):
    """Medians of rank_seconds per (engine, criterion) and whether the picks agreed."""
    times = {}
    picks = {}
    same = True
    for _ in range(repeats):
        for name in names:
            for engine_name, engine in engines:
                values = rank(engine, labels, packed, name, workers)
                times.setdefault((engine_name, name), []).append(float(values["rank_seconds"]))
                key = (values.get("first_pick"), values.get("last_pick"))
                if picks.setdefault(name, key) != key:
                    same = False
                times.setdefault(("pairs", name), [float(values["pair_samples"])])
    return {k: statistics.median(v) for k, v in times.items()}, same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--work")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--shape", default="2000x20000")
    parser.add_argument("--classes", type=int, default=2)
    parser.add_argument("--criteria", default=",".join(CRITERIA))
    args = parser.parse_args()
    criteria = [c for c in args.criteria.split(",") if c]
    engines = [("new", tool(args.build, "engine_bench"))]
    if args.baseline:
        engines.append(("old", tool(args.baseline, "engine_bench")))
    make_dataset = tool(args.build, "make_dataset")
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        work = args.work or scratch
        print(f"{os.cpu_count()} hardware threads, load average "
              f"{os.getloadavg()[0]:.1f} at the start, {args.classes} classes")
        print()
        print("| N | criterion | pair cost (ns) | against MID |" +
              (" before (ns) | faster |" if args.baseline else ""))
        print("|---|---|---|---|" + ("---|---|" if args.baseline else ""))
        for n, m in FEATURES_FOR_SAMPLES.items():
            labels, packed = dataset(make_dataset, work, n, m, args.classes)
            medians, same = rounds(engines, labels, packed, ["mid"] + criteria, 1, args.repeats)
            failed = failed or not same
            cost = {}
            for engine_name, _ in engines:
                for name in ["mid"] + criteria:
                    pairs = medians[("pairs", name)] / n
                    cost[(engine_name, name)] = medians[(engine_name, name)] / pairs * 1e9
            for name in ["mid"] + criteria:
                line = (f"| {n} | {name} | {cost[('new', name)]:.2f} | "
                        f"{cost[('new', name)] / cost[('new', 'mid')]:.2f}x |")
                if args.baseline:
                    line += (f" {cost[('old', name)]:.2f} | "
                             f"{cost[('old', name)] / cost[('new', name)]:.2f}x |")
                print(line)
        n, m = (int(part) for part in args.shape.lower().split("x"))
        labels, packed = dataset(make_dataset, work, n, m, args.classes)
        medians, same = rounds(engines, labels, packed, ["mid"] + criteria, args.workers,
                               args.repeats)
        failed = failed or not same
        print()
        print(f"Whole ranking, N={n} M={m}, {args.workers} workers, medians of {args.repeats}:")
        print()
        print("| criterion | rank (s) | against MID |" +
              (" before (s) | before against MID |" if args.baseline else ""))
        print("|---|---|---|" + ("---|---|" if args.baseline else ""))
        for name in ["mid"] + criteria:
            new = medians[("new", name)]
            line = f"| {name} | {new:.3f} | {new / medians[('new', 'mid')]:.2f}x |"
            if args.baseline:
                old = medians[("old", name)]
                line += f" {old:.3f} | {old / medians[('old', 'mid')]:.2f}x |"
            print(line)
        print(f"\nload average {os.getloadavg()[0]:.1f} at the end; picks "
              f"{'the same' if same else 'DIFFERENT'} in every run")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
