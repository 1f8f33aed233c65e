"""mrmr rank --format json, read by Python's json module: the same picks as
the tsv of the same run, the scores as exact floats, the names' bytes kept."""

import collections
import csv
import json
import os
import re
import subprocess

import numpy as np
import pytest

import mrmr_rank


@pytest.fixture(scope="module")
def mrmr():
    path = os.environ.get("MRMR_PROGRAM")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("MRMR_PROGRAM does not name the built mrmr (the tests run through ctest)")
    return path


@pytest.fixture(scope="module")
def example():
    folder = os.environ.get("MRMR_EXAMPLES")
    if not folder:
        pytest.skip("MRMR_EXAMPLES is not set")
    return os.path.join(folder, "example.csv")


def run(mrmr, *args):
    done = subprocess.run([mrmr, "rank", "-q", *map(str, args)], capture_output=True)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    # Nothing on standard error but the note naming the label.
    assert re.fullmatch(rb"(mrmr: .*: label: column \d+ .*\n)?", done.stderr), done.stderr
    return done.stdout


def tsv_rows(text):
    lines = text.decode("utf-8", "surrogateescape").splitlines()
    assert lines[0] == "rank\tfeature\tname\tscore\trelevance"
    return [line.split("\t") for line in lines[1:]]


@pytest.mark.parametrize("criterion, top", [("mid", None), ("miq", None), ("mid", 4)])
def test_json_holds_the_tsv_picks_and_their_exact_floats(mrmr, example, criterion, top):
    options = ["--criterion", criterion] + (["--top", top] if top else [])
    tsv = tsv_rows(run(mrmr, *options, example))
    document = json.loads(run(mrmr, *options, "--format", "json", example))

    assert document["input"] == [example]
    assert document["criterion"] == criterion
    assert document["label"] is None
    with open(example, newline="") as f:
        rows = list(csv.reader(f))
    labels = [int(row[0]) for row in rows[1:]]
    assert document["classes"] == [{"value": v, "count": c}
                                   for v, c in sorted(collections.Counter(labels).items())]

    picks = document["picks"]
    assert [[str(p["rank"]), str(p["feature"]), p["name"], p["score_text"], p["relevance_text"]]
            for p in picks] == tsv
    # The exact floats: those of the Python module on the same data, bit
    # for bit, once read back as float32.
    X = np.array([[int(v) for v in row[1:]] for row in rows[1:]], dtype=np.uint8)
    expected = mrmr_rank.rank(X, np.array(labels), criterion=criterion, k=top)
    assert [p["feature"] - 1 for p in picks] == list(expected.features)
    scores = np.array([p["score"] for p in picks], dtype=np.float64).astype(np.float32)
    assert scores.tobytes() == expected.scores.tobytes()
    relevance = np.array([p["relevance"] for p in picks]).astype(np.float32)
    assert relevance.tobytes() == expected.relevance[expected.features].tobytes()


NAMES = [
    b'quote"d',
    b"back\\slash",
    b"tab\there",
    b"bell\x07",
    b"caf\xc3\xa9 \xe2\x82\xac",
    b"latin1 \xe9",
    b"cut \xe2\x82",
]


def test_names_of_any_bytes_parse_and_give_their_bytes_back(mrmr, tmp_path):
    def field(name):
        return b'"' + name.replace(b'"', b'""') + b'"'

    rng = np.random.default_rng(3)
    y = rng.integers(0, 2, 40)
    X = rng.integers(0, 2, (40, len(NAMES)))
    lines = [b",".join([b"label"] + [field(n) for n in NAMES])]
    lines += [b",".join(str(v).encode() for v in [y[s], *X[s]]) for s in range(40)]
    data = tmp_path / "names.csv"
    data.write_bytes(b"\n".join(lines) + b"\n")

    out = tmp_path / "ranking.json"
    assert run(mrmr, "--format", "json", "--label", "label", "--out", out, data) == b""
    text = out.read_bytes()
    text.decode("utf-8")  # strict: the document itself is UTF-8
    document = json.loads(text)
    assert document["label"] == "label"
    got = [p["name"].encode("utf-8", "surrogateescape") for p in document["picks"]]
    assert sorted(got) == sorted(NAMES)
    assert [p["feature"] for p in document["picks"]] == [
        int(row[1]) for row in tsv_rows(run(mrmr, "--label", "label", data))]


def test_plot_and_out_may_not_be_one_file(mrmr, example, tmp_path):
    same = tmp_path / "both"
    done = subprocess.run([mrmr, "rank", "-q", "--out", same, "--plot", same, example],
                          capture_output=True)
    assert done.returncode == 2
    assert b"--plot and --out name the same file" in done.stderr
    assert not same.exists()
