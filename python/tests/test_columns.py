"""Columns of every kind: the ranking of an array, a frame or a sparse
matrix equals the mrmr command's on the same values written as CSV by
pandas, bit for bit; the codes equal those of the command's reader; and
what cannot be ranked is a ValueError naming the column."""

import json
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from scipy import sparse

import mrmr_rank
from mrmr_rank._arrays import as_features
from mrmr_rank._columns import BinOptions
from mrmr_rank._command import PROGRAM

SAMPLES = 240
RNG = np.random.default_rng(20)
Y = RNG.integers(0, 3, SAMPLES)


@pytest.fixture(scope="module")
def command():
    """The mrmr command: the build's, or the one shipped in the package."""
    path = os.environ.get("MRMR_PROGRAM")
    if path and os.access(path, os.X_OK):
        return [path]
    if os.access(PROGRAM, os.X_OK):
        return [sys.executable, "-m", "mrmr_rank"]
    pytest.skip("no mrmr program: neither MRMR_PROGRAM nor the package's own")


def informative(scale=1.0):
    """Real values that follow the label, with noise."""
    return Y * scale + RNG.normal(size=SAMPLES)


def with_missing(values, places):
    values = pd.Series(values, dtype=object if isinstance(values[0], str) else np.float64)
    values.iloc[places] = None
    return values


FLOATS = np.column_stack([informative(), informative(0.3), RNG.normal(size=SAMPLES),
                          RNG.exponential(size=SAMPLES), np.round(informative(), 1)])
INTEGERS = np.column_stack([Y * 2 - 3 + RNG.integers(0, 2, SAMPLES), RNG.integers(-4, 5, SAMPLES),
                            RNG.integers(0, 2, SAMPLES), np.full(SAMPLES, 7)])
BINARY = RNG.integers(0, 2, (SAMPLES, 5)).astype(bool) ^ (Y[:, None] == 1)
COLORS = np.array(["red", "green", "blue", "Zinc", "émeraude"])
MIXED = pd.DataFrame({
    "size": informative(),
    "count": (Y + RNG.integers(0, 3, SAMPLES)).astype(np.int64),
    "flag": RNG.integers(0, 2, SAMPLES).astype(bool),
    "color": COLORS[(Y + RNG.integers(0, 2, SAMPLES)) % 5],
    # Categories in an order of their own: the levels are in byte order
    # of the texts, as the command reads the written values.
    "grade": pd.Categorical(np.array(["low", "mid", "high"])[(Y + RNG.integers(0, 2, SAMPLES)) % 3],
                            categories=["low", "mid", "high"], ordered=True),
    "text": pd.array(COLORS[RNG.integers(0, 3, SAMPLES)], dtype="string"),
    "zero_one": RNG.integers(0, 2, SAMPLES).astype(np.float64),
})
MISSING = pd.DataFrame({
    "size": with_missing(informative(), [3, 50]),
    "count": pd.array(np.where(np.arange(SAMPLES) % 37 == 5, None, Y + RNG.integers(0, 2, SAMPLES)),
                      dtype="Int64"),
    "color": with_missing(list(COLORS[(Y + RNG.integers(0, 2, SAMPLES)) % 5]), [7]),
    "clean": informative(0.5),
    "flag": pd.array(np.where(np.arange(SAMPLES) == 9, None, Y == 1), dtype="boolean"),
})

# (name, X as given to rank, options of rank, options of the command)
CASES = [
    ("floats, 5 quantile bins", FLOATS, {}, []),
    ("floats, 7 uniform bins", FLOATS, {"discretize": "uniform", "bins": 7},
     ["--discretize", "uniform", "--bins", "7"]),
    ("floats, sigma 0.5", FLOATS, {"discretize": "sigma", "sigma": 0.5},
     ["--discretize", "sigma", "--sigma", "0.5"]),
    ("float32", FLOATS.astype(np.float32), {}, []),
    ("integers", INTEGERS, {}, []),
    ("bools", BINARY, {}, []),
    ("0.0/1.0", BINARY.astype(np.float64), {}, []),
    ("mixed frame", MIXED, {}, []),
    ("texts as an array", COLORS[RNG.integers(0, 5, (SAMPLES, 3))], {}, []),
    ("sparse counts", sparse.random(SAMPLES, 6, density=0.3, format="csr", random_state=4,
                                    data_rvs=lambda n: RNG.integers(1, 4, n).astype(float)),
     {}, []),
    ("sparse integers", sparse.csc_matrix(INTEGERS), {}, []),
    ("measured named", MIXED[["count", "size"]], {"measured": ["count"]}, ["--measured", "count"]),
    ("categorical named", MIXED[["count", "size"]].round(1), {"categorical": ["size"]},
     ["--categorical", "size"]),
    *((f"missing {how}", MISSING, {"missing": how}, ["--missing", how])
      for how in ("level", "zero", "drop-feature")),
]


def as_frame(X):
    if isinstance(X, pd.DataFrame):
        return X
    if sparse.issparse(X):
        X = X.toarray()
    return pd.DataFrame(X, columns=[f"f{i}" for i in range(X.shape[1])])


def command_ranking(command, frame, y, options, tmp_path):
    path = tmp_path / "data.csv"
    frame.assign(target=y).to_csv(path, index=False)
    done = subprocess.run([*command, "rank", "--format", "json", "--label", "target", *options,
                           str(path)], capture_output=True)
    assert done.returncode == 0, done.stderr.decode()
    return json.loads(done.stdout)["picks"]


@pytest.mark.parametrize("criterion", ["mid", "miq"])
@pytest.mark.parametrize("name, X, options, arguments", CASES, ids=[c[0] for c in CASES])
def test_the_ranking_is_the_commands_on_the_same_csv(command, tmp_path, name, X, options,
                                                     arguments, criterion):
    frame = as_frame(X)
    picks = command_ranking(command, frame, Y, [*arguments, "--criterion", criterion], tmp_path)
    ranking = mrmr_rank.rank(X, Y, criterion=criterion, **options)
    columns = list(frame.columns)
    assert [columns[f] for f in ranking.features] == [p["name"] for p in picks]
    np.testing.assert_array_equal(ranking.scores.view(np.uint32),
                                  np.array([p["score"] for p in picks], np.float32).view(np.uint32))
    relevance = np.array([p["relevance"] for p in picks], np.float32)
    np.testing.assert_array_equal(ranking.relevance[ranking.features].view(np.uint32),
                                  relevance.view(np.uint32))


@pytest.mark.parametrize("name, X, options, arguments", CASES, ids=[c[0] for c in CASES])
def test_the_codes_are_the_readers(tmp_path, name, X, options, arguments):
    frame = as_frame(X)
    path = tmp_path / "data.csv"
    frame.assign(target=Y).to_csv(path, index=False)
    read, _, names = mrmr_rank.read_csv(path, label="target", **options)
    bin_options = BinOptions(options.get("discretize", "quantile"), options.get("bins", 5),
                             options.get("sigma", 1.0), options.get("missing", "error"))
    features = as_features(X, bin_options, options.get("categorical"), options.get("measured"))
    codes = features.codes if hasattr(features, "codes") else np.asarray(
        features.toarray() if sparse.issparse(features) else features, dtype=np.uint8)
    if hasattr(features, "kept"):
        assert [frame.columns[k] for k in features.kept] == names
    np.testing.assert_array_equal(codes, read)


def test_binary_input_is_ranked_as_before():
    # Arrays of 0/1 of every type keep the binary path: the same ranking as
    # the same values given as bool.
    base = mrmr_rank.rank(BINARY, Y)
    for X in (BINARY.astype(np.uint8), BINARY.astype(np.int64), BINARY.astype(np.float32),
              pd.DataFrame(BINARY), sparse.csr_matrix(BINARY.astype(np.float64))):
        other = mrmr_rank.rank(X, Y)
        np.testing.assert_array_equal(other.features, base.features)
        np.testing.assert_array_equal(other.scores.view(np.uint32), base.scores.view(np.uint32))


def test_a_missing_label_is_dropped_as_the_command_drops_it(command, tmp_path):
    y = Y.astype(np.float64)
    y[[4, 100]] = np.nan
    picks = command_ranking(command, as_frame(FLOATS), y, ["--missing-label", "drop"], tmp_path)
    ranking = mrmr_rank.rank(FLOATS, y, missing_label="drop")
    assert list(ranking.features) == [int(p["feature"]) - 1 for p in picks]
    np.testing.assert_array_equal(ranking.scores,
                                  np.array([p["score"] for p in picks], np.float32))
    selector = mrmr_rank.MRMRSelector(n_features_to_select=3, missing_label="drop").fit(FLOATS, y)
    np.testing.assert_array_equal(selector.picks_, ranking.features[:3])
    with pytest.raises(ValueError, match="y: label 5 of 240 is NaN"):
        mrmr_rank.rank(FLOATS, y)


def test_the_selector_ranks_as_rank_does():
    for X, options, k in ((MIXED, {}, 3), (MISSING, {"missing": "level"}, 3),
                          (MISSING, {"missing": "drop-feature"}, 1), (FLOATS, {"bins": 3}, 3)):
        ranking = mrmr_rank.rank(X, Y, k=k, **options)
        selector = mrmr_rank.MRMRSelector(n_features_to_select=k, **options).fit(X, Y)
        np.testing.assert_array_equal(selector.picks_, ranking.features)
        np.testing.assert_array_equal(selector.relevance_, ranking.relevance)
        picked = np.sort(ranking.features)
        assert selector.transform(X).shape == (SAMPLES, k)
        if isinstance(X, pd.DataFrame):
            assert list(selector.get_feature_names_out()) == list(X.columns[picked])


ERRORS = [
    # (X, options, message)
    (MISSING, {}, r"X: column 1 of 5 \(size\): value 4 of 240 is missing"),
    (MISSING[["color"]], {}, r"X: column 1 of 1 \(color\): value 8 of 240 is missing"),
    (np.arange(600).reshape(300, 2) % 297, {}, r"X: feature 1 of 2: 297 distinct values, more "
                                               r"than the 256 levels a feature may have; cut it"),
    (FLOATS, {"bins": 1}, "bins must be a whole number from 2 to 256"),
    (FLOATS, {"discretize": "kmeans"}, 'discretize must be "quantile", "uniform" or "sigma"'),
    (FLOATS, {"missing": "skip"}, 'missing must be "error", "level", "drop-feature" or "zero"'),
    (FLOATS, {"sigma": 0}, "sigma must be a number above 0"),
    (FLOATS, {"missing_label": "keep"}, 'missing_label must be "error" or "drop"'),
    (np.where(np.eye(SAMPLES, 3) == 1, np.inf, FLOATS[:, :3]), {},
     r"X: feature 1 of 3: value 1 of 240 is infinite"),
    (pd.DataFrame({"when": pd.date_range("2020-01-01", periods=SAMPLES)}), {},
     r"X: column 1 of 1 \(when\): values of type datetime64\[ns\] are not taken"),
    (MIXED[["color"]], {"measured": ["color"]}, r"X: column 1 of 1 \(color\): its values are texts"),
    (pd.DataFrame({"pair": pd.Series([(1, 2)] * SAMPLES, dtype=object)}), {},
     r"X: column 1 of 1 \(pair\): a value of type tuple is neither a number"),
]


@pytest.mark.parametrize("X, options, message", ERRORS, ids=[e[2][:50] for e in ERRORS])
def test_what_cannot_be_ranked_is_named(X, options, message):
    y = Y[:len(X)] if len(X) <= SAMPLES else np.arange(len(X)) % 2
    with pytest.raises(ValueError, match=message):
        mrmr_rank.rank(X, y, **options)
