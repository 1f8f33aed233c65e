"""Datasets from files: the two forms of select_mid and select_miq,
delimited text, and PLINK filesets.

Every reader runs with the interpreter's lock released, on a thread of its
own: Ctrl-C raises KeyboardInterrupt in the caller within a few
milliseconds, between two blocks of the file or while a pipe has nothing to
read (or no writer yet), once the reader has closed its files and ended its
threads. A path
holding a NUL character is a ValueError."""

import os
import warnings

from . import _engine
from ._arrays import as_matrix, as_written_labels, engine_dataset
from ._columns import BinOptions

_SEPARATORS = {None: "\0", ",": ",", "\t": "\t", ";": ";", " ": " "}


def _arrays(dataset):
    return dataset.values(True), dataset.classes[dataset.label_codes]


def _path(path, name="path"):
    """A path-like as the engine takes it: str or bytes, without the NUL
    that would end the name early and so name another file."""
    path = os.fspath(path)
    if ("\0" if isinstance(path, str) else b"\0") in path:
        raise ValueError(f"{name}: {path!r} holds a NUL character, which no file name can")
    return path


def read_dataset(path, packed=None):
    """Reads a dataset file as the programs do: the one-file form, or with
    packed given the labels from path and the features from the packed
    feature file. Returns (X, y): X uint8 0/1, samples x features; y int64.
    A file that cannot be opened or read raises the OSError subclass of the
    system's reason (FileNotFoundError, PermissionError ...), one that is no
    dataset ValueError, each with the programs' message. A file of gzip data
    (told by its first bytes, whatever its name) is read as the text it
    inflates to; gzip data cut short or damaged raises ValueError."""
    packed_path = "" if packed is None else _path(packed, "packed")
    return _arrays(_engine.Dataset.load(_path(path), packed_path))


def read_csv(path, label=None, features=None, sep=None, *, discretize="quantile", bins=5,
             sigma=1.0, missing="error", missing_label="error", categorical=None,
             measured=None, binary_only=False):
    """Reads delimited text (CSV, TSV): a header row of column names, then one
    row per sample; the label column and the feature columns, each of its
    kind as the mrmr command reads it: binary (0/1, true/false in any case,
    0.0/1.0), categorical (integers or texts, each distinct value a level,
    in numeric or byte order) or measured (other numbers, cut into bins).
    Returns (X, y, names): X uint8, samples x features, each feature's level
    codes 0, 1, ... (0/1 for a binary one); y int64, the labels when all are
    integers, else the codes 0, 1, ... of the label texts in sorted order;
    names, the feature columns' names.

    label: the label column's name, or its 1-based number; None for the one
        column named label, class, target, y or outcome (any case) when the
        first column is not so named, else the first column.
    features: the names of the feature columns to keep, in that order (a
        single name for one column); None for every column but the label.
    sep: ",", "\\t", ";" or " " (any run of spaces and tabs); None detects it.
    discretize, bins, sigma, missing, categorical, measured, binary_only: as
        for rank() (categorical and measured by column name); a missing value
        is an empty cell, NA, NaN (any case) or ?.
    missing_label: "error" (default: a missing label is a ValueError naming
        its line) or "drop" (its sample is left out, with a warning).

    A file of gzip data (told by its first bytes, whatever its name) is read
    as the text it inflates to, with the same messages and line numbers;
    gzip data cut short or damaged raises ValueError.
    """
    if sep not in _SEPARATORS:
        raise ValueError(f'sep must be ",", "\\t", ";", " " or None, not {sep!r}')
    label_text = "" if label is None else str(label)
    if isinstance(features, str):
        features = [features]
    wanted = [] if features is None else [str(name) for name in features]
    if features is not None and not wanted:
        raise ValueError("features must name at least one column, or be None for all")
    options = BinOptions(discretize, bins, sigma, missing)
    if missing_label not in ("error", "drop"):
        raise ValueError(f'missing_label must be "error" or "drop", not {missing_label!r}')
    dataset, names, report = _engine.read_csv(
        _path(path), _SEPARATORS[sep], label_text, wanted, options.discretize, options.bins,
        options.sigma, options.missing, missing_label == "drop",
        [str(c) for c in categorical or ()], [str(c) for c in measured or ()],
        bool(binary_only))
    without_label = report[-1]
    if without_label:
        warnings.warn(f"read_csv({os.fspath(path)!r}): {without_label} samples without a label "
                      "left out", UserWarning, stacklevel=2)
    return (*_arrays(dataset), names)


def read_plink(prefix, encoding="dominant", missing="error", pheno=None):
    """Reads the PLINK 1 binary fileset PREFIX.bed, .bim and .fam. Returns
    (X, y, names): X uint8 0/1, samples x features; y int64, the phenotypes
    (1 control, 2 case, or other integers); names, the marker names (NAME:het
    and NAME:hom for the genotype encoding). Samples without a phenotype (0,
    -9, NA) are left out, with a warning.

    encoding: "dominant" (1 for at least one copy of the first allele of the
        .bim file), "recessive" (two copies), "het" (heterozygous),
        "genotype" (two features per marker, het and hom) or "additive" (one
        feature of 3 levels: 0, 1 or 2 copies of the first allele).
    missing: what a missing genotype does: "error", "zero" (the marker's
        features are 0 for that sample), "drop-feature" (the marker is left
        out; "drop-marker" and "drop" are the same) or "level" (a level of
        its own: 2 for a binary encoding, 3 for additive).
    pheno: a file of lines "FID IID value" with the phenotypes to use instead
        of the .fam file's.
    """
    pheno_path = "" if pheno is None else _path(pheno, "pheno")
    dataset, names, report = _engine.read_plink(_path(prefix, "prefix"), str(encoding),
                                                str(missing), pheno_path)
    without_phenotype, missing_genotypes, dropped = report
    notes = []
    if without_phenotype:
        notes.append(f"{without_phenotype} samples without a phenotype left out")
    if dropped:
        notes.append(f"{dropped} markers with missing genotypes left out")
    elif missing_genotypes:
        notes.append(f"{missing_genotypes} missing genotypes counted as 0")
    if notes:
        warnings.warn(f"read_plink({os.fspath(prefix)!r}): " + "; ".join(notes), UserWarning,
                      stacklevel=2)
    return (*_arrays(dataset), names)


def write_dataset(path, X, y, packed=None):
    """Writes X (samples x features, 0/1) and the integer labels y in the
    one-file form, or with packed given in the two-file form (labels in
    path, features in packed). Labels must fit in 16 bits, as the programs
    read them. Each file is written under a temporary name beside it and
    renamed over it once complete and on the disk (the packed file first),
    so a failed write leaves the old files as they were; a replaced file
    keeps its permission bits."""
    packed_path = "" if packed is None else _path(packed, "packed")
    dataset = engine_dataset(as_matrix(X), as_written_labels(y))
    dataset.write(_path(path), packed_path)
