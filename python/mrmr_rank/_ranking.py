"""mrmr_rank.rank: one call from an array to the ranking."""

import numbers
from collections import namedtuple

import numpy as np

from . import _engine
from ._arrays import _is_data_frame, as_labels, as_matrix, engine_dataset, worker_count
from ._progress import pick_callback



class Ranking(namedtuple("Ranking", ["features", "scores", "relevance"])):
    """The result of rank().

    features: int64, the 0-based feature indices in pick order.
    scores: float32, the score of each pick: the relevance for the first, the
        criterion value for every later one, as select_mid / select_miq print
        them.
    relevance: float32, the relevance of every feature, by feature index.
    names: for a DataFrame, the column names of the picks in pick order (a
        list); None otherwise. Not one of the tuple's fields.
    criterion: its name ("mid", "miq", "jmi" ...), the criterion ranked by
        (not a field either).
    """

    names = None
    criterion = None

    def plot(self, ax=None, title=None, top=None):
        """Draws the score and the relevance of each pick against its rank,
        as `mrmr rank --plot` does, with matplotlib (imported only here).

        ax: the matplotlib Axes to draw in; None for a new figure's.
        title: the title; None for one naming the criterion.
        top: a rank K to mark with a dashed line ("top K"); None for none.

        Values that are not finite are left out (a gap in their line).
        Returns the Axes.
        """
        if ax is None:
            import matplotlib.pyplot as plt

            ax = plt.figure().add_subplot()
        ranks = np.arange(1, len(self.features) + 1)
        marker = "o" if len(ranks) <= 60 else None
        ax.plot(ranks, np.asarray(self.relevance)[self.features], color="#d95f02",
                marker=marker, markersize=3, label="relevance")
        ax.plot(ranks, self.scores, color="#1f77b4", marker=marker, markersize=3,
                label="score")
        if top is not None and 1 <= top <= len(ranks):
            ax.axvline(top, color="#555555", linestyle="--", linewidth=1)
            ax.annotate(f"top {top}", (top, 1), xycoords=("data", "axes fraction"),
                        ha="center", va="bottom")
        ax.set_xlabel("rank")
        ax.set_ylabel("score, relevance (bits)")
        if title is None:
            title = "mrmr ranking" + (f" ({self.criterion.upper()})" if self.criterion else "")
        ax.set_title(title)
        handles, labels = ax.get_legend_handles_labels()
        ax.legend(handles[::-1], labels[::-1], loc="upper right")
        return ax

_CRITERIA = _engine.CRITERIA


def criterion_name(criterion):
    if not isinstance(criterion, str) or criterion.lower() not in _CRITERIA:
        raise ValueError(f"criterion must be one of {', '.join(_CRITERIA)}, not {criterion!r}")
    return criterion.lower()


def beta_value(beta):
    if isinstance(beta, (bool, np.bool_)) or not isinstance(beta, numbers.Real) or \
            not np.isfinite(beta):
        raise ValueError(f"beta must be a finite number, not {beta!r}")
    return float(beta)


def pick_count(k):
    if k is None:
        return 0
    if isinstance(k, (bool, np.bool_)) or not isinstance(k, (int, np.integer)):
        raise ValueError(f"k must be an integer or None, not {k!r}")
    if k < 1:
        raise ValueError(f"k must be at least 1, not {k}")
    return int(k)


def rank(X, y, criterion="mid", k=None, n_jobs=None, progress=False, on_pick=None,
         strategy="auto", beta=1.0):
    """Ranks the features of X by greedy minimum-redundancy maximum-relevance
    selection.

    X: 2-D array-like of 0/1 (bool, integers of either byte order, 0.0/1.0,
        or a pandas DataFrame), samples by features.
    y: one class label per sample: integers, or any orderable labels (mapped
        to codes in their sorted order); at most 1600 distinct labels. Floats
        must be whole numbers (a continuous target is refused), and no label
        may be missing (NaN, None).
    criterion: "mid" (relevance - mean redundancy), "miq" (relevance /
        (mean redundancy + 0.01)), or one of the family "mim", "mifs", "jmi",
        "disr", "jmim", "njmim", "cmim", "cife", "icap" (the README states
        each one's formula and arithmetic).
    k: the number of picks, 1 to the number of features; None for all.
    n_jobs: worker threads, at most 2147483647; None or -1 for every
        hardware thread, -2 for all but one, and so on. No more run than
        the CPUs the process may use, nor 4096, and a table too small to
        share runs on one thread.
    progress: True to show the picks done, their rate and the time left on
        standard error while ranking; a standard error that cannot be
        written (closed, a broken pipe) ends the display, not the ranking.
    on_pick: called as on_pick(step, feature, score) for every pick, step
        counted from 1, from the calling thread; an exception it raises stops
        the ranking and propagates.
    strategy: "auto" (default), "lazy" or "full". "lazy" scores, at each
        step, only the candidates that a proven bound leaves in the running,
        far less work for a k well below the number of features; "full"
        scores every candidate at every step; "auto" takes "lazy" when k is
        at most a twentieth of the features. The result is the same.
    beta: the weight of the redundancy sum under "mifs" (default 1).

    Ctrl-C (KeyboardInterrupt) stops the ranking between two of its steps.

    Returns Ranking(features, scores, relevance) of numpy arrays, with the
    picked columns' names in .names when X is a DataFrame. The picks
    and scores are those of the programs on the same data, bit for bit, and
    do not depend on n_jobs. Raises ValueError for values neither 0 nor 1,
    wrong shapes, empty input or too many classes, worded as the programs'
    messages are.
    """
    criterion = criterion_name(criterion)
    beta = beta_value(beta)
    count = pick_count(k)
    workers = worker_count(n_jobs)
    columns = list(X.columns) if _is_data_frame(X) else None
    dataset = engine_dataset(as_matrix(X), as_labels(y))
    if count > dataset.feature_count:
        raise ValueError(f"k={count} is more than the {dataset.feature_count} features")
    if strategy not in ("auto", "lazy", "full"):
        raise ValueError(f'strategy must be "auto", "lazy" or "full", not {strategy!r}')
    callback = pick_callback(progress, on_pick, count or dataset.feature_count,
                             dataset.feature_count)
    ranking = Ranking(*dataset.rank(criterion, count, workers, callback, strategy, beta))
    ranking.criterion = criterion
    if columns is not None:
        ranking.names = [columns[f] for f in ranking.features]
    return ranking
