"""read_csv and read_plink: (X, y, names) as the library's readers give them;
the PLINK reader against Debian's plink1.9, which no one here wrote."""

import gzip
import shutil
import subprocess
import warnings

import numpy as np
import pytest

import mrmr_rank


def test_read_csv_takes_the_label_and_the_features_asked_for(tmp_path):
    path = tmp_path / "d.csv"
    path.write_text("sample,a,status,b,c\n"
                    "s1,0,case,1,true\n"
                    "s2,1,control,0,false\n"
                    "s3,1,case,1,TRUE\n")
    X, y, names = mrmr_rank.read_csv(path, label="status", features=["c", "a", "b"])
    assert names == ["c", "a", "b"]
    np.testing.assert_array_equal(X, [[1, 0, 1], [0, 1, 0], [1, 1, 1]])
    assert X.dtype == np.uint8
    np.testing.assert_array_equal(y, [0, 1, 0])  # "case" < "control"
    X3, y3, _ = mrmr_rank.read_csv(path, label=3, features=["a"])
    np.testing.assert_array_equal(y3, y)
    np.testing.assert_array_equal(X3, X[:, [1]])


@pytest.mark.parametrize("sep, text", [
    (None, "y\tf1\tf2\n3\t0\t1\n-2\t1\t1\n"),
    ("\t", "y\tf1\tf2\n3\t0\t1\n-2\t1\t1\n"),
    (";", "y;f1;f2\n3;0;1\n-2;1;1\n"),
    (" ", "y  f1 f2\n3 0   1\n-2 1 1\n"),
    (None, 'y,"f1",f2\r\n3,0,1\r\n\r\n-2,1,1\r\n'),
])
def test_read_csv_separators(tmp_path, sep, text):
    path = tmp_path / "d.txt"
    path.write_text(text)
    X, y, names = mrmr_rank.read_csv(path, sep=sep)
    assert names == ["f1", "f2"]
    np.testing.assert_array_equal(X, [[0, 1], [1, 1]])
    np.testing.assert_array_equal(y, [3, -2])  # integer labels as they are


def test_read_csv_errors(tmp_path):
    with pytest.raises(FileNotFoundError, match="cannot be opened: No such file or directory"):
        mrmr_rank.read_csv(tmp_path / "none.csv")
    path = tmp_path / "bad.csv"
    path.write_text("y,f\n1,0\n0,2\n")
    with pytest.raises(ValueError) as raised:
        mrmr_rank.read_csv(path, binary_only=True)
    assert not isinstance(raised.value, OSError)
    assert str(raised.value).startswith(f"{path}:")
    # Without binary_only the 2 is a category of its own.
    np.testing.assert_array_equal(mrmr_rank.read_csv(path)[0], [[0], [1]])
    with pytest.raises(ValueError, match="sep must be"):
        mrmr_rank.read_csv(path, sep="|")


def test_gzip_data_reads_as_its_text_whatever_its_name(tmp_path):
    text = "y,f1,f2\n3,0,1\n-2,1,1\n5,1,0\n"
    (tmp_path / "d.csv").write_text(text)
    (tmp_path / "d.txt").write_text("3 2\n3 -2 5\n0 1 1\n1 1 0\n")
    packed = gzip.compress(text.encode()[:12]) + gzip.compress(text.encode()[12:])  # two members
    (tmp_path / "d.csv.gz").write_bytes(packed)
    (tmp_path / "named.csv").write_bytes(packed)
    (tmp_path / "d.txt.gz").write_bytes(gzip.compress((tmp_path / "d.txt").read_bytes()))
    X, y, names = mrmr_rank.read_csv(tmp_path / "d.csv")
    for name in ("d.csv.gz", "named.csv"):
        Xz, yz, names_z = mrmr_rank.read_csv(tmp_path / name)
        np.testing.assert_array_equal(Xz, X)
        np.testing.assert_array_equal(yz, y)
        assert names_z == names
    Xt, yt = mrmr_rank.read_dataset(tmp_path / "d.txt.gz")
    np.testing.assert_array_equal(Xt, X)
    np.testing.assert_array_equal(yt, y)
    (tmp_path / "cut.csv.gz").write_bytes(packed[:-3])
    with pytest.raises(ValueError, match="cut.csv.gz: the gzip data is cut short"):
        mrmr_rank.read_csv(tmp_path / "cut.csv.gz")


PLINK = shutil.which("plink1.9")


@pytest.fixture(scope="module")
def fileset(tmp_path_factory):
    """A fileset simulated by plink1.9 with some missing genotypes, some
    samples without a phenotype, and plink1.9's own count of the first
    allele of every genotype (--recode A)."""
    if PLINK is None:
        pytest.skip("plink1.9 is not installed")
    folder = tmp_path_factory.mktemp("plink")
    (folder / "sim.txt").write_text("60 null 0.05 0.95 1.00 1.00\n6 assoc 0.10 0.60 2.50 mult\n")

    def plink(*arguments):
        subprocess.run([PLINK, *arguments], check=True, capture_output=True)

    prefix = str(folder / "sim")
    plink("--simulate", str(folder / "sim.txt"), "--simulate-ncases", "70",
          "--simulate-ncontrols", "60", "--simulate-missing", "0.01", "--seed", "11",
          "--make-bed", "--out", prefix)
    fam = (folder / "sim.fam").read_text().splitlines()
    fam = [line.rsplit(" ", 1)[0] + " -9" if s % 13 == 5 else line for s, line in enumerate(fam)]
    (folder / "sim.fam").write_text("\n".join(fam) + "\n")
    plink("--bfile", prefix, "--recode", "A", "--out", prefix)
    rows = [line.split() for line in (folder / "sim.raw").read_text().splitlines()[1:]]
    phenotypes = np.array([int(row[5]) for row in rows])
    counts = np.array([[-1 if v == "NA" else int(v) for v in row[6:]] for row in rows])
    kept = phenotypes != -9
    names = [line.split()[1] for line in (folder / "sim.bim").read_text().splitlines()]
    return prefix, counts[kept], phenotypes[kept], names, int((~kept).sum())


@pytest.mark.parametrize("encoding, feature", [
    ("dominant", lambda c: c >= 1),
    ("recessive", lambda c: c == 2),
    ("het", lambda c: c == 1),
])
def test_read_plink_matches_plink19(fileset, encoding, feature):
    prefix, counts, phenotypes, names, left_out = fileset
    with pytest.warns(UserWarning, match=f"{left_out} samples without a phenotype left out"):
        X, y, read_names = mrmr_rank.read_plink(prefix, encoding=encoding, missing="zero")
    assert (counts == -1).any()
    np.testing.assert_array_equal(X, feature(counts).astype(np.uint8))  # missing: -1, so 0
    np.testing.assert_array_equal(y, phenotypes)
    assert read_names == names


def test_read_plink_genotype_encoding_and_dropped_markers(fileset):
    prefix, counts, phenotypes, names, _ = fileset
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        X, _, read_names = mrmr_rank.read_plink(prefix, encoding="genotype", missing="zero")
        assert read_names[:2] == [f"{names[0]}:het", f"{names[0]}:hom"]
        np.testing.assert_array_equal(X[:, 0::2], (counts == 1).astype(np.uint8))
        np.testing.assert_array_equal(X[:, 1::2], (counts == 2).astype(np.uint8))
    complete = ~(counts == -1).any(axis=0)
    with pytest.warns(UserWarning, match=f"{(~complete).sum()} markers with missing genotypes"):
        X, y, read_names = mrmr_rank.read_plink(prefix, missing="drop")
    assert read_names == [n for n, keep in zip(names, complete) if keep]
    np.testing.assert_array_equal(X, (counts[:, complete] >= 1).astype(np.uint8))
    ranking = mrmr_rank.rank(X, y, k=3)
    assert len(ranking.features) == 3


@pytest.mark.parametrize("missing, missing_code", [("level", 3), ("zero", 0)])
def test_read_plink_additive_counts_the_first_allele_as_plink19(fileset, missing, missing_code):
    prefix, counts, phenotypes, names, _ = fileset
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        X, y, read_names = mrmr_rank.read_plink(prefix, encoding="additive", missing=missing)
    np.testing.assert_array_equal(X, np.where(counts == -1, missing_code, counts))
    np.testing.assert_array_equal(y, phenotypes)
    assert read_names == names


@pytest.mark.parametrize("word", ["drop-feature", "drop-marker"])
def test_the_commands_words_for_dropping_a_marker(fileset, word):
    prefix = fileset[0]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        dropped = mrmr_rank.read_plink(prefix, missing="drop")
        same = mrmr_rank.read_plink(prefix, missing=word)
    np.testing.assert_array_equal(same[0], dropped[0])
    assert same[2] == dropped[2]


def test_read_plink_errors(fileset, tmp_path):
    prefix = fileset[0]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        with pytest.raises(ValueError) as raised:
            mrmr_rank.read_plink(prefix)  # missing genotypes are an error by default
    assert not isinstance(raised.value, OSError)
    with pytest.raises(FileNotFoundError):
        mrmr_rank.read_plink(tmp_path / "none")
    with pytest.raises(ValueError, match="encoding must be"):
        mrmr_rank.read_plink(prefix, encoding="codominant")
    with pytest.raises(ValueError, match="missing must be"):
        mrmr_rank.read_plink(prefix, missing="skip")
