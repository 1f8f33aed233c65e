#!/usr/bin/env python3
"""Measures the Python module against the programs, in one run:

  - mrmr_rank.rank on a numpy array (samples x features, uint8, C order) against
    select_mid on the same data in the two-file form: wall time of each,
    runs interleaved, and the ratio of the medians (target: at most 1.2);
  - copying X into the engine's bit layout (mrmr_rank._engine.Dataset.from_array)
    for uint8 and bool arrays in C and Fortran order: input bytes per second
    (target: at least 1 GB/s).

    bench/python_bench.py --build BUILD [--shape 20000x2000] [--repeats 7]

BUILD is a build folder with select_mid and the package folder python/mrmr_rank.
The ranking of both is checked to be the same text. Prints Markdown tables.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--shape", default="20000x2000")
    parser.add_argument("--classes", type=int, default=4)
    parser.add_argument("--repeats", type=int, default=7)
    return parser.parse_args()


def make_data(samples, features, classes, seed=20260101):
    """Labels, features that follow one class with flips, and noise."""
    rng = np.random.default_rng(seed)
    y = rng.integers(0, classes, size=samples)
    X = rng.integers(0, 2, size=(samples, features), dtype=np.uint8)
    for f in range(0, features, 10):
        X[:, f] = (y == f % classes) ^ (rng.random(samples) < 0.1 + 0.3 * f / features)
    return X, y


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def main():
    args = parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    import mrmr_rank
    from mrmr_rank import _engine

    program = os.path.join(build, "select_mid")
    samples, features = (int(v) for v in args.shape.lower().split("x"))
    X, y = make_data(samples, features, args.classes)
    labels = y.astype(np.int64)

    with tempfile.TemporaryDirectory() as work:
        text, packed, out = (os.path.join(work, n) for n in ("labels.txt", "data.bin", "out.txt"))
        mrmr_rank.write_dataset(text, X, y, packed=packed)

        def run_program():
            with open(out, "wb") as sink:
                subprocess.run([program, text, packed], stdout=sink, check=True)

        program_times, module_times = [], []
        ranking = None
        for _ in range(args.repeats):  # interleaved, so that both see the same machine
            program_times.append(timed(run_program)[0])
            seconds, ranking = timed(lambda: mrmr_rank.rank(X, y))
            module_times.append(seconds)
        with open(out) as f:
            printed = f.read()
    same = printed == "".join(f"{f + 1} {mrmr_rank.format_score(s)}\n"
                              for f, s in zip(ranking.features, ranking.scores))

    program_median = statistics.median(program_times)
    module_median = statistics.median(module_times)
    ratio = module_median / program_median
    print(f"## mrmr_rank.rank against select_mid, N={samples} M={features} C={args.classes}, "
          f"{_engine.hardware_workers()} hardware threads, {args.repeats} runs each\n")
    print("| run | median s | best s |")
    print("|---|---|---|")
    print(f"| select_mid, two-file form | {program_median:.4f} | {min(program_times):.4f} |")
    print(f"| mrmr_rank.rank, uint8 array | {module_median:.4f} | {min(module_times):.4f} |")
    print(f"\nratio rank / select_mid (medians): {ratio:.3f} (target <= 1.2); "
          f"same ranking text: {'yes' if same else 'NO'}\n")

    print("## Copying X into the bit layout (Dataset.from_array)\n")
    print("| array | GB/s (best) | GB/s (median) |")
    print("|---|---|---|")
    slowest = float("inf")
    for name, array in [("uint8, C order", X), ("uint8, Fortran order", np.asfortranarray(X)),
                        ("bool, C order", X.astype(bool)),
                        ("bool, Fortran order", np.asfortranarray(X.astype(bool)))]:
        times = [timed(lambda: _engine.Dataset.from_array(array, labels))[0]
                 for _ in range(args.repeats)]
        best = array.nbytes / min(times) / 1e9
        median = array.nbytes / statistics.median(times) / 1e9
        slowest = min(slowest, median)
        print(f"| {name} | {best:.2f} | {median:.2f} |")
    print(f"\nslowest median: {slowest:.2f} GB/s (target >= 1)")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
