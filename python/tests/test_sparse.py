"""Sparse X: scipy matrices and arrays of every format, and pandas sparse
columns, rank as the same matrix does dense, bit for bit; values other than
0 and 1 are named as for a dense X."""

import numpy as np
import pandas as pd
import pytest

sparse = pytest.importorskip("scipy.sparse")

import mrmr_rank  # noqa: E402
from conftest import same_ranking, structured_dataset  # noqa: E402


@pytest.fixture(scope="module")
def data():
    X, y = structured_dataset(203, 70, 4, 61)
    return X, y, mrmr_rank.rank(X, y)


def with_stored_zeros(X):
    """CSR with an explicit 0 stored at some places where X is 0."""
    S = sparse.csr_matrix(X.astype(np.float64))
    rows, cols = np.nonzero(X == 0)
    out = sparse.csr_matrix((np.concatenate([S.data, np.zeros(20)]),
                             (np.concatenate([S.nonzero()[0], rows[:20]]),
                              np.concatenate([S.nonzero()[1], cols[:20]]))), shape=X.shape)
    assert out.nnz == S.nnz + 20 and (out.toarray() == X).all()
    return out


def with_64_bit_indices(S):
    S = S.copy()
    S.indices = S.indices.astype(np.int64)
    S.indptr = S.indptr.astype(np.int64)
    return S


FORMATS = {
    "csr float64": lambda X: sparse.csr_matrix(X.astype(np.float64)),
    "csc float64": lambda X: sparse.csc_matrix(X.astype(np.float64)),
    "csr bool": lambda X: sparse.csr_matrix(X.astype(bool)),
    "csc uint8": lambda X: sparse.csc_matrix(X),
    "csr int64 indices": lambda X: with_64_bit_indices(sparse.csr_matrix(X.astype(np.float32))),
    "csc int64 indices": lambda X: with_64_bit_indices(sparse.csc_matrix(X.astype(np.int32))),
    "csr with stored zeros": with_stored_zeros,
    "coo": lambda X: sparse.coo_matrix(X.astype(np.float64)),
    "lil": lambda X: sparse.lil_matrix(X.astype(np.float64)),
    "dok": lambda X: sparse.dok_matrix(X.astype(np.float64)),
    "bsr": lambda X: sparse.bsr_matrix(X.astype(np.float64)),
    "dia": lambda X: sparse.dia_matrix(X.astype(np.float64)),
    "pandas sparse columns": lambda X: pd.DataFrame.sparse.from_spmatrix(
        sparse.csc_matrix(X.astype(np.float64))),
    "pandas sparse and dense columns": lambda X: pd.DataFrame(
        {f: (pd.arrays.SparseArray(X[:, f], fill_value=0) if f % 2 else X[:, f])
         for f in range(X.shape[1])}),
}
if hasattr(sparse, "csr_array"):
    FORMATS["csr_array"] = lambda X: sparse.csr_array(X.astype(np.float64))
    FORMATS["csc_array"] = lambda X: sparse.csc_array(X.astype(np.float64))


@pytest.mark.parametrize("name", sorted(FORMATS))
def test_every_sparse_format_ranks_as_the_dense_matrix(data, name):
    X, y, expected = data
    same_ranking(mrmr_rank.rank(FORMATS[name](X), y), expected)


def test_csr_with_unsorted_indices(data):
    X, y, expected = data
    S = sparse.csr_matrix(X)
    for r in range(S.shape[0]):  # every row's entries reversed
        a, b = S.indptr[r], S.indptr[r + 1]
        S.indices[a:b] = S.indices[a:b][::-1].copy()
        S.data[a:b] = S.data[a:b][::-1].copy()
    S.has_sorted_indices = False
    same_ranking(mrmr_rank.rank(S, y), expected)


def test_names_of_a_sparse_frame(data):
    X, y, expected = data
    frame = pd.DataFrame.sparse.from_spmatrix(sparse.csc_matrix(X),
                                              columns=[f"m{f}" for f in range(X.shape[1])])
    ranking = mrmr_rank.rank(frame, y, k=4)
    assert ranking.names == [f"m{f}" for f in expected.features[:4]]


def test_enough_entries_for_several_packing_threads():
    # Over two million entries: the packing is cut into parts, by feature for
    # CSC, by words of 64 samples for CSR.
    rng = np.random.default_rng(62)
    S = sparse.random(20000, 2000, density=0.06, format="csc", random_state=63,
                      data_rvs=np.ones)
    y = rng.integers(0, 3, size=20000)
    X = S.toarray().astype(np.uint8)
    for matrix in (S, S.tocsr()):
        same_ranking(mrmr_rank.rank(matrix, y, k=30), mrmr_rank.rank(X, y, k=30))


def bad(X, places, value, fmt):
    X = X.astype(np.float64)
    for sample, feature in places:
        X[sample, feature] = value
    return sparse.csr_matrix(X) if fmt == "csr" else sparse.csc_matrix(X)


X4 = np.array([[0, 1, 0], [1, 0, 1], [0, 1, 1], [1, 1, 0]], dtype=np.uint8)
Y4 = np.array([0, 1, 1, 0])


@pytest.mark.parametrize("fmt", ["csr", "csc"])
@pytest.mark.parametrize("places, value, message", [
    ([(1, 1)], 2, "X: feature 2 of 3, sample 2 of 4 is 2, not 0 or 1"),
    ([(0, 2)], 0.5, "X: feature 3 of 3, sample 1 of 4 is 0.5, not 0 or 1"),
    ([(3, 0)], -1, "X: feature 1 of 3, sample 4 of 4 is -1, not 0 or 1"),
    ([(2, 1)], np.nan, "X: feature 2 of 3, sample 3 of 4 is nan, not 0 or 1"),
    # The first in feature-by-feature order, whichever order the entries are in.
    ([(0, 2), (3, 0), (1, 0)], 7, "X: feature 1 of 3, sample 2 of 4 is 7, not 0 or 1"),
])
def test_values_neither_0_nor_1_are_named_as_for_a_dense_x(fmt, places, value, message):
    with pytest.raises(ValueError) as raised:
        mrmr_rank.rank(bad(X4, places, value, fmt), Y4, binary_only=True)
    assert str(raised.value) == message
    dense = X4.astype(np.float64)
    for sample, feature in places:
        dense[sample, feature] = value
    with pytest.raises(ValueError) as raised_dense:
        mrmr_rank.rank(dense, Y4, binary_only=True)
    assert str(raised_dense.value) == message


def by_hand(fmt, data, indices, indptr, shape):
    """A matrix of the given arrays as they are, unchecked and uncorrected."""
    matrix = sparse.csr_matrix(shape) if fmt == "csr" else sparse.csc_matrix(shape)
    matrix.data, matrix.indices, matrix.indptr = (np.asarray(data, dtype=np.float64),
                                                  np.asarray(indices, dtype=np.int32),
                                                  np.asarray(indptr, dtype=np.int32))
    return matrix


@pytest.mark.parametrize("fmt, data, indices, indptr, message", [
    # 4 samples x 3 features
    ("csc", [1, 1], [2, 2], [0, 2, 2, 2], "X: feature 1 of 3, sample 3 of 4 is listed twice"),
    ("csr", [1, 1, 1], [0, 2, 2], [0, 1, 3, 3, 3],
     "X: feature 3 of 3, sample 2 of 4 is listed twice"),
    ("csc", [1], [4], [0, 0, 1, 1],
     "X: feature 2 of 3 has an entry at sample index 4, outside 0 to 3"),
    ("csr", [1], [-1], [0, 0, 0, 1, 1],
     "X: sample 3 of 4 has an entry at feature index -1, outside 0 to 2"),
    ("csc", [1, 1], [0, 1], [0, 2, 1, 2], "X: offset 3 of 4 is below the one before it"),
    ("csc", [1], [0], [-1, 0, 1, 1], "X: offset 1 of 4 is negative"),
])
def test_entries_that_cannot_be_placed(fmt, data, indices, indptr, message):
    shape = (4, 3)
    with pytest.raises(ValueError) as raised:
        mrmr_rank.rank(by_hand(fmt, data, indices, indptr, shape), Y4)
    assert str(raised.value) == message


def test_offsets_past_the_indices_are_refused():
    with pytest.raises(ValueError, match="the sparse offsets name 5 entries, the indices hold 1"):
        mrmr_rank.rank(by_hand("csc", [1], [0], [0, 1, 1, 5], (4, 3)), Y4)


def test_complex_values_are_refused():
    with pytest.raises(ValueError, match="values of type complex128 are not numbers 0 or 1"):
        mrmr_rank.rank(sparse.csr_matrix(X4.astype(complex)), Y4)


def test_one_hot_genotypes_in_a_pipeline():
    # 0/1/2 genotypes one-hot encoded (a sparse CSR of floats) straight into
    # the selector, then a classifier.
    from sklearn.naive_bayes import BernoulliNB
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import OneHotEncoder

    rng = np.random.default_rng(64)
    genotypes = rng.integers(0, 3, size=(500, 40))
    y = (genotypes[:, 3] == 2).astype(int) ^ (rng.random(500) < 0.05)
    model = make_pipeline(OneHotEncoder(), mrmr_rank.MRMRSelector(n_features_to_select=5),
                          BernoulliNB())
    model.fit(genotypes, y)
    encoded = OneHotEncoder().fit_transform(genotypes)
    assert sparse.issparse(encoded)
    selector = model[1]
    expected = mrmr_rank.rank(encoded.toarray(), y, k=5)
    np.testing.assert_array_equal(selector.picks_, expected.features)
    assert 3 * 3 + 2 in selector.picks_[:1]  # genotype 2 of marker 4 first
    assert model.score(genotypes, y) > 0.9
