"""python -m mrmr_rank ARGS...: the mrmr command, as mrmr-rank ARGS... runs it."""

import sys

from ._command import main

sys.exit(main())
