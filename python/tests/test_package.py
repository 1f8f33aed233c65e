"""The package as installed: its version, and what importing it loads."""

import importlib.metadata
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import mrmr_rank

SOURCE = Path(__file__).resolve().parents[2]


def run_python(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_version_is_the_projects():
    text = (SOURCE / "CMakeLists.txt").read_text()
    version = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", text).group(1)
    assert mrmr_rank.__version__ == version


def test_import_loads_neither_scikit_learn_nor_scipy_nor_pandas():
    heavy = ("sklearn", "scipy", "pandas", "matplotlib")
    code = f"import sys, mrmr_rank; print(sorted(m for m in {heavy!r} if m in sys.modules))"
    assert run_python(code) == "[]"
    # rank() on an array needs none of them either.
    code = ("import sys, mrmr_rank; mrmr_rank.rank([[0, 1], [1, 1], [1, 0]], [0, 1, 1]); "
            f"print(sorted(m for m in {heavy!r} if m in sys.modules))")
    assert run_python(code) == "[]"


def test_the_selector_is_loaded_when_first_used():
    code = ("import sys, mrmr_rank; assert 'MRMRSelector' in dir(mrmr_rank); "
            "before = 'sklearn' in sys.modules; s = mrmr_rank.MRMRSelector; "
            "print(before, 'sklearn' in sys.modules, s.__name__, mrmr_rank.MRMRSelector is s)")
    assert run_python(code) == "False True MRMRSelector True"


def test_unknown_attributes_are_attribute_errors():
    try:
        mrmr_rank.no_such_name
    except AttributeError as error:
        assert "no_such_name" in str(error)
    else:
        raise AssertionError("no AttributeError")


def test_the_installed_package_is_the_one_imported():
    # Set when the tests run against a package installed with pip.
    prefix = os.environ.get("MRMR_INSTALLED")
    if not prefix:
        pytest.skip("MRMR_INSTALLED is not set: the package is the build folder's")
    assert mrmr_rank.__file__.startswith(os.path.join(prefix, "")), mrmr_rank.__file__
    dist = importlib.metadata.distribution("mrmr-rank")
    assert dist.version == mrmr_rank.__version__
    assert any(str(f).startswith("mrmr_rank/_engine") for f in dist.files)
