#!/usr/bin/env python3
"""Measures the Python package on columns that are not 0/1, in one run,
runs interleaved, medians compared:

  - mrmr_rank.rank of a float array (measured, 5 quantile bins) against
    `mrmr rank` of the same values as CSV (reading and binning included):
    the ratio of the wall times (the package bins through the same
    bin_column; target: at most 1.2);
  - the same rank against rank of its binary twin (each value above its
    column's median): the cost of 5 levels against 2 (the command's target
    for this shape is at most 20x);
  - turning the float array into codes (as_features) per input megabyte.

    bench/python_columns_bench.py --build BUILD [--shape 10000x2000] [--repeats 5]

BUILD is a build folder with mrmr and the package folder python/mrmr_rank.
The picks of the package and the command are checked to be the same.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--shape", default="10000x2000")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import mrmr_rank
    from mrmr_rank._arrays import as_features

    samples, features = map(int, args.shape.split("x"))
    rng = np.random.default_rng(20261225)
    y = rng.integers(0, 3, samples)
    X = rng.normal(size=(samples, features)) + (y[:, None] * (np.arange(features) % 7 == 0))
    twin = X > np.median(X, axis=0)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "measured.csv")
        header = ",".join(f"f{i}" for i in range(features)) + ",target"
        np.savetxt(path, np.column_stack([X, y]), delimiter=",", header=header, comments="",
                   fmt=["%r"] * features + ["%d"])
        command = [os.path.join(args.build, "mrmr"), "rank", "-q", "--format", "json",
                   "--label", "target", path]
        times = {"package": [], "command": [], "binary twin": [], "as_features": []}
        for _ in range(args.repeats):
            t, ranking = timed(lambda: mrmr_rank.rank(X, y))
            times["package"].append(t)
            t, done = timed(lambda: subprocess.run(command, capture_output=True, check=True))
            times["command"].append(t)
            t, _ = timed(lambda: mrmr_rank.rank(twin, y))
            times["binary twin"].append(t)
            t, _ = timed(lambda: as_features(X))
            times["as_features"].append(t)
        picks = [p["feature"] - 1 for p in json.loads(done.stdout)["picks"]]
        assert list(ranking.features) == picks, "the package and the command differ"
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"| {samples}x{features}, {os.cpu_count()} cores | median s | ratio |")
    print("| --- | --- | --- |")
    print(f"| rank, measured | {median['package']:.3f} | |")
    print(f"| mrmr rank of the CSV | {median['command']:.3f} | package / command "
          f"{median['package'] / median['command']:.2f} |")
    print(f"| rank, binary twin | {median['binary twin']:.3f} | measured / binary "
          f"{median['package'] / median['binary twin']:.2f} |")
    print(f"| as_features | {median['as_features']:.3f} | "
          f"{X.nbytes / median['as_features'] / 1e6:.0f} MB/s of float64 |")


if __name__ == "__main__":
    main()
