#!/usr/bin/env python3
"""Writes the bundled example dataset, in both file forms, next to this script.

The dataset has 300 samples, 3 classes (labels 1, 2 and 3) and 24 binary
features. Feature numbers below are 1-based, as the programs print them.

  Informative (each follows the indicator of one class, "label == c"):
     3  class 1 indicator, value flipped in  5% of the samples
     9  class 2 indicator, value flipped in 10% of the samples
    15  class 3 indicator, value flipped in 15% of the samples

  Redundant copies (a noisy copy of an informative feature, not of the label):
     6  copy of feature 3,  value flipped in  5% of the samples
    12  copy of feature 9,  value flipped in  5% of the samples
    18  copy of feature 3,  value flipped in 10% of the samples
    22  copy of feature 15, value flipped in  5% of the samples

  Noise (independent of the label and of each other, P(1) between 0.2 and 0.8):
     1 2 4 5 7 8 10 11 13 14 16 17 19 20 21 23 24

The copies carry almost as much information about the label as their
originals, but they repeat what the original already says, so under MID and
MIQ they are ranked below the informative features once their original has
been picked.

Files written:
  example.txt         one-file form: header "N M", the N labels on one line,
                      then one line per feature with its N values
  example_labels.txt  header and labels only, the text file of the two-file form
  example.bin         packed feature file: the M x N values as bits,
                      feature-major, most significant bit first

The output is the same on every run: the generator has a fixed seed and uses
only random() from the standard library.
"""

import os
import random

SEED = 1
SAMPLES = 300
FEATURES = 24
CLASSES = (1, 2, 3)

INFORMATIVE = {3: (1, 0.05), 9: (2, 0.10), 15: (3, 0.15)}  # feature: (class, flip rate)
COPIES = {6: (3, 0.05), 12: (9, 0.05), 18: (3, 0.10), 22: (15, 0.05)}  # feature: (original, flip rate)


def flip(bit, rate, rng):
    return 1 - bit if rng.random() < rate else bit


def make_dataset(rng):
    labels = [CLASSES[int(rng.random() * len(CLASSES))] for _ in range(SAMPLES)]
    columns = {}
    for feature in range(1, FEATURES + 1):
        if feature in INFORMATIVE:
            cls, rate = INFORMATIVE[feature]
            columns[feature] = [flip(int(label == cls), rate, rng) for label in labels]
        elif feature in COPIES:
            original, rate = COPIES[feature]
            columns[feature] = [flip(bit, rate, rng) for bit in columns[original]]
        else:
            p_one = 0.2 + 0.6 * rng.random()
            columns[feature] = [int(rng.random() < p_one) for _ in range(SAMPLES)]
    return labels, [columns[f] for f in range(1, FEATURES + 1)]


def pack_bits(rows):
    bits = [bit for row in rows for bit in row]
    packed = bytearray((len(bits) + 7) // 8)
    for k, bit in enumerate(bits):
        if bit:
            packed[k // 8] |= 0x80 >> (k % 8)
    return bytes(packed)


def main():
    for feature, (original, _) in COPIES.items():
        assert original in INFORMATIVE and original < feature
    labels, rows = make_dataset(random.Random(SEED))
    here = os.path.dirname(os.path.abspath(__file__))
    header = f"{SAMPLES} {FEATURES}\n"
    label_line = " ".join(map(str, labels)) + "\n"
    with open(os.path.join(here, "example.txt"), "w", newline="\n") as out:
        out.write(header)
        out.write(label_line)
        for row in rows:
            out.write(" ".join(map(str, row)) + "\n")
    with open(os.path.join(here, "example_labels.txt"), "w", newline="\n") as out:
        out.write(header)
        out.write(label_line)
    with open(os.path.join(here, "example.bin"), "wb") as out:
        out.write(pack_bits(rows))


if __name__ == "__main__":
    main()
