"""MRMRSelector: the ranking as a scikit-learn feature selector."""

import inspect
import numbers
import warnings

import numpy as np
from sklearn.base import BaseEstimator
from sklearn.feature_selection import SelectorMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_array, check_is_fitted

try:  # scikit-learn 1.6 and later
    from sklearn.utils.validation import validate_data
except ImportError:  # earlier: the estimator's own method
    def validate_data(estimator, *args, **kwargs):
        return estimator._validate_data(*args, **kwargs)

from ._arrays import _is_data_frame
from ._columns import BinOptions
from ._ranking import criterion_name, rank, without_missing_labels

# check_array's word for its check of finite values (renamed in 1.6).
_FINITE = ("ensure_all_finite" if "ensure_all_finite" in inspect.signature(check_array).parameters
           else "force_all_finite")


def _checkable(X):
    """X as scikit-learn's checks take it: a frame with columns of pandas'
    own types (categorical, nullable, string) as one of objects."""
    if _is_data_frame(X) and not all(isinstance(d, np.dtype) and d.kind in "biuf"
                                     for d in X.dtypes):
        return X.astype(object)
    return X


class MRMRSelector(SelectorMixin, BaseEstimator):
    """Keeps the first n_features_to_select features of the greedy
    minimum-redundancy maximum-relevance ranking of discrete features.

    X may be a float, integer or bool array, a pandas DataFrame of numeric,
    boolean, categorical and text columns, or a scipy sparse matrix. Each
    column becomes a feature of its kind, decided from all of its values as
    the mrmr command decides it for the same values written as CSV:
    binary (bool, or numbers all 0 or 1, ranked exactly as ever),
    categorical (integers or texts: each distinct value a level, integers
    in numeric order, texts in byte order of their UTF-8 text, at most 256
    levels; a pandas categorical column by its values' texts, not the order
    of its categories) or measured (any other real values, cut into `bins`
    levels as `discretize` says, with the cut points of the command's
    reader). Missing values (NaN, None, pandas' NA) do as `missing` says.

    Parameters
    ----------
    criterion : "mid", "miq", "mim", "mifs", "jmi", "disr", "jmim", "njmim",
        "cmim", "cife" or "icap"
    beta : float, the weight of the redundancy sum under "mifs" (default 1)
    n_features_to_select : int or float
        An int is a count of features; a float in (0, 1] a fraction of them.
        More than there are selects all, with a warning.
    n_jobs : int or None
        Worker threads at most; None or -1 for every hardware thread. No
        more run than the CPUs the process may use, nor 4096, and a table
        too small to share runs on one thread.
    discretize : "quantile", "uniform" or "sigma"
        How measured columns are cut: equal-frequency bins (the default;
        equal values always share a bin), equal-width bins between the
        column's minimum and maximum, or three levels at the mean -/+ sigma
        standard deviations.
    bins : int
        The bins of quantile and uniform, 2 to 256 (default 5).
    sigma : float
        The distance of sigma's cut points from the mean, in standard
        deviations (default 1).
    missing : "error", "level", "drop-feature" or "zero"
        A missing value of X is an error (the default), a level of its own,
        leaves its feature out (never selected; "drop-marker" is the same)
        or counts as 0.
    missing_label : "error" or "drop"
        A missing label is an error (the default), or its sample is left
        out of the fit.
    binary_only : bool
        True refuses every value of X but 0 and 1.

    Attributes
    ----------
    picks_ : int64 array, the selected features in pick order.
    ranking_ : int64 array (n_features_in_,), the pick position of every
        feature, 1 for the first pick; features not picked share the rank
        after the last pick.
    scores_ : float32 array (n_features_in_,), the score with which each
        feature was picked (the relevance for the first); NaN if not picked.
    relevance_ : float32 array (n_features_in_,), every feature's mutual
        information with the label, in bits; NaN for a feature left out for
        its missing values.
    n_features_in_, feature_names_in_ : as in scikit-learn.
    """

    def __init__(self, criterion="mid", n_features_to_select=10, n_jobs=None, beta=1.0,
                 discretize="quantile", bins=5, sigma=1.0, missing="error",
                 missing_label="error", binary_only=False):
        self.criterion = criterion
        self.beta = beta
        self.n_features_to_select = n_features_to_select
        self.n_jobs = n_jobs
        self.discretize = discretize
        self.bins = bins
        self.sigma = sigma
        self.missing = missing
        self.missing_label = missing_label
        self.binary_only = binary_only

    def _pick_count(self, n_features):
        wanted = self.n_features_to_select
        if isinstance(wanted, (bool, np.bool_)) or not isinstance(wanted, numbers.Real):
            raise ValueError(
                f"n_features_to_select must be an int or a float, not {wanted!r}")
        if isinstance(wanted, numbers.Integral):
            if wanted < 1:
                raise ValueError(f"n_features_to_select must be at least 1, not {wanted}")
            if wanted > n_features:
                warnings.warn(
                    f"n_features_to_select={wanted} is more than n_features={n_features}; "
                    "all the features are selected", UserWarning)
            return min(int(wanted), n_features)
        if not 0.0 < wanted <= 1.0:
            raise ValueError(
                f"a fractional n_features_to_select must lie in (0, 1], not {wanted}")
        return max(1, int(wanted * n_features))

    def fit(self, X, y):
        """Ranks the features of X (samples x features) against y."""
        criterion_name(self.criterion)
        BinOptions(self.discretize, self.bins, self.sigma, self.missing)
        # scikit-learn's own checks first (sparse, complex, empty, NaN unless
        # missing values are taken, shapes), with its messages, of the samples
        # that have a label; then the engine's of the values.
        finite = {_FINITE: self.missing == "error" or "allow-nan"}
        checked, labels = validate_data(self, *without_missing_labels(_checkable(X), y,
                                                                      self.missing_label),
                                        dtype=None, accept_sparse=("csc", "csr"), **finite)
        # A continuous target is refused as scikit-learn's classifiers refuse it.
        check_classification_targets(labels)
        # A frame keeps the kinds of its columns (nullable, categorical); the
        # samples without a label are left out after the columns are binned.
        if self.missing_label == "error":
            X, y = (X if _is_data_frame(X) else checked), labels
        n_features = self.n_features_in_
        count = self._pick_count(n_features)
        features, scores, relevance = rank(
            X, y, self.criterion, count, self.n_jobs, beta=self.beta,
            discretize=self.discretize, bins=self.bins, sigma=self.sigma, missing=self.missing,
            missing_label=self.missing_label, binary_only=self.binary_only)
        ranking = np.full(n_features, count + 1, dtype=np.int64)
        ranking[features] = np.arange(1, count + 1)
        self.picks_ = features
        self.ranking_ = ranking
        self.scores_ = np.full(n_features, np.nan, dtype=np.float32)
        self.scores_[features] = scores
        self.relevance_ = relevance
        return self

    def transform(self, X):
        """The selected columns of X: for a frame with columns of pandas' own
        types (categorical, nullable, string), as an array of objects."""
        return super().transform(_checkable(X))

    def _get_support_mask(self):
        check_is_fitted(self)
        return self.ranking_ <= len(self.picks_)

    # What it accepts: class labels y, always; X of numbers, bools or texts,
    # dense or sparse; NaN when missing values are taken.
    def _more_tags(self):
        return {"requires_y": True, "X_types": ["2darray", "sparse", "categorical", "string"],
                "allow_nan": self.missing != "error"}

    def __sklearn_tags__(self):  # scikit-learn 1.6 and later
        tags = super().__sklearn_tags__()
        tags.target_tags.required = True
        tags.input_tags.allow_nan = self.missing != "error"
        tags.input_tags.sparse = True
        tags.input_tags.categorical = True
        tags.input_tags.string = True
        return tags
