#!/usr/bin/python3
"""Benchmarks of the Python module on a 12-megapixel picture (4000 x 3000):

  overhead  what a call costs beyond the operation: each call's CPU time against the
            CPU time of the operation alone on the core's picture, as the program runs
            it between reading and writing (the module's timing hook, _core_timing); the
            hook's calls also give the time of a call that converts the whole picture
            on each side. CPU time of the calling thread (time.thread_time): the
            machine's other work disturbs it far less than the time on the clock
  threads   two threads on two pictures against the same two calls one after the other,
            and where each thread's time went (on a CPU, waiting for one, blocked)
  peers     OpenCV's cv2 (one thread) on the operations both have, and scikit-image's
            phase_cross_correlation against align() on the sample scan

  PYTHONPATH=build/python bench/python_bench.py [--repeat N] [--only overhead,threads,peers]

Figures are the fastest of N runs (default 5), in milliseconds; the machine's other
work only ever adds time. Nothing here is a test: the figures go into docs/performance.md.
"""

import argparse
import os
import sys
import threading
import time
from pathlib import Path

import numpy as np

import trichrome

SOURCE = Path(__file__).resolve().parents[1]


def fastest(call, repeat, clock=time.perf_counter):
    best = float("inf")
    for _ in range(repeat):
        start = clock()
        call()
        best = min(best, clock() - start)
    return best * 1000


def twelve_megapixels():
    photo = trichrome.read(SOURCE / "tests" / "data" / "coffee.bmp")
    return np.ascontiguousarray(trichrome.resize(photo, 7.5)[:3000, :4000])


OPERATIONS = {
    "gaussian 2": lambda im: trichrome.gaussian(im, 2),
    "gaussian_separable 2": lambda im: trichrome.gaussian_separable(im, 2),
    "sobel_x": trichrome.sobel_x,
    "unsharp": trichrome.unsharp,
    "custom 3x3": lambda im: trichrome.custom(im, "0,-1,0;-1,5,-1;0,-1,0"),
    "gray_world": trichrome.gray_world,
    "autocontrast 0.01": lambda im: trichrome.autocontrast(im, 0.01),
    "resize 0.5": lambda im: trichrome.resize(im, 0.5),
    "canny 50 100": lambda im: trichrome.canny(im, 50, 100),
}


def overhead(img, repeat):
    # A 12.8 MP scan: the sample scan enlarged 4 times.
    scan = trichrome.resize(trichrome.read(SOURCE / "data" / "sample_scan.bmp"), 4)
    operations = dict(OPERATIONS, align=lambda _: trichrome.align(scan))
    print("\n## Call overhead (12 MP), CPU time\n")
    print("| operation | operation alone (ms) | call converting the whole picture (ms) | "
          "overhead | call (ms) | overhead |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, call in operations.items():
        # Alternated, so that the machine's other work weighs on both alike.
        calls, whole, alone = [], [], []
        for _ in range(repeat):
            calls.append(fastest(lambda: call(img), 1, time.thread_time))
            trichrome._core_timing(True)
            whole.append(fastest(lambda: call(img), 1, time.thread_time))
            alone.append(trichrome._last_core_ms())
            trichrome._core_timing(False)
        core, before, after = min(alone), min(whole), min(calls)
        print("| %s | %.1f | %.1f | %.1f %% | %.1f | %.1f %% |"
              % (name, core, before, 100 * (before - core) / core, after,
                 100 * (after - core) / core))


def scheduled_ms():
    """The calling thread's time on a CPU and its time runnable but waiting for one, in
    ms, as the scheduler counts them (Linux)."""
    with open("/proc/thread-self/schedstat") as f:
        on_cpu, waiting, _ = f.read().split()
    return int(on_cpu) / 1e6, int(waiting) / 1e6


def threads(img, repeat):
    """Two threads against one after the other; for the two threads, where each thread's
    time went: on a CPU, runnable but waiting for one (the machine's other work), and
    blocked (a lock, the GIL, the kernel), the rest of its time on the clock."""
    other = np.ascontiguousarray(img[::-1])
    print("\n## Two threads on two 12 MP pictures (load average %.1f)\n" % os.getloadavg()[0])
    print("| operation | one after the other (ms) | two threads (ms) | ratio | "
          "each thread: on a CPU / waiting for one / blocked (ms) |")
    print("|---|---:|---:|---:|---|")
    for name in ["gaussian_separable 2", "unsharp", "gray_world", "canny 50 100"]:
        call = OPERATIONS[name]
        spent = [None, None]

        def sequential():
            call(img)
            call(other)

        def timed(i, picture):
            start, (cpu, waiting) = time.perf_counter(), scheduled_ms()
            call(picture)
            wall, (cpu_end, waiting_end) = (time.perf_counter() - start) * 1000, scheduled_ms()
            spent[i] = (cpu_end - cpu, waiting_end - waiting, wall - (cpu_end - cpu)
                        - (waiting_end - waiting))

        def parallel():
            workers = [threading.Thread(target=timed, args=(i, p)) for i, p in
                       enumerate((img, other))]
            for w in workers:
                w.start()
            for w in workers:
                w.join()

        # Alternated, the fastest of each kept; the threads' split is the fastest pair's.
        one, two, split = float("inf"), float("inf"), None
        for _ in range(repeat):
            one = min(one, fastest(sequential, 1))
            pair = fastest(parallel, 1)
            if pair < two:
                two, split = pair, list(spent)
        print("| %s | %.1f | %.1f | %.2f | %s |" % (
            name, one, two, two / one,
            "; ".join("%.0f / %.0f / %.0f" % thread for thread in split)))


def peers(img, repeat):
    try:
        import cv2
    except ImportError:
        print("\n(cv2 is not installed: Debian's python3-opencv)")
        return
    cv2.setNumThreads(1)
    bgr = np.ascontiguousarray(img[:, :, ::-1])
    kernel = np.array([[0, -1, 0], [-1, 5, -1], [0, -1, 0]], np.float32)
    sharpen = np.array([[-1 / 6, -2 / 3, -1 / 6], [-2 / 3, 13 / 3, -2 / 3],
                        [-1 / 6, -2 / 3, -1 / 6]], np.float32)
    blur = lambda: cv2.GaussianBlur(bgr, (13, 13), 2, borderType=cv2.BORDER_REFLECT_101)
    pairs = [
        ("Gaussian blur, sigma 2, 13 x 13, full", lambda: trichrome.gaussian(img, 2), blur),
        ("Gaussian blur, sigma 2, 13 x 13, separable",
         lambda: trichrome.gaussian_separable(img, 2), blur),
        ("Sobel x", lambda: trichrome.sobel_x(img),
         lambda: cv2.convertScaleAbs(cv2.Sobel(bgr, cv2.CV_16S, 1, 0))),
        ("Sobel y", lambda: trichrome.sobel_y(img),
         lambda: cv2.convertScaleAbs(cv2.Sobel(bgr, cv2.CV_16S, 0, 1))),
        ("unsharp, the same 3 x 3 kernel", lambda: trichrome.unsharp(img),
         lambda: cv2.filter2D(bgr, -1, sharpen)),
        ("3 x 3 kernel", lambda: trichrome.custom(img, kernel),
         lambda: cv2.filter2D(bgr, -1, kernel)),
        ("resize 0.5, bilinear", lambda: trichrome.resize(img, 0.5),
         lambda: cv2.resize(bgr, None, fx=0.5, fy=0.5, interpolation=cv2.INTER_LINEAR)),
        ("Canny 50 100", lambda: trichrome.canny(img, 50, 100),
         lambda: cv2.Canny(cv2.GaussianBlur(bgr, (5, 5), 1.4), 50, 100)),
    ]
    # CPU time of the process, the two calls alternated, so that the machine's other work
    # weighs on both alike.
    print("\n## Against cv2 %s (one thread), 12 MP, CPU time, load average %.1f\n"
          % (cv2.__version__, os.getloadavg()[0]))
    print("| operation | trichrome (ms) | cv2 (ms) | trichrome / cv2 |")
    print("|---|---:|---:|---:|")
    for name, ours, theirs in pairs:
        a = b = float("inf")
        for _ in range(repeat):
            a = min(a, fastest(ours, 1, time.process_time))
            b = min(b, fastest(theirs, 1, time.process_time))
        print("| %s | %.1f | %.1f | %.2f |" % (name, a, b, a / b))
    print("\nload average after: %.1f" % os.getloadavg()[0])

    try:
        from skimage.registration import phase_cross_correlation
    except ImportError:
        print("\n(scikit-image is not installed: Debian's python3-skimage)")
        return
    scan = trichrome.read(SOURCE / "data" / "sample_scan.bmp")
    _, report = trichrome.align(scan)
    plates = report["plates_in_input"]
    cut = [scan[p["top"]:p["top"] + p["rows"], p["left"]:p["left"] + p["cols"], 0]
           for p in (plates["blue"], plates["green"], plates["red"])]

    def register():
        for plate in cut[1:]:
            phase_cross_correlation(cut[0], plate)

    layout = "%d,%d,%d:%dx%d@%d" % (plates["blue"]["top"], plates["green"]["top"],
                                    plates["red"]["top"], plates["blue"]["rows"],
                                    plates["blue"]["cols"], plates["blue"]["left"])
    a = fastest(lambda: trichrome.align(scan), repeat)
    g = fastest(lambda: trichrome.align(scan, plates=layout), repeat)
    b = fastest(register, repeat)
    print("\n## Alignment of the sample scan (1548 x 516)\n")
    print("| run | ms | against phase_cross_correlation |")
    print("|---|---:|---:|")
    print("| trichrome.align, whole run | %.1f | %.2f |" % (a, a / b))
    print("| trichrome.align, plates given (%s) | %.1f | %.2f |" % (layout, g, g / b))
    print("| skimage phase_cross_correlation, two plates already cut | %.1f | 1 |" % b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--only", default="overhead,threads,peers")
    args = parser.parse_args()
    img = twelve_megapixels()
    for part in args.only.split(","):
        {"overhead": overhead, "threads": threads, "peers": peers}[part](img, args.repeat)
    return 0


if __name__ == "__main__":
    sys.exit(main())
