"""What rank() takes: every array type and layout gives the same ranking;
labels of any kind by their sorted order; bad input is a ValueError worded
as the programs' messages."""

import threading
import time

import numpy as np
import pandas as pd
import pytest

import mrmr_rank
from conftest import same_ranking, structured_dataset


@pytest.fixture(scope="module")
def data():
    X, y = structured_dataset(203, 70, 4, 21)  # neither count a multiple of 8
    return X, y, mrmr_rank.rank(X, y)


CONVERSIONS = {
    "uint8 C": lambda X: np.ascontiguousarray(X),
    "uint8 Fortran": lambda X: np.asfortranarray(X),
    "bool C": lambda X: X.astype(bool),
    "bool Fortran": lambda X: np.asfortranarray(X.astype(bool)),
    "int8": lambda X: X.astype(np.int8),
    "int16": lambda X: X.astype(np.int16),
    "uint16 Fortran": lambda X: np.asfortranarray(X.astype(np.uint16)),
    "int32": lambda X: X.astype(np.int32),
    "uint32": lambda X: X.astype(np.uint32),
    "int64 Fortran": lambda X: np.asfortranarray(X.astype(np.int64)),
    "uint64": lambda X: X.astype(np.uint64),
    "float64": lambda X: X.astype(np.float64),
    "float32 Fortran": lambda X: np.asfortranarray(X.astype(np.float32)),
    "strided view": lambda X: np.repeat(X, 2, axis=1)[:, ::2],
    "list of lists": lambda X: X.tolist(),
    "DataFrame of ints": lambda X: pd.DataFrame(X.astype(np.int64)),
    "DataFrame of mixed columns": lambda X: pd.DataFrame(
        {f"c{f}": X[:, f].astype(bool if f % 2 else np.int32) for f in range(X.shape[1])}),
}


@pytest.mark.parametrize("name", sorted(CONVERSIONS))
def test_every_array_type_ranks_alike(data, name):
    X, y, expected = data
    same_ranking(mrmr_rank.rank(CONVERSIONS[name](X), y), expected)


LABELINGS = {
    # Each maps the codes 0..3 of the fixture to labels in the same order.
    "int16 extremes": lambda c: np.array([-32768, -1, 5, 32767], dtype=np.int16)[c],
    "beyond 16 bits": lambda c: np.array([-(2**40), 0, 70000, 2**62], dtype=np.int64)[c],
    "beyond int64": lambda c: np.array([1, 2, 2**63, 2**64 - 1], dtype=np.uint64)[c],
    "strings": lambda c: np.array(["ant", "bee", "cat", "dog"])[c],
    "whole floats": lambda c: np.array([-3.0, 0.0, 1.0, 9.0])[c],
    "whole floats as objects": lambda c: np.array([-3.0, 0.0, 1.0, 9.0], dtype=object)[c],
    "pandas categories": lambda c: pd.Series(np.array(["a", "b", "c", "d"])[c], dtype="category"),
    "a list": lambda c: list(np.array([3, 4, 10, 11])[c]),
}


@pytest.mark.parametrize("name", sorted(LABELINGS))
def test_labels_count_by_their_sorted_order(data, name):
    X, y, expected = data
    same_ranking(mrmr_rank.rank(X, LABELINGS[name](y)), expected)


def test_labels_in_another_order_give_the_same_picks():
    # The partition is the same, so is the information; only the order of a
    # sum can change, and with it at most the last bits of a score.
    X, y = structured_dataset(500, 25, 3, 22)
    a = mrmr_rank.rank(X, y)
    b = mrmr_rank.rank(X, np.array([2, 0, 1])[y])
    np.testing.assert_allclose(a.relevance, b.relevance, rtol=1e-5, atol=1e-7)


def test_a_column_of_labels_is_taken_as_a_vector(data):
    X, y, expected = data
    same_ranking(mrmr_rank.rank(X, y.reshape(-1, 1)), expected)


X3 = np.array([[0, 1, 0], [1, 0, 1], [0, 1, 1], [1, 1, 0]], dtype=np.uint8)
Y3 = np.array([0, 1, 1, 0])


def with_value(X, sample, feature, value, dtype):
    X = X.astype(dtype)
    X[sample, feature] = value
    return X


ERRORS = [
    # (X, y, message)
    (with_value(X3, 1, 1, 2, np.uint8), Y3, "X: feature 2 of 3, sample 2 of 4 is 2, not 0 or 1"),
    (np.asfortranarray(with_value(X3, 1, 1, 2, np.uint8)), Y3,
     "X: feature 2 of 3, sample 2 of 4 is 2, not 0 or 1"),
    (with_value(X3, 3, 0, -1, np.int8), Y3, "X: feature 1 of 3, sample 4 of 4 is -1, not 0 or 1"),
    (with_value(X3, 0, 2, 255, np.uint8), Y3, "X: feature 3 of 3, sample 1 of 4 is 255, not 0 or 1"),
    (with_value(X3, 2, 1, 2**40, np.int64), Y3,
     "X: feature 2 of 3, sample 3 of 4 is 1099511627776, not 0 or 1"),
    (with_value(X3, 2, 1, 2**64 - 1, np.uint64), Y3,
     "X: feature 2 of 3, sample 3 of 4 is 18446744073709551615, not 0 or 1"),
    (with_value(X3, 0, 1, 0.5, np.float64), Y3, "X: feature 2 of 3, sample 1 of 4 is 0.5, not 0 or 1"),
    (with_value(X3, 0, 1, np.nan, np.float32), Y3, "X: feature 2 of 3, sample 1 of 4 is nan, not 0 or 1"),
    (with_value(X3, 3, 2, 3.0, np.float64), Y3, "X: feature 3 of 3, sample 4 of 4 is 3, not 0 or 1"),
    # The first bad value feature by feature, not sample by sample.
    (with_value(with_value(X3, 0, 2, 7, np.uint8), 3, 0, 5, np.uint8), Y3,
     "X: feature 1 of 3, sample 4 of 4 is 5, not 0 or 1"),
    (np.zeros((0, 3), dtype=np.uint8), [], "X: the sample count 0 is outside 1 to 2147483647"),
    (np.zeros((4, 0), dtype=np.uint8), Y3, "X: the feature count 0 is outside 1 to 2147483647"),
    (X3, Y3[:3], "y: 3 labels for 4 samples"),
    (X3[0], Y3, "X: expected a 2-D array (samples x features), got 1-D"),
    (X3[None], Y3, "X: expected a 2-D array (samples x features), got 3-D"),
    (X3, np.array([Y3, Y3]), "y: expected a 1-D array of labels, got 2-D"),
    (np.array([["a", "b"]]), [0], "X: values of type <U1 are not numbers 0 or 1"),
    (np.ones((1601, 2), dtype=np.uint8), np.arange(1601),
     "y: 1601 distinct labels, more than the 1600 allowed"),
    (np.ones((1601, 2), dtype=np.uint8), [f"s{i}" for i in range(1601)],
     "y: 1601 distinct labels, more than the 1600 allowed"),
]


@pytest.mark.parametrize("X, y, message", ERRORS, ids=[e[2] for e in ERRORS])
def test_bad_input_is_a_value_error_with_the_programs_wording(X, y, message):
    # binary_only: every value must be 0 or 1, as before other kinds of
    # columns were taken.
    with pytest.raises(ValueError) as raised:
        mrmr_rank.rank(X, y, binary_only=True)
    assert str(raised.value) == message


def labels_with(value, at, dtype=None):
    y = np.array([0, 1, 1, 0], dtype=dtype)
    y[at] = value
    return y


TARGET_ERRORS = [
    # (y, message): continuous targets, and labels that are missing
    (np.array([0.0, 1.0, 0.5, 1.0]),
     "y: label 3 of 4 is 0.5, not a whole number: the target looks continuous, "
     "and a ranking needs class labels"),
    (np.random.default_rng(1).random(4).astype(np.float32), "y: label 1 of 4 is 0.5118"),
    (np.array([0.0, np.inf, 1.0, 0.0]), "y: label 2 of 4 is inf, not a whole number"),
    (labels_with(np.nan, 2, np.float64), "y: label 3 of 4 is NaN; every sample needs a class label"),
    # NaN before a fraction is reported as missing, wherever the fraction is.
    (np.array([0.5, 1.0, np.nan, 0.0]), "y: label 3 of 4 is NaN; every sample needs a class label"),
    (labels_with(None, 1, object), "y: label 2 of 4 is None; every sample needs a class label"),
    (np.array(["a", "b", None, "a"], dtype=object),
     "y: label 3 of 4 is None; every sample needs a class label"),
    (np.array(["a", "b", float("nan"), "a"], dtype=object),
     "y: label 3 of 4 is NaN; every sample needs a class label"),
    (np.array([1, 2, 2.5, 1], dtype=object), "y: label 3 of 4 is 2.5, not a whole number"),
    (pd.Series(["a", None, "b", "a"], dtype="category"),
     "y: label 2 of 4 is NaN; every sample needs a class label"),
    (pd.Series([1, 0, None, 1], dtype="Int64"),
     "y: label 3 of 4 is <NA>; every sample needs a class label"),
    (np.array(["2024-01-01", "NaT", "2024-01-02", "2024-01-01"], dtype="datetime64[D]"),
     "y: label 2 of 4 is NaT; every sample needs a class label"),
    (np.array([1j, 0, 0, 1]), "y: complex values are not class labels"),
]


@pytest.mark.parametrize("y, message", TARGET_ERRORS, ids=[m for _, m in TARGET_ERRORS])
def test_continuous_or_missing_labels_are_refused(y, message):
    with pytest.raises(ValueError) as raised:
        mrmr_rank.rank(X3, y)
    assert str(raised.value).startswith(message)


def test_data_frame_gives_the_names_of_the_picks(data):
    X, y, expected = data
    columns = [f"snp{f}" for f in range(X.shape[1])]
    ranking = mrmr_rank.rank(pd.DataFrame(X, columns=columns), y, k=5)
    assert ranking.names == [columns[f] for f in expected.features[:5]]
    features, scores, relevance = ranking  # still the three fields
    np.testing.assert_array_equal(features, expected.features[:5])
    assert mrmr_rank.rank(X, y, k=5).names is None


def test_1600_classes_are_fine():
    X = np.zeros((1600, 2), dtype=np.uint8)
    X[::3, 0] = 1
    ranking = mrmr_rank.rank(X, np.arange(1600) * 37)
    assert list(ranking.features) == [0, 1]


@pytest.mark.parametrize("arguments, message", [
    ({"k": 0}, "k must be at least 1, not 0"),
    ({"k": 4}, "k=4 is more than the 3 features"),
    ({"k": 1.5}, "k must be an integer or None, not 1.5"),
    ({"criterion": "max"}, "criterion must be one of mid, miq, mim, mifs, jmi, disr, jmim, njmim, "
                              "cmim, cife, icap, not 'max'"),
    ({"n_jobs": 0}, "n_jobs == 0 has no meaning"),
])
def test_bad_options(arguments, message):
    with pytest.raises(ValueError) as raised:
        mrmr_rank.rank(X3, Y3, **arguments)
    assert str(raised.value) == message


def test_ranking_lets_other_threads_run():
    # While one thread ranks, the interpreter's lock is free: the main thread
    # keeps running through the second half of the call.
    X, y = structured_dataset(3000, 2500, 3, 23)
    window = {}

    def ranker():
        window["start"] = time.perf_counter()
        mrmr_rank.rank(X, y, n_jobs=1)
        window["end"] = time.perf_counter()

    thread = threading.Thread(target=ranker)
    stamps = []
    thread.start()
    while thread.is_alive():
        stamps.append(time.perf_counter())
        time.sleep(0.001)
    thread.join()
    middle = (window["start"] + window["end"]) / 2
    assert any(middle < t < window["end"] for t in stamps), window
