"""The example script of the user's guide (docs/guide.md) runs without a
display and writes its plot."""

import os
import subprocess
import sys

import pytest

pytest.importorskip("matplotlib")


def test_digits_example_writes_a_png(tmp_path):
    folder = os.environ.get("MRMR_EXAMPLES")
    if not folder:
        pytest.skip("MRMR_EXAMPLES is not set")
    output = tmp_path / "plot.png"
    environment = dict(os.environ, MPLBACKEND="", DISPLAY="", MPLCONFIGDIR=str(tmp_path))
    done = subprocess.run([sys.executable, os.path.join(folder, "digits_ranking.py"), str(output)],
                          capture_output=True, text=True, env=environment, check=False)
    assert done.returncode == 0, done.stderr
    assert output.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "MID: the first pixels" in done.stdout and "MIQ: the first pixels" in done.stdout
