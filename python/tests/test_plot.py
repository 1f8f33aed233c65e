"""Ranking.plot: the same picture as `mrmr rank --plot`, with matplotlib."""

import subprocess
import sys

import numpy as np
import pytest

import mrmr_rank

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


@pytest.fixture
def ranking():
    rng = np.random.default_rng(5)
    y = rng.integers(0, 3, 200)
    X = rng.integers(0, 2, (200, 12))
    X[:, 4] = y == 1
    X[:, 7] = y == 2
    return mrmr_rank.rank(X, y, criterion="miq")


@pytest.mark.parametrize("k", [None, 1, 5])
def test_the_lines_are_the_scores_and_the_picks_relevance_by_rank(k):
    rng = np.random.default_rng(k or 0)
    y = rng.integers(0, 2, 100)
    X = rng.integers(0, 2, (100, 9))
    ranking = mrmr_rank.rank(X, y, k=k)
    ax = ranking.plot()
    try:
        lines = {line.get_label(): line for line in ax.get_lines()}
        picks = len(ranking.features)
        for name in ("score", "relevance"):
            assert np.array_equal(lines[name].get_xdata(), np.arange(1, picks + 1))
        # Equal as the floats are: the float32 scores widened, not rounded.
        assert np.array_equal(lines["score"].get_ydata(), ranking.scores.astype(np.float64))
        assert np.array_equal(lines["relevance"].get_ydata(),
                              ranking.relevance[ranking.features].astype(np.float64))
        assert [t.get_text() for t in ax.get_legend().get_texts()] == ["score", "relevance"]
        assert ax.get_xlabel() == "rank"
        assert ax.get_title() == "mrmr ranking (MID)"
    finally:
        plt.close(ax.figure)


def test_draws_into_the_axes_given_and_marks_the_top_k(ranking):
    figure, ax = plt.subplots()
    try:
        assert ranking.plot(ax=ax, title="picked", top=3) is ax
        assert ax.get_title() == "picked"
        dashed = [line for line in ax.get_lines() if line.get_linestyle() == "--"]
        assert len(dashed) == 1 and list(dashed[0].get_xdata()) == [3, 3]
        assert any(t.get_text() == "top 3" for t in ax.texts)
    finally:
        plt.close(figure)


def test_title_names_the_criterion(ranking):
    ax = ranking.plot()
    try:
        assert ax.get_title() == "mrmr ranking (MIQ)"
    finally:
        plt.close(ax.figure)


def test_importing_the_package_does_not_import_matplotlib():
    done = subprocess.run(
        [sys.executable, "-c", "import sys, mrmr_rank; print('matplotlib' in sys.modules)"],
        capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "False"
