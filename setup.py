"""The CMake build behind `pip install .` (metadata in pyproject.toml).

Builds the library and the Python module in setuptools' build directory for
the interpreter that runs pip, installs both into a staging prefix laid out
as the package itself (the library beside the module, which finds it through
its run path $ORIGIN), and hands that package directory to setuptools.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The package's version in PEP 440 form, by the one version rule of the
    CMake build (cmake/QuenzelVersion.cmake), so that pip's metadata and
    quenzel.__version__ agree."""
    completed = subprocess.run(["cmake", "-P", str(ROOT / "cmake" / "QuenzelVersion.cmake")],
                               check=True, capture_output=True, text=True)
    return completed.stdout.strip()


class CMakeBuild(build_ext):
    """Builds the whole package with CMake instead of compiling sources."""

    def run(self):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        staging = Path(self.build_temp).resolve() / "staging"
        package = Path(self.build_lib).resolve() / "quenzel"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DQUENZEL_BUILD_PYTHON=ON", "-DQUENZEL_BUILD_TESTS=OFF",
            "-DQUENZEL_BUILD_TOOLS=OFF", "-DQUENZEL_BUILD_BENCH=OFF",
            "-DQUENZEL_INSTALL=ON",
            # The package directory is both the library's and the module's.
            "-DCMAKE_INSTALL_LIBDIR=quenzel", "-DQUENZEL_PYTHON_INSTALL_DIR=.",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        build = ["cmake", "--build", str(build_dir)]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(build, check=True)
        shutil.rmtree(staging, ignore_errors=True)
        for component in ("runtime", "python"):
            subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(staging),
                            "--component", component], check=True)
        shutil.rmtree(package, ignore_errors=True)
        # The module needs the library under its soname only; copying
        # resolves the link, so the wheel holds one file of it.
        shutil.copytree(staging / "quenzel", package, symlinks=False,
                        ignore=shutil.ignore_patterns("libquenzel.so.*.*"))


setup(
    version=project_version(),
    ext_modules=[Extension("quenzel._quenzel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
