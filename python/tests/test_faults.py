"""The module when the machine refuses it threads: the ranking runs on the
calling thread and is the same."""

import os
import subprocess
import sys

import pytest

ALLOCATOR = os.environ.get("MRMR_FAILING_ALLOCATOR")

RANK = """
import numpy as np
import mrmr_rank
random = np.random.default_rng(5)
X = random.integers(0, 2, size=(300, 40), dtype=np.uint8)
y = random.integers(0, 3, size=300)
ranking = mrmr_rank.rank(X, y)
print(list(ranking.features), list(ranking.scores))
"""


@pytest.mark.skipif(ALLOCATOR is None or "libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="needs the preloaded failing allocator of the C++ tests")
def test_no_thread_can_start():
    # numpy's own thread pool stays at one thread, which it starts none for.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    threaded = subprocess.run([sys.executable, "-c", RANK], capture_output=True, text=True,
                              env=env)
    assert threaded.returncode == 0, threaded.stderr
    env.update(LD_PRELOAD=ALLOCATOR, FAIL_THREAD_STARTS="1")
    alone = subprocess.run([sys.executable, "-c", RANK], capture_output=True, text=True, env=env)
    assert alone.returncode == 0, alone.stderr
    assert alone.stdout == threaded.stdout
