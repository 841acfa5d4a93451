#!/usr/bin/env python3
"""The benchmark peer of --refine: OpenCV's ECC (findTransformECC, an affine model,
coarse to fine, on gradient images) run on the same plates of a generated scan, from
the same start (plain --align's shifts), on one thread. Prints each plate's RMS and
largest distance from the true map (as bench/refine_accuracy.py measures them) and
the CPU time ECC took, pyramids and gradients included, the scan's decoding not.

    bench/ecc_peer.py <scan> <truth.txt from make_scan> <report.json of plain --align>

OpenCV is a peer here only, never a dependency of the tool.
"""
import json
import sys
import time

import cv2
import numpy as np

from refine_accuracy import errors, found_matrices, truth_maps

# Levels, coarsest first: each half the size of the next; the coarsest about this
# many pixels on its larger side.
COARSE_SIDE = 400
# Per level: at most this many iterations, or until the correlation gains less.
CRITERIA = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 100, 1e-6)


def gradient(plate):
    gx = cv2.Sobel(plate, cv2.CV_32F, 1, 0, ksize=3)
    gy = cv2.Sobel(plate, cv2.CV_32F, 0, 1, ksize=3)
    return cv2.magnitude(gx, gy)


def centre_map(s):
    """Full-size (x, y) to a level of scale s, pixel centres kept: x s + (s - 1) / 2."""
    o = 0.5 * (s - 1)
    return np.array([[s, 0, o], [0, s, o], [0, 0, 1]], dtype=np.float64)


def to_level(warp, s):
    w = np.vstack([warp, [0, 0, 1]])
    return (centre_map(s) @ w @ np.linalg.inv(centre_map(s)))[:2]


def to_full(warp, s):
    return to_level(warp, 1.0 / s)


def ecc_matrix(blue, plate, start):
    """ECC's affine map, blue (x, y) to plate (x, y), coarse to fine from `start`."""
    levels = 1
    while max(blue.shape) / 2 ** (levels - 1) > 2 * COARSE_SIDE:
        levels += 1
    warp = start.copy()
    for k in reversed(range(levels)):
        s = 0.5**k
        if s < 1:
            size = (round(blue.shape[1] * s), round(blue.shape[0] * s))
            b = cv2.resize(blue, size, interpolation=cv2.INTER_AREA)
            p = cv2.resize(plate, (round(plate.shape[1] * s), round(plate.shape[0] * s)),
                           interpolation=cv2.INTER_AREA)
        else:
            b, p = blue, plate
        w = to_level(warp, s).astype(np.float32)
        _, w = cv2.findTransformECC(gradient(b), gradient(p), w, cv2.MOTION_AFFINE, CRITERIA,
                                    None, 5)
        warp = to_full(w.astype(np.float64), s)
    return warp


def main():
    scan_path, truth_path, report_path = sys.argv[1:4]
    cv2.setNumThreads(1)
    scan = cv2.imread(scan_path, cv2.IMREAD_UNCHANGED).astype(np.float32)
    if scan.ndim == 3:
        scan = scan[:, :, 0]
    report = json.load(open(report_path))
    frames = report["plates_in_input"]

    def cut(name):
        f = frames[name]
        return scan[f["top"]:f["top"] + f["rows"], f["left"]:f["left"] + f["cols"]]

    blue = cut("blue")
    start = found_matrices(report, refined=False)
    found = {}
    cpu = time.process_time()
    for name in ("green", "red"):
        m = start[name]  # rows first; ECC's maps are (x, y)
        warp = np.array([[m[1][1], m[1][0], m[1][2]], [m[0][1], m[0][0], m[0][2]]])
        w = ecc_matrix(blue, cut(name), warp)
        found[name] = [[w[1][1], w[1][0], w[1][2]], [w[0][1], w[0][0], w[0][2]]]
    cpu = time.process_time() - cpu
    for name, (rms, worst) in errors(report, truth_maps(truth_path), found).items():
        print(f"{'ECC':14s} {name:5s}: RMS {rms:.3f} px, largest {worst:.3f} px")
    print(f"ECC: cpu {cpu:.2f} s for both plates, one thread")


if __name__ == "__main__":
    main()
