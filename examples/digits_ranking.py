#!/usr/bin/env python3
"""Ranks the pixels of scikit-learn's handwritten digits (8 x 8 images, 10
classes, shipped with scikit-learn) by how much each says about the digit
that the pixels ranked before it do not, and plots the score of every pick
against its rank into a PNG.

    python3 examples/digits_ranking.py [OUTPUT.png]

Needs the mrmr_rank package (see the README), scikit-learn and matplotlib.
"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)
from sklearn.datasets import load_digits  # noqa: E402

import mrmr_rank  # noqa: E402


def main(output="digits_ranking.png"):
    digits = load_digits()
    X = digits.data > 7  # pixel intensities 0..16, binarised at half
    y = digits.target

    fig, axes = plt.subplots(1, 2, figsize=(10, 4))
    for axis, criterion in zip(axes, ("mid", "miq")):
        ranking = mrmr_rank.rank(X, y, criterion=criterion)
        first = ", ".join(f"({f // 8},{f % 8})" for f in ranking.features[:8])
        print(f"{criterion.upper()}: the first pixels (row, column): {first}")
        axis.plot(range(1, len(ranking.scores) + 1), ranking.scores, marker=".")
        axis.set_title(f"{criterion.upper()}: {X.shape[0]} digits, {X.shape[1]} pixels")
        axis.set_xlabel("rank")
        axis.set_ylabel("score of the pick (the first: relevance, bits)")
        axis.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(output, dpi=100)
    print(f"wrote {output}")


if __name__ == "__main__":
    main(*sys.argv[1:2])
