"""Feature ranking by greedy minimum-redundancy maximum-relevance selection.

The same engine, and the same scores bit for bit, as the select_mid and
select_miq programs: the relevance of a feature is its mutual information
with the class label, its redundancy the mean mutual information with the
features picked before it, both in bits from counts, in single precision.
Features are binary (0/1), categorical (integers, texts) or measured (other
numbers, cut into bins), each column as the mrmr command reads it.

    rank(X, y, criterion="mid", k=None, n_jobs=None, discretize="quantile", bins=5,
         missing="error", missing_label="error")   picks, scores, relevance
    MRMRSelector(criterion="mid", n_features_to_select=10)   scikit-learn selector
    read_dataset(path, packed=None) / write_dataset(path, X, y, packed=None)
    read_csv(path, label=None, features=None, sep=None)   (X, y, names)
    read_plink(prefix, encoding="dominant", missing="error", pheno=None)   (X, y, names)
    format_score(score)   a score as the programs print it

Importing the package loads numpy and the engine only; scikit-learn is
imported when MRMRSelector is first used.
"""

from ._engine import __version__, format_score
from ._files import read_csv, read_dataset, read_plink, write_dataset
from ._ranking import Ranking, rank

__all__ = ["MRMRSelector", "Ranking", "__version__", "format_score", "rank", "read_csv",
           "read_dataset", "read_plink", "write_dataset"]


def __getattr__(name):
    if name == "MRMRSelector":
        try:
            from .selector import MRMRSelector
        except ImportError as missing:
            raise ImportError("mrmr_rank.MRMRSelector needs scikit-learn "
                              f"({missing})") from missing
        globals()[name] = MRMRSelector
        return MRMRSelector
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(__all__))
