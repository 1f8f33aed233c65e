"""The two dataset file forms of select_mid and select_miq."""

import os

from . import _engine
from ._arrays import as_matrix, as_written_labels, engine_dataset


def read_dataset(path, packed=None):
    """Reads a dataset file as the programs do: the one-file form, or with
    packed given the labels from path and the features from the packed
    feature file. Returns (X, y): X uint8 0/1, samples x features; y int64.
    Raises ValueError with the programs' message when the files cannot be
    read."""
    packed_path = "" if packed is None else os.fspath(packed)
    dataset = _engine.Dataset.load(os.fspath(path), packed_path)
    return dataset.values(True), dataset.classes[dataset.label_codes]


def write_dataset(path, X, y, packed=None):
    """Writes X (samples x features, 0/1) and the integer labels y in the
    one-file form, or with packed given in the two-file form (labels in
    path, features in packed). Labels must fit in 16 bits, as the programs
    read them."""
    packed_path = "" if packed is None else os.fspath(packed)
    dataset = engine_dataset(as_matrix(X), as_written_labels(y))
    dataset.write(os.fspath(path), packed_path)
