"""The command mrmr-rank (and python -m mrmr_rank): the mrmr program that
the package ships beside its engine, run in place of this process with the
arguments given, so that its output, messages and exit status are the
program's own."""

import os
import sys
from pathlib import Path

PROGRAM = Path(__file__).resolve().with_name("mrmr")


def main():
    try:
        os.execv(PROGRAM, [str(PROGRAM), *sys.argv[1:]])
    except OSError as error:
        sys.stderr.write(f"mrmr-rank: cannot run {PROGRAM}: {error.strerror}\n")
        sys.stderr.flush()
        return 127
    return 127  # not reached: execv returns only by raising
