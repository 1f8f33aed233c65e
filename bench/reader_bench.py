#!/usr/bin/env python3
"""Reading rates of the delimited-text and PLINK readers, beside the packed
reader of this project's two-file form on the same data, and the peak memory
of a ranking from a .bed file and from a CSV file against the bound
M x N / 8 bytes + 10% + 64 MiB.

    bench/reader_bench.py --build BUILD [--work DIR] [--repeats R] [--quick]

BUILD is a build folder of this tree (BUILD/bench/read_bench and
BUILD/bench/timed_run). The files are written into DIR (default: a fresh
temporary folder, removed at the end). Every repetition reads each file once,
in turn (interleaved, so that a noisy machine slows all alike); the table
gives the median time and rate of each and the ratio of its time to the
packed reader's on the same data. The
memory runs rank the first 10 picks under timed_run, which reports the
child's own peak resident memory.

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


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"error: {' '.join(argv)}: {done.stdout.strip()}")
    return dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small files, for a check of the runner")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench", "read_bench")
    timed_run = os.path.join(args.build, "bench", "timed_run")
    work = args.work or tempfile.mkdtemp(prefix="reader_bench_")
    os.makedirs(work, exist_ok=True)
    scale = 10 if args.quick else 1
    # (kind, name, samples, features): about 1 GB of .bed, 400 MB of CSV
    # with few and with many columns.
    shapes = [("bed", "bed", 20000 // scale, 200000 // scale),
              ("csv", "csv_long", 100000 // scale, 2000),
              ("csv", "csv_wide", 2000, 100000 // scale)]
    try:
        files = {}
        for kind, name, n, m in shapes:
            path = os.path.join(work, name + (".csv" if kind == "csv" else ""))
            run([tool, "make-" + kind, path, str(n), str(m)])
            text, packed = os.path.join(work, name + ".txt"), os.path.join(work, name + ".bin")
            run([tool, "convert", kind, path, text, packed])
            files[name] = (kind, path, text, packed, n, m)
        rates = {}
        for _ in range(args.repeats):
            for name, (kind, path, text, packed, n, m) in files.items():
                for reader, argv in ((kind, [kind, path]), ("packed", ["packed", text, packed])):
                    values = run([tool, "read"] + argv)
                    rates.setdefault((name, reader), []).append(
                        (float(values["seconds"]), float(values["bytes_per_second"])))
        cores = os.cpu_count()
        print(f"Reading rates, median of {args.repeats} interleaved runs, {cores} hardware threads "
              "(files in the page cache):\n")
        print("| file | samples x features | file MB | seconds | MB/s | packed form: seconds | time ratio |")
        print("|---|---|---|---|---|---|---|")
        for name, (kind, path, text, packed, n, m) in files.items():
            size = os.path.getsize(path + ".bed" if kind == "bed" else path)
            own = [statistics.median(v) for v in zip(*rates[(name, kind)])]
            base = [statistics.median(v) for v in zip(*rates[(name, "packed")])]
            print(f"| {name} | {n} x {m} | {size / 1e6:.0f} | {own[0]:.3f} | {own[1] / 1e6:.0f} | "
                  f"{base[0]:.3f} | {own[0] / base[0]:.2f} |")
        print("\nPeak memory of reading and making the first 10 picks:\n")
        print("| file | M x N / 8 MiB | bound MiB | peak MiB | within |")
        print("|---|---|---|---|---|")
        for name, (kind, path, text, packed, n, m) in files.items():
            out = os.path.join(work, name + ".rank")
            usage = os.path.join(work, name + ".usage")
            with open(usage, "w") as report:
                status = subprocess.run([timed_run, out, tool, "rank", kind, path, "--top", "10"],
                                        stdout=report).returncode
            values = run(["cat", usage])
            if status != 0 or values.get("exit_status") != "0":
                sys.exit(f"error: the ranking of {name} failed")
            matrix = m * n / 8
            bound = matrix * 1.1 + 64 * MIB
            peak = int(values["max_rss_bytes"])
            print(f"| {name} | {matrix / MIB:.0f} | {bound / MIB:.0f} | {peak / MIB:.0f} | "
                  f"{'yes' if peak <= bound else 'NO'} |")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
