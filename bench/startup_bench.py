#!/usr/bin/env python3
"""Whole-process time of small rankings against /bin/true: what a table of
a few dozen features costs beyond starting a process at all.

    bench/startup_bench.py --build BUILD [--baseline BASELINE_BUILD]
                           [--shapes LIST] [--pairs P] [--work DIR]
                           [--breakdown] [--threads-check]

BUILD is a build folder of this tree (select_mid, select_miq, mrmr and
bench/make_dataset, bench/timed_run). BASELINE_BUILD, when given, is a build
folder of an earlier release (bench/build_baseline.sh, plus its mrmr where it
has one) whose programs run on the same files in the same rounds.

For each shape (N samples x M features, NxM or NxMxC with C classes, 2 by
default; default 569x30, 500x200 and 500x2000) the dataset is written in the two-file form, and each round
runs /bin/true and every program once, in an order that rotates from round
to round (paired and interleaved: a noisy moment slows all alike). Every run
goes through timed_run, which forks and execs the program and waits for it,
so the times include loading but none of this script's own cost. The table
gives the median of each over the rounds and the median of the per-round
ratios to /bin/true. Every program's output is checked to be the same bytes
in every run, and the same as the earlier release's.

--breakdown adds where the time of one run goes, on the first shape, for
each program of both releases: the system calls (strace -c -f), the dynamic
loader's own time (LD_DEBUG=statistics), the shared libraries loaded, and
perf stat where it can count.

--threads-check times `mrmr rank` on a 2000 x 2000 table under taskset to
2 CPUs with the default workers, with 4 times and with 64 times as many
threads as those CPUs (5 rounds, interleaved; the earlier release's too when
given), and checks that all rank alike.

Exit status 1 when a program fails or outputs differ. Python 3 standard
library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

SEED = 20260101
DEFAULT_SHAPES = "569x30,500x200,500x2000"


def timed(timed_run, out, argv):
    """Wall seconds of one run of argv, its output left in `out`."""
    done = subprocess.run([timed_run, out] + argv, stdout=subprocess.PIPE, text=True)
    values = dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)
    if done.returncode != 0 or values.get("exit_status") != "0":
        sys.exit(f"error: {' '.join(argv)} failed: {done.stdout.strip()}")
    return float(values["wall_seconds"])


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def parse_shapes(text):
    """NxM or NxMxC (C classes, default 2), comma-separated."""
    shapes = []
    for item in text.split(","):
        parts = [int(p) for p in item.lower().split("x")]
        shapes.append(tuple(parts) if len(parts) == 3 else (parts[0], parts[1], 2))
    return shapes


def programs_of(build, prefix, with_mrmr=True):
    runs = {}
    for name in ("select_mid", "select_miq"):
        path = os.path.join(build, name)
        if os.path.exists(path):
            runs[name] = [path, prefix + "_labels.txt", prefix + ".bin"]
    mrmr = os.path.join(build, "mrmr")
    if with_mrmr and os.path.exists(mrmr):
        runs["mrmr rank"] = [mrmr, "rank", "-q", prefix + "_labels.txt", prefix + ".bin"]
    return runs


def measure_shape(args, timed_run, work, shape):
    n, m, c = shape
    prefix = os.path.join(work, f"d{n}x{m}x{c}")
    subprocess.run([os.path.join(args.build, "bench", "make_dataset"), str(n), str(m), str(c),
                    str(SEED), prefix, "packed"], check=True, stdout=subprocess.DEVNULL)
    entries = [("/bin/true", None, ["/bin/true"])]
    for name, argv in programs_of(args.build, prefix).items():
        entries.append((name, "current", argv))
    if args.baseline:
        for name, argv in programs_of(args.baseline, prefix).items():
            entries.append((name, "earlier", argv))
    times = {i: [] for i in range(len(entries))}
    outputs = {}
    out = os.path.join(work, "out")
    for r in range(args.pairs):
        order = list(range(len(entries)))
        shift = r % len(order)
        order = order[shift:] + order[:shift]
        for i in order:
            times[i].append(timed(timed_run, out, entries[i][2]))
            text = read_bytes(out)
            if outputs.setdefault(i, text) != text:
                sys.exit(f"error: {entries[i][0]} printed different bytes in two runs")
    failed = False
    for i, (name, release, _) in enumerate(entries):
        if release != "earlier":
            continue
        match = next(j for j, e in enumerate(entries) if e[0] == name and e[1] == "current")
        if outputs[i] != outputs[match]:
            print(f"error: {name}: the earlier release printed different bytes", file=sys.stderr)
            failed = True
    base = times[0]
    rows = []
    for i, (name, release, _) in enumerate(entries):
        ratios = [t / b for t, b in zip(times[i], base)]
        rows.append((name, release, statistics.median(times[i]), statistics.median(ratios)))
    return rows, failed


def print_table(shape, rows):
    n, m, c = shape
    print(f"\n### N={n} M={m} C={c}, two-file form\n")
    print("| program | release | median ms | median ratio to /bin/true |")
    print("|---|---|---|---|")
    for name, release, median, ratio in rows:
        print(f"| {name} | {release or ''} | {median * 1e3:.2f} | {ratio:.2f} |")


def breakdown(args, work, shape):
    n, m, c = shape
    prefix = os.path.join(work, f"d{n}x{m}x{c}")
    print(f"\n## Where the time of one run goes (N={n} M={m} C={c})")
    runs = [(f"{name}, current", argv) for name, argv in programs_of(args.build, prefix).items()]
    if args.baseline:
        runs += [(f"{name}, earlier", argv)
                 for name, argv in programs_of(args.baseline, prefix).items()]
    for name, argv in runs:
        print(f"\n### {name}\n")
        # The names alone: no addresses, no paths of this machine.
        ldd = subprocess.run(["ldd", argv[0]], stdout=subprocess.PIPE, text=True).stdout
        names = [line.split()[0].rsplit("/", 1)[-1] for line in ldd.splitlines() if line.strip()]
        print("Shared libraries (ldd): " + ", ".join(names))
        env = dict(os.environ, LD_DEBUG="statistics")
        done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True)
        lines = [line.split(":", 1)[-1].strip() for line in done.stderr.splitlines()
                 if "time" in line or "relocations" in line]
        print("\nThe dynamic loader (LD_DEBUG=statistics):\n")
        print("```")
        print("\n".join(lines))
        print("```")
        if shutil.which("strace"):
            trace = os.path.join(work, "strace.txt")
            subprocess.run(["strace", "-f", "-c", "-o", trace] + argv, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            print("\nSystem calls (strace -c -f; the times are strace's, far above a plain run):\n")
            print("```")
            print(open(trace).read().strip())
            print("```")
        if shutil.which("perf"):
            done = subprocess.run(["perf", "stat", "-r", "20", "-e",
                                   "task-clock,context-switches,cpu-migrations,page-faults"] + argv,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if done.returncode == 0:
                print("\nperf stat, 20 runs:\n")
                print("```")
                print("\n".join(line for line in done.stderr.strip().splitlines()
                                if "counter stats for" not in line).strip())
                print("```")


def threads_check(args, timed_run, work):
    """The default workers against four times the usable CPUs, on 2 CPUs."""
    prefix = os.path.join(work, "t2000x2000")
    subprocess.run([os.path.join(args.build, "bench", "make_dataset"), "2000", "2000", "4",
                    str(SEED), prefix, "packed"], check=True, stdout=subprocess.DEVNULL)
    cpus = 2
    cases = {}
    for release, build in (("current", args.build), ("earlier", args.baseline)):
        if build is None:
            continue
        base = [shutil.which("taskset"), "-c", "0-1", os.path.join(build, "mrmr"), "rank", "-q",
                prefix + "_labels.txt", prefix + ".bin"]
        cases[f"{release}, default"] = base
        cases[f"{release}, {4 * cpus} threads"] = base + ["--threads", str(4 * cpus)]
        cases[f"{release}, {64 * cpus} threads"] = base + ["--threads", str(64 * cpus)]
    times = {name: [] for name in cases}
    out = os.path.join(work, "out")
    outputs = {}
    for _ in range(5):
        for name, argv in cases.items():
            times[name].append(timed(timed_run, out, argv))
            outputs.setdefault(name, read_bytes(out))
    print(f"\n## More threads than CPUs (N=2000 M=2000, {cpus} CPUs by taskset, 5 rounds)\n")
    print("| release, threads | median s | ratio to the current default |")
    print("|---|---|---|")
    default = statistics.median(times["current, default"])
    for name in cases:
        median = statistics.median(times[name])
        print(f"| {name} | {median:.3f} | {median / default:.2f} |")
    if len(set(outputs.values())) != 1:
        sys.exit("error: the thread counts gave different rankings")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--shapes", default=DEFAULT_SHAPES)
    parser.add_argument("--pairs", type=int, default=40)
    parser.add_argument("--work")
    parser.add_argument("--breakdown", action="store_true")
    parser.add_argument("--threads-check", action="store_true")
    args = parser.parse_args()
    timed_run = os.path.join(args.build, "bench", "timed_run")
    work = args.work or tempfile.mkdtemp(prefix="startup_bench_")
    os.makedirs(work, exist_ok=True)
    failed = False
    try:
        print(f"{os.cpu_count()} hardware threads, {len(os.sched_getaffinity(0))} usable; "
              f"{args.pairs} rounds per shape")
        shapes = parse_shapes(args.shapes)
        for shape in shapes:
            rows, bad = measure_shape(args, timed_run, work, shape)
            failed = failed or bad
            print_table(shape, rows)
        if args.breakdown:
            breakdown(args, work, shapes[0])
        if args.threads_check:
            threads_check(args, timed_run, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
