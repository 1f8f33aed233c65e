"""The licence and the citation agree with the project: CITATION.cff's
version is the CMake project's and the Python package's (the version
setup.py gives pyproject.toml's dynamic field), every place that names the
licence says Apache-2.0, and LICENSE is the licence's text.
    check_release_metadata.py SOURCE_DIR PROJECT_VERSION"""

import re
import subprocess
import sys
from pathlib import Path

source, project_version = Path(sys.argv[1]), sys.argv[2]
problems = []


def check(ok, problem):
    if not ok:
        problems.append(problem)


def top_level(text, key):
    """The value of a top-level "key: value" line of a YAML file, unquoted."""
    found = re.search(rf"^{key}:[ \t]*(.*?)[ \t]*$", text, re.MULTILINE)
    return found and found.group(1).strip("\"'")


citation = (source / "CITATION.cff").read_text(encoding="utf-8")
check(top_level(citation, "cff-version") == "1.2.0", "CITATION.cff: cff-version is not 1.2.0")
check(top_level(citation, "version") == project_version,
      f"CITATION.cff: version {top_level(citation, 'version')}, "
      f"the CMake project's is {project_version}")
check(top_level(citation, "license") == "Apache-2.0", "CITATION.cff: license is not Apache-2.0")
check(bool(top_level(citation, "title")), "CITATION.cff: no title")
check("://" not in citation, "CITATION.cff: refers outside the repository (a URL)")

pyproject = (source / "pyproject.toml").read_text(encoding="utf-8")
check(re.search(r'^license = \{ text = "Apache-2.0" \}$', pyproject, re.MULTILINE),
      'pyproject.toml: no license = { text = "Apache-2.0" }')
check(re.search(r'^dynamic = \["version"\]$', pyproject, re.MULTILINE),
      "pyproject.toml: the version is not the dynamic one of setup.py")
done = subprocess.run([sys.executable, "setup.py", "--version"], cwd=source, capture_output=True,
                      text=True, check=False)
python_version = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else None
check(done.returncode == 0 and python_version == project_version,
      f"setup.py --version gives {python_version!r} ({done.stderr.strip()[-200:]}), "
      f"the CMake project's is {project_version}")

licence = (source / "LICENSE").read_bytes()
check(b"Apache License\n" in licence and b"Version 2.0, January 2004" in licence,
      "LICENSE: not the Apache License 2.0")
debian_copy = Path("/usr/share/common-licenses/Apache-2.0")
if debian_copy.exists():
    check(licence == debian_copy.read_bytes(), f"LICENSE: not the text of {debian_copy}")

config = (source / "cmake" / "mrmrConfig.cmake.in").read_text(encoding="utf-8")
check("SPDX-License-Identifier: Apache-2.0" in config,
      "cmake/mrmrConfig.cmake.in: no SPDX-License-Identifier: Apache-2.0")

for page in sorted((source / "man").glob("*.1")):
    text = page.read_text(encoding="utf-8")
    if text.startswith(".so "):
        continue  # another page's
    section = re.search(r"^\.SH COPYRIGHT\n(.*?)(?=^\.SH |\Z)", text, re.MULTILINE | re.DOTALL)
    check(section and "Apache License, Version 2.0" in section.group(1)
          and "Apache-2.0" in section.group(1),
          f"man/{page.name}: no COPYRIGHT section naming the Apache License 2.0")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
