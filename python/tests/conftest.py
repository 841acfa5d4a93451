"""Shared pieces of the module's tests: the program it is compared with, and pictures."""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import trichrome

SOURCE_DIR = Path(os.environ.get("TRICHROME_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("TRICHROME_BUILD_DIR", SOURCE_DIR / "build"))
BINARY = Path(os.environ.get("TRICHROME_BINARY", BUILD_DIR / "trichrome"))


def run_cli(*args, check=True):
    """Runs the program; returns the completed process (text output)."""
    run = subprocess.run([str(BINARY), *map(str, args)], capture_output=True, text=True)
    if check:
        assert run.returncode == 0, run.stderr
    return run


def without_resolution(source, folder):
    """The picture of a bundled file in a PNG that states no resolution: the program
    writes its input's resolution, which the module's operations do not carry, so the
    files compared byte for byte start from none."""
    path = folder / (source.stem + ".png")
    trichrome.write(path, trichrome.read(source))
    return path


@pytest.fixture(scope="session")
def photo_path(tmp_path_factory):
    return without_resolution(SOURCE_DIR / "tests" / "data" / "coffee.bmp",
                              tmp_path_factory.mktemp("photo"))


@pytest.fixture(scope="session")
def photo(photo_path):
    return trichrome.read(photo_path)


@pytest.fixture(scope="session")
def scan_path(tmp_path_factory):
    return without_resolution(SOURCE_DIR / "data" / "sample_scan.bmp",
                              tmp_path_factory.mktemp("scan"))


@pytest.fixture(scope="session")
def grey_photo_path(tmp_path_factory, photo):
    """A grey picture (red = green = blue) with values across the whole range."""
    grey = np.repeat(photo[:, :, 1:2], 3, axis=2)
    path = tmp_path_factory.mktemp("grey") / "grey.png"
    trichrome.write(path, grey)
    return path
