"""read_dataset and write_dataset: the programs' two file forms, with the
programs' messages."""

import errno
import os
import subprocess
import sys

import numpy as np
import pytest

import mrmr_rank
from conftest import run_failing_program, run_program, structured_dataset


def test_written_files_are_the_documented_forms(tmp_path):
    # The example of the user's guide (docs/guide.md): 3 samples, labels 0 1 1,
    # features (1 0 1), (0 0 1).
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


def test_files_that_cannot_be_opened_are_os_errors_with_the_programs_message(tmp_path, programs):
    (tmp_path / "labels.txt").write_text("3 2 0 1 1")
    cases = [((tmp_path / "missing.txt",), FileNotFoundError, errno.ENOENT),
             ((tmp_path / "labels.txt", tmp_path / "missing.bin"), FileNotFoundError, errno.ENOENT),
             ((tmp_path / "no" / "folder.txt",), FileNotFoundError, errno.ENOENT)]
    if os.geteuid() != 0:  # root reads whatever the mode says
        locked = tmp_path / "locked.txt"
        locked.write_text("3 2 0 1 1 1 0 1 0 0 1")
        locked.chmod(0)
        cases.append(((locked,), PermissionError, errno.EACCES))
    for files, error_type, error_number in cases:
        with pytest.raises(error_type) as raised:
            mrmr_rank.read_dataset(*files)
        assert isinstance(raised.value, OSError)
        assert raised.value.errno == error_number
        assert str(raised.value) + "\n" == run_failing_program(programs["mid"], *files)


def test_format_problems_stay_value_errors(tmp_path):
    (tmp_path / "bad.txt").write_text("3 x")
    with pytest.raises(ValueError) as raised:
        mrmr_rank.read_dataset(tmp_path / "bad.txt")
    assert not isinstance(raised.value, OSError)
    with pytest.raises(ValueError, match="is a directory, not a dataset file"):
        mrmr_rank.read_dataset(tmp_path)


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
    with pytest.raises(FileNotFoundError) as raised:
        mrmr_rank.write_dataset(path, np.ones((2, 1)), [0, 1])
    assert str(raised.value) == f"{path}: cannot be opened for writing: No such file or directory"
    assert raised.value.errno == errno.ENOENT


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


def test_a_dataset_too_large_for_memory_is_a_memory_error(tmp_path):
    (tmp_path / "d.txt").write_text("2147483647 1000000000\n0 1\n")
    with pytest.raises(MemoryError):
        mrmr_rank.read_dataset(tmp_path / "d.txt")


ADDRESS_SPACE_LIMITED = """
import resource, sys
import os
import subprocess
import sys

import numpy as np
import mrmr_rank
X = np.zeros((300, 60000), dtype=np.uint8)
y = np.arange(300) % 2
with open("/proc/self/statm") as statm:
    mapped = int(statm.read().split()[0]) * resource.getpagesize()
# Room for a little more, not for the packed matrix and the ranking's state.
resource.setrlimit(resource.RLIMIT_AS, (mapped + (2 << 20), resource.RLIM_INFINITY))
try:
    mrmr_rank.rank(X, y)
except MemoryError:
    sys.exit(3)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer reserves more address space than the limit allows")
def test_memory_running_out_in_the_library_is_a_memory_error():
    # In a process of its own: under an address-space limit any allocation of
    # the engine may fail; the interpreter must get a MemoryError, not abort.
    run = subprocess.run([sys.executable, "-c", ADDRESS_SPACE_LIMITED], capture_output=True,
                         text=True, env=os.environ)
    assert run.returncode == 3, run.stderr


# Written under a file-size limit smaller than the file: the write fails, the
# old files stay as they were and nothing is left beside them.
FILE_SIZE_LIMITED = r"""
import os, resource, sys
import numpy as np
import mrmr_rank
folder, form = sys.argv[1], sys.argv[2]
X = (np.arange(1000 * 200).reshape(1000, 200) % 3 == 0).astype(np.uint8)
y = np.arange(1000) % 2
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
packed = None if form == "one file" else os.path.join(folder, "d.bin")
try:
    mrmr_rank.write_dataset(os.path.join(folder, "d.txt"), X, y, packed=packed)
except OSError as error:
    print(error.errno, error)
"""


@pytest.mark.parametrize("form", ["one file", "two files"])
def test_a_failed_write_leaves_the_old_files_whole(tmp_path, form):
    (tmp_path / "d.txt").write_text("old text\n")
    (tmp_path / "d.bin").write_bytes(b"old bits")
    # Python ignores SIGXFSZ: the write past the limit fails with EFBIG.
    run = subprocess.run([sys.executable, "-c", FILE_SIZE_LIMITED, str(tmp_path), form],
                         capture_output=True, text=True, env=os.environ)
    assert run.returncode == 0, run.stderr
    failed = "d.txt" if form == "one file" else "d.bin"
    assert run.stdout == f"{errno.EFBIG} {tmp_path / failed}: cannot be written: File too large\n"
    assert (tmp_path / "d.txt").read_text() == "old text\n"
    assert (tmp_path / "d.bin").read_bytes() == b"old bits"
    assert sorted(os.listdir(tmp_path)) == ["d.bin", "d.txt"]


def test_a_rewritten_file_keeps_its_permissions(tmp_path):
    X, y = structured_dataset(20, 3, 2, 7)
    for name in ("d.txt", "d.bin"):
        (tmp_path / name).write_text("old\n")
        os.chmod(tmp_path / name, 0o640)
    mrmr_rank.write_dataset(tmp_path / "d.txt", X, y, packed=tmp_path / "d.bin")
    for name in ("d.txt", "d.bin"):
        assert os.stat(tmp_path / name).st_mode & 0o7777 == 0o640
    X_read, y_read = mrmr_rank.read_dataset(tmp_path / "d.txt", packed=tmp_path / "d.bin")
    np.testing.assert_array_equal(X_read, X)
