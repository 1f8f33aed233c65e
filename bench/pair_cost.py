#!/usr/bin/env python3
"""The cost of one pair estimate beside an earlier release, in one run.

    bench/pair_cost.py --build BUILD --baseline BASELINE_BUILD [--work DIR]
                       [--repeats R] [--samples LIST] [--shapes LIST]

BUILD is a build folder of this tree, BASELINE_BUILD one of the earlier
release with its engine_bench, select_mid and select_miq (bench/build_baseline.sh COMMIT
DIR, then `cmake -S DIR/src -B DIR/build -DMRMR_BUILD_BENCH=ON` and
`cmake --build DIR/build --target engine_bench`).

Per-pair cost: for every N of --samples (default 256,1000,4000,20000,100000)
a two-file dataset (make_dataset, 4 classes, fixed seed) with enough features
for a run of about a second; engine_bench rank with one worker of each
release, R times in turn (default 3), and the fastest of each. The cost is
the ranking time over the pairs scored; the share of the AND-popcount peak
is the pair-samples per second over `engine_bench peak 1 --words W` of this
build on rows of the same length in cache.

Whole runs: for every shape of --shapes (NxM, default 1000x100000,
2000x20000 and 100000x1000), select_mid and select_miq of each release on
the two-file form with every hardware thread, R times in turn; the ratio of
the fastest wall times.

Every pair of runs must print the same bytes (the rankings of select_mid,
and the first and last picks of engine_bench). Prints Markdown tables; exit
status 1 when two outputs differ or a program fails. Python 3 standard
library only.
"""

import argparse
import filecmp
import os
import subprocess
import sys
import tempfile
import time

SEED = 20260101
# Features per N for a one-worker ranking of about a second.
FEATURES_FOR_SAMPLES = {256: 12000, 1000: 8000, 4000: 4000, 20000: 2000, 100000: 1000}


def tool(build, name):
    for folder in (build, os.path.join(build, "bench")):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    sys.exit(f"error: no {name} in {build} or {build}/bench")


def key_values(text):
    values = {}
    for line in text.splitlines():
        words = line.split()
        if len(words) >= 2:
            values[words[0]] = words[1]
    return values


def run(argv, out_path=None):
    start = time.perf_counter()
    with open(out_path or os.devnull, "wb") as out:
        status = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"error: {' '.join(argv)} ended with status {status}")
    return wall


def dataset(make_dataset, work, n, m):
    prefix = os.path.join(work, f"{n}x{m}")
    if not os.path.exists(prefix + ".bin"):
        run([make_dataset, str(n), str(m), "4", str(SEED), prefix, "both"])
    return prefix + "_labels.txt", prefix + ".bin"


def pair_costs(args, work):
    new_engine = tool(args.build, "engine_bench")
    old_engine = tool(args.baseline, "engine_bench")
    make_dataset = tool(args.build, "make_dataset")
    rows = []
    failed = False
    for n in args.samples:
        m = FEATURES_FOR_SAMPLES.get(n, max(1000, int(8000 * (1000 / n) ** 0.5)))
        labels, packed = dataset(make_dataset, work, n, m)
        best = {}
        picks = {}
        for _ in range(args.repeats):
            for name, engine in (("old", old_engine), ("new", new_engine)):
                out = os.path.join(work, f"engine_{name}.out")
                run([engine, "rank", labels, packed, "--workers", "1"], out)
                with open(out, encoding="utf-8") as f:
                    values = key_values(f.read())
                seconds = float(values["rank_seconds"])
                pairs = float(values["pair_samples"]) / n
                best[name] = min(best.get(name, seconds), seconds)
                picks[name] = (values.get("first_pick"), values.get("last_pick"))
        if picks["old"] != picks["new"]:
            failed = True
        words = (n + 63) // 64
        out = os.path.join(work, "peak.out")
        run([new_engine, "peak", "1", "--words", str(words)], out)
        with open(out, encoding="utf-8") as f:
            peak = float(key_values(f.read())["peak_1"])
        old_ns = best["old"] / pairs * 1e9
        new_ns = best["new"] / pairs * 1e9
        share = pairs * n / best["new"] / peak
        rows.append((n, m, old_ns, new_ns, old_ns / new_ns, share,
                     "same" if picks["old"] == picks["new"] else "DIFFERENT"))
    print("| N | M | pair cost before (ns) | after (ns) | ratio | share of AND-popcount peak | picks |")
    print("|---|---|---|---|---|---|---|")
    for n, m, old_ns, new_ns, ratio, share, same in rows:
        print(f"| {n} | {m} | {old_ns:.2f} | {new_ns:.2f} | {ratio:.2f}x | {share:.0%} | {same} |")
    return failed


def whole_runs(args, work):
    make_dataset = tool(args.build, "make_dataset")
    failed = False
    print()
    print("| program | shape | before (s) | after (s) | ratio | bytes |")
    print("|---|---|---|---|---|---|")
    for shape in args.shapes:
        n, m = (int(part) for part in shape.lower().split("x"))
        labels, packed = dataset(make_dataset, work, n, m)
        for program_name in ("select_mid", "select_miq"):
            programs = (("old", tool(args.baseline, program_name)),
                        ("new", tool(args.build, program_name)))
            best = {}
            outs = {}
            for _ in range(args.repeats):
                for name, program in programs:
                    outs[name] = os.path.join(work, f"ranking_{name}.txt")
                    wall = run([program, labels, packed], outs[name])
                    best[name] = min(best.get(name, wall), wall)
            same = filecmp.cmp(outs["old"], outs["new"], shallow=False)
            failed = failed or not same
            print(f"| {program_name} | N={n} M={m} | {best['old']:.3f} | {best['new']:.3f} | "
                  f"{best['old'] / best['new']:.2f}x | {'same' if same else 'DIFFERENT'} |")
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--work", help="folder for the datasets (default: a temporary one)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--samples", default="256,1000,4000,20000,100000",
                        type=lambda text: [int(v) for v in text.split(",") if v])
    parser.add_argument("--shapes", default="1000x100000,2000x20000,100000x1000",
                        type=lambda text: [v for v in text.split(",") if v])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        work = args.work or scratch
        os.makedirs(work, exist_ok=True)
        load = ", load average %.2f %.2f %.2f" % os.getloadavg() if hasattr(os, "getloadavg") else ""
        print(f"{os.cpu_count()} hardware threads{load}; "
              f"fastest of {args.repeats} interleaved runs each")
        print()
        failed = pair_costs(args, work)
        failed = whole_runs(args, work) or failed
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
