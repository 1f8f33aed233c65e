"""Ctrl-C and callbacks during a ranking: KeyboardInterrupt comes through
between two steps, the engine lets go of everything, and the picks and the
progress reach the caller as they are made."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import mrmr_rank
from conftest import structured_dataset

# Many short steps: tens of seconds in all, a few milliseconds a step.
CHILD = r"""
import signal, sys, time
import numpy as np
import mrmr_rank

# A parent that ignores SIGINT (a shell's background job) passes that on,
# and Python then installs no handler of its own: put it back.
signal.signal(signal.SIGINT, signal.default_int_handler)

rng = np.random.default_rng(0)
X = rng.integers(0, 2, size=(4000, 40000), dtype=np.uint8)
y = rng.integers(0, 3, size=4000)
picks = []
run = {"rank": lambda: mrmr_rank.rank(X, y, n_jobs=2, on_pick=lambda s, f, v: picks.append(f)),
       "fit": lambda: mrmr_rank.MRMRSelector(n_features_to_select=40000, n_jobs=2).fit(X, y)}
print("ready", flush=True)
try:
    run[sys.argv[1]]()
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), len(picks), flush=True)
ranking = mrmr_rank.rank(X[:, :50], y)
print("again", len(ranking.features), flush=True)
"""


@pytest.mark.parametrize("call", ["rank", "fit"])
def test_ctrl_c_interrupts_a_long_ranking(call):
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(1.0)  # well into the ranking
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert child.returncode == 0, err
    lines = out.splitlines()
    assert lines[0].startswith("interrupted "), out
    _, at, picks = lines[0].split()
    # The target is 0.2 s (bench/python_bench.py measures it); this bound
    # only tells an interrupt from a ranking run to its end.
    assert float(at) - sent < 5.0
    if call == "rank":
        assert 0 < int(picks) < 40000
    assert lines[1] == "again 50"


def test_an_exception_from_on_pick_stops_the_ranking():
    X, y = structured_dataset(300, 60, 3, 51)
    seen = []

    def on_pick(step, feature, score):
        seen.append(step)
        if step == 3:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        mrmr_rank.rank(X, y, n_jobs=2, on_pick=on_pick)
    assert seen == [1, 2, 3]


def test_on_pick_sees_every_pick_in_order():
    X, y = structured_dataset(400, 70, 4, 52)
    expected = mrmr_rank.rank(X, y, criterion="miq", k=50)
    seen = []
    ranking = mrmr_rank.rank(X, y, criterion="miq", k=50,
                             on_pick=lambda *pick: seen.append(pick))
    assert [s for s, _, _ in seen] == list(range(1, 51))
    np.testing.assert_array_equal([f for _, f, _ in seen], expected.features)
    np.testing.assert_array_equal(np.array([v for _, _, v in seen], dtype=np.float32),
                                  expected.scores)
    np.testing.assert_array_equal(ranking.features, expected.features)


def test_progress_goes_to_standard_error(capsys):
    X, y = structured_dataset(300, 40, 3, 53)
    ranking = mrmr_rank.rank(X, y, progress=True)
    out, err = capsys.readouterr()
    assert out == ""
    lines = err.strip().splitlines()
    assert lines[0].startswith("mrmr_rank: 1 of 40 picks, ") and lines[0].endswith(" left")
    assert lines[-1].startswith("mrmr_rank: 40 of 40 picks in ")
    assert len(ranking.features) == 40


def test_progress_on_a_terminal_redraws_one_line():
    from mrmr_rank._progress import Progress

    class Terminal:
        text = ""

        def isatty(self):
            return True

        def write(self, text):
            self.text += text

        def flush(self):
            pass

    terminal = Terminal()
    progress = Progress(picks=10, features=100, stream=terminal)
    for step in range(1, 11):
        progress(step, step, 0.5)
    assert terminal.text.count("\n") == 1 and terminal.text.endswith(" s\n")
    assert terminal.text.startswith("\r\x1b[Kmrmr_rank: 1 of 10 picks, ")
    assert "\r\x1b[Kmrmr_rank: 10 of 10 picks in " in terminal.text


def test_on_pick_must_be_callable():
    with pytest.raises(TypeError, match="on_pick must be callable"):
        mrmr_rank.rank([[0, 1], [1, 0]], [0, 1], on_pick=3)
