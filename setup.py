"""The build of the Python package mrmr_rank: its extension mrmr_rank._engine
is a target of the project's CMake build, configured here for the
interpreter that runs this script, so the package and its engine always
match. The version is the CMake project's."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(... VERSION x.y.z)")
    return found.group(1)


def pybind11_cmake_dir():
    """Where the pybind11 of this interpreter keeps its CMake package, if it
    has one (pip's copy in a build environment, or Debian's)."""
    try:
        import pybind11
    except ImportError:
        return None
    return pybind11.get_cmake_dir()


class CMakeBuild(build_ext):
    """Builds each extension as the CMake target that produces it."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DMRMR_PYTHON=ON", "-DMRMR_BUILD_TESTS=OFF", "-DMRMR_BUILD_BENCH=OFF",
        ]
        cmake_dir = pybind11_cmake_dir()
        if cmake_dir:
            configure.append(f"-Dpybind11_DIR={cmake_dir}")
        configure += os.environ.get("MRMR_CMAKE_ARGS", "").split()
        jobs = self.parallel or os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 1
        if shutil.which("cmake") is None:
            raise RuntimeError("building mrmr_rank needs CMake 3.20 or later on the PATH")
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "mrmr_engine", "-j", str(jobs)],
                       check=True)
        built = sorted((build / "python" / "mrmr_rank").glob("_engine*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made {len(built)} engine modules, not one")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        # The mrmr program, built with the engine, that the command
        # mrmr-rank runs (mrmr_rank/_command.py).
        shutil.copy(build / "python" / "mrmr_rank" / "mrmr", target.parent / "mrmr")


# setuptools' own folders beside CMake's, out of the source tree's way.
os.makedirs(SOURCE / "build-python", exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[Extension("mrmr_rank._engine", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
