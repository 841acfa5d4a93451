"""What the module takes and refuses: dtypes, shapes, ranges, views, threads."""

import os
import threading

import numpy as np
import pytest

import trichrome

IMG = np.zeros((20, 30, 3), np.uint8)

# (call, error type, text of the error)
ERRORS = [
    (lambda: trichrome.gaussian(IMG, 0.05), ValueError, "sigma is too small"),
    (lambda: trichrome.gaussian(IMG, 100.5), ValueError, "sigma is too big"),
    (lambda: trichrome.gaussian_separable(IMG, 2, 0), ValueError, "radius is too small"),
    (lambda: trichrome.gaussian(IMG, 2, 2**40), ValueError, "radius is too big"),
    (lambda: trichrome.gaussian(IMG, 2, 1.5), TypeError, "radius must be an integer"),
    (lambda: trichrome.gaussian(IMG, float("nan")), ValueError, "bad argument: nan"),
    (lambda: trichrome.gaussian(IMG, "2"), TypeError, "sigma must be a number"),
    (lambda: trichrome.autocontrast(IMG, 0.41), ValueError, "fraction is too big"),
    (lambda: trichrome.autocontrast(IMG, -0.01), ValueError, "fraction is too small"),
    (lambda: trichrome.canny(IMG, 361, 400), ValueError, "threshold1 is too big"),
    (lambda: trichrome.canny(IMG, 10, 10), ValueError, "threshold1 must be less than threshold2"),
    (lambda: trichrome.canny(IMG, 10, -1), ValueError, "threshold2 is too small"),
    (lambda: trichrome.resize(IMG, 0.01), ValueError, "scale is too small"),
    (lambda: trichrome.resize(IMG, float("inf")), ValueError, "bad argument: inf"),
    (lambda: trichrome.custom(IMG, "1,2;3,4"), ValueError,
     "Invalid kernel input. Size of both sides must be odd numbers."),
    (lambda: trichrome.custom(IMG, "1,,2"), ValueError, "Invalid kernel input. Bad string: ,2"),
    (lambda: trichrome.custom(IMG, ""), ValueError, "Invalid kernel input (no kernel)."),
    (lambda: trichrome.custom(IMG, np.ones((3, 2))), ValueError,
     "Invalid kernel input. Size of both sides must be odd numbers."),
    (lambda: trichrome.custom(IMG, [[1, np.inf, 1]]), ValueError,
     "Invalid kernel input. Bad number."),
    (lambda: trichrome.custom(IMG, np.ones(3)), ValueError, "kernel must be a 2-D array, not 1-D"),
    (lambda: trichrome.align(IMG, subpixel=0.5), ValueError, "subpixel_k is too small"),
    (lambda: trichrome.align(IMG, finish="blur"), ValueError, "unknown align option --blur"),
    (lambda: trichrome.align(IMG, subpixel=float("nan")), ValueError, "bad argument: nan"),
    (lambda: trichrome.align(IMG, subpixel="2"), TypeError, "subpixel must be a number"),
    (lambda: trichrome.align(IMG, refine=1), TypeError, "refine must be True or False"),
    (lambda: trichrome.align(IMG, finish="autocontrast", fraction=0.5), ValueError,
     "fraction is too big"),
    (lambda: trichrome.align(IMG, fraction=0.1), ValueError,
     "fraction is for finish='autocontrast' only"),
    (lambda: trichrome.gaussian(IMG.astype(np.float32), 1), TypeError,
     "image must be an array of uint8, not float32"),
    (lambda: trichrome.gaussian(IMG.astype(np.uint16), 1), TypeError,
     "image must be an array of uint8, not uint16"),
    (lambda: trichrome.align(IMG.astype(np.int16)), TypeError,
     "scan must be an array of uint8 or uint16, not int16"),
    (lambda: trichrome.unsharp(IMG.tolist()), TypeError, "image must be a NumPy array, not list"),
    (lambda: trichrome.unsharp(np.zeros((4, 4, 4), np.uint8)), ValueError,
     "image must be H x W (grey) or H x W x 3 (colour), not (4, 4, 4)"),
    (lambda: trichrome.unsharp(np.zeros(5, np.uint8)), ValueError,
     "image must be H x W (grey) or H x W x 3 (colour), not (5,)"),
    (lambda: trichrome.sobel_x(np.zeros((0, 4, 3), np.uint8)), ValueError,
     "image has no pixels"),
    (lambda: trichrome.read("/no/such/file.png"), OSError,
     "Error reading file /no/such/file.png: No such file or directory"),
    (lambda: trichrome.write("/no/such/dir/out.png", IMG), OSError,
     "Error writing file /no/such/dir/out.png"),
]


@pytest.mark.parametrize("call,error,text", ERRORS, ids=[t for _, _, t in ERRORS])
def test_refusals_carry_the_command_line_text(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


def test_a_filter_failure_raises_and_the_interpreter_goes_on():
    tiny = np.zeros((2, 2, 3), np.uint8)
    with pytest.raises(ValueError):
        trichrome.gaussian(tiny, 5)  # a border wider than the picture
    with pytest.raises(ValueError):
        trichrome.align(tiny)
    with pytest.raises(ValueError):
        trichrome.canny(tiny[:1], 10, 20)  # too small to stream: the whole-picture path
    assert trichrome.unsharp(tiny).shape == (2, 2, 3)


def test_a_failed_write_leaves_the_existing_file(tmp_path):
    target = tmp_path / "keep.jpg"
    target.write_bytes(b"old")
    with pytest.raises(OSError):
        trichrome.write(target, np.zeros((1, 70000, 3), np.uint8))  # too wide for JPEG
    assert target.read_bytes() == b"old"
    assert os.listdir(tmp_path) == ["keep.jpg"]


VIEWS = {
    "every other row, every third column": lambda a: a[::2, ::3],
    "mirrored": lambda a: a[::-1, ::-1],
    "channels reversed": lambda a: a[:, :, ::-1],
    "column-major": np.asfortranarray,
    "transposed": lambda a: a.transpose(1, 0, 2),
    "grey column of a colour picture": lambda a: a[:, :, 1],
}


@pytest.mark.parametrize("view", VIEWS.values(), ids=VIEWS.keys())
def test_views_are_read_as_their_elements(photo, view):
    v = view(photo)
    assert not v.flags.c_contiguous
    for call in (trichrome.unsharp, lambda a: trichrome.resize(a, 0.5),
                 lambda a: trichrome.autocontrast(a, 0.05)):
        np.testing.assert_array_equal(call(v), call(np.ascontiguousarray(v)))


def test_results_are_new_arrays_and_the_input_is_untouched(photo):
    before = photo.copy()
    result = trichrome.resize(photo, 1)
    assert result.flags.c_contiguous and result.flags.owndata and result.flags.writeable
    assert not np.shares_memory(result, photo)
    np.testing.assert_array_equal(photo, before)


def test_two_threads_at_once_give_the_sequential_results(photo):
    pictures = [photo, np.ascontiguousarray(photo[::-1])]
    expected = [trichrome.gaussian(p, 2) for p in pictures]
    results = [None, None]

    def work(i):
        for _ in range(3):
            results[i] = trichrome.gaussian(pictures[i], 2)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)


def test_docstrings_name_the_arguments():
    for name in ["gaussian", "gaussian_separable", "sobel_x", "sobel_y", "unsharp", "custom",
                 "gray_world", "autocontrast", "resize", "canny", "align", "read", "write"]:
        doc = getattr(trichrome, name).__doc__
        assert doc and doc.startswith(name + "("), name
