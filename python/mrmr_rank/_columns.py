"""Columns of any kind turned into features of levels, as the delimited-text
reader of the mrmr command makes them from the same values written as CSV.

Every column's kind is decided from all of its values:
  binary       bool, or numbers all 0 or 1;
  categorical  integers, or texts: each distinct value a level, integers in
               numeric order, texts in byte order of their UTF-8 text (a
               pandas categorical column as the texts or numbers of its
               values, not in the order of its categories);
  measured     any other real values, cut into bins by the engine's
               bin_column (the reader's own cut points).
A value is missing when it is NaN, None, pandas' NA or NaT, or a text the
reader takes as missing (empty, NA, NaN in any case, ?)."""

import math
import numbers
import re
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from . import _engine

_DISCRETIZE = ("quantile", "uniform", "sigma")
_MISSING = ("error", "level", "drop-feature", "drop-marker", "zero")
_MISSING_TEXTS = {"", "na", "nan", "?"}
_INTEGER_TEXT = re.compile(r"[+-]?[0-9]+")
_NUMBER_TEXT = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")
_MAX_LEVELS = 256
# Columns binned at once: bin_column releases the interpreter's lock.
_MOST_THREADS = 8


class BinOptions:
    """discretize, bins, sigma and missing, checked once."""

    def __init__(self, discretize="quantile", bins=5, sigma=1.0, missing="error"):
        if discretize not in _DISCRETIZE:
            raise ValueError(
                f'discretize must be "quantile", "uniform" or "sigma", not {discretize!r}')
        if isinstance(bins, (bool, np.bool_)) or not isinstance(bins, numbers.Integral) \
                or not 2 <= bins <= _MAX_LEVELS:
            raise ValueError(f"bins must be a whole number from 2 to {_MAX_LEVELS}, not {bins!r}")
        if isinstance(sigma, (bool, np.bool_)) or not isinstance(sigma, numbers.Real) \
                or not (math.isfinite(sigma) and sigma > 0):
            raise ValueError(f"sigma must be a number above 0, not {sigma!r}")
        if missing not in _MISSING:
            raise ValueError('missing must be "error", "level", "drop-feature" or "zero", '
                             f"not {missing!r}")
        self.discretize = discretize
        self.bins = int(bins)
        self.sigma = float(sigma)
        self.missing = "drop-feature" if missing == "drop-marker" else missing


class LeveledMatrix:
    """Features of levels as the engine takes them: codes (samples x kept
    features, Fortran order), the level count of each, and the index in X of
    each kept feature."""

    def __init__(self, codes, level_counts, kept, shape):
        self.codes = codes
        self.level_counts = level_counts
        self.kept = kept
        self.shape = shape

    def dataset(self, labels):
        return _engine.Dataset.from_codes(self.codes, self.level_counts, labels)

    def samples(self, keep):
        """The same features of the samples where keep is true."""
        codes = np.asfortranarray(self.codes[keep])
        return LeveledMatrix(codes, self.level_counts, self.kept, (len(codes), self.shape[1]))


def _is_missing(value):
    if value is None or type(value).__name__ in ("NAType", "NaTType"):
        return True
    if isinstance(value, (float, np.floating)):
        return value != value
    if isinstance(value, str):
        return value.strip().lower() in _MISSING_TEXTS
    return False


def _number_text(value):
    """A value's text in a column of texts, as pandas writes it to CSV and
    the reader names it."""
    if isinstance(value, (bool, np.bool_)):
        return str(bool(value))
    if isinstance(value, numbers.Integral):
        return str(int(value))
    value = float(value)
    return str(int(value)) if value.is_integer() else repr(value)


def _unknown(value):
    raise ValueError(f"a value of type {type(value).__name__} is neither a number, a bool nor "
                     "a text")


def _object_column(values):
    """(numbers as float64 with NaN for missing, integers) for a column of
    numbers or of texts of numbers; (None, texts with None for missing) for
    one of texts."""
    present = [v for v in values if not _is_missing(v)]
    if all(isinstance(v, (numbers.Real, np.bool_)) and not isinstance(v, str) for v in present):
        integers = all(isinstance(v, (numbers.Integral, np.bool_)) for v in present)
        numbers_ = np.array([math.nan if _is_missing(v) else float(v) for v in values])
        return numbers_, integers
    if all(isinstance(v, str) and _NUMBER_TEXT.fullmatch(v.strip()) for v in present):
        integers = all(_INTEGER_TEXT.fullmatch(v.strip()) for v in present)
        numbers_ = np.array([math.nan if _is_missing(v) else float(v) for v in values])
        return numbers_, integers
    texts = [None if _is_missing(v) else (v.strip() if isinstance(v, str) else _number_text(v))
             if isinstance(v, (str, numbers.Real, np.bool_)) else _unknown(v) for v in values]
    return None, texts


def _text_codes(texts, missing):
    """(codes, levels, missing count) of a column of texts (None: missing):
    each distinct text a level in byte order, missing values as `missing`
    says (zero: the level of the text "0"), as the reader codes them."""
    absent = sum(t is None for t in texts)
    names = {t.encode("utf-8", "surrogateescape") for t in texts if t is not None}
    if absent and missing == "zero":
        names.add(b"0")
    names = sorted(names)
    level_of = {name.decode("utf-8", "surrogateescape"): code for code, name in enumerate(names)}
    missing_code = len(names) if missing == "level" else level_of.get("0", 0)
    levels = max(1, len(names) + (1 if absent and missing == "level" else 0))
    if levels > _MAX_LEVELS:
        raise ValueError(f"{len(names)} distinct values, more than the {_MAX_LEVELS} levels a "
                         "feature may have" + (", and missing values would be one more"
                                               if len(names) <= _MAX_LEVELS else ""))
    codes = np.array([missing_code if t is None else level_of[t] for t in texts], dtype=np.uint8)
    return codes, levels, absent


def _first_missing_text(texts):
    first = next(i for i, t in enumerate(texts) if t is None)
    return f"value {first + 1} of {len(texts)} is missing"


def _column_feature(values, integers, forced, options):
    """(codes, levels) of one column, or None when it is left out for its
    missing values; ValueError with the problem (without the column)."""
    if values.dtype.kind != "O":
        numbers_ = values.astype(np.float64, copy=False)
    else:
        numbers_, integers = _object_column(values)
        if numbers_ is None:
            texts = integers
            if forced == "measured":
                raise ValueError("its values are texts, which cannot be measured")
            if any(t is None for t in texts):
                if options.missing == "error":
                    raise ValueError(_first_missing_text(texts))
                if options.missing == "drop-feature":
                    return None
            codes, levels, _ = _text_codes(texts, options.missing)
            return codes, levels
    levels, codes, _, _, _, _ = _engine.bin_column(
        numbers_, bool(integers), forced or "", options.discretize, options.bins,
        options.sigma, options.missing)
    if levels == 0:
        return None
    return codes, levels


def _kind_of(key, index, names, categorical, measured):
    for kind, chosen in (("categorical", categorical), ("measured", measured)):
        if chosen and (index in chosen or (names is not None and key in chosen)):
            return kind
    return None


def leveled_matrix(columns, names, options, categorical=(), measured=()):
    """The features of `columns` (a list of (values, integers) of 1-D arrays,
    one per column of X, integers saying that the values are integers, None
    to tell from their type; names: the frame's column names, or None): a
    LeveledMatrix."""
    categorical, measured = set(categorical or ()), set(measured or ())
    samples = len(columns[0][0]) if columns else 0
    label_names = names if names is not None else range(len(columns))

    def feature(index):
        values, integers = columns[index]
        key = label_names[index]
        forced = _kind_of(key, index, names, categorical, measured)
        if integers is None:
            integers = values.dtype.kind in "biu"
        try:
            return _column_feature(values, integers, forced, options)
        except ValueError as problem:
            where = (f"column {index + 1} of {len(columns)} ({key})" if names is not None
                     else f"feature {index + 1} of {len(columns)}")
            hint = ""
            if "levels a feature may have" in str(problem) and "one more" not in str(problem) \
                    and forced != "categorical":
                hint = "; cut it into bins with measured=[...], or leave it out"
            raise ValueError(f"X: {where}: {problem}{hint}") from None

    threads = max(1, min(_MOST_THREADS, _engine.hardware_workers(), len(columns)))
    with ThreadPoolExecutor(threads) as pool:
        # In column order: the first column that cannot be a feature is named.
        made = list(pool.map(feature, range(len(columns))))
    kept = [index for index, one in enumerate(made) if one is not None]
    chosen_codes = [made[index][0] for index in kept]
    level_counts = [made[index][1] for index in kept]
    if not kept:
        raise ValueError("X: has no feature left: each has missing values")
    codes = np.empty((samples, len(kept)), dtype=np.uint8, order="F")
    for f, column in enumerate(chosen_codes):
        codes[:, f] = column
    return LeveledMatrix(codes, np.array(level_counts, dtype=np.uint16),
                         np.array(kept, dtype=np.int64), (samples, len(columns)))
