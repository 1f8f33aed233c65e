"""Array-likes turned into the arrays that the engine takes."""

import numpy as np

from . import _engine
from ._columns import BinOptions, LeveledMatrix, leveled_matrix

_ENGINE_KINDS = "biu"  # bool, signed and unsigned integers
_INT64_MAX = np.iinfo(np.int64).max
# The engine counts its workers in 32 bits.
_MOST_JOBS = np.iinfo(np.int32).max


def _is_data_frame(X):
    return hasattr(X, "dtypes") and hasattr(X, "to_numpy") and hasattr(X, "columns")


def _is_sparse(X):
    """A scipy sparse matrix or array, told without importing scipy."""
    return hasattr(X, "tocsc") and hasattr(X, "nnz") and hasattr(X, "format")


class SparseMatrix:
    """A sparse X as the engine takes it: compressed by feature (CSC) or by
    sample (CSR), with one 0/1 byte per entry, or None when all are 1."""

    def __init__(self, by_feature, shape, offsets, indices, values):
        self.by_feature = by_feature
        self.shape = shape
        self.offsets = offsets
        self.indices = indices
        self.values = values

    def dataset(self, labels):
        return _engine.Dataset.from_sparse(self.by_feature, self.shape[0], self.shape[1],
                                           self.offsets, self.indices, self.values, labels)


def engine_dataset(X, labels):
    """The engine's dataset of as_matrix(X) or as_features(X) and int64 labels."""
    if isinstance(X, (SparseMatrix, LeveledMatrix)):
        return X.dataset(labels)
    return _engine.Dataset.from_array(X, labels)


def _sparse_frame(X):
    """A DataFrame whose columns are all sparse with fill value 0, as a
    scipy matrix; None for any other frame."""
    dtypes = list(X.dtypes)
    if not dtypes or not all(type(d).__name__ == "SparseDtype" and d.fill_value == 0
                             for d in dtypes):
        return None
    return X.sparse.to_coo()


def as_matrix(X):
    """X (samples x features, 0/1) as a contiguous 2-D array of bool or
    integers in native byte order, or for a sparse X a SparseMatrix.
    Floating-point values must be exactly 0 or 1."""
    if isinstance(X, SparseMatrix):
        return X
    if _is_data_frame(X):
        sparse = _sparse_frame(X)
        X = X.to_numpy() if sparse is None else sparse
    if _is_sparse(X):
        return _as_sparse(X)
    X = np.asarray(X)
    if X.ndim != 2:
        raise ValueError(f"X: expected a 2-D array (samples x features), got {X.ndim}-D")
    if X.dtype.kind not in _ENGINE_KINDS:
        X = _as_integers(X)
    elif not X.dtype.isnative:  # the engine reads integers in this machine's byte order
        X = X.astype(X.dtype.newbyteorder("="), order="K")
    if not (X.flags.c_contiguous or X.flags.f_contiguous):
        X = np.ascontiguousarray(X)
    return X


def _all_binary(X):
    """Whether every value of the dense X is 0 or 1 (bool, numbers)."""
    if X.dtype.kind == "b":
        return True
    if X.dtype.kind == "O":
        try:
            X = X.astype(np.float64)
        except (TypeError, ValueError, OverflowError):
            return False
    if X.dtype.kind in "iu":  # without a temporary array the size of X
        return X.size == 0 or bool(X.min() >= 0 and X.max() <= 1)
    if X.dtype.kind != "f":
        return False
    return bool(((X == 0) | (X == 1)).all())


def _frame_column(X, index):
    """(values, integers) of column `index` of a DataFrame: numbers as they
    are, pandas' nullable numbers as float64 with NaN for NA, anything else
    (categorical, text, object) as objects."""
    column = X.iloc[:, index]
    dtype = column.dtype
    if isinstance(dtype, np.dtype) and dtype.kind in "biuf":
        return column.to_numpy(), None
    kind = getattr(dtype, "kind", "O")
    if not isinstance(dtype, np.dtype) and kind in "biuf" and hasattr(dtype, "na_value"):
        return column.to_numpy(dtype=np.float64, na_value=np.nan), kind in "biu"
    if kind in "mMcV":
        raise ValueError(f"X: column {index + 1} of {X.shape[1]} ({X.columns[index]}): values "
                         f"of type {dtype} are not taken; use numbers, bools or texts")
    return np.asarray(column.astype(object)), None


def as_features(X, options=None, categorical=(), measured=(), binary_only=False):
    """X (samples x features) as the engine takes it: as_matrix(X) when every
    value is 0 or 1 (or binary_only, which refuses any other value), else a
    LeveledMatrix of each column as the mrmr command's reader makes it."""
    if binary_only or isinstance(X, (SparseMatrix, LeveledMatrix)):
        return as_matrix(X)
    options = options or BinOptions()
    forced = bool(categorical) or bool(measured)
    if _is_data_frame(X):
        sparse = _sparse_frame(X)
        if sparse is None:
            numeric = all(isinstance(d, np.dtype) and d.kind in "biuf" for d in X.dtypes)
            if numeric and not forced and _all_binary(X.to_numpy()):
                return as_matrix(X)
            columns = [_frame_column(X, f) for f in range(X.shape[1])]
            if not columns or X.shape[0] == 0:
                return as_matrix(X)
            return leveled_matrix(columns, list(X.columns), options, categorical, measured)
        X = sparse
    if _is_sparse(X):
        if not forced and X.dtype.kind != "c":
            try:
                return _as_sparse(X)
            except ValueError:
                pass
        if X.dtype.kind == "c" or len(X.shape) != 2:
            return _as_sparse(X)  # which names what is wrong
        X = X.toarray()
    X = np.asarray(X)
    if X.dtype.kind == "U":  # texts
        X = X.astype(object)
    if X.ndim != 2 or X.size == 0 or X.dtype.kind not in "biufO" or \
            (not forced and _all_binary(X)):
        return as_matrix(X)
    X = np.asfortranarray(X)  # each column contiguous, read in place
    return leveled_matrix([(X[:, f], None) for f in range(X.shape[1])], None, options,
                          categorical, measured)


def _as_sparse(X):
    """The entries of a scipy sparse X, straight from its arrays: CSR and
    CSC as they are, other formats as CSC."""
    if len(X.shape) != 2:
        raise ValueError(f"X: expected a 2-D array (samples x features), got {len(X.shape)}-D")
    if X.format not in ("csr", "csc"):
        X = X.tocsc()
    by_feature = X.format == "csc"
    offsets, indices = X.indptr, X.indices
    if offsets.dtype != indices.dtype or offsets.dtype not in (np.int32, np.int64):
        offsets, indices = offsets.astype(np.int64), indices.astype(np.int64)
    offsets, indices = np.ascontiguousarray(offsets), np.ascontiguousarray(indices)
    data = X.data
    if data.dtype.kind not in "biuf":
        raise ValueError(f"X: values of type {data.dtype} are not numbers 0 or 1")
    ones = data if data.dtype == np.bool_ else data == 1
    values = None
    if not ones.all():
        if data.dtype != np.bool_:
            bad = ~ones & (data != 0)
            bad[:offsets[0]] = bad[offsets[-1]:] = False  # only the entries in use count
            if bad.any():
                raise ValueError(_first_bad_entry(X, by_feature, offsets, indices, bad))
        values = np.ascontiguousarray(ones).view(np.uint8)
    return SparseMatrix(by_feature, X.shape, offsets, indices, values)


def _first_bad_entry(X, by_feature, offsets, indices, bad):
    """The message about the entry, first in feature-by-feature order, that
    is neither 0 nor 1."""
    positions = np.flatnonzero(bad)
    outer = np.searchsorted(offsets, positions, side="right") - 1
    inner = indices[positions]
    feature, sample = (outer, inner) if by_feature else (inner, outer)
    first = np.lexsort((sample, feature))[0]
    return _engine.not_binary_message(int(feature[first]), X.shape[1], int(sample[first]),
                                      X.shape[0], _value_text(float(X.data[positions[first]])))


def _value_text(value):
    return str(int(value)) if np.isfinite(value) and value == int(value) else str(value)


def _as_integers(X):
    if X.dtype.kind == "O":
        try:
            X = X.astype(np.float64)
        except (TypeError, ValueError, OverflowError):
            raise ValueError("X: every value must be a number, 0 or 1") from None
    if X.dtype.kind != "f":
        raise ValueError(f"X: values of type {X.dtype} are not numbers 0 or 1")
    bad = (X != 0) & (X != 1)
    if bad.any():
        feature, sample = np.argwhere(bad.T)[0]  # the first in feature-by-feature order
        raise ValueError(_engine.not_binary_message(int(feature), X.shape[1], int(sample),
                                                    X.shape[0],
                                                    _value_text(float(X[sample, feature]))))
    return X.astype(np.uint8, order="K")


def as_labels(y):
    """One int64 label per sample. Integer labels are taken as they are;
    others (strings, whole-number floats, any orderable values) become codes
    in the sorted order of their distinct values. Only which samples share a
    label matters to the scores. A missing label (NaN, None, NaT) or a float
    that is not a whole number (a continuous target) is a ValueError naming
    the first such sample."""
    y = np.asarray(y)
    if y.ndim == 2 and y.shape[1] == 1:
        y = y.ravel()
    if y.ndim != 1:
        raise ValueError(f"y: expected a 1-D array of labels, got {y.ndim}-D")
    kind = y.dtype.kind
    if kind in "bi" or (kind == "u" and (y.size == 0 or y.max() <= _INT64_MAX)):
        return y.astype(np.int64, copy=False)
    if kind == "c":
        raise ValueError("y: complex values are not class labels")
    if kind == "f":
        _check_float_labels(y)
    elif kind in "mM":
        missing = np.isnat(y)
        if missing.any():
            raise ValueError(_missing_label_message(int(np.argmax(missing)), y.size, "NaT"))
    elif kind == "O":
        _check_object_labels(y)
    try:
        _, codes = np.unique(y, return_inverse=True)
    except TypeError:
        raise ValueError("y: the labels cannot be put in order") from None
    return codes.astype(np.int64).ravel()


def missing_labels(y):
    """Where y's labels are missing (NaN, None, pandas' NA, NaT): a bool
    array, one per sample."""
    y = np.asarray(y)
    if y.ndim == 2 and y.shape[1] == 1:
        y = y.ravel()
    if y.ndim != 1:
        raise ValueError(f"y: expected a 1-D array of labels, got {y.ndim}-D")
    if y.dtype.kind == "f":
        return np.isnan(y)
    if y.dtype.kind in "mM":
        return np.isnat(y)
    if y.dtype.kind == "O":
        return np.array([v is None or type(v).__name__ in _MISSING_TYPES
                         or (isinstance(v, (float, np.floating)) and v != v) for v in y],
                        dtype=bool)
    return np.zeros(y.shape, dtype=bool)


def sample_rows(X, keep):
    """The samples of X where keep is true (X: array-like, DataFrame or
    scipy sparse)."""
    if _is_data_frame(X):
        return X.iloc[np.flatnonzero(keep)]
    if _is_sparse(X):
        return X.tocsr()[np.flatnonzero(keep)]
    return np.asarray(X)[keep]


def _missing_label_message(index, count, value_text):
    return f"y: label {index + 1} of {count} is {value_text}; every sample needs a class label"


def _continuous_label_message(index, count, value):
    return (f"y: label {index + 1} of {count} is {value!r}, not a whole number: the target "
            "looks continuous, and a ranking needs class labels")


def _check_float_labels(y):
    missing = np.isnan(y)
    if missing.any():
        raise ValueError(_missing_label_message(int(np.argmax(missing)), y.size, "NaN"))
    with np.errstate(invalid="ignore"):
        fractional = ~np.isfinite(y) | (y != np.floor(y))
    if fractional.any():
        first = int(np.argmax(fractional))
        raise ValueError(_continuous_label_message(first, y.size, float(y[first])))


# Missing values of pandas, told apart without importing it.
_MISSING_TYPES = ("NAType", "NaTType")


def _check_object_labels(y):
    for index, value in enumerate(y):
        if value is None:
            raise ValueError(_missing_label_message(index, y.size, "None"))
        if type(value).__name__ in _MISSING_TYPES:
            raise ValueError(_missing_label_message(index, y.size, str(value)))
        if isinstance(value, (float, np.floating)):
            if value != value:
                raise ValueError(_missing_label_message(index, y.size, "NaN"))
            if not float(value).is_integer():
                raise ValueError(_continuous_label_message(index, y.size, float(value)))


def as_written_labels(y):
    """Integer labels, as a dataset file holds them (16-bit, checked when
    written)."""
    y = np.asarray(y)
    if y.ndim == 2 and y.shape[1] == 1:
        y = y.ravel()
    if y.ndim != 1:
        raise ValueError(f"y: expected a 1-D array of labels, got {y.ndim}-D")
    if y.dtype.kind not in "biu":
        raise ValueError("y: a dataset file holds integer labels")
    if y.dtype.kind == "u":  # past the int64 range the label fits no file anyway
        y = np.minimum(y, _INT64_MAX)
    return y.astype(np.int64, copy=False)


def worker_count(n_jobs):
    """n_jobs as in scikit-learn: None or -1 for every hardware thread, -2
    for all but one, and so on."""
    if n_jobs is None:
        return 0
    if isinstance(n_jobs, (bool, np.bool_)) or not isinstance(n_jobs, (int, np.integer)):
        raise ValueError(f"n_jobs must be an integer or None, not {n_jobs!r}")
    n_jobs = int(n_jobs)
    if n_jobs == 0:
        raise ValueError("n_jobs == 0 has no meaning")
    if n_jobs > _MOST_JOBS:
        raise ValueError(f"n_jobs={n_jobs} is more than the {_MOST_JOBS} workers allowed")
    if n_jobs > 0:
        return n_jobs
    return max(1, _engine.hardware_workers() + 1 + n_jobs)
