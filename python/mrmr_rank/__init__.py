"""Feature ranking by greedy minimum-redundancy maximum-relevance selection.

The same engine, and the same scores bit for bit, as the select_mid and
select_miq programs: the relevance of a binary feature is its mutual
information with the class label, its redundancy the mean mutual information
with the features picked before it, both in bits from counts, in single
precision.

    rank(X, y, criterion="mid", k=None, n_jobs=None)   picks, scores, relevance
    MRMRSelector(criterion="mid", n_features_to_select=10)   scikit-learn selector
    read_dataset(path, packed=None) / write_dataset(path, X, y, packed=None)
    format_score(score)   a score as the programs print it
"""

from ._engine import format_score
from ._files import read_dataset, write_dataset
from ._ranking import Ranking, rank

__all__ = ["Ranking", "format_score", "rank", "read_dataset", "write_dataset"]

try:  # scikit-learn is needed for the selector only
    from .selector import MRMRSelector
except ImportError:  # pragma: no cover - without scikit-learn
    pass
else:
    __all__.append("MRMRSelector")
