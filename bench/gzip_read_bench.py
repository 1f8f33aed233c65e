#!/usr/bin/env python3
"""Reading rate of a gzip-compressed CSV file (.csv.gz) beside the same CSV
file uncompressed, in MB/s of uncompressed text, and the bound on it: zlib's
inflate rate on one core, timed here on the same bytes.

    bench/gzip_read_bench.py --build BUILD [--work DIR] [--repeats R] [--quick]

BUILD is a build folder of this tree (BUILD/bench/read_bench). The CSV file
(50000 samples x 2000 features, some 200 MB; --quick: a tenth) is written
into DIR (default: a fresh temporary folder, removed at the end) and
compressed with Debian's gzip at its default level. Every repetition reads
the plain file, the .csv.gz file and inflates the .csv.gz bytes with zlib
once each, in turn (interleaved, so that a noisy machine slows all alike);
the table gives the medians.

The reader inflates on a thread of its own into a pipe, which the reader
holds as the text of any pipe, then counts and fills the rows from memory
with several threads. zlib inflates one stream on one core, so the inflation
bounds the rate; the rest of the reading adds to it once the text is whole.

Exit status 1 when a run fails. Python 3 standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"error: {' '.join(argv)}: {done.stdout.strip()}")
    return dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)


def inflate_seconds(path):
    """zlib's own inflation of the file's gzip members, on this thread."""
    with open(path, "rb") as f:
        data = f.read()
    start = time.perf_counter()
    total = 0
    while data:
        inflater = zlib.decompressobj(16 + zlib.MAX_WBITS)
        total += len(inflater.decompress(data))
        data = inflater.unused_data
    return time.perf_counter() - start, total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="a small file, for a check of the runner")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bench", "read_bench")
    work = args.work or tempfile.mkdtemp(prefix="gzip_read_bench_")
    os.makedirs(work, exist_ok=True)
    n, m = (5000 if args.quick else 50000), 2000
    plain = os.path.join(work, "data.csv")
    packed = plain + ".gz"
    try:
        run([tool, "make-csv", plain, str(n), str(m)])
        with open(packed, "wb") as out:
            subprocess.run(["gzip", "-c", plain], stdout=out, check=True)
        text_bytes = os.path.getsize(plain)
        times = {"csv": [], "csv.gz": [], "zlib inflate": []}
        for _ in range(args.repeats):
            times["csv"].append(float(run([tool, "read", "csv", plain])["seconds"]))
            times["csv.gz"].append(float(run([tool, "read", "csv", packed])["seconds"]))
            seconds, inflated = inflate_seconds(packed)
            if inflated != text_bytes:
                sys.exit(f"error: {packed} inflates to {inflated} bytes, not {text_bytes}")
            times["zlib inflate"].append(seconds)
        print(f"Reading {n} x {m} CSV ({text_bytes / 1e6:.0f} MB of text, "
              f"{os.path.getsize(packed) / 1e6:.0f} MB compressed), median of {args.repeats} "
              f"interleaved runs, {os.cpu_count()} hardware threads (files in the page cache):\n")
        print("| input | seconds | MB/s of text | time ratio to csv |")
        print("|---|---|---|---|")
        base = statistics.median(times["csv"])
        for name, values in times.items():
            seconds = statistics.median(values)
            print(f"| {name} | {seconds:.3f} | {text_bytes / seconds / 1e6:.0f} | "
                  f"{seconds / base:.2f} |")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
