"""The command line that pip installs: mrmr-rank, and python -m mrmr_rank,
which run the mrmr program shipped inside the package."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import mrmr_rank
from conftest import run_program


def _installed_script():
    # Set when the tests run against a package installed with pip, whose
    # console script must then be in the environment's bin/.
    prefix = os.environ.get("MRMR_INSTALLED")
    if not prefix:
        pytest.skip("MRMR_INSTALLED is not set: no console script is installed for the build folder")
    script = Path(prefix, "bin", "mrmr-rank")
    assert os.access(script, os.X_OK), f"pip installed no console script {script}"
    return [str(script)]


@pytest.fixture(params=["console script", "python -m"])
def command(request):
    if request.param == "console script":
        return _installed_script()
    return [sys.executable, "-m", "mrmr_rank"]


def _examples():
    folder = os.environ.get("MRMR_EXAMPLES")
    if not folder:
        pytest.skip("MRMR_EXAMPLES is not set")
    return Path(folder)


def run(command, *arguments):
    return subprocess.run([*command, *map(str, arguments)], capture_output=True, text=True,
                          check=False)


def test_version_is_the_packages(command):
    done = run(command, "--version")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == f"mrmr (mrmr_rank) {mrmr_rank.__version__}\n"


def test_ranks_the_example_as_select_mid_does(command, programs):
    example = _examples() / "example.txt"
    done = run(command, "rank", "--format=text", "--quiet", example)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
    assert done.stdout == run_program(programs["mid"], example)


@pytest.mark.parametrize("criterion", ["mid", "miq"])
def test_ranks_a_csv_by_label_into_a_file_as_the_module_does(command, criterion, tmp_path):
    source = (_examples() / "example.csv").read_text()
    # The label column last and renamed, so that --label has to find it.
    rows = [line.split(",") for line in source.splitlines()]
    moved = "\n".join(",".join(row[1:] + [row[0] if i else "outcome"])
                      for i, row in enumerate(rows)) + "\n"
    data = tmp_path / "moved.csv"
    data.write_text(moved)
    out = tmp_path / "best.tsv"
    done = run(command, "rank", "--label", "outcome", "--top", "5", "--criterion", criterion,
               "-q", "-o", out, data)
    assert (done.returncode, done.stdout) == (0, ""), done.stderr
    assert done.stderr == f"mrmr: {data}: label: column 25 (outcome): 3 classes, 106, 93 and 101 samples\n"

    X, y, names = mrmr_rank.read_csv(data, label="outcome")
    ranking = mrmr_rank.rank(X, y, criterion=criterion, k=5)
    expected = ["rank\tfeature\tname\tscore\trelevance"] + [
        f"{i + 1}\t{f + 1}\t{names[f]}\t{mrmr_rank.format_score(s)}\t"
        f"{mrmr_rank.format_score(ranking.relevance[f])}"
        for i, (f, s) in enumerate(zip(ranking.features, ranking.scores))]
    assert out.read_text().splitlines() == expected


def test_failures_keep_the_programs_message_and_status(command, tmp_path):
    missing = tmp_path / "missing.csv"
    done = run(command, "rank", missing)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == f"mrmr: {missing}: cannot be opened: No such file or directory\n"
    done = run(command, "rank", "--no-such-option", missing)
    assert (done.returncode, done.stdout) == (2, "")


def test_a_package_without_its_program_says_so():
    code = ("import sys, mrmr_rank._command as c, pathlib; "
            "c.PROGRAM = pathlib.Path(sys.argv[1]); sys.exit(c.main())")
    absent = "/nonexistent/mrmr"
    done = subprocess.run([sys.executable, "-c", code, absent], capture_output=True, text=True,
                          check=False)
    assert (done.returncode, done.stdout) == (127, "")
    assert done.stderr == f"mrmr-rank: cannot run {absent}: No such file or directory\n"
