#!/usr/bin/env python3
"""How far --align and --align --refine put the green and red plates from where a
generated scan's true maps put them: RMS and largest distance, in pixels, over a
21 x 21 grid of the blue plate.

    bench/refine_accuracy.py <truth.txt from make_scan> <report.json of --refine>
                             [<report.json of plain --align>]
"""
import json
import math
import sys


def truth_maps(path):
    maps = {}
    for line in open(path):
        words = line.split()
        if words and words[0] in ("plate2_map", "plate3_map"):
            v = [float(x) for x in words[1:]]
            maps[words[0][:6]] = [v[0:3], v[3:6]]
    return maps


def found_matrices(report, refined):
    """Each moved plate's matrix in the report: blue plate position to plate position."""
    out = {}
    for name in ("green", "red"):
        if refined:
            out[name] = report["refinement"][name]["matrix"]
        else:
            s = report["shift_against_blue"][name]
            out[name] = [[1, 0, -s["rows"]], [0, 1, -s["cols"]]]
    return out


def errors(report, maps, matrices):
    """RMS and largest distance from the truth of each plate's matrix (as
    found_matrices gives them), over a 21 x 21 grid of the blue plate."""
    blue = report["plates_in_input"]["blue"]
    out = {}
    for name, plate in (("green", "plate2"), ("red", "plate3")):
        frame = report["plates_in_input"][name]
        m = matrices[name]
        t = maps[plate]
        worst, total, count = 0.0, 0.0, 0
        for i in range(21):
            for j in range(21):
                r = (blue["rows"] - 1) * i / 20.0
                c = (blue["cols"] - 1) * j / 20.0
                fr = frame["top"] + m[0][0] * r + m[0][1] * c + m[0][2]
                fc = frame["left"] + m[1][0] * r + m[1][1] * c + m[1][2]
                R, C = blue["top"] + r, blue["left"] + c
                tr = t[0][0] * R + t[0][1] * C + t[0][2]
                tc = t[1][0] * R + t[1][1] * C + t[1][2]
                d = math.hypot(fr - tr, fc - tc)
                worst = max(worst, d)
                total += d * d
                count += 1
        out[name] = (math.sqrt(total / count), worst)
    return out


def main():
    maps = truth_maps(sys.argv[1])
    for path, refined in [(sys.argv[1 + k], k == 1) for k in range(1, len(sys.argv) - 1)]:
        report = json.load(open(path))
        label = "--refine" if refined else "plain --align"
        found = found_matrices(report, refined)
        for name, (rms, worst) in errors(report, maps, found).items():
            print(f"{label:14s} {name:5s}: RMS {rms:.3f} px, largest {worst:.3f} px")


if __name__ == "__main__":
    main()
