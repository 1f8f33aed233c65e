#!/usr/bin/env python3
"""Measures the top K of a bit matrix larger than one host of the test
cluster: the MPI build of mrmr on P processes spread over the cluster's
hosts (each host in a memory cgroup of its own), against one process of
mrmr on the whole machine without a limit, and prints a Markdown table.

    bench/mpi_top_k.py --build BUILD --cluster SCRIPT [--shape NxM] [--top K]
                       [--processes P] [--repeat R] [--work DIR] [--keep]
                       [--make-dataset PATH] [--cpus-per-host C]

BUILD is a build folder configured with -DMRMR_MPI=ON: it holds mrmr and
mpi/mrmr. The dataset (default N=5000 samples, M=2000000 features, 1.25 GB
of bits, 4 classes, fixed seed) is written in the two-file form by
make_dataset (default BUILD/bench/make_dataset; the mpi preset does not
build the benchmarks, so pass the release build's) into DIR (default a new
temporary folder), which is removed afterwards unless --keep or --work is
given. The cluster must be up, e.g. as root:

    MRMR_CLUSTER_NAME=NAME MRMR_CLUSTER_MEMORY=1G tests/cluster/netns-cluster.sh up

with MRMR_CLUSTER_NAME passed on to this script too. Each configuration runs R
times (default 1: a run is long), the two taking turns. Every run of the
cluster must give the bytes of the single process (exit status 1
otherwise). GNU time (/usr/bin/time) gives each process's peak resident
size, shown beside the block of rows it holds.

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mpi_scaling import timed  # noqa: E402  (the runs are timed alike)

SEED = 20260102
CLASSES = 4


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cluster", required=True, help="the test cluster's script, its cluster up")
    parser.add_argument("--shape", default="5000x2000000")
    parser.add_argument("--top", type=int, default=1000)
    parser.add_argument("--processes", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--work")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--make-dataset")
    parser.add_argument("--cpus-per-host", type=int)
    return parser.parse_args()


def peak_mib(path):
    with open(path) as f:
        return int(f.read().split()[-1]) / 1024


def main():
    args = parse_args()
    build = os.path.abspath(args.build)
    single = os.path.join(build, "mrmr")
    distributed = os.path.join(build, "mpi", "mrmr")
    make_dataset = os.path.abspath(args.make_dataset or os.path.join(build, "bench", "make_dataset"))
    for path in (single, distributed, make_dataset, "/usr/bin/time"):
        if not os.path.exists(path):
            raise SystemExit(f"{path} is missing")
    cluster = os.path.abspath(args.cluster)
    hosts = int(subprocess.run([cluster, "hosts"], check=True, capture_output=True,
                               text=True).stdout)
    if hosts == 0:
        raise SystemExit(f"the test cluster is not up: {cluster} up")
    samples, features = (int(v) for v in args.shape.split("x"))

    env = dict(os.environ)
    if os.geteuid() == 0:
        env["OMPI_ALLOW_RUN_AS_ROOT"] = "1"
        env["OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"] = "1"
    cpus = len(os.sched_getaffinity(0))
    per_host = args.cpus_per_host or max(1, cpus // hosts)
    env["MRMR_CLUSTER_CPUS_PER_HOST"] = str(per_host)

    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="mpi_top_k_"))
    os.makedirs(work, exist_ok=True)
    try:
        prefix = os.path.join(work, f"d{samples}x{features}")
        labels, packed = prefix + "_labels.txt", prefix + ".bin"
        if not (os.path.exists(labels) and os.path.exists(packed)):
            subprocess.run([make_dataset, str(samples), str(features), str(CLASSES), str(SEED),
                            prefix, "packed"], check=True, stdout=subprocess.DEVNULL)
        rank_args = ["rank", "--top", str(args.top), "--quiet", labels, packed]
        alone_peak = os.path.join(work, "peak.alone")
        alone = ["/usr/bin/time", "-f", "%M", "-o", alone_peak, single, *rank_args]
        # Each process leaves its peak in peak.<rank>.
        wrapped = ("exec /usr/bin/time -f %M -o \"$W/peak.$OMPI_COMM_WORLD_RANK\" \"$0\" \"$@\"")
        env["W"] = work
        spread = [cluster, "mpirun", "-x", "W", "-np", str(args.processes), "sh", "-c", wrapped,
                  distributed, *rank_args]
        reference = os.path.join(work, "reference.tsv")
        out = os.path.join(work, "out.tsv")
        walls = {"alone": [], "spread": []}
        peaks = []
        for round_number in range(args.repeat):
            walls["alone"].append(timed(alone, reference, env))
            walls["spread"].append(timed(spread, out, env))
            if not filecmp.cmp(out, reference, shallow=False):
                raise SystemExit("the ranking of the cluster differs from the single process's")
            peaks = [peak_mib(os.path.join(work, f"peak.{r}")) for r in range(args.processes)]
            print(f"round {round_number + 1}: alone {walls['alone'][-1]:.2f} s, "
                  f"{args.processes} processes {walls['spread'][-1]:.2f} s", file=sys.stderr)

        bits = samples * features / 8
        base = statistics.median(walls["alone"])
        spread_median = statistics.median(walls["spread"])
        print(f"mrmr rank --top {args.top}, N={samples}, M={features} ({bits / 2**30:.2f} GiB of "
              f"bits), two-file form, {args.repeat} run(s) each, same bytes:\n")
        print("| run | processes x CPUs | median (s) | ratio | peak per process (MiB) |")
        print("|---|---|---|---|---|")
        print(f"| one process, no limit | 1 x {cpus} | {base:.2f} | 1.00 "
              f"| {peak_mib(alone_peak):.0f} |")
        print(f"| {hosts} hosts over TCP | {args.processes} x {per_host} | {spread_median:.2f} "
              f"| {spread_median / base:.2f} | {', '.join(f'{p:.0f}' for p in peaks)} |")
        print(f"\nA block of rows: about {bits / args.processes / 2**20:.0f} MiB per process.")
    finally:
        if not args.keep and not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
