"""Arguments at the edges of what the package takes: each row once went
wrong (another file read, a value taken for another, a raw binding error, a
ranking ended by its display) and now does what the documentation says."""

import errno
import io
import sys

import numpy as np
import pytest

import mrmr_rank
from conftest import same_ranking, structured_dataset

CSV = "y,a,b,ab\n0,1,0,1\n1,0,1,0\n0,1,1,1\n"


def files(folder):
    """A CSV, a dataset in both forms and a PLINK fileset, each in full."""
    (folder / "d.csv").write_text(CSV)
    X = np.array([[1, 0, 1], [0, 1, 0], [1, 1, 1]], dtype=np.uint8)
    mrmr_rank.write_dataset(folder / "d.txt", X, [0, 1, 0])
    mrmr_rank.write_dataset(folder / "labels.txt", X, [0, 1, 0], packed=folder / "data.bin")
    (folder / "set.fam").write_text("F1 I1 0 0 1 1\nF2 I2 0 0 1 2\n")
    (folder / "set.bim").write_text("1 rs1 0 1 A G\n")
    (folder / "set.bed").write_bytes(bytes([0x6C, 0x1B, 0x01, 0x08]))
    (folder / "pheno.txt").write_text("F1 I1 2\nF2 I2 1\n")
    return folder


def read_with_nul(read):
    """A read whose path holds a NUL: cut there, the name would be that of
    another file (most of them exist here, and were read)."""
    def case(folder, monkeypatch, data):
        with pytest.raises(ValueError, match="holds a NUL character"):
            read(files(folder))
    return case


class FailingStream(io.TextIOBase):
    """A standard error whose writes fail as a broken pipe does."""

    def write(self, text):
        raise OSError(errno.EPIPE, "Broken pipe")


def closed_stream():
    stream = io.StringIO()
    stream.close()
    return stream


def ranks_alike(convert_X=lambda X: X, convert_y=lambda y: y, stderr=None, **arguments):
    """rank() of the converted data, with standard error replaced when
    given, is the ranking of the data as it is."""
    def case(folder, monkeypatch, data):
        X, y, expected = data
        if stderr is not None:
            monkeypatch.setattr(sys, "stderr", stderr())
        same_ranking(mrmr_rank.rank(convert_X(X), convert_y(y), **arguments), expected)
    return case


def refused(message, **arguments):
    def case(folder, monkeypatch, data):
        X, y, _ = data
        with pytest.raises(ValueError, match=message):
            mrmr_rank.rank(X, y, **arguments)
    return case


def one_feature_name(folder, monkeypatch, data):
    X, y, names = mrmr_rank.read_csv(files(folder) / "d.csv", features="ab")
    assert names == ["ab"]
    np.testing.assert_array_equal(X, [[1], [0], [1]])


CASES = {
    "read_csv, a NUL in the path": read_with_nul(
        lambda d: mrmr_rank.read_csv(str(d / "d.csv") + "\0.gz")),
    "read_csv, a NUL in a bytes path": read_with_nul(
        lambda d: mrmr_rank.read_csv(bytes(d / "d.csv") + b"\0.gz")),
    "read_dataset, a NUL in the path": read_with_nul(
        lambda d: mrmr_rank.read_dataset(str(d / "d.txt") + "\0old")),
    "read_dataset, a NUL in the packed path": read_with_nul(
        lambda d: mrmr_rank.read_dataset(d / "labels.txt", packed=str(d / "data.bin") + "\0old")),
    "read_plink, a NUL in the prefix": read_with_nul(
        lambda d: mrmr_rank.read_plink(str(d / "set") + "\0x")),
    "read_plink, a NUL in the pheno path": read_with_nul(
        lambda d: mrmr_rank.read_plink(d / "set", pheno=str(d / "pheno.txt") + "\0x")),
    "write_dataset, a NUL in the path": read_with_nul(
        lambda d: mrmr_rank.write_dataset(str(d / "d.txt") + "\0old", [[0], [1]], [0, 1])),
    "write_dataset, a NUL in the packed path": read_with_nul(
        lambda d: mrmr_rank.write_dataset(d / "w.txt", [[0], [1]], [0, 1],
                                          packed=str(d / "data.bin") + "\0old")),
    # Big-endian integers are the same values as native ones.
    "X big-endian int32": ranks_alike(lambda X: X.astype(">i4")),
    "X big-endian uint16, Fortran order": ranks_alike(
        lambda X: np.asfortranarray(X.astype(">u2"))),
    "X big-endian int64": ranks_alike(lambda X: X.astype(">i8")),
    # The binding counts workers in 32 bits: a ValueError that names the limit.
    "n_jobs 2**31": refused("n_jobs=2147483648 is more than the 2147483647 workers allowed",
                            n_jobs=2**31),
    "n_jobs 2**63 - 1": refused("more than the 2147483647 workers", n_jobs=np.int64(2**63 - 1)),
    # One name is one column, not a column for each of its letters.
    "read_csv, features one name": one_feature_name,
    # A display that cannot be written ends, not the ranking.
    "progress, standard error a broken pipe": ranks_alike(stderr=FailingStream, progress=True),
    "progress, standard error closed": ranks_alike(stderr=closed_stream, progress=True),
}


@pytest.fixture(scope="module")
def data():
    X, y = structured_dataset(150, 30, 3, 61)
    return X, y, mrmr_rank.rank(X, y)


@pytest.mark.parametrize("name", sorted(CASES))
def test_edge_arguments(tmp_path, monkeypatch, data, name):
    CASES[name](tmp_path, monkeypatch, data)
