"""Shared fixtures: the built programs, and datasets with a known structure."""

import os
import subprocess

import numpy as np
import pytest


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        pytest.skip(f"{variable} does not name a built program (the tests run through ctest)")
    return path


@pytest.fixture(scope="session")
def programs():
    """criterion -> the path of the program built with it."""
    return {"mid": _program("MRMR_SELECT_MID"), "miq": _program("MRMR_SELECT_MIQ")}


def run_program(path, *files):
    """The program's standard output; it must succeed and say nothing on
    standard error."""
    done = subprocess.run([path, *map(str, files)], capture_output=True, check=False)
    assert done.stderr == b""
    assert done.returncode == 0, done.stdout.decode()
    return done.stdout.decode()


def run_failing_program(path, *files):
    """The message of a program that must fail with status 1."""
    done = subprocess.run([path, *map(str, files)], capture_output=True, check=False)
    assert done.stderr == b""
    assert done.returncode == 1, done.stdout.decode()
    return done.stdout.decode()


def same_ranking(a, b):
    """The same picks, and the same scores and relevance bit for bit."""
    np.testing.assert_array_equal(a.features, b.features)
    np.testing.assert_array_equal(a.scores.view(np.uint32), b.scores.view(np.uint32))
    np.testing.assert_array_equal(a.relevance.view(np.uint32), b.relevance.view(np.uint32))


def structured_dataset(samples, features, classes, seed, label_values=None):
    """A dataset with informative features, noisy copies of them, exact
    duplicates (ties), a constant feature and noise; labels drawn from
    label_values (default 0..classes-1)."""
    rng = np.random.default_rng(seed)
    codes = rng.integers(0, classes, size=samples)
    values = np.arange(classes) if label_values is None else np.asarray(label_values)
    y = values[codes]
    X = rng.integers(0, 2, size=(samples, features), dtype=np.uint8)
    for f in range(features):
        kind = f % 6
        if kind == 0:  # follows one class, with some flips
            X[:, f] = (codes == f % classes) ^ (rng.random(samples) < 0.1)
        elif kind == 1 and f >= 1:  # a noisy copy of an earlier feature
            X[:, f] = X[:, f - 1] ^ (rng.random(samples) < 0.05)
        elif kind == 2 and f >= 2:  # an exact duplicate: ties
            X[:, f] = X[:, f - 2]
        elif kind == 3:
            X[:, f] = f % 2  # constant
    return X, y
