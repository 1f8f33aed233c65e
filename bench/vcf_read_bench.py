#!/usr/bin/env python3
"""Reading rate of a bgzip-compressed VCF (.vcf.gz) of 2000 samples x 100,000
variants, in MB/s of compressed input, beside the same data as BCF, and the
bounds on it: bgzip's own decompression of the file, and htslib's parsing of
the VCF text by bcftools (one thread, uncompressed BCF out).

    bench/vcf_read_bench.py --build BUILD [--work DIR] [--repeats R] [--cores LIST] [--quick]

BUILD is a build folder of this tree (BUILD/mrmr). The fileset is simulated
by plink1.9 (--quick: a tenth of the variants), turned into a VCF by its
--recode vcf-iid, compressed by bgzip and into a BCF by bcftools view -Ob,
in DIR (default: a fresh temporary folder, removed at the end). Every
repetition times, in turn (interleaved, so that a noisy machine slows all
alike), mrmr convert --vcf of the .vcf.gz and of the .bcf (on the CPUs of
--cores, a taskset list, default 0-5; "all" for every CPU), bgzip -dc of the
.vcf.gz and bcftools view -Ou of it; the table gives the medians.

The reader decompresses with htslib's threads (up to 4); one thread takes
the lines (or BCF records) of a round while the records of the round before
are parsed by htslib's vcf_parse and packed on up to 8 threads (a biallelic
record of diploid calls four samples a byte by a table); the packed
genotypes then become the bit rows with the .bed reader's threads. What
bounds it is htslib's parsing of the text (vcf_parse, bcf_get_genotypes) on
the parsing threads, and the one thread's bgzf_getline.

Exit status 1 when a run fails. Python 3 standard library, plink1.9,
bgzip and bcftools.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, **kwargs):
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                          **kwargs)
    if done.returncode != 0:
        sys.exit(f"error: {' '.join(argv)}: {done.stderr.strip()}")


def timed(argv):
    start = time.perf_counter()
    run(argv)
    return time.perf_counter() - start


def make_files(work, variants, samples):
    prefix = os.path.join(work, "calls")
    with open(os.path.join(work, "sim.txt"), "w") as params:
        params.write(f"{variants - 20} null 0.05 0.95 1.00 1.00\n20 assoc 0.10 0.60 2.00 mult\n")
    cases = samples // 2
    run(["plink1.9", "--simulate", os.path.join(work, "sim.txt"), "--simulate-ncases",
         str(cases), "--simulate-ncontrols", str(samples - cases), "--seed", "3",
         "--make-bed", "--out", prefix])
    run(["plink1.9", "--bfile", prefix, "--recode", "vcf-iid", "--out", prefix])
    run(["bgzip", "-f", "-@", "4", prefix + ".vcf"])
    run(["bcftools", "view", "-Ob", "-o", prefix + ".bcf", prefix + ".vcf.gz"])
    with open(prefix + ".fam") as fam, open(prefix + ".pheno", "w") as pheno:
        for line in fam:
            words = line.split()
            pheno.write(f"{words[0]} {words[1]} {words[5]}\n")
    return prefix


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--cores", default="0-5")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    mrmr = os.path.join(args.build, "mrmr")
    work = args.work or tempfile.mkdtemp(prefix="vcf_read_bench.")
    os.makedirs(work, exist_ok=True)
    try:
        prefix = make_files(work, 10_000 if args.quick else 100_000, 2000)
        gz = os.path.getsize(prefix + ".vcf.gz")
        bcf = os.path.getsize(prefix + ".bcf")
        out = os.path.join(work, "packed")

        def convert(path):
            pinned = [] if args.cores == "all" else ["taskset", "-c", args.cores]
            return pinned + [mrmr, "convert", "--vcf", path, "--pheno", prefix + ".pheno",
                             "--out", out, "--quiet"]

        runs = {
            "mrmr convert --vcf .vcf.gz": convert(prefix + ".vcf.gz"),
            "mrmr convert --vcf .bcf": convert(prefix + ".bcf"),
            "bgzip -dc -@4 (decompression)": ["sh", "-c",
                                              f"bgzip -dc -@4 {prefix}.vcf.gz > /dev/null"],
            "bcftools view -Ou (VCF parse)": ["sh", "-c",
                                              f"bcftools view -Ou {prefix}.vcf.gz > /dev/null"],
        }
        times = {name: [] for name in runs}
        for _ in range(args.repeats):
            for name, argv in runs.items():
                times[name].append(timed(argv))
        print(f"cores: {os.cpu_count()} (mrmr on {args.cores}); .vcf.gz {gz / 1e6:.1f} MB, "
              f".bcf {bcf / 1e6:.1f} MB; median of {args.repeats}")
        print(f"{'run':34} {'seconds':>8} {'MB/s of input':>16}")
        for name, values in times.items():
            seconds = statistics.median(values)
            size = bcf if ".bcf" in name else gz
            print(f"{name:34} {seconds:8.2f} {size / 1e6 / seconds:16.1f}")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
