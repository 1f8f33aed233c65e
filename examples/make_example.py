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
  example.csv         the same as delimited text: a header row "label" and
                      the feature names, then one row per sample
  example.bed, .bim, .fam
                      the same as a PLINK 1 binary fileset of 24 markers
                      rs1 .. rs24 whose dominant coding (at least one copy
                      of the first allele) is the feature; a 1 is a
                      heterozygous or a homozygous first-allele call at
                      random, a 0 a homozygous second-allele call; the
                      phenotype is the label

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


def feature_name(feature):
    if feature in INFORMATIVE:
        return f"class{INFORMATIVE[feature][0]}"
    if feature in COPIES:
        return f"copy{feature}_of_{feature_name(COPIES[feature][0])}"
    return f"noise{feature}"


def write_csv(path, labels, rows):
    with open(path, "w", newline="\n") as out:
        out.write(",".join(["label"] + [feature_name(f) for f in range(1, FEATURES + 1)]) + "\n")
        for s, label in enumerate(labels):
            out.write(",".join([str(label)] + [str(row[s]) for row in rows]) + "\n")


def write_plink(prefix, labels, rows, rng):
    with open(prefix + ".fam", "w", newline="\n") as out:
        for s, label in enumerate(labels):
            out.write(f"fam{s + 1} ind{s + 1} 0 0 0 {label}\n")
    with open(prefix + ".bim", "w", newline="\n") as out:
        for f in range(1, FEATURES + 1):
            out.write(f"1\trs{f}\t0\t{1000 * f}\tA\tG\n")
    # Two bits a sample, four samples a byte, low bits first: 00 homozygous
    # first allele, 10 heterozygous, 11 homozygous second allele.
    bed = bytearray(b"\x6c\x1b\x01")
    for row in rows:
        block = bytearray((SAMPLES + 3) // 4)
        for s, bit in enumerate(row):
            code = (0b10 if rng.random() < 0.5 else 0b00) if bit else 0b11
            block[s // 4] |= code << (2 * (s % 4))
        bed += block
    with open(prefix + ".bed", "wb") as out:
        out.write(bytes(bed))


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
    rng = random.Random(SEED)
    labels, rows = make_dataset(rng)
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
    write_csv(os.path.join(here, "example.csv"), labels, rows)
    write_plink(os.path.join(here, "example"), labels, rows, rng)


if __name__ == "__main__":
    main()
