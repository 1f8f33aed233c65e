#!/usr/bin/env python3
"""Reading rate of the file form of features of several levels (PREFIX.lvl,
genotype dosages of 3 levels, two bit planes a marker) beside the packed
reader of the two-file form on the same bits (the genotype encoding: two
binary features a marker, NAME:het and NAME:hom, the two planes of the
dosage), and the ratio of their times.

    bench/leveled_read_bench.py --build BUILD [--work DIR] [--repeats R] [--quick]

BUILD is a build folder of this tree (BUILD/bench/read_bench). The fileset
(N samples x M markers of random genotypes) is made by read_bench make-bed
in DIR (default: a fresh temporary folder, removed at the end) and
converted once into each form. Every repetition reads each form once, in
turn (interleaved, so that a noisy machine slows both alike); the table
gives the median time and rate of each, and the ratio of the leveled
reader's time to the packed reader's.

Exit status 1 when a run fails. Python 3 standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"error: {' '.join(argv)}: {done.stdout.strip()}")
    return dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--quick", action="store_true",
                        help="small files, for a check of the runner")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench", "read_bench")
    work = args.work or tempfile.mkdtemp(prefix="leveled_read_bench_")
    os.makedirs(work, exist_ok=True)
    scale = 10 if args.quick else 1
    # (samples, markers): 500 MB and 250 MB of planes.
    shapes = [(5000, 200000 // scale), (20000, 25000 // scale)]
    try:
        print(f"{'N':>6} {'M':>7} {'form':>8} {'MB':>8} {'seconds':>8} {'MB/s':>8} {'ratio':>6}")
        for n, m in shapes:
            prefix = os.path.join(work, f"g{n}")
            run([tool, "make-bed", prefix, str(n), str(m)])
            run([tool, "convert", "bed-genotype", prefix, prefix + ".txt", prefix + ".bin"])
            run([tool, "convert", "bed-additive", prefix, prefix + ".lvl"])
            forms = {"packed": ["packed", prefix + ".txt", prefix + ".bin"],
                     "leveled": ["leveled", prefix + ".lvl"]}
            times = {form: [] for form in forms}
            sizes = {}
            for _ in range(args.repeats):
                for form, argv in forms.items():
                    result = run([tool, "read"] + argv)
                    times[form].append(float(result["seconds"]))
                    sizes[form] = int(result["bytes"])
            packed = statistics.median(times["packed"])
            for form in forms:
                t = statistics.median(times[form])
                mb = sizes[form] / 1e6
                print(f"{n:>6} {m:>7} {form:>8} {mb:>8.1f} {t:>8.3f} {mb / t:>8.0f} "
                      f"{t / packed:>6.2f}")
            for path in (prefix + ".bed", prefix + ".bin", prefix + ".lvl"):
                os.remove(path)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
