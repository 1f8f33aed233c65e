"""The estimates and rankings of features of 1 to 256 levels against
scikit-learn's mutual_info_score (natural logarithms, double precision).

Every relevance the engine gives (label against feature, each of 1 to 256
levels) equals mutual_info_score / ln 2 within the tolerance of single
precision, on random columns and on the columns of scikit-learn's digits
table (17 levels a pixel, 10 classes). The picks of full MID and MIQ
rankings equal those of a plain double-precision ranking over the same
estimates at every step where its best two candidates differ by more than
that tolerance.

Usage: sklearn_cross_check.py TOOL (the built leveled_rank_tool). Exits 77
when scikit-learn is not there.
"""

import math
import subprocess
import sys

try:
    import numpy as np
    from sklearn.datasets import load_digits
    from sklearn.metrics import mutual_info_score
except ImportError:
    print("scikit-learn is not installed")
    sys.exit(77)

# Single-precision estimates of up to 65536 cells against double ones.
TOLERANCE = 1e-5
LN2 = math.log(2.0)


def bits(x, y):
    return mutual_info_score(x, y) / LN2


def engine(tool, labels, columns, levels):
    n = len(labels)
    lines = [f"{n} {len(columns)}", " ".join(map(str, levels)), " ".join(map(str, labels))]
    lines += [" ".join(map(str, column)) for column in columns]
    done = subprocess.run([tool], input="\n".join(lines) + "\n", capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{tool} failed: {done.stderr}")
    relevance = {}
    picks = {"mid": [], "miq": []}
    for line in done.stdout.splitlines():
        kind, feature, value = line.split()
        if kind == "relevance":
            relevance[int(feature)] = float(value)
        else:
            picks[kind].append((int(feature), float(value)))
    return [relevance[f] for f in range(len(columns))], picks


def score(criterion, relevance, redundancy_sum, selected):
    mean = redundancy_sum / selected
    return relevance - mean if criterion == "mid" else relevance / (mean + 0.01)


def check_ranking(name, criterion, picks, relevance, pair):
    """The plain ranking in double precision, following the engine's picks:
    where the engine's pick differs from its best, the two must be within the
    tolerance. Returns the number of steps with a clear best."""
    m = len(relevance)
    clear = 0
    chosen = []
    sums = [0.0] * m
    for step, (feature, _) in enumerate(picks):
        left = [f for f in range(m) if f not in chosen]
        if step == 0:
            scores = {f: relevance[f] for f in left}
        else:
            last = chosen[-1]
            for f in left:
                sums[f] += pair(last, f)
            scores = {f: score(criterion, relevance[f], sums[f], step) for f in left}
        ordered = sorted(scores.values(), reverse=True)
        best = ordered[0]
        gap = best - ordered[1] if len(ordered) > 1 else math.inf
        if gap > TOLERANCE * max(1.0, abs(best)):
            clear += 1
            if scores[feature] != best:
                raise SystemExit(f"{name} {criterion} step {step}: the engine picked {feature} "
                                 f"({scores[feature]}), the plain ranking's best is {best}")
        elif best - scores[feature] > TOLERANCE * max(1.0, abs(best)):
            raise SystemExit(f"{name} {criterion} step {step}: the engine's pick {feature} "
                             f"scores {scores[feature]}, far below the best {best}")
        chosen.append(feature)
    return clear


def cross_check(tool, name, labels, columns, levels):
    relevance, picks = engine(tool, labels, columns, levels)
    worst = 0.0
    for f, column in enumerate(columns):
        expected = bits(labels, column)
        error = abs(relevance[f] - expected)
        worst = max(worst, error / max(1.0, expected))
        if error > TOLERANCE * max(1.0, expected):
            raise SystemExit(f"{name}: feature {f} of {levels[f]} levels: the engine's "
                             f"{relevance[f]!r} against mutual_info_score's {expected!r} bits")
    cache = {}

    def pair(a, b):
        key = (a, b)
        if key not in cache:
            cache[key] = bits(columns[a], columns[b])
        return cache[key]

    clear = sum(check_ranking(name, c, picks[c], relevance, pair) for c in ("mid", "miq"))
    return worst, clear


def main():
    tool = sys.argv[1]
    rng = np.random.default_rng(2026)
    worst = 0.0
    clear = 0
    tables = 0
    for trial in range(24):
        n = int(rng.choice([1, 2, 3, 50, 400, 3000, 20000]))
        m = int(rng.integers(2, 25))
        levels = [int(l) for l in rng.choice([1, 2, 3, 4, 5, 9, 17, 64, 255, 256], size=m)]
        label_levels = int(rng.choice([1, 2, 3, 10, 256]))
        labels = rng.integers(0, label_levels, size=n)
        columns = []
        for f, l in enumerate(levels):
            column = rng.integers(0, l, size=n)
            if f % 3 == 0 and l > 1:  # following the label, or another column
                source = labels if f % 2 == 0 or not columns else np.array(columns[-1])
                keep = rng.random(n) < 0.6
                column = np.where(keep, source % l, column)
            columns.append(column.tolist())
        w, c = cross_check(tool, f"random table {trial} (N {n}, M {m})", labels.tolist(),
                           columns, levels)
        worst, clear, tables = max(worst, w), clear + c, tables + 1
    digits = load_digits()
    data = digits.data.astype(int)
    columns = [data[:, f].tolist() for f in range(data.shape[1])]
    levels = [max(column) + 1 for column in columns]
    w, c = cross_check(tool, "digits", digits.target.tolist(), columns, levels)
    worst, clear, tables = max(worst, w), clear + c, tables + 1
    if clear < 100:
        raise SystemExit(f"only {clear} steps had a clear best: the ranking check tried little")
    print(f"{tables} tables: largest relative difference {worst:.3g}, {clear} steps with a clear "
          "best, every pick the plain ranking's")


if __name__ == "__main__":
    main()
