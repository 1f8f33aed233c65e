"""MRMRSelector: the ranking as a scikit-learn feature selector."""

import numbers
import warnings

import numpy as np
from sklearn.base import BaseEstimator
from sklearn.feature_selection import SelectorMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

try:  # scikit-learn 1.6 and later
    from sklearn.utils.validation import validate_data
except ImportError:  # earlier: the estimator's own method
    def validate_data(estimator, *args, **kwargs):
        return estimator._validate_data(*args, **kwargs)

from ._arrays import as_matrix
from ._ranking import criterion_name, rank


class MRMRSelector(SelectorMixin, BaseEstimator):
    """Keeps the first n_features_to_select features of the greedy
    minimum-redundancy maximum-relevance ranking of binary features.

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

    Attributes
    ----------
    picks_ : int64 array, the selected features in pick order.
    ranking_ : int64 array (n_features_in_,), the pick position of every
        feature, 1 for the first pick; features not picked share the rank
        after the last pick.
    scores_ : float32 array (n_features_in_,), the score with which each
        feature was picked (the relevance for the first); NaN if not picked.
    relevance_ : float32 array (n_features_in_,), every feature's mutual
        information with the label, in bits.
    n_features_in_, feature_names_in_ : as in scikit-learn.
    """

    def __init__(self, criterion="mid", n_features_to_select=10, n_jobs=None, beta=1.0):
        self.criterion = criterion
        self.beta = beta
        self.n_features_to_select = n_features_to_select
        self.n_jobs = n_jobs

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
        """Ranks the features of X (0/1, samples x features) against y."""
        criterion_name(self.criterion)
        # scikit-learn's own checks first (sparse, complex, empty, NaN, shapes),
        # with its messages; then the engine's check of the 0/1 values.
        X, y = validate_data(self, X, y, dtype=None, accept_sparse=("csc", "csr"))
        # A continuous target is refused as scikit-learn's classifiers refuse it.
        check_classification_targets(y)
        X = as_matrix(X)
        n_features = X.shape[1]
        count = self._pick_count(n_features)
        features, scores, relevance = rank(X, y, self.criterion, count, self.n_jobs,
                                           beta=self.beta)
        ranking = np.full(n_features, count + 1, dtype=np.int64)
        ranking[features] = np.arange(1, count + 1)
        self.picks_ = features
        self.ranking_ = ranking
        self.scores_ = np.full(n_features, np.nan, dtype=np.float32)
        self.scores_[features] = scores
        self.relevance_ = relevance
        return self

    def _get_support_mask(self):
        check_is_fitted(self)
        return self.ranking_ <= len(self.picks_)

    # What it accepts: class labels y, always; X of 0/1 values without NaN,
    # dense or sparse.
    def _more_tags(self):
        return {"requires_y": True, "X_types": ["2darray", "sparse"], "allow_nan": False}

    def __sklearn_tags__(self):  # scikit-learn 1.6 and later
        tags = super().__sklearn_tags__()
        tags.target_tags.required = True
        tags.input_tags.allow_nan = False
        tags.input_tags.sparse = True
        return tags
