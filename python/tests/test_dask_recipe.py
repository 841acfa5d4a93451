"""The Dask recipe (tools/align_dask.py) on a local cluster of two workers: the same
pictures, reports and .done keys as the batch script, a broken scan recorded, the rest
aligned; run again, only what is not done with the same options."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import trichrome
from conftest import BINARY, BUILD_DIR, SOURCE_DIR

pytest.importorskip("dask.bag")
pytest.importorskip("distributed")

MAKE_SCAN = BUILD_DIR / "tools" / "make_scan"
MOVES = {"first": (3, -2, 7, 1), "second scan": (-4, 3, 2, -5)}
DPI = (300, 300)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


def align_dask(scans, results, *options):
    return run([sys.executable, str(SOURCE_DIR / "tools" / "align_dask.py"), "-j", "2",
                str(scans), str(results), *(options or ["--gray-world"])])


@pytest.fixture(scope="module")
def scans(tmp_path_factory):
    if not MAKE_SCAN.exists():
        pytest.skip("make_scan is not built")
    folder = tmp_path_factory.mktemp("scans")
    for name, (r2, c2, r3, c3) in MOVES.items():
        made = run([str(MAKE_SCAN), str(SOURCE_DIR / "tests" / "data" / "coffee.bmp"),
                    str(folder / (name + ".bmp")), "--scale", "0.7", "--plate2", str(r2),
                    str(c2), "--plate3", str(r3), str(c3)])
        assert made.returncode == 0, made.stderr
        (folder / (name + ".txt")).unlink()
    # One scan states a resolution other than a BMP's default, which the pictures keep.
    second = folder / "second scan.bmp"
    trichrome.write(second.with_suffix(".png"), trichrome.read(second), DPI)
    second.unlink()
    (folder / "broken.bmp").write_bytes(b"BM\0\1")
    return folder


def test_dask_recipe_matches_the_batch_script_and_records_the_broken_scan(scans, tmp_path):
    results = tmp_path / "dask"
    done = align_dask(scans, results)
    assert done.returncode == 1, done.stdout + done.stderr
    assert "3 to align, 0 done before" in done.stdout
    assert "2 aligned (0 with a warning), 1 failed" in done.stdout
    assert "broken.bmp: Error: Error reading file" in done.stderr
    assert not (results / "broken.json").exists() and not (results / "broken.bmp").exists()
    assert "Error reading file" in (results / "broken.log").read_text()
    assert sorted(os.listdir(results)) == sorted(
        [n + e for n in ["first", "second scan"] for e in [".bmp", ".json", ".log", ".done"]] +
        ["broken.log"])
    for name, (r2, c2, r3, c3) in MOVES.items():
        report = json.loads((results / (name + ".json")).read_text())
        shifts = report["shift_against_blue"]
        assert abs(shifts["green"]["rows"] + r2) <= 1 and abs(shifts["red"]["cols"] + c3) <= 1
        assert (results / (name + ".log")).read_text() == ""
        assert (results / (name + ".done")).read_text() == "-f bmp --gray-world\n"
    _, stated = trichrome.read(results / "second scan.bmp", with_resolution=True)
    assert stated == pytest.approx(DPI, abs=0.001)

    if shutil.which("parallel"):
        batch = tmp_path / "batch"
        env = dict(os.environ, TRICHROME=str(BINARY))
        ran = run([str(SOURCE_DIR / "tools" / "align_folder.sh"), "-j", "2", str(scans),
                   str(batch), "--gray-world"], env=env)
        assert ran.returncode == 1, ran.stdout + ran.stderr
        for name in MOVES:
            assert (results / (name + ".bmp")).read_bytes() == (batch / (name + ".bmp")).read_bytes()
            assert json.loads((results / (name + ".json")).read_text()) == json.loads(
                (batch / (name + ".json")).read_text())
            assert (results / (name + ".done")).read_bytes() == (batch / (name + ".done")).read_bytes()
        assert not (batch / "broken.json").exists()

    # Again: only the failed scan is tried; the others are done.
    first_report = (results / "first.json").stat().st_mtime_ns
    again = align_dask(scans, results)
    assert "1 to align, 2 done before" in again.stdout
    assert (results / "first.json").stat().st_mtime_ns == first_report
    # A report without its .done (a run cut short, or an older recipe's) is not done.
    (results / "second scan.done").unlink()
    assert "2 to align, 1 done before" in align_dask(scans, results).stdout
    # Other options, or another format, align every scan again.
    other = align_dask(scans, results, "-f", "png", "--subpixel", "1.5", "--autocontrast", "0.1")
    assert "3 to align, 0 done before" in other.stdout
    assert (results / "first.done").read_text() == "-f png --subpixel 1.5 --autocontrast 0.1\n"
    assert (results / "first.png").is_file()
