"""MRMRSelector: scikit-learn's estimator checks, and what it selects."""

import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.pipeline import make_pipeline
from sklearn.utils.estimator_checks import check_estimator

import mrmr_rank
from conftest import structured_dataset

# These checks fit on continuous random data, which the selector bins, and
# which a selector of binary features only refuses (ValueError: "... is
# 0.548..., not 0 or 1"). Each is run on the selector as it is, and on
# ThresholdedSelector with binary_only, fed each column thresholded at its
# median, so that what the check is about (parameters, pickling,
# idempotence, names, dtypes ...) is checked for binary features as well.
FITS_ON_CONTINUOUS_DATA = {
    "check_dict_unchanged",
    "check_dont_overwrite_parameters",
    "check_dtype_object",
    "check_estimators_dtypes",
    "check_estimators_fit_returns_self",
    "check_estimators_overwrite_params",
    "check_estimator_sparse_data",
    "check_estimators_pickle",
    "check_estimators_nan_inf",
    "check_fit2d_1feature",
    "check_fit2d_1sample",
    "check_fit2d_predict1d",
    "check_fit_check_is_fitted",
    "check_fit_idempotent",
    "check_fit_score_takes_y",
    "check_methods_sample_order_invariance",
    "check_methods_subset_invariance",
    "check_n_features_in",
    "check_pipeline_consistency",
    "check_transformer_data_not_an_array",
    "check_transformer_general",
    "check_transformer_preserve_dtypes",
}


class ThresholdedSelector(mrmr_rank.MRMRSelector):
    """MRMRSelector fitted on X > (median of each column of X); a sparse X
    keeps its format (dok and lil become coo) and index type, its stored
    values above 0.9 made 1, the others 0."""

    def fit(self, X, y):
        if isinstance(X, pd.DataFrame):
            return super().fit(X > X.median(), y)
        if hasattr(X, "toarray"):
            X = X.tocoo() if X.format in ("dok", "lil") else X.copy()
            X.data = (X.data > 0.9).astype(X.data.dtype)
            return super().fit(X, y)
        X = np.asarray(X, dtype=np.float64)
        if isinstance(X, np.ndarray) and X.ndim == 2 and X.size and np.isfinite(X).all():
            X = X > np.median(X, axis=0)
        return super().fit(X, y)


def generated_checks(estimator):
    for est, check in check_estimator(estimator, generate_only=True):
        yield est, check, getattr(check, "func", check).__name__


ALL_CHECKS = [name for _, _, name in generated_checks(mrmr_rank.MRMRSelector())]


def test_the_list_of_continuous_checks_names_real_checks():
    assert FITS_ON_CONTINUOUS_DATA <= set(ALL_CHECKS)


@pytest.mark.parametrize("selector_class, name", [
    *((mrmr_rank.MRMRSelector, name) for name in ALL_CHECKS),
    *((ThresholdedSelector, name) for name in ALL_CHECKS if name in FITS_ON_CONTINUOUS_DATA)])
def test_estimator_check(selector_class, name):
    selector = selector_class(binary_only=selector_class is ThresholdedSelector)
    found = [(est, check) for est, check, n in generated_checks(selector) if n == name]
    assert found
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)  # more features asked for than there are
        for est, check in found:
            check(est)


def test_continuous_data_is_refused_by_the_selector_itself():
    X = np.random.default_rng(0).uniform(size=(20, 4)) * 3
    with pytest.raises(ValueError, match="not 0 or 1"):
        mrmr_rank.MRMRSelector(binary_only=True).fit(X, np.arange(20) % 2)


def test_a_continuous_target_is_refused_as_classifiers_refuse_it():
    X, _ = structured_dataset(30, 4, 2, 47)
    y = np.random.default_rng(1).random(30)
    with pytest.raises(ValueError, match="Unknown label type: .continuous"):
        mrmr_rank.MRMRSelector().fit(X, y)
    with pytest.raises(ValueError, match="Input y contains NaN"):
        mrmr_rank.MRMRSelector().fit(X, np.where(np.arange(30) == 3, np.nan, 1.0))


def test_tags_say_what_it_accepts():
    try:  # scikit-learn 1.6 and later
        from sklearn.utils import get_tags
    except ImportError:
        from sklearn.utils._tags import _safe_tags
        tags = _safe_tags(mrmr_rank.MRMRSelector())
        assert tags["requires_y"] and not tags["allow_nan"]
    else:
        tags = get_tags(mrmr_rank.MRMRSelector())
        assert tags.target_tags.required and not tags.input_tags.allow_nan


@pytest.mark.parametrize("criterion", ["mid", "miq"])
def test_the_selector_keeps_the_first_picks_of_rank(criterion):
    X, y = structured_dataset(300, 25, 3, 41)
    ranking = mrmr_rank.rank(X, y, criterion=criterion)
    selector = mrmr_rank.MRMRSelector(criterion=criterion, n_features_to_select=6).fit(X, y)
    np.testing.assert_array_equal(selector.picks_, ranking.features[:6])
    np.testing.assert_array_equal(selector.get_support(indices=True), np.sort(ranking.features[:6]))
    np.testing.assert_array_equal(selector.transform(X), X[:, np.sort(ranking.features[:6])])
    np.testing.assert_array_equal(selector.relevance_, ranking.relevance)
    expected_ranks = np.full(25, 7)
    expected_ranks[ranking.features[:6]] = np.arange(1, 7)
    np.testing.assert_array_equal(selector.ranking_, expected_ranks)
    np.testing.assert_array_equal(selector.scores_[ranking.features[:6]], ranking.scores[:6])
    assert np.isnan(np.delete(selector.scores_, ranking.features[:6])).all()


def test_feature_names_come_from_a_data_frame():
    X, y = structured_dataset(200, 8, 2, 42)
    frame = pd.DataFrame(X.astype(bool), columns=[f"gene{i}" for i in range(8)])
    selector = mrmr_rank.MRMRSelector(n_features_to_select=3).fit(frame, y)
    picked = np.sort(mrmr_rank.rank(X, y, k=3).features)
    assert list(selector.get_feature_names_out()) == [f"gene{i}" for i in picked]
    assert list(selector.transform(frame).shape) == [200, 3]


@pytest.mark.parametrize("wanted, selected", [(0.25, 5), (1.0, 20), (0.01, 1), (3, 3)])
def test_counts_and_fractions(wanted, selected):
    X, y = structured_dataset(100, 20, 2, 43)
    assert len(mrmr_rank.MRMRSelector(n_features_to_select=wanted).fit(X, y).picks_) == selected


def test_more_features_asked_for_than_there_are_selects_all_with_a_warning():
    X, y = structured_dataset(100, 4, 2, 44)
    with pytest.warns(UserWarning, match="n_features_to_select=10 is more than n_features=4"):
        selector = mrmr_rank.MRMRSelector().fit(X, y)
    assert selector.get_support().all()


@pytest.mark.parametrize("arguments", [
    {"n_features_to_select": 0}, {"n_features_to_select": 1.5}, {"n_features_to_select": "all"},
    {"criterion": "mrmr"},
])
def test_bad_parameters_are_value_errors_at_fit(arguments):
    X, y = structured_dataset(50, 4, 2, 45)
    with pytest.raises(ValueError):
        mrmr_rank.MRMRSelector(**arguments).fit(X, y)


def test_in_a_pipeline():
    from sklearn.naive_bayes import BernoulliNB
    X, y = structured_dataset(400, 30, 3, 46)
    model = make_pipeline(mrmr_rank.MRMRSelector(n_features_to_select=5), BernoulliNB()).fit(X, y)
    assert model.score(X, y) > 0.5
