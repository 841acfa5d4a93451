#!/usr/bin/python3
"""Aligns every scan of a folder with the trichrome module on a Dask cluster, and skips
the scans already done the same way: the recipe of tools/align_folder.sh, with a
dask.bag in place of GNU parallel.

  tools/align_dask.py [-j <workers>] [--scheduler <address>] [-f <format>]
                      <scans> <results> [--subpixel <k>]
                      [--gray-world | --unsharp | --autocontrast [<fraction>]]

For a scan <scans>/<name>.<ext> (BMP, PNG, JPEG or TIFF) it writes into <results>:
  <name>.bmp    the colour picture (<name>.<format> with -f), at the scan's resolution
  <name>.json   the report of what was found (the keys of --report)
  <name>.done   the options it was aligned with (-f and the align options), written
                last: a scan counts as done once its .done holds this run's options,
                in the words of tools/align_folder.sh, so either recipe takes the
                other's results for its own
  <name>.log    what the run had to say (empty when all went well; the poor-match
                warning or the error otherwise)

Without --scheduler it starts a local cluster of -j worker processes (default: one
per core); with it, it runs on that cluster (e.g. tcp://scheduler:8786), whose
workers need the trichrome module and the folders at the same paths.
"""

import argparse
import os
import sys
import time
import warnings
from pathlib import Path

EXTENSIONS = {".bmp", ".png", ".jpg", ".jpeg", ".tif", ".tiff"}


def write_text_atomically(path, text):
    """Writes text beside its final name and renames it over that name."""
    part = path.with_name(path.name + ".part")
    try:
        part.write_text(text)
        os.replace(part, path)
    finally:
        if part.exists():
            part.unlink()


def align_scan(scan, results, picture_format, options, key):
    """Aligns one scan into results/<name>.*; returns what became of it. Never raises:
    a failed scan is recorded in its .log and the others go on."""
    import json

    import trichrome

    name = Path(scan).stem
    results = Path(results)
    log = results / (name + ".log")
    done = results / (name + ".done")
    started = time.monotonic()
    try:
        # Until this run has ended well, the scan is not done with any options.
        done.unlink(missing_ok=True)
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            scan_picture, resolution = trichrome.read(scan, with_resolution=True)
            picture, report = trichrome.align(scan_picture, **options)
        # The plates are cut from the scan, never scaled: its resolution is the picture's,
        # as the program passes it on.
        trichrome.write(results / (name + "." + picture_format), picture, resolution)
        lines = "".join("trichrome: %s\n" % w.message for w in said)
        log.write_text(lines)
        # The report, then the key, each under its own name only once everything
        # before it is in place.
        write_text_atomically(results / (name + ".json"), json.dumps(report, indent=2) + "\n")
        write_text_atomically(done, key + "\n")
        status, message = ("warned" if lines else "aligned"), lines.strip()
    except Exception as failure:  # any failure of this scan, whatever it is
        message = "Error: %s" % failure
        log.write_text(message + "\n")
        status = "failed"
    return {"scan": str(scan), "status": status, "message": message,
            "seconds": round(time.monotonic() - started, 3)}


def done_key(picture_format, align_words):
    """What a scan's result depends on besides the scan, in the words of
    tools/align_folder.sh's .done files: "-f <format>" and the align options as given
    (that script quotes each word for the shell; these words need no quoting)."""
    return " ".join(["-f", picture_format] + align_words)


def scans_to_do(scans, results, key):
    """The scans not yet done with these options (a report, and a .done holding the key),
    and the number of those done."""
    todo, done = [], 0
    for scan in sorted(Path(scans).iterdir()):
        if not scan.is_file() or scan.suffix.lower() not in EXTENSIONS:
            continue
        report = results / (scan.stem + ".json")
        marker = results / (scan.stem + ".done")
        if (report.is_file() and report.stat().st_size > 0 and marker.is_file()
                and marker.read_text().rstrip("\n") == key):
            done += 1
        else:
            todo.append(str(scan))
    return todo, done


def align_options(args):
    """align()'s keyword arguments for the --align options given, and those options as
    the command line's words, in the order --align takes them."""
    # Trimmed, as the batch script trims.
    options = {"trim": True}
    words = []
    if args.subpixel is not None:
        options["subpixel"] = float(args.subpixel)
        words += ["--subpixel", args.subpixel]
    if args.gray_world:
        options["finish"] = "gray-world"
        words.append("--gray-world")
    elif args.unsharp:
        options["finish"] = "unsharp"
        words.append("--unsharp")
    elif args.autocontrast is not None:
        options["finish"] = "autocontrast"
        words.append("--autocontrast")
        if args.autocontrast:
            options["fraction"] = float(args.autocontrast)
            words.append(args.autocontrast)
    return options, words


def number(text):
    """A number argument, kept as typed: the .done key holds the words given."""
    float(text)
    return text


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="align_dask", description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scans", type=Path)
    parser.add_argument("results", type=Path)
    parser.add_argument("-j", "--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("-f", "--format", default="bmp", choices=["bmp", "png", "tif", "jpg"],
                        help="format of the pictures (default: bmp)")
    parser.add_argument("--subpixel", type=number, metavar="K")
    finish = parser.add_mutually_exclusive_group()
    finish.add_argument("--gray-world", action="store_true")
    finish.add_argument("--unsharp", action="store_true")
    finish.add_argument("--autocontrast", type=number, nargs="?", const="", metavar="FRACTION")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(argv)
    if not args.scans.is_dir():
        print("align_dask: no folder %s" % args.scans, file=sys.stderr)
        return 2
    args.results.mkdir(parents=True, exist_ok=True)
    # Workers may run elsewhere: every path they see is absolute.
    scans, results = args.scans.resolve(), args.results.resolve()
    options, words = align_options(args)
    key = done_key(args.format, words)
    todo, done_before = scans_to_do(scans, results, key)
    print("align_dask: %d to align, %d done before" % (len(todo), done_before), flush=True)
    if not todo:
        return 0

    import dask.bag
    from distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        # One thread a worker: each alignment uses one core, as one run of the program.
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                     dashboard_address=None))
    with client:
        bag = dask.bag.from_sequence(todo, npartitions=len(todo))
        outcomes = bag.map(align_scan, str(results), args.format, options, key).compute()

    failed = [o for o in outcomes if o["status"] == "failed"]
    warned = [o for o in outcomes if o["status"] == "warned"]
    for o in failed:
        print("align_dask: %s: %s" % (Path(o["scan"]).name, o["message"]), file=sys.stderr)
    print("align_dask: %d aligned (%d with a warning), %d failed"
          % (len(outcomes) - len(failed), len(warned), len(failed)))
    if failed:
        print("align_dask: see the .log files in %s" % results, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
