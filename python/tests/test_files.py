"""read_dataset and write_dataset: the programs' two file forms, with the
programs' messages."""

import numpy as np
import pytest

import mrmr_rank
from conftest import run_failing_program, run_program, structured_dataset


def test_written_files_are_the_documented_forms(tmp_path):
    # The README's example: 3 samples, labels 0 1 1, features (1 0 1), (0 0 1).
    X = np.array([[1, 0], [0, 0], [1, 1]], dtype=np.uint8)
    y = np.array([0, 1, 1])
    mrmr_rank.write_dataset(tmp_path / "one.txt", X, y)
    mrmr_rank.write_dataset(tmp_path / "labels.txt", X, y, packed=tmp_path / "data.bin")
    assert (tmp_path / "one.txt").read_text().split() == "3 2 0 1 1 1 0 1 0 0 1".split()
    assert (tmp_path / "labels.txt").read_text().split() == "3 2 0 1 1".split()
    assert (tmp_path / "data.bin").read_bytes() == bytes([0xA4])


@pytest.mark.parametrize("samples, features", [(1, 1), (7, 3), (8, 8), (13, 5), (64, 2), (100, 9)])
def test_packed_bits_run_on_without_padding(tmp_path, samples, features):
    X, y = structured_dataset(samples, features, 2, samples * features)
    mrmr_rank.write_dataset(tmp_path / "l.txt", X, y, packed=tmp_path / "d.bin")
    data = (tmp_path / "d.bin").read_bytes()
    bits = np.unpackbits(np.frombuffer(data, dtype=np.uint8))  # most significant first
    assert len(data) == (samples * features + 7) // 8
    np.testing.assert_array_equal(bits[:samples * features], X.T.ravel())
    assert not bits[samples * features:].any()


def test_read_errors_are_the_programs_messages(tmp_path, programs):
    cases = {
        "short.txt": "3 2\n0 1 1\n1 0 1\n0 0\n",
        "value.txt": "3 2\n0 1 1\n1 0 1\n0 2 1\n",
        "label.txt": "3 2\n0 1 40000\n",
    }
    for name, text in cases.items():
        (tmp_path / name).write_text(text)
        path = str(tmp_path / name)
        with pytest.raises(ValueError) as raised:
            mrmr_rank.read_dataset(path)
        for program in programs.values():
            printed = run_failing_program(program, path)
            assert printed == str(raised.value) + "\n"
    (tmp_path / "labels.txt").write_text("3 2 0 1 1")
    (tmp_path / "empty.bin").write_bytes(b"")
    with pytest.raises(ValueError) as raised:
        mrmr_rank.read_dataset(tmp_path / "labels.txt", packed=tmp_path / "empty.bin")
    assert str(raised.value) == (f"{tmp_path / 'empty.bin'}: too short: 2 features of 3 samples "
                                 "need 1 bytes, the file has 0")
    with pytest.raises(ValueError, match="cannot be opened: No such file or directory"):
        mrmr_rank.read_dataset(tmp_path / "missing.txt")


@pytest.mark.parametrize("y, message", [
    ([0, 1, 32768], "label 3 of 3 does not fit in 16 bits"),
    ([-32769, 0, 0], "label 1 of 3 does not fit in 16 bits"),
    (np.array([0, 2**64 - 1, 1], dtype=np.uint64), "label 2 of 3 does not fit in 16 bits"),
])
def test_labels_beyond_16_bits_are_not_written(tmp_path, y, message):
    path = tmp_path / "d.txt"
    with pytest.raises(ValueError) as raised:
        mrmr_rank.write_dataset(path, np.ones((3, 1), dtype=np.uint8), y)
    assert str(raised.value) == f"{path}: {message}"


def test_labels_that_are_no_integers_are_not_written(tmp_path):
    with pytest.raises(ValueError, match="a dataset file holds integer labels"):
        mrmr_rank.write_dataset(tmp_path / "d.txt", np.ones((2, 1)), ["a", "b"])


def test_an_unwritable_path_is_reported(tmp_path):
    path = tmp_path / "no" / "such" / "d.txt"
    with pytest.raises(ValueError) as raised:
        mrmr_rank.write_dataset(path, np.ones((2, 1)), [0, 1])
    assert str(raised.value) == f"{path}: cannot be opened for writing: No such file or directory"


def test_wide_text_rows_round_trip(tmp_path, programs):
    # More samples than one write block holds in a row of text.
    X, y = structured_dataset(70000, 3, 2, 31)
    mrmr_rank.write_dataset(tmp_path / "d.txt", X, y)
    X_read, y_read = mrmr_rank.read_dataset(tmp_path / "d.txt")
    np.testing.assert_array_equal(X_read, X)
    np.testing.assert_array_equal(y_read, y)
    expected = "".join(f"{f + 1} {mrmr_rank.format_score(s)}\n" for f, s in
                       zip(*mrmr_rank.rank(X, y)[:2]))
    assert run_program(programs["mid"], tmp_path / "d.txt") == expected
