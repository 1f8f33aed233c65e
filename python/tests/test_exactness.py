"""rank() gives the programs' picks and scores bit for bit: the printed text
of every score is compared, on every dataset of these tests, both criteria,
both file forms written by write_dataset."""

import os

import numpy as np
import pytest

import mrmr_rank
from conftest import run_program, structured_dataset

# (samples, features, classes, seed, label values)
DATASETS = {
    "one sample": (1, 3, 1, 1, None),
    "one feature": (50, 1, 2, 2, None),
    "word edges": (63, 9, 2, 3, None),
    "one word": (64, 8, 3, 4, None),
    "word and a bit": (65, 17, 3, 5, None),
    "one class": (200, 12, 1, 6, None),
    "scattered labels": (300, 30, 4, 7, [-32768, -7, 12, 32767]),
    "many classes": (3000, 20, 1600, 8, None),
    "wider": (130, 140, 5, 9, None),
    "taller": (2000, 40, 7, 10, None),
}


def ranking_text(ranking):
    return "".join(f"{f + 1} {mrmr_rank.format_score(s)}\n"
                   for f, s in zip(ranking.features, ranking.scores))


@pytest.fixture(scope="module", params=sorted(DATASETS))
def written(request, tmp_path_factory):
    """A dataset, with its files in both forms."""
    X, y = structured_dataset(*DATASETS[request.param])
    folder = tmp_path_factory.mktemp("data")
    one_file = folder / "data.txt"
    labels, packed = folder / "labels.txt", folder / "data.bin"
    mrmr_rank.write_dataset(one_file, X, y)
    mrmr_rank.write_dataset(labels, X, y, packed=packed)
    return X, y, [(one_file,), (labels, packed)]


@pytest.mark.parametrize("criterion", ["mid", "miq"])
def test_rank_prints_as_the_programs(programs, written, criterion):
    X, y, forms = written
    expected = ranking_text(mrmr_rank.rank(X, y, criterion=criterion))
    assert expected.count("\n") == X.shape[1]
    for files in forms:
        assert run_program(programs[criterion], *files) == expected, files


def test_files_read_back_as_written(written):
    X, y, forms = written
    for files in forms:
        X_read, y_read = mrmr_rank.read_dataset(*files)
        assert X_read.dtype == np.uint8
        np.testing.assert_array_equal(X_read, X)
        np.testing.assert_array_equal(y_read, y)


@pytest.mark.parametrize("criterion", ["mid", "miq"])
def test_bundled_example(programs, criterion):
    folder = os.environ.get("MRMR_EXAMPLES")
    if not folder:
        pytest.skip("MRMR_EXAMPLES is not set")
    for files in [("example.txt",), ("example_labels.txt", "example.bin")]:
        paths = [os.path.join(folder, name) for name in files]
        X, y = mrmr_rank.read_dataset(*paths)
        assert ranking_text(mrmr_rank.rank(X, y, criterion=criterion)) == \
            run_program(programs[criterion], *paths)


def test_scores_are_float32_and_the_first_is_a_relevance():
    X, y = structured_dataset(500, 30, 3, 11)
    for criterion in ("mid", "miq"):
        ranking = mrmr_rank.rank(X, y, criterion=criterion)
        assert ranking.scores.dtype == np.float32 and ranking.relevance.dtype == np.float32
        assert sorted(ranking.features) == list(range(30))
        best = int(np.argmax(ranking.relevance))  # the first index among equals
        assert ranking.features[0] == best
        assert ranking.scores[0] == ranking.relevance[best]


@pytest.mark.parametrize("k", [1, 2, 17, 40])
def test_first_k_picks_are_those_of_the_whole_ranking(k):
    X, y = structured_dataset(400, 40, 4, 12)
    for criterion in ("mid", "miq"):
        whole = mrmr_rank.rank(X, y, criterion=criterion)
        first = mrmr_rank.rank(X, y, criterion=criterion, k=k)
        np.testing.assert_array_equal(first.features, whole.features[:k])
        np.testing.assert_array_equal(first.scores.view(np.uint32), whole.scores[:k].view(np.uint32))
        np.testing.assert_array_equal(first.relevance, whole.relevance)


@pytest.mark.parametrize("k", [1, 3, 30, 200])
def test_every_strategy_gives_the_same_picks(k):
    X, y = structured_dataset(500, 200, 3, 14)
    for criterion in ("mid", "miq"):
        full = mrmr_rank.rank(X, y, criterion=criterion, k=k, strategy="full")
        for strategy in ("auto", "lazy"):
            other = mrmr_rank.rank(X, y, criterion=criterion, k=k, strategy=strategy)
            np.testing.assert_array_equal(other.features, full.features)
            np.testing.assert_array_equal(other.scores.view(np.uint32), full.scores.view(np.uint32))


def test_an_unknown_strategy_is_refused():
    X, y = structured_dataset(20, 5, 2, 15)
    with pytest.raises(ValueError, match='strategy must be "auto", "lazy" or "full"'):
        mrmr_rank.rank(X, y, strategy="fast")


# The small table ranks on one thread whatever n_jobs says; the wide one
# has steps large enough to share among the workers asked for.
@pytest.mark.parametrize("shape", [(700, 90), (200, 2400)])
def test_worker_count_does_not_change_the_ranking(shape):
    X, y = structured_dataset(*shape, 5, 13)
    base = mrmr_rank.rank(X, y, n_jobs=1)
    for n_jobs in (2, 3, 8, -1, -2, None):
        other = mrmr_rank.rank(X, y, n_jobs=n_jobs)
        np.testing.assert_array_equal(other.features, base.features)
        np.testing.assert_array_equal(other.scores.view(np.uint32), base.scores.view(np.uint32))
