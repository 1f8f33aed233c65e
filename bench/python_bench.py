#!/usr/bin/env python3
"""Measures the Python module against the programs, in one run:

  - mrmr_rank.rank on a numpy array (samples x features, uint8, C order) against
    select_mid on the same data in the two-file form: wall time of each,
    runs interleaved, and the ratio of the medians (target: at most 1.2);
  - copying X into the engine's bit layout (mrmr_rank._engine.Dataset.from_array)
    for uint8 and bool arrays in C and Fortran order: input bytes per second
    (target: at least 1 GB/s);
  - the time of `import mrmr_rank` against `import numpy`, each in a fresh
    interpreter, interleaved (target: at most 0.2 s more);
  - packing a scipy sparse matrix of 1% ones (CSC and CSR) straight into the
    bit rows: entries per second (target: at least 200 M/s), and the peak
    memory it adds, in a fresh process, against the bit rows (target: at
    most the bit rows, the input being there already);
  - how long after SIGINT a long ranking raises KeyboardInterrupt (target:
    at most 0.2 s), and so a read_csv of a 1.2 GB file, and one waiting for
    a pipe whose writer stalls (target: at most 0.2 s).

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

    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    import_times(environment, args.repeats)
    sparse_packing(environment, args.repeats)
    interrupt_latency(environment, args.repeats)
    read_interrupt_latency(environment, args.repeats)
    return 0 if same else 1


def run_python(environment, code, *arguments):
    done = subprocess.run([sys.executable, "-c", code, *arguments], env=environment,
                          capture_output=True, text=True, check=True)
    return done.stdout


def import_times(environment, repeats):
    times = {"numpy": [], "mrmr_rank": []}
    for _ in range(repeats):
        for module in times:
            start = time.perf_counter()
            run_python(environment, f"import {module}")
            times[module].append(time.perf_counter() - start)
    numpy_median = statistics.median(times["numpy"])
    ours = statistics.median(times["mrmr_rank"])
    print("\n## Import time, each in a fresh interpreter\n")
    print("| import | median s | best s |")
    print("|---|---|---|")
    for module, seconds in times.items():
        print(f"| {module} | {statistics.median(seconds):.3f} | {min(seconds):.3f} |")
    print(f"\nmrmr_rank - numpy (medians): {ours - numpy_median:.3f} s (target <= 0.2)")


# Builds a sparse matrix of 1% ones, then packs it: the time of the packing
# and the peak resident memory before and after it, in bytes.
SPARSE_CHILD = r"""
import resource, sys, time
import numpy as np, scipy.sparse as sp
from mrmr_rank import _arrays
samples, features, fmt = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
# In every feature one sample of each hundred, drawn at random: 1% ones.
rng = np.random.default_rng(1)
per_feature = samples // 100
indices = (np.arange(per_feature) * 100 + rng.integers(0, 100, size=(features, per_feature)))
S = sp.csc_matrix((np.ones(indices.size), indices.ravel().astype(np.int32),
                   np.arange(features + 1, dtype=np.int32) * per_feature),
                  shape=(samples, features)).asformat(fmt)
y = np.random.default_rng(2).integers(0, 3, size=samples).astype(np.int64)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
start = time.perf_counter()
dataset = _arrays.as_matrix(S).dataset(y)
seconds = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(S.nnz, seconds, before, after)
"""


def sparse_packing(environment, repeats, samples=200000, features=10000):
    words = (samples + 63) // 64 + 7  # a row and its padding, at most
    bit_rows = features * words * 8
    print(f"\n## Packing a sparse matrix of 1% ones, N={samples} M={features}\n")
    print("| format | M entries/s (median) | added peak memory / bit rows |")
    print("|---|---|---|")
    for fmt in ("csc", "csr"):
        rates, added = [], []
        for _ in range(max(3, repeats // 2)):
            nnz, seconds, before, after = (float(v) for v in run_python(
                environment, SPARSE_CHILD, str(samples), str(features), fmt).split())
            rates.append(nnz / seconds / 1e6)
            added.append((after - before) / bit_rows)
        print(f"| {fmt} | {statistics.median(rates):.0f} | {max(added):.2f} |")
    print("\ntargets: at least 200 M entries/s; added peak at most 1.0 of the bit rows")


# A ranking of many short steps, interrupted; prints when the interrupt came.
INTERRUPT_CHILD = r"""
import sys, time
import numpy as np, mrmr_rank
rng = np.random.default_rng(0)
X = rng.integers(0, 2, size=(4000, 40000), dtype=np.uint8)
y = rng.integers(0, 3, size=4000)
print("ready", flush=True)
try:
    mrmr_rank.rank(X, y, n_jobs=2)
except KeyboardInterrupt:
    print(time.monotonic(), flush=True)
"""


def interrupt_latency(environment, repeats):
    import signal
    latencies = []
    for _ in range(repeats):
        child = subprocess.Popen([sys.executable, "-c", INTERRUPT_CHILD], env=environment,
                                 stdout=subprocess.PIPE, text=True)
        child.stdout.readline()
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate()
        latencies.append(float(out.split()[0]) - sent)
    print("\n## KeyboardInterrupt after SIGINT during rank\n")
    print(f"median {statistics.median(latencies):.3f} s, most {max(latencies):.3f} s "
          "(target <= 0.2)")


# read_csv of argv[1], interrupted from a timer argv[2] seconds in (a pipe:
# written by a thread that stalls after the header); prints how long after
# the signal the read ended and how long the whole read took.
READ_INTERRUPT_CHILD = r"""
import os, signal, sys, threading, time
import mrmr_rank
path, delay = sys.argv[1], float(sys.argv[2])
stall = threading.Event()
if not os.path.exists(path):
    os.mkfifo(path)
    def writer():
        with open(path, "w") as out:
            out.write("y,a\n0,1\n")
            out.flush()
            stall.wait(30)
    threading.Thread(target=writer).start()
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
start = time.monotonic()
threading.Timer(delay, interrupt).start()
try:
    mrmr_rank.read_csv(path)
    time.sleep(delay)
except KeyboardInterrupt:
    pass
stall.set()
print(time.monotonic() - sent[0], time.monotonic() - start)
"""


def read_interrupt_latency(environment, repeats):
    rows, columns = 600 * 1024, 1000  # 2 bytes a value: 1.2 GB
    rng = np.random.default_rng(3)
    block = np.full((1024, 2 * columns + 2), ord(","), dtype=np.uint8)
    block[:, 0] = ord("0")
    block[:, 2::2] = rng.integers(0, 2, size=(1024, columns), dtype=np.uint8) + ord("0")
    block[:, -1] = ord("\n")
    print("\n## KeyboardInterrupt after SIGINT during read_csv\n")
    print("| input | median s | most s |")
    print("|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "big.csv")
        with open(path, "wb") as out:
            out.write(("y," + ",".join(f"f{j}" for j in range(columns)) + "\n").encode())
            chunk = block.tobytes()
            for _ in range(rows // 1024):
                out.write(chunk)
        size = os.path.getsize(path) / 1e9
        for name, target, delay in [(f"a {size:.1f} GB file, 0.05 s in", path, "0.05"),
                                    ("a pipe whose writer stalls, 0.2 s in",
                                     os.path.join(work, "pipe.csv"), "0.2")]:
            latencies = []
            for _ in range(repeats):
                out = run_python(environment, READ_INTERRUPT_CHILD, target, delay)
                latencies.append(float(out.split()[0]))
                if target != path:
                    os.remove(target)
            print(f"| {name} | {statistics.median(latencies):.3f} | {max(latencies):.3f} |")
    print("\ntarget: at most 0.2 s")


if __name__ == "__main__":
    sys.exit(main())
