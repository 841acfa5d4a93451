"""Every function gives the command line's pixels for the same file and arguments,
byte for byte in the file it writes."""

import json

import numpy as np
import pytest

import trichrome
from conftest import run_cli

SOBEL = "-1,0,1;-2,0,2;-1,0,1"

# (action words, call on the picture)
FILTERS = [
    (["--gaussian", "1.5"], lambda im: trichrome.gaussian(im, 1.5)),
    (["--gaussian", "0.2"], lambda im: trichrome.gaussian(im, 0.2)),
    (["--gaussian", "2", "3"], lambda im: trichrome.gaussian(im, 2, radius=3)),
    (["--gaussian-separable", "2.5"], lambda im: trichrome.gaussian_separable(im, 2.5)),
    (["--sobel-x"], trichrome.sobel_x),
    (["--sobel-y"], trichrome.sobel_y),
    (["--unsharp"], trichrome.unsharp),
    (["--custom", SOBEL], lambda im: trichrome.custom(im, SOBEL)),
    (["--custom", "0.5,1.5,-1;2,-3,1;0,.25,1"],
     lambda im: trichrome.custom(im, np.array([[0.5, 1.5, -1], [2, -3, 1], [0, 0.25, 1]]))),
    (["--custom", "1,2,3,2,1"], lambda im: trichrome.custom(im, [[1, 2, 3, 2, 1]])),
    (["--gray-world"], trichrome.gray_world),
    (["--autocontrast"], trichrome.autocontrast),
    (["--autocontrast", "0.1"], lambda im: trichrome.autocontrast(im, 0.1)),
    (["--resize", "0.37"], lambda im: trichrome.resize(im, 0.37)),
    (["--resize", "0.5"], lambda im: trichrome.resize(im, 0.5)),
    (["--resize", "1.7"], lambda im: trichrome.resize(im, 1.7)),
    (["--resize", "1"], lambda im: trichrome.resize(im, 1)),
    (["--canny", "50", "100"], lambda im: trichrome.canny(im, 50, 100)),
]


def ids(cases):
    return [" ".join(words) for words, _ in cases]


@pytest.mark.parametrize("words,call", FILTERS, ids=ids(FILTERS))
def test_filter_writes_the_cli_file(tmp_path, photo_path, photo, words, call):
    run_cli(photo_path, tmp_path / "cli.png", *words)
    result = call(photo)
    assert result.dtype == np.uint8 and result.flags.c_contiguous
    trichrome.write(tmp_path / "module.png", result)
    assert (tmp_path / "module.png").read_bytes() == (tmp_path / "cli.png").read_bytes()


@pytest.mark.parametrize("words,call", [
    (["--sobel-x"], trichrome.sobel_x),
    (["--custom", "1,-2,1;2,-3,1;0,1,-1;1,1,1;0,0,2"],
     lambda im: trichrome.custom(im, "1,-2,1;2,-3,1;0,1,-1;1,1,1;0,0,2")),
], ids=["--sobel-x", "--custom 5x3"])
def test_a_picture_of_several_bands_gives_the_cli_file(tmp_path, words, call):
    # Bands hold about 16 MiB of the core's pixels (12 bytes each), 23301 rows of 60:
    # 50000 rows take three. The same pixels as a view (channels stored backwards) are
    # read pixel by pixel rather than as packed rows.
    rng = np.random.default_rng(5)
    tall = rng.integers(0, 256, size=(50000, 60, 3), dtype=np.uint8)
    trichrome.write(tmp_path / "tall.bmp", tall)
    run_cli(tmp_path / "tall.bmp", tmp_path / "cli.bmp", *words)
    view = np.ascontiguousarray(tall[:, :, ::-1])[:, :, ::-1]
    for picture in (tall, view):
        trichrome.write(tmp_path / "module.bmp", call(picture))
        assert (tmp_path / "module.bmp").read_bytes() == (tmp_path / "cli.bmp").read_bytes()


GREY_FILTERS = [case for case in FILTERS if case[0][0] in
                ("--gaussian-separable", "--sobel-y", "--unsharp", "--custom", "--gray-world",
                 "--autocontrast", "--resize", "--canny")]


@pytest.mark.parametrize("words,call", GREY_FILTERS, ids=ids(GREY_FILTERS))
def test_grey_picture_gives_the_cli_pixels_as_grey(tmp_path, grey_photo_path, words, call):
    run_cli(grey_photo_path, tmp_path / "cli.png", *words)
    expected = trichrome.read(tmp_path / "cli.png")
    result = call(trichrome.read(grey_photo_path)[:, :, 0].copy())
    assert result.ndim == 2
    for channel in range(3):
        np.testing.assert_array_equal(result, expected[:, :, channel])


ALIGNS = [
    ([], {}),
    (["--subpixel", "2", "--gray-world"], {"subpixel": 2, "finish": "gray-world"}),
    (["--unsharp"], {"finish": "unsharp"}),
    (["--refine", "--gray-world"], {"refine": True, "finish": "gray_world"}),
    (["--autocontrast", "0.05"], {"finish": "autocontrast", "fraction": 0.05}),
    (["--plates", "16,532,1048:483x484@15", "--trim"],
     {"plates": "16,532,1048:483x484@15", "trim": True}),
]


@pytest.mark.parametrize("words,options", ALIGNS, ids=[" ".join(w) or "plain" for w, _ in ALIGNS])
def test_align_writes_the_cli_file_and_report(tmp_path, scan_path, words, options):
    run = run_cli(scan_path, tmp_path / "cli.bmp", "--align", *words, "--report")
    picture, report = trichrome.align(trichrome.read(scan_path), **options)
    trichrome.write(tmp_path / "module.bmp", picture)
    assert (tmp_path / "module.bmp").read_bytes() == (tmp_path / "cli.bmp").read_bytes()
    assert report == json.loads(run.stdout)


def test_align_of_a_poor_match_read_through_a_view_gives_the_cli_file(tmp_path, photo_path,
                                                                      photo):
    # No three plates: the layouts the profiles show are cut and scored too, each
    # reading the scan's rows again, every channel of them.
    run = run_cli(photo_path, tmp_path / "cli.bmp", "--align", "--report")
    with pytest.warns(UserWarning, match="the plates match poorly"):
        picture, report = trichrome.align(np.asfortranarray(photo))
    trichrome.write(tmp_path / "module.bmp", picture)
    assert (tmp_path / "module.bmp").read_bytes() == (tmp_path / "cli.bmp").read_bytes()
    assert report == json.loads(run.stdout)


def test_align_report_has_the_keys_of_the_cli_report_in_order(tmp_path, scan_path):
    run = run_cli(scan_path, tmp_path / "cli.bmp", "--align", "--autocontrast", "--report")
    _, report = trichrome.align(trichrome.read(scan_path), finish="autocontrast")
    assert list(report) == list(json.loads(run.stdout))
    assert {"input_size", "plates_in_input", "shift_against_blue", "match_score",
            "subpixel_factor", "pyramid_levels", "output_size", "finishing_filter"} <= set(report)
    assert set(report["shift_against_blue"]) == {"green", "red"}
    assert report["finishing_filter"] == {"name": "autocontrast", "fraction": 0}


def test_align_overlay_writes_the_cli_overlay(tmp_path, scan_path):
    run_cli(scan_path, tmp_path / "cli.bmp", "--align", "--overlay", tmp_path / "cli.png",
            "--refine")
    scan = trichrome.read(scan_path)
    picture, _ = trichrome.align(scan, refine=True, overlay=tmp_path / "module.png")
    assert (tmp_path / "module.png").read_bytes() == (tmp_path / "cli.png").read_bytes()
    np.testing.assert_array_equal(picture, trichrome.read(tmp_path / "cli.bmp"))
    with pytest.raises(ValueError, match="--overlay writes a PNG file"):
        trichrome.align(scan, overlay=str(tmp_path / "overlay.bmp"))
    with pytest.raises(OSError):
        trichrome.align(scan, overlay=tmp_path / "missing" / "overlay.png")
    assert not (tmp_path / "overlay.bmp").exists()


def test_align_of_16_bit_samples_gives_the_cli_16_bit_file(tmp_path, scan_path):
    scan = trichrome.read(scan_path)
    # 257 v is the 16-bit sample of the 8-bit level v; 100 more rounds away.
    deep = scan.astype(np.uint16) * 257
    deep[scan < 255] += 100
    trichrome.write(tmp_path / "deep.tif", deep)
    np.testing.assert_array_equal(trichrome.read(tmp_path / "deep.tif"), deep)
    run_cli(tmp_path / "deep.tif", tmp_path / "cli.png", "--align")
    picture, report = trichrome.align(deep)
    assert picture.dtype == np.uint16 and report["bits"] == 16
    np.testing.assert_array_equal(picture, trichrome.read(tmp_path / "cli.png"))
    # Asked for 8 bits, the samples reduce to what the 8-bit scan gives.
    reduced, reduced_report = trichrome.align(deep, eight_bit=True)
    expected, expected_report = trichrome.align(scan)
    assert reduced.dtype == np.uint8
    np.testing.assert_array_equal(reduced, expected)
    assert reduced_report == expected_report


def test_read_and_write_every_format(tmp_path, photo_path, photo):
    for name in ["p.bmp", "p.png", "p.tif", "p.jpg"]:
        run_cli(photo_path, tmp_path / ("cli_" + name), "--resize", "1")
        trichrome.write(tmp_path / name, photo)
        assert (tmp_path / name).read_bytes() == (tmp_path / ("cli_" + name)).read_bytes(), name
        if not name.endswith(".jpg"):
            np.testing.assert_array_equal(trichrome.read(tmp_path / name), photo)


# (file, resolution written): within range in every format, none (a BMP's 72 by
# default), and figures outside 1 to 65535, which state none.
RESOLUTIONS = [("p.bmp", (300, 150.5)), ("p.png", (72.5, 600)), ("p.tif", (300, 2.5)),
               ("p.jpg", (65535, 1)), ("p.png", None), ("p.bmp", None), ("p.tif", (0, 300)),
               ("p.jpg", (300, 65536))]


@pytest.mark.parametrize("name,resolution", RESOLUTIONS,
                         ids=["%s %s" % case for case in RESOLUTIONS])
def test_resolution_is_carried_as_the_cli_carries_it(tmp_path, photo, name, resolution):
    source = tmp_path / ("source_" + name)
    trichrome.write(source, photo, resolution)
    run_cli(source, tmp_path / ("cli_" + name), "--resize", "1")
    picture, stated = trichrome.read(source, with_resolution=True)
    if resolution is None or not all(1 <= figure <= 65535 for figure in resolution):
        assert stated == ((72.009, 72.009) if name.endswith(".bmp") else None)
    else:
        # BMP and PNG store whole pixels per metre, JPEG whole pixels per inch.
        assert stated == pytest.approx(resolution, abs=0.5)
    trichrome.write(tmp_path / name, picture, stated)
    assert (tmp_path / name).read_bytes() == (tmp_path / ("cli_" + name)).read_bytes()
