"""The family criteria against a double-precision ranking written here from
their formulas, with scikit-learn's mutual_info_score for every mutual
information of two variables (the pair (X, W) coded as one): on the
binarised digits and breast cancer tables of scikit-learn and on random
data. Along the engine's own picks, each pick's score equals the double
score within single precision's tolerance, and the pick is the double
ranking's best wherever its best two differ by more than that."""

import math

import numpy as np
import pytest
from sklearn.datasets import load_breast_cancer, load_digits
from sklearn.metrics import mutual_info_score

import mrmr_rank

LN2 = math.log(2.0)
# A single-precision estimate against a double one, per term summed.
TOLERANCE = 2e-5
PICKS = 12
CRITERIA = ["mim", "mifs", "jmi", "disr", "jmim", "njmim", "cmim", "cife", "icap"]


def digits():
    data = load_digits()
    return (data.data > 7).astype(np.uint8), data.target


def breast_cancer():
    data = load_breast_cancer()
    return (data.data > np.median(data.data, axis=0)).astype(np.uint8), data.target


def random_table():
    random = np.random.default_rng(21)
    y = random.integers(0, 3, 400)
    X = random.integers(0, 2, (400, 30)).astype(np.uint8)
    for f in range(0, 30, 3):  # noisy copies of the label's bits
        X[:, f] = ((y >> (f % 2)) & 1) ^ (random.random(400) < 0.2)
    X[:, 7] = X[:, 4]
    X[:, 8] = 1 - X[:, 5]
    return X, y


class Terms:
    """Every term of the formulas, in bits, in double precision."""

    def __init__(self, X, y):
        self.X, self.y = X.astype(np.int64), y
        self.cache = {}

    def mi(self, a, b):
        return mutual_info_score(a, b) / LN2

    def relevance(self, x):
        return self.memo(("r", x), lambda: self.mi(self.y, self.X[:, x]))

    def redundancy(self, x, w):
        return self.memo(("w", x, w), lambda: self.mi(self.X[:, x], self.X[:, w]))

    def joint(self, x, w):
        return self.memo(("j", x, w),
                         lambda: self.mi(self.y, self.X[:, x] + 2 * self.X[:, w]))

    def entropy(self, x, w):
        def h():
            cells = (self.X[:, x] + 2 * self.X[:, w]) * 10000 + self.y
            p = np.unique(cells, return_counts=True)[1] / len(cells)
            return float(-(p * np.log2(p)).sum())
        return self.memo(("h", x, w), h)

    def conditional_on_label(self, x, w):
        """I(X;W|Y) = sum over classes of p(y) I(X;W | Y = y)."""
        def value():
            total = 0.0
            for label in np.unique(self.y):
                rows = self.y == label
                total += rows.mean() * self.mi(self.X[rows, x], self.X[rows, w])
            return total
        return self.memo(("c", x, w), value)

    def memo(self, key, compute):
        if key not in self.cache:
            self.cache[key] = compute()
        return self.cache[key]

    def score(self, criterion, x, picks, beta):
        r = self.relevance(x)
        joint = [self.joint(x, w) for w in picks]
        if criterion == "mim":
            return r
        if criterion == "mifs":
            return r - beta * sum(self.redundancy(x, w) for w in picks)
        if criterion == "jmi":
            return sum(joint)
        normalised = [j / self.entropy(x, w) if self.entropy(x, w) > 0 else 0.0
                      for j, w in zip(joint, picks)]
        if criterion == "disr":
            return sum(normalised)
        if criterion == "jmim":
            return min(joint)
        if criterion == "njmim":
            return min(normalised)
        if criterion == "cmim":
            # I(X;Y|W) = H(X|W) - H(X|Y,W), here as I(X,W;Y) - I(W;Y).
            return min([r] + [j - self.relevance(w) for j, w in zip(joint, picks)])
        interaction = [self.redundancy(x, w) - self.conditional_on_label(x, w) for w in picks]
        if criterion == "cife":
            return r - sum(interaction)
        if criterion == "icap":
            return r - sum(max(0.0, i) for i in interaction)
        raise AssertionError(criterion)


@pytest.mark.parametrize("table", [digits, breast_cancer, random_table],
                         ids=["digits", "breast cancer", "random"])
@pytest.mark.parametrize("criterion", CRITERIA)
def test_criteria_agree_with_the_formulas_in_double_precision(table, criterion):
    X, y = table()
    beta = 0.7 if criterion == "mifs" else 1.0
    ranking = mrmr_rank.rank(X, y, criterion=criterion, k=PICKS, beta=beta)
    terms = Terms(X, y)
    picks = []
    for step, (feature, score) in enumerate(zip(ranking.features, ranking.scores)):
        candidates = [f for f in range(X.shape[1]) if f not in picks]
        if step == 0:
            doubles = {f: terms.relevance(f) for f in candidates}
        else:
            doubles = {f: terms.score(criterion, f, picks, beta) for f in candidates}
        tolerance = TOLERANCE * (step + 1) * (1 + beta)
        assert abs(float(score) - doubles[feature]) <= tolerance, (step, feature)
        order = sorted(doubles.values(), reverse=True)
        best = max(doubles, key=lambda f: (doubles[f], -f))
        if len(order) < 2 or order[0] - order[1] > tolerance:
            assert feature == best, (step, feature, best)
        else:
            assert doubles[feature] >= order[0] - tolerance, (step, feature)
        picks.append(int(feature))


def test_selector_takes_every_criterion():
    X, y = breast_cancer()
    for criterion in CRITERIA:
        selector = mrmr_rank.MRMRSelector(criterion=criterion, n_features_to_select=5).fit(X, y)
        expected = mrmr_rank.rank(X, y, criterion=criterion, k=5).features
        assert list(selector.picks_) == list(expected)
    with pytest.raises(ValueError, match="criterion must be one of"):
        mrmr_rank.rank(X, y, criterion="entropy")
    with pytest.raises(ValueError, match="beta must be a finite number"):
        mrmr_rank.rank(X, y, criterion="mifs", beta=float("nan"))
