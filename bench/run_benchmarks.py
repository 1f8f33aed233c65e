#!/usr/bin/env python3
"""Measures the ranking programs and the engine, optionally beside an earlier
release, and prints the results as Markdown tables.

    bench/run_benchmarks.py --build BUILD [--baseline BASELINE_BUILD]
                            [--work DIR] [--shapes LIST | --quick]

BUILD is a build folder of this tree (select_mid, select_miq and, in BUILD or
BUILD/bench, engine_bench and make_dataset). BASELINE_BUILD is a build folder
of an earlier release with its select_mid and select_miq, as made by
bench/build_baseline.sh.

For every shape (N samples x M features, C classes) the runner writes the
dataset in both file forms with make_dataset (fixed seed), then, in the same
run:
  - runs select_mid and select_miq on the two-file and the one-file form:
    wall time and peak resident memory of each child (its wait4 rusage,
    taken by the timed_run launcher of the build, see run_child);
  - runs engine_bench rank on the one-file form and on the two-file form with
    every hardware thread, and on the two-file form with one worker: load
    time, ranking time, pair throughput and thread scaling;
  - runs the earlier release's programs on the same files (when a baseline
    is given and the shape is within the time budget, see below) and checks
    that both releases print the same bytes;
and once at the start engine_bench peak, the kernel's own AND-popcount peak
on cache-resident rows, against which the pair throughput is compared.

The earlier release is far slower, so it runs only on shapes where each of
its runs is estimated to take at most --baseline-budget seconds (default
150). The estimate comes from two short calibration runs of it made before
the first shape: one dominated by the pair counting (seconds per
pair-sample), one by text parsing (seconds per byte). --baseline-shapes names
the shapes to run it on instead ("all" for every shape, "none" for none).
The one-worker engine run is likewise skipped when it is estimated to take
more than --single-worker-budget seconds (default 900).

Shapes: a comma-separated list of NxM or NxMxC (C classes, default 4) and of
the named sets below. Exit status 1 when a program fails or two outputs that
must be equal are not.

Python 3 standard library only.
"""

import argparse
import filecmp
import json
import os
import platform
import shutil
import sys
import tempfile
import time

DEFAULT_CLASSES = 4
SEED = 20260101
MIB = 1024 * 1024

# The shapes the fast engine is measured on: the two that carry the wall-time
# targets first (they are also the cheapest for the earlier release), then the
# tall, wide and class-count cases.
NAMED_SHAPES = {
    "targets": ["2000x2000", "20000x1000"],
    "default": [
        "2000x2000",
        "20000x1000",
        "20000x2000",
        "2000x20000",
        "100000x1000",
        "1000x100000",
        "20000x2000x1",
        "20000x2000x1600",
    ],
    "quick": ["300x500x3", "2000x300", "500x3000", "3000x200x1", "4000x300x1600"],
}

# Shapes that carry a whole-program wall-time target: (N, M) -> minimum
# baseline / current ratio in the two-file and the one-file form.
WALL_TARGETS = {(2000, 2000): (100.0, 50.0), (20000, 1000): (100.0, 50.0)}
# Pair throughput at least this fraction of the all-thread peak on this shape.
THROUGHPUT_TARGET = ((100000, 1000), 0.5)
TEXT_TARGET_MB_S = 500.0
PACKED_TARGET_MB_S = 2000.0
# Below this size a file loads in a few milliseconds and the fixed costs of
# opening it and reading the labels decide; the loading targets are judged
# on larger files only.
LOAD_TARGET_SMALLEST = 10 * 1000 * 1000
SCALING_TARGET = 0.7  # speed-up over one worker, per worker, on wide shapes


def is_wide(shape):
    return shape.features >= 10 * shape.samples


class Shape:
    def __init__(self, samples, features, classes):
        self.samples = samples
        self.features = features
        self.classes = classes

    @property
    def name(self):
        return f"{self.samples}x{self.features}x{self.classes}"

    @property
    def label(self):
        return f"N={self.samples} M={self.features} C={self.classes}"

    @property
    def pair_samples(self):
        return (self.features - 1) * self.features // 2 * self.samples

    @property
    def memory_bound(self):
        return self.features * self.samples / 8 * 1.10 + 64 * MIB

    def key(self):
        return (self.samples, self.features, self.classes)


def parse_shape(text):
    parts = text.lower().split("x")
    if len(parts) not in (2, 3) or not all(p.isdigit() for p in parts):
        raise argparse.ArgumentTypeError(f"not a shape: {text!r} (NxM or NxMxC)")
    n, m = int(parts[0]), int(parts[1])
    c = int(parts[2]) if len(parts) == 3 else DEFAULT_CLASSES
    if n < 1 or m < 2 or not 1 <= c <= 1600:
        raise argparse.ArgumentTypeError(f"shape out of range: {text!r}")
    return Shape(n, m, c)


def parse_shapes(text):
    shapes = []
    for item in text.split(","):
        item = item.strip()
        if not item:
            continue
        for shape_text in NAMED_SHAPES.get(item, [item]):
            shapes.append(parse_shape(shape_text))
    return shapes


def log(message):
    print(message, file=sys.stderr, flush=True)


def find_tool(build, name, required=True):
    for folder in (build, os.path.join(build, "bench")):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    if required:
        sys.exit(f"error: no {name} in {build} or {build}/bench")
    return None


def spawn_and_wait(argv, out_path):
    """Runs argv with stdout to out_path and waits for it with wait4."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(status)  # ru_maxrss in KiB


# Set by Runner: the timed_run launcher of the build, if there is one.
TIMED_RUN = None


def run_child(argv, out_path):
    """Runs argv with stdout to out_path; returns its wall seconds, peak
    resident bytes and exit status.

    Linux counts the memory a process had before exec into its peak, and a
    child spawned from this interpreter starts out with the interpreter's
    memory; so the child is started through timed_run, a small program that
    forks, execs and reports the child's wait4 rusage. Without timed_run the
    figures come from wait4 here and include the interpreter's memory as a
    floor."""
    if TIMED_RUN is None:
        wall, rss, status = spawn_and_wait(argv, out_path)
        return {"wall": wall, "rss": rss, "status": status}
    report_path = out_path + ".usage"
    _, _, launcher_status = spawn_and_wait([TIMED_RUN, out_path] + argv, report_path)
    values = parse_key_values(read_text(report_path))
    os.remove(report_path)
    if launcher_status != 0 or "exit_status" not in values:
        sys.exit(f"error: timed_run could not run {argv[0]}")
    return {"wall": values["wall_seconds"], "rss": int(values["max_rss_bytes"]),
            "status": int(values["exit_status"])}


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def parse_key_values(text):
    values = {}
    for line in text.splitlines():
        words = line.split()
        for key, value in zip(words[0::2], words[1::2]):
            try:
                values[key] = float(value)
            except ValueError:
                values[key] = value
    return values


def count_lines(path):
    with open(path, "rb") as f:
        return sum(1 for _ in f)


class Runner:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.select = {p: find_tool(self.build, p) for p in ("select_mid", "select_miq")}
        self.engine = find_tool(self.build, "engine_bench")
        self.make_dataset = find_tool(self.build, "make_dataset")
        global TIMED_RUN
        TIMED_RUN = find_tool(self.build, "timed_run", required=False)
        self.rss_floor = None
        self.baseline = None
        if args.baseline:
            base = os.path.abspath(args.baseline)
            self.baseline = {p: find_tool(base, p) for p in ("select_mid", "select_miq")}
        self.failures = []
        self.peak = {}
        self.calibration = None
        self.results = []

    def fail(self, message):
        self.failures.append(message)
        log("")
        log("!" * 72)
        log(f"!!! {message}")
        log("!" * 72)

    # ---- datasets ----

    def dataset(self, shape):
        prefix = os.path.join(self.work, f"data_{shape.name}_{SEED}")
        files = {
            "text": prefix + ".txt",
            "labels": prefix + "_labels.txt",
            "packed": prefix + ".bin",
        }
        if not all(os.path.exists(p) for p in files.values()):
            log(f"  writing {shape.label}")
            argv = [self.make_dataset, str(shape.samples), str(shape.features),
                    str(shape.classes), str(SEED), prefix, "both"]
            result = run_child(argv, prefix + "_make.log")
            if result["status"] != 0:
                sys.exit(f"error: make_dataset failed: {read_text(prefix + '_make.log')}")
        return files

    def remove_dataset(self, files):
        if self.args.work is None:
            for path in files.values():
                if os.path.exists(path):
                    os.remove(path)

    # ---- engine_bench ----

    def run_engine(self, argv, tag):
        out = os.path.join(self.work, f"engine_{tag}.txt")
        result = run_child([self.engine] + argv, out)
        text = read_text(out)
        if result["status"] != 0:
            self.fail(f"engine_bench {' '.join(argv)} exited with {result['status']}: {text.strip()}")
            return None
        values = parse_key_values(text)
        values["rss"] = result["rss"]
        return values

    def measure_floor(self):
        """The peak memory measured for a program that does nothing."""
        true = shutil.which("true")
        if true:
            self.rss_floor = run_child([true], os.path.join(self.work, "floor.txt"))["rss"]

    def measure_peak(self):
        log("engine_bench peak")
        values = self.run_engine(["peak"], "peak")
        if values is None:
            sys.exit("error: engine_bench peak failed")
        self.peak = values

    # ---- the earlier release ----

    def calibrate_baseline(self):
        """Two short runs of the earlier release: seconds per pair-sample and
        seconds per byte of text."""
        log("calibrating the baseline")
        pairs_shape = Shape(1000, 1500, DEFAULT_CLASSES)
        text_shape = Shape(200000, 50, DEFAULT_CLASSES)
        files = self.dataset(pairs_shape)
        out = os.path.join(self.work, "calibration.txt")
        run = run_child([self.baseline["select_mid"], files["labels"], files["packed"]], out)
        per_pair = run["wall"] / pairs_shape.pair_samples
        self.remove_dataset(files)
        files = self.dataset(text_shape)
        run = run_child([self.baseline["select_mid"], files["text"]], out)
        text_bytes = os.path.getsize(files["text"])
        per_byte = max(run["wall"] - per_pair * text_shape.pair_samples, 0.0) / text_bytes
        self.remove_dataset(files)
        self.calibration = {"per_pair_sample": per_pair, "per_text_byte": per_byte}
        log(f"  {per_pair * 1e9:.3g} ns per pair-sample, {1 / per_byte / 1e6 if per_byte else 0:.3g} MB/s text")

    def baseline_estimate(self, shape, files):
        per_pair = self.calibration["per_pair_sample"]
        per_byte = self.calibration["per_text_byte"]
        pairs = per_pair * shape.pair_samples
        return {"two-file": pairs, "one-file": pairs + per_byte * os.path.getsize(files["text"])}

    def baseline_wanted(self, shape, files):
        chosen = self.args.baseline_shapes
        if chosen is not None:
            if chosen == "all":
                return True, None
            if chosen == "none":
                return False, None
            return shape.key() in {s.key() for s in parse_shapes(chosen)}, None
        if self.calibration is None:
            self.calibrate_baseline()
        estimate = self.baseline_estimate(shape, files)
        return max(estimate.values()) <= self.args.baseline_budget, estimate

    # ---- one shape ----

    def program_runs(self, programs, files, tag, name):
        runs = {}
        for program, path in programs.items():
            for form, argv in (("two-file", [files["labels"], files["packed"]]),
                               ("one-file", [files["text"]])):
                out = os.path.join(self.work, f"out_{name}_{tag}_{program}_{form}.txt")
                log(f"  {tag} {program} {form}")
                run = run_child([path] + argv, out)
                run["output"] = out
                if run["status"] != 0:
                    self.fail(f"{tag} {program} {form} exited with {run['status']}: "
                              f"{read_text(out)[:300].strip()}")
                runs[(program, form)] = run
        return runs

    def measure_shape(self, shape):
        log(f"{shape.label}")
        files = self.dataset(shape)
        result = {
            "shape": shape,
            "text_bytes": os.path.getsize(files["text"]),
            "packed_bytes": os.path.getsize(files["packed"]),
        }

        current = self.program_runs(self.select, files, "current", shape.name)
        result["current"] = current
        checks = []
        for program in self.select:
            two = current[(program, "two-file")]["output"]
            one = current[(program, "one-file")]["output"]
            same = filecmp.cmp(two, one, shallow=False)
            lines = count_lines(two)
            if not same:
                self.fail(f"{shape.label}: {program} prints different bytes for the two forms")
            if lines != shape.features:
                self.fail(f"{shape.label}: {program} printed {lines} lines, not {shape.features}")
            checks.append(same and lines == shape.features)
        result["forms_identical"] = all(checks)

        log("  engine_bench rank")
        engine = {
            "text": self.run_engine(["rank", files["text"]], f"{shape.name}_text"),
            "packed": self.run_engine(["rank", files["labels"], files["packed"]],
                                      f"{shape.name}_packed"),
        }
        single = None
        packed = engine["packed"]
        if packed is not None:
            estimate = packed["rank_seconds"] * packed["workers"]
            if estimate <= self.args.single_worker_budget:
                log("  engine_bench rank --workers 1")
                single = self.run_engine(
                    ["rank", files["labels"], files["packed"], "--workers", "1"],
                    f"{shape.name}_single")
            else:
                result["single_skipped"] = estimate
        engine["single"] = single
        result["engine"] = engine

        result["baseline"] = None
        if self.baseline is not None:
            wanted, estimate = self.baseline_wanted(shape, files)
            result["baseline_estimate"] = estimate
            if wanted:
                base = self.program_runs(self.baseline, files, "baseline", shape.name)
                result["baseline"] = base
                same = True
                for key, run in base.items():
                    if not filecmp.cmp(run["output"], current[key]["output"], shallow=False):
                        same = False
                        self.fail(f"{shape.label}: {key[0]} {key[1]}: the current and the "
                                  f"baseline output differ")
                result["baseline_identical"] = same
            else:
                log("  baseline skipped (over the time budget)")
        self.remove_dataset(files)
        self.results.append(result)

    def run(self):
        shapes = self.args.shape_list
        if self.args.work is None:
            self.work = tempfile.mkdtemp(prefix="mrmr_bench_")
        else:
            self.work = os.path.abspath(self.args.work)
            os.makedirs(self.work, exist_ok=True)
        try:
            self.measure_floor()
            self.measure_peak()
            for shape in shapes:
                self.measure_shape(shape)
        finally:
            if self.args.work is None:
                shutil.rmtree(self.work, ignore_errors=True)


# ---- report ----


def fmt(value, digits=3):
    if value is None:
        return "–"
    if value == 0:
        return "0"
    magnitude = abs(value)
    if magnitude >= 10 ** digits:
        return f"{value:.0f}"
    return f"{value:.{digits}g}"


def fmt_seconds(value):
    return "–" if value is None else fmt(value)


def verdict(ok):
    return "pass" if ok else "**FAIL**"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(str(cell) for cell in row) + " |")
    return "\n".join(lines)


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def report(runner):
    peak = runner.peak
    peak_all = peak.get("peak_all")
    out = []
    affinity = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else None
    out.append("### Machine\n")
    out.append(table(["", ""], [
        ["CPU", cpu_model()],
        ["os.cpu_count()", os.cpu_count()],
        ["hardware threads this process may use", affinity],
        ["AND-popcount variant", peak.get("variant", "?")],
        ["AND-popcount peak, 1 thread (bits/s)", fmt(peak.get("peak_1"))],
        [f"AND-popcount peak, {int(peak.get('threads', 0))} threads (bits/s)", fmt(peak_all)],
        ["peak memory measured for `true` (MiB)",
         fmt(runner.rss_floor / MIB) if runner.rss_floor else "–"],
        ["memory measured through", "timed_run" if TIMED_RUN else
         "wait4 from the runner (includes the runner's own memory)"],
    ]))
    if runner.calibration:
        c = runner.calibration
        rate = 1 / c["per_text_byte"] / 1e6 if c["per_text_byte"] else float("inf")
        out.append(f"\nBaseline cost model (from its calibration runs): "
                   f"{c['per_pair_sample'] * 1e9:.3g} ns per pair-sample, text at {rate:.3g} MB/s.")

    rows = []
    for r in runner.results:
        s = r["shape"]
        target = WALL_TARGETS.get((s.samples, s.features))
        for (program, form), run in r["current"].items():
            base = r["baseline"][(program, form)] if r["baseline"] else None
            ratio = base["wall"] / run["wall"] if base else None
            if target is None:
                goal = ""
            else:
                need = target[0] if form == "two-file" else target[1]
                goal = f"≥ {need:.0f}×: " + (verdict(ratio >= need) if ratio else "not measured")
            if base is None and runner.baseline is not None:
                estimate = r.get("baseline_estimate")
                base_text = (f"skipped (est. {fmt(estimate[form])} s)" if estimate else "skipped")
            else:
                base_text = fmt_seconds(base["wall"]) if base else "–"
            rows.append([s.label, program, form, fmt_seconds(run["wall"]), base_text,
                         fmt(ratio) if ratio else "–", goal])
    out.append("\n### Whole-program wall time (seconds)\n")
    out.append(table(["shape", "program", "form", "current", "baseline", "baseline / current",
                      "target"], rows))

    rows = []
    for r in runner.results:
        s = r["shape"]
        for (program, form), run in r["current"].items():
            base = r["baseline"][(program, form)] if r["baseline"] else None
            rows.append([s.label, program, form, fmt(run["rss"] / MIB), fmt(s.memory_bound / MIB),
                         verdict(run["rss"] <= s.memory_bound),
                         fmt(base["rss"] / MIB) if base else "–",
                         fmt(base["rss"] / run["rss"]) if base else "–"])
    out.append("\n### Peak resident memory (MiB)\n")
    out.append("Bound: M × N / 8 bytes + 10% + 64 MiB.\n")
    out.append(table(["shape", "program", "form", "current", "bound", "within bound",
                      "baseline", "baseline / current"], rows))

    rows = []
    for r in runner.results:
        s = r["shape"]
        text = r["engine"]["text"]
        packed = r["engine"]["packed"]
        text_rate = r["text_bytes"] / text["load_seconds"] / 1e6 if text else None
        packed_rate = r["packed_bytes"] / packed["load_seconds"] / 1e6 if packed else None
        def goal(size, rate, need):
            if size < LOAD_TARGET_SMALLEST:
                return "(small file)"
            return verdict(rate is not None and rate >= need)
        rows.append([s.label, fmt(r["text_bytes"] / 1e6), fmt_seconds(text and text["load_seconds"]),
                     fmt(text_rate), goal(r["text_bytes"], text_rate, TEXT_TARGET_MB_S),
                     fmt(r["packed_bytes"] / 1e6), fmt_seconds(packed and packed["load_seconds"]),
                     fmt(packed_rate), goal(r["packed_bytes"], packed_rate, PACKED_TARGET_MB_S)])
    out.append("\n### Loading (engine_bench rank, one thread reads)\n")
    out.append(f"Text: the one-file text file; packed: the packed file (its labels file is read "
               f"too). MB = 10^6 bytes. Targets: text ≥ {TEXT_TARGET_MB_S:.0f} MB/s, packed ≥ "
               f"{PACKED_TARGET_MB_S:.0f} MB/s, judged on files of "
               f"{LOAD_TARGET_SMALLEST / 1e6:.0f} MB or more.\n")
    out.append(table(["shape", "text MB", "text load s", "text MB/s", "text target",
                      "packed MB", "packed load s", "packed MB/s", "packed target"], rows))

    rows = []
    for r in runner.results:
        s = r["shape"]
        packed = r["engine"]["packed"]
        single = r["engine"]["single"]
        if packed is None:
            continue
        rate = packed["pairs_per_second"]
        ratio = rate / peak_all if peak_all else None
        goal = ""
        if (s.samples, s.features) == THROUGHPUT_TARGET[0]:
            goal = f"≥ {THROUGHPUT_TARGET[1]}: {verdict(ratio is not None and ratio >= THROUGHPUT_TARGET[1])}"
        workers = int(packed["workers"])
        if single:
            speedup = single["rank_seconds"] / packed["rank_seconds"]
            per_worker = speedup / workers
            single_text = fmt_seconds(single["rank_seconds"])
            scaling_goal = (f"≥ {SCALING_TARGET}: {verdict(per_worker >= SCALING_TARGET)}"
                            if is_wide(s) else "")
        else:
            speedup = per_worker = None
            estimate = r.get("single_skipped")
            single_text = f"skipped (est. ≤ {fmt(estimate)} s)" if estimate else "–"
            scaling_goal = ""
        rows.append([s.label, fmt(s.pair_samples), workers, fmt_seconds(packed["rank_seconds"]),
                     fmt(rate / 1e9), fmt(ratio), goal, single_text, fmt(speedup),
                     fmt(per_worker), scaling_goal])
    out.append("\n### Ranking (engine_bench rank)\n")
    out.append("Pair-samples: candidates scored over all steps times N, (M − 1) M / 2 × N. "
               "Throughput against the all-thread AND-popcount peak. Speed-up: ranking time with "
               "one worker over ranking time with all workers; its target applies to the wide "
               "shapes (M ≥ 10 N).\n")
    out.append(table(["shape", "pair-samples", "workers", "rank s", "G pair-samples/s",
                      "/ peak", "target", "rank s, 1 worker", "speed-up", "speed-up / workers",
                      "target"], rows))

    rows = []
    for r in runner.results:
        s = r["shape"]
        if r["baseline"] is not None:
            base = "identical" if r["baseline_identical"] else "**DIFFERENT**"
        elif runner.baseline is not None:
            base = "not run (time budget)"
        else:
            base = "no baseline given"
        rows.append([s.label, "identical" if r["forms_identical"] else "**DIFFERENT**", base])
    out.append("\n### Output check\n")
    out.append(table(["shape", "two-file = one-file, M lines (current)",
                      "current = baseline (both programs, both forms)"], rows))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="Named shape sets: " + "; ".join(
            f"{k} = {','.join(v)}" for k, v in NAMED_SHAPES.items()))
    parser.add_argument("--build", required=True, help="build folder of this tree")
    parser.add_argument("--baseline", help="build folder of the earlier release")
    parser.add_argument("--work", help="folder for the datasets and outputs (kept; default: "
                                       "a temporary folder, removed afterwards)")
    parser.add_argument("--shapes", help="comma-separated NxM, NxMxC or named sets "
                                         "(default: default)")
    parser.add_argument("--quick", action="store_true", help="small shapes, for a smoke run")
    parser.add_argument("--baseline-shapes",
                        help="shapes to run the baseline on (list, 'all' or 'none'); "
                             "default: those within --baseline-budget")
    parser.add_argument("--baseline-budget", type=float, default=150.0,
                        help="most estimated seconds of one baseline run (default 150)")
    parser.add_argument("--single-worker-budget", type=float, default=900.0,
                        help="most estimated seconds of the one-worker ranking (default 900)")
    parser.add_argument("--json", help="also write the raw measurements to this file")
    args = parser.parse_args()
    if args.quick and args.shapes:
        parser.error("--quick and --shapes exclude each other")
    try:
        args.shape_list = parse_shapes("quick" if args.quick else args.shapes or "default")
    except argparse.ArgumentTypeError as error:
        parser.error(str(error))
    if not args.shape_list:
        parser.error("no shapes")

    runner = Runner(args)
    runner.run()
    print(report(runner), end="")

    if args.json:
        def plain(value):
            if isinstance(value, Shape):
                return value.name
            if isinstance(value, dict):
                return {(" ".join(k) if isinstance(k, tuple) else k): plain(v)
                        for k, v in value.items()}
            if isinstance(value, list):
                return [plain(v) for v in value]
            return value
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"peak": runner.peak, "calibration": runner.calibration,
                       "results": plain(runner.results)}, f, indent=1)

    if runner.failures:
        print("\n**FAILURES**\n")
        for message in runner.failures:
            print(f"- {message}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
