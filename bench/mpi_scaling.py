#!/usr/bin/env python3
"""Measures the MPI programs on one machine against the single-process
program, with the same hardware threads in all: P processes share the
machine's threads (P = 4 gives each a quarter), and prints a Markdown table.

    bench/mpi_scaling.py --build BUILD [--shape NxM] [--processes 1,2,4]
                         [--repeat R] [--work DIR] [--program select_mid]
                         [--cluster SCRIPT --cluster-processes 1,2,4,8
                          --cpus-per-host C]

BUILD is a build folder configured with -DMRMR_MPI=ON: it holds the
single-process programs, mpi/ with the MPI programs and bench/make_dataset.
The dataset (default N=20000 samples, M=20000 features, 4 classes, fixed
seed) is written once in the two-file form. Every configuration runs R times
(default 3), the configurations taking turns, so that a change in the load of
a shared machine falls on all of them alike; the table gives the fastest and
the median run of each and their ratios to the single-process program's. Every run must print the
bytes of the single-process program (exit status 1 otherwise).

The processes find their share of the threads themselves (the CPUs the
launcher may use on the host, divided among its processes); run the script
under taskset to measure on fewer CPUs. mpirun is started with
--bind-to none so that its binding does not count against the processes,
and by default with the transport of one host (--mpirun-args, default
"--mca pml ob1 --mca btl self,vader": shared memory), which spares each
start the probing for network hardware that one host does not use (about
0.2 s with Open MPI 4.1 here); pass --mpirun-args "" to measure the
launcher's own choice.

With --cluster, the same runs also over TCP on the hosts of the test
cluster of network namespaces (tests/cluster/netns-cluster.sh, already up:
"netns-cluster.sh up" as root), P processes spread over its hosts in
turn, each host given C CPUs of its own (--cpus-per-host, default: the
machine's CPUs divided by the hosts). Every configuration's time per step
(its wall time over M) is printed beside the others, so that the cost of a
step over TCP and over shared memory can be read off against one process.

It also prints the per-step figures that the model of a larger run in
docs/performance.md starts from: the time of one pair estimate per sample
on this machine.

Python 3 standard library only.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEED = 20260101
CLASSES = 4


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--shape", default="20000x20000")
    parser.add_argument("--processes", default="1,2,4")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--work")
    parser.add_argument("--program", default="select_mid", choices=["select_mid", "select_miq"])
    parser.add_argument("--mpirun-args", default="--mca pml ob1 --mca btl self,vader",
                        help="options for mpirun, split at spaces (default: shared memory only)")
    parser.add_argument("--cluster", help="the test cluster's script, its cluster up")
    parser.add_argument("--cluster-processes", default="1,2,4,8")
    parser.add_argument("--cpus-per-host", type=int)
    return parser.parse_args()


def timed(command, out_path, env):
    """Runs command with stdout into out_path; returns the wall time."""
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        done = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, env=env)
        wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        raise SystemExit(f"{' '.join(command)} exited with {done.returncode}")
    return wall


def main():
    args = parse_args()
    build = os.path.abspath(args.build)
    single = os.path.join(build, args.program)
    distributed = os.path.join(build, "mpi", args.program)
    make_dataset = os.path.join(build, "bench", "make_dataset")
    mpirun = shutil.which("mpirun")
    for path in (single, distributed, make_dataset):
        if not os.path.exists(path):
            raise SystemExit(f"{path} is missing: configure {build} with -DMRMR_MPI=ON and build it")
    if mpirun is None:
        raise SystemExit("mpirun is not on the PATH (Debian package openmpi-bin)")
    samples, features = (int(v) for v in args.shape.split("x"))
    process_counts = [int(p) for p in args.processes.split(",")]

    env = dict(os.environ)
    if os.geteuid() == 0:
        # Open MPI starts as root only when told that it may.
        env["OMPI_ALLOW_RUN_AS_ROOT"] = "1"
        env["OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"] = "1"

    work = args.work or tempfile.mkdtemp(prefix="mpi_scaling_")
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, f"d{samples}x{features}")
    labels, packed = prefix + "_labels.txt", prefix + ".bin"
    if not (os.path.exists(labels) and os.path.exists(packed)):
        subprocess.run([make_dataset, str(samples), str(features), str(CLASSES), str(SEED),
                        prefix, "packed"], check=True, stdout=subprocess.DEVNULL)

    cpus = len(os.sched_getaffinity(0))
    configs = [("one process", [single, labels, packed], 1, f"1 x {cpus}")]
    for p in process_counts:
        share = f"{cpus // p}" if cpus % p == 0 else f"{cpus // p}-{cpus // p + 1}"
        configs.append((f"mpirun -np {p}",
                        [mpirun, "--bind-to", "none", *args.mpirun_args.split(), "-np", str(p),
                         distributed, labels, packed], p, f"{p} x {share}"))
    if args.cluster:
        hosts = int(subprocess.run([args.cluster, "hosts"], check=True, capture_output=True,
                                   text=True).stdout)
        if hosts == 0:
            raise SystemExit(f"the test cluster is not up: {args.cluster} up")
        per_host = args.cpus_per_host or max(1, cpus // hosts)
        env["MRMR_CLUSTER_CPUS_PER_HOST"] = str(per_host)
        for p in (int(p) for p in args.cluster_processes.split(",")):
            on = min(p, hosts)
            configs.append((f"{hosts} hosts, -np {p} over TCP",
                            [os.path.abspath(args.cluster), "mpirun", "-np", str(p), distributed,
                             labels, packed], p, f"{p} on {on} hosts x {per_host} CPUs"))
    reference = os.path.join(work, "reference.txt")
    walls = {}
    for round_number in range(args.repeat):
        for name, command, *_ in configs:
            out = os.path.join(work, "out.txt")
            wall = timed(command, out if name != "one process" else reference, env)
            if name != "one process" and not filecmp.cmp(out, reference, shallow=False):
                raise SystemExit(f"{name}: the ranking differs from the single-process one")
            walls.setdefault(name, []).append(wall)
            print(f"round {round_number + 1}: {name}: {wall:.2f} s", file=sys.stderr)

    fastest = {name: min(w) for name, w in walls.items()}
    median = {name: statistics.median(w) for name, w in walls.items()}
    base, base_median = fastest["one process"], median["one process"]
    print(f"{args.program}, N={samples}, M={features}, two-file form, {cpus} hardware threads, "
          f"{args.repeat} runs each:\n")
    print("| run | processes x threads | fastest (s) | ratio | median (s) | ratio "
          "| µs per step (median) |")
    print("|---|---|---|---|---|---|---|")
    for name, _, p, threads in configs:
        print(f"| {name} | {threads} | {fastest[name]:.2f} | {fastest[name] / base:.2f} "
              f"| {median[name]:.2f} | {median[name] / base_median:.2f} "
              f"| {median[name] / features * 1e6:.0f} |")
    # The ranking compares every pick with every remaining candidate: about
    # M^2 / 2 pair estimates of N samples each.
    pair_samples = features * features / 2 * samples
    steps = features
    print(f"\nPer step (one process, all threads): {base / steps * 1e3:.3f} ms; "
          f"per pair estimate and sample, machine-wide: {base / pair_samples * 1e12:.2f} ps.")


if __name__ == "__main__":
    main()
