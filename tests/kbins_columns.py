"""Columns written as CSV (their label last, named target) and the bins that
scikit-learn's KBinsDiscretizer gives them.

Usage: kbins_columns.py FOLDER. For each table T (random columns, and
scikit-learn's breast cancer table) writes FOLDER/T.csv and, for each
strategy S and bin count K, FOLDER/T_S_K.txt: two lines per column, its inner
bin edges, then its bin of every sample. Exits 77 without scikit-learn.
"""
import sys
import warnings

try:
    import numpy as np
    from sklearn.datasets import load_breast_cancer
    from sklearn.preprocessing import KBinsDiscretizer
except ImportError:
    sys.exit(77)

STRATEGIES = ("quantile", "uniform")
BIN_COUNTS = (2, 3, 5, 10)


def tables():
    rng = np.random.default_rng(20)
    n = 1000
    columns = [rng.normal(size=n), rng.exponential(size=n), np.round(rng.normal(size=n), 1),
               rng.uniform(-5, 5, size=n), rng.standard_t(2, size=n),
               rng.integers(0, 7, size=n) + 0.5]
    yield "random", np.column_stack(columns), rng.integers(0, 3, size=n), [
        f"r{i}" for i in range(len(columns))]
    cancer = load_breast_cancer()
    yield "cancer", cancer.data, cancer.target, list(cancer.feature_names)


def main(folder):
    warnings.simplefilter("ignore")  # bins of width 0 removed, said once per column
    for name, X, y, names in tables():
        with open(f"{folder}/{name}.csv", "w") as out:
            out.write(",".join(names + ["target"]) + "\n")
            for row, label in zip(X, y):
                out.write(",".join(repr(float(v)) for v in row) + f",{label}\n")
        for strategy in STRATEGIES:
            for bins in BIN_COUNTS:
                binner = KBinsDiscretizer(n_bins=bins, encode="ordinal", strategy=strategy)
                codes = binner.fit_transform(X).astype(int)
                with open(f"{folder}/{name}_{strategy}_{bins}.txt", "w") as out:
                    for f in range(X.shape[1]):
                        out.write(" ".join(repr(float(e)) for e in binner.bin_edges_[f][1:-1]))
                        out.write("\n" + " ".join(map(str, codes[:, f])) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
