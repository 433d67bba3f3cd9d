#!/usr/bin/env python3
"""The quick capture's benchmark: one shot of each frame of the corpus in each
pixel format, on both paths, with a game thread drawing at priority 32.

Each run is `vistrel-sim --app game --model 1 --game-threads 1 --game-priority
32 --game-draw picture --format F [--frame bench/frames/NAME.png] --cpu mips
--json`, with a settings file giving `QuickCapture = true` or `false`, and on
the quick path `ShotFlash = true` or `false` (the
numbered noise draws `--game-draw noise` instead, the test picture takes no
--frame). Two runs more show the fall back to the held path: a game on model 0
and one on model 1 whose partitions besides the application's leave little
free, and four (one a format) on a kernel that takes 1 to 126 for kernel
threads (`--kernel lenient`; the default is the strict 8 to 119). Each run is
also played by the host build, for its cost table's fit.

  python3 bench/quick_capture.py run [--build DIR] [--out FILE] [--jobs N]
      plays every run and writes their figures as JSON (default
      DIR/bench/quick_capture.json; jobs default $JOBS, else the cores)
  python3 bench/quick_capture.py table --parts [--build DIR] [--results FILE]
      prints the README's table from them: the freeze's parts and each goal
  python3 bench/quick_capture.py table [--build DIR] [--results FILE] [--today FILE]
      prints doc/tests-and-benchmarks.md's table from them, beside the held path
      measured on the plugin before the quick capture (default
      bench/quick_capture_today.json)
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
FRAMES = ROOT / "bench" / "frames"
CORPUS = [
    ("landscape", "photo-like landscape with sensor noise", "landscape.png"),
    ("menu", "menu-like: flat areas, text-like strokes", "menu.png"),
    ("test-picture", "the built-in test picture", None),
    ("one-colour", "one colour", "one_colour.png"),
    ("noise", "numbered noise (--game-draw noise)", None),
]
FORMATS = [0, 1, 2, 3]
# "quick" with the flash (ShotFlash = true, the default), "noflash" without.
PATHS = ["quick", "noflash", "held"]
# Games that leave little free outside partition 2: the reservation fails.
LITTLE_FREE = [
    ("model0-little-free", ["--model", "0", "--partition-size", "1=262144"]),
    ("model1-little-free", ["--model", "1", "--partition-size", "1=262144",
                            "--partition-size", "4=65536", "--partition-size", "8=65536",
                            "--partition-size", "9=65536", "--partition-size", "11=65536"]),
]
SCAN_OUT_US = 16683  # one frame at 59.94 Hz
# With the flash: one scan-out and 1,000 us, 1 frame lost at most.
FLASH_FREEZE_GOAL_US = SCAN_OUT_US + 1000
FLASH_FRAMES_LOST_GOAL = 1
# Without it: the copy alone; format 3 is copied raw.
NOFLASH_FREEZE_GOAL_US = {0: 1000, 1: 1000, 2: 1000, 3: 1500}
NOFLASH_FRAMES_LOST_GOAL = 0
PEAK_GOAL_16BIT = 675504
# The freeze's parts in the report's order; on the quick path by ShotFlash value.
PARTS = ("suspend", "copy", "flash", "restore", "resume")
FLASH_PATHS = (("noflash", "false"), ("quick", "true"))
HOST_FIT_FACTOR = 1.5


def scenario_args(name, fmt):
    args = ["--app", "game", "--game-threads", "1", "--game-priority", "32", "--format", str(fmt),
            "--clock", "2024-01-05 09:30:07", "--press", "NOTE@1", "--run-for", "6", "--quiet"]
    frame = dict((n, f) for n, _, f in CORPUS).get(name)
    args += ["--game-draw", "noise" if name == "noise" else "picture"]
    if frame:
        args += ["--frame", str(FRAMES / frame)]
    return args


def runs():
    for name, _, _ in CORPUS:
        for fmt in FORMATS:
            for path in PATHS:
                yield {"frame": name, "format": fmt, "path": path,
                       "args": scenario_args(name, fmt) + ["--model", "1"]}
    for name, extra in LITTLE_FREE:
        for path in ("quick", "held"):
            yield {"frame": "landscape", "format": 3, "path": path, "case": name,
                   "args": scenario_args("landscape", 3) + extra}
    for fmt in FORMATS:
        yield {"frame": "landscape", "format": fmt, "path": "quick", "case": "lenient",
               "args": scenario_args("landscape", fmt) + ["--model", "1", "--kernel", "lenient"]}


def play(sim, run, cpu):
    with tempfile.TemporaryDirectory(prefix="vistrel-bench-") as work:
        ini = pathlib.Path(work) / "ms0" / "seplugins" / "Vistrel-png.ini"
        ini.parent.mkdir(parents=True)
        quick = "false" if run["path"] == "held" else "true"
        flash = "false" if run["path"] == "noflash" else "true"
        ini.write_bytes(f"QuickCapture = {quick}\r\nShotFlash = {flash}\r\n".encode())
        args = [str(sim)] + run["args"] + ["--json"] + (["--cpu", "mips"] if cpu == "mips" else [])
        done = subprocess.run(args, cwd=work, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: status {done.returncode}: {done.stderr}")
        report = json.loads(done.stdout)
        if len(report["shots"]) != 1:
            raise RuntimeError(f"{run}: {len(report['shots'])} shots")
        shot = report["shots"][0]
        png = (pathlib.Path(work) / shot["file"]).read_bytes()
    return {
        "path_taken": shot["path_taken"],
        "freeze_virtual_us": shot["freeze_virtual_us"],
        "freeze_parts_us": shot["freeze_parts_us"],
        "encode_virtual_us": shot["encode_virtual_us"],
        "bytes": shot["bytes"],
        "sha256": hashlib.sha256(png).hexdigest(),
        "instructions": shot.get("instructions", 0),
        "frames_lost": shot["frames_lost"],
        "draws_during_capture": shot["draws_during_capture"],
        "inverted_blanks": shot.get("inverted_blanks", 0),
        "frame_restored": shot["frame_restored"],
        "partition_peaks": {k: v for k, v in shot["partition_peaks"].items() if v},
    }


def key(run):
    return f"{run.get('case', run['frame'])}/{run['format']}/{run['path']}"


def command_run(args):
    sim = args.build.resolve() / "vistrel-sim" / "vistrel-sim"
    out = args.out or default_results(args.build)
    todo = list(runs())
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {}
        for run in todo:
            for cpu in ("mips", "host"):
                futures[pool.submit(play, sim, run, cpu)] = (run, cpu)
        for future in concurrent.futures.as_completed(futures):
            run, cpu = futures[future]
            entry = results.setdefault(key(run), {k: v for k, v in run.items() if k != "args"})
            entry[cpu] = future.result()
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps(dict(sorted(results.items())), indent=1) + "\n")


def default_results(build):
    """Beside the build they came from, out of the checkout's tracked files."""
    return build / "bench" / "quick_capture.json"


def default_jobs():
    return int(os.environ.get("JOBS") or os.cpu_count() or 1)


def peaks_text(peaks):
    return ", ".join(f"{p}: {number(b)}" for p, b in sorted(peaks.items(), key=lambda i: int(i[0])))


def number(n):
    return f"{n:,}"


def pair(quick, held):
    return f"{number(quick)} / {number(held)}"


def frame_rows(results, today):
    """One row a frame and format: the quick path's figures, with the flash and
    without, beside the held path's."""
    labels = dict((n, label) for n, label, _ in CORPUS)
    for name, _, _ in CORPUS:
        for fmt in FORMATS:
            quick = results[f"{name}/{fmt}/quick"]
            noflash = results[f"{name}/{fmt}/noflash"]
            held = results[f"{name}/{fmt}/held"]
            before = today.get(f"{name}/{fmt}/held", {}).get("mips")
            q, n, h = quick["mips"], noflash["mips"], held["mips"]
            ratios = [r["host"]["freeze_virtual_us"] / max(1, r["mips"]["freeze_virtual_us"])
                      for r in (quick, held)]
            sizes = {q["bytes"], n["bytes"], h["bytes"]} | ({before["bytes"]} if before else set())
            png = number(q["bytes"]) if len(sizes) == 1 else " / ".join(
                number(r["bytes"]) for r in (q, n, h) + ((before,) if before else ()))
            print(f"| {labels[name]} | {fmt} | {number(q['freeze_virtual_us'])} / "
                  f"{number(n['freeze_virtual_us'])} / {number(h['freeze_virtual_us'])}"
                  f" | {number(before['freeze_virtual_us']) if before else ''}"
                  f" | {q['inverted_blanks']} / {n['inverted_blanks']}"
                  f" | {ratios[0]:.2f} / {ratios[1]:.2f}"
                  f" | {pair(q['encode_virtual_us'], h['encode_virtual_us'])} | {png}"
                  f" | {pair(q['instructions'], h['instructions'])}"
                  f" | {q['frames_lost']} / {n['frames_lost']} / {h['frames_lost']}"
                  f" | {peaks_text(q['partition_peaks'])} / {peaks_text(h['partition_peaks'])} |")


def lenient_rows(results):
    for fmt in FORMATS:
        r = results[f"lenient/{fmt}/quick"]["mips"]
        print(f"| {fmt} | {r['path_taken']} | {number(r['freeze_virtual_us'])} "
              f"| {r['frames_lost']} |")


def little_free_rows(results):
    for name, extra in LITTLE_FREE:
        for path in ("quick", "held"):
            r = results[f"{name}/3/{path}"]["mips"]
            print(f"| {name} (`{' '.join(extra)}`) | `QuickCapture = "
                  f"{'true' if path == 'quick' else 'false'}` | {r['path_taken']} "
                  f"| {number(r['freeze_virtual_us'])} | {r['frames_lost']} "
                  f"| {peaks_text(r['partition_peaks'])} |")


def spread(values):
    """One figure, or the least and the most of them."""
    least, most = min(values), max(values)
    return number(least) if least == most else f"{number(least)} - {number(most)}"


def quick_shots(results, path, fmt):
    return [results[f"{name}/{fmt}/{path}"]["mips"] for name, _, _ in CORPUS]


def parts_cells(results, path, flash, fmt):
    """A format's parts, total and goal, the least and the most over the corpus."""
    with_flash = flash == "true"
    shots = quick_shots(results, path, fmt)
    cells = [spread([s["freeze_parts_us"][part] for s in shots]) for part in PARTS]
    most_us = FLASH_FREEZE_GOAL_US if with_flash else NOFLASH_FREEZE_GOAL_US[fmt]
    worst = max(shots, key=lambda s: s["freeze_virtual_us"])
    return cells + [spread([s["freeze_virtual_us"] for s in shots]),
                    f"at most {number(most_us)}: {freeze_verdict(worst, with_flash, most_us)}"]


def parts_rows(results):
    """One row per setting and format; formats in a row whose cells are alike share it."""
    for path, flash in FLASH_PATHS:
        rows = []
        for fmt in FORMATS:
            cells = parts_cells(results, path, flash, fmt)
            if rows and rows[-1][2] == cells:
                rows[-1][1] = fmt
            else:
                rows.append([fmt, fmt, cells])
        for first, last, cells in rows:
            formats = str(first) if first == last else f"{first} - {last}"
            print(f"| `ShotFlash = {flash}` | {formats} | " + " | ".join(cells) + " |")


def parts_table(results):
    print("| setting | format | suspend | copy | flash | restore | resume | total | goal |")
    print("|---|---|---|---|---|---|---|---|---|")
    parts_rows(results)


def frames(n):
    return f"{n} frame" if n == 1 else f"{n} frames"


def parts_text(parts, names):
    named = sorted(((parts[n], n) for n in names if parts[n]), reverse=True)
    return ", ".join(f"{n} {number(us)}" for us, n in named) or "none"


def freeze_verdict(shot, flash, most_us):
    """Met, or by how much it is over and which parts make it."""
    total = shot["freeze_virtual_us"]
    if total <= most_us:
        return "met"
    parts = shot["freeze_parts_us"]
    over = f"missed: {number(total - most_us)} us over"
    if not flash:
        return f"{over}; the parts: {parts_text(parts, PARTS)}"
    # The freeze starts at a blank and the wait ends at the next: the parts up
    # to it have one scan-out, those after it the rest.
    before, after = PARTS[:3], PARTS[3:]
    return (f"{over}; to the blank {number(sum(parts[p] for p in before))} of its "
            f"{number(SCAN_OUT_US)} ({parts_text(parts, before)}), after it "
            f"{number(sum(parts[p] for p in after))} of its {number(most_us - SCAN_OUT_US)} "
            f"({parts_text(parts, after)})")


def verdict(measured, most, unit):
    if measured <= most:
        return f"{number(measured)}: met"
    return f"{number(measured)}: missed by {number(measured - most)} {unit}"


def other_goals_text(results):
    """The goals the parts table does not show, in a sentence: frames lost and the peak."""
    said = []
    for path, flash in FLASH_PATHS:
        most = FLASH_FRAMES_LOST_GOAL if flash == "true" else NOFLASH_FRAMES_LOST_GOAL
        lost = max(s["frames_lost"] for fmt in FORMATS for s in quick_shots(results, path, fmt))
        said.append(f"with `ShotFlash = {flash}` at most {frames(most)} lost "
                    f"({verdict(lost, most, 'frames')})")
    peak = max(sum(s["partition_peaks"].values()) for fmt in FORMATS[:3]
               for path, _ in FLASH_PATHS for s in quick_shots(results, path, fmt))
    said.append(f"the quick shot's peak in formats 0 - 2 at most {number(PEAK_GOAL_16BIT)} "
                f"bytes ({verdict(peak, PEAK_GOAL_16BIT, 'bytes')})")
    raw = max(sum(s["partition_peaks"].values()) for path, _ in FLASH_PATHS
              for s in quick_shots(results, path, 3))
    said.append(f"in format 3, copied raw, it is {number(raw)} bytes")
    return "The other goals: " + "; ".join(said) + "."


def command_parts(results):
    print("The game held by a quick shot, in the freeze's parts (`freeze_parts_us`, us of virtual "
          "time on `--cpu mips`, one game thread drawing at priority 32; the least and the most "
          f"over the {len(CORPUS)} frames of the corpus when they differ). With the flash the "
          f"goal is one scan-out of {number(SCAN_OUT_US)} us, the freeze starting at a blank, "
          f"and {number(FLASH_FREEZE_GOAL_US - SCAN_OUT_US)} us more, and its copy is the copy and "
          "the inversion in one pass; format 3 is copied raw. "
          "Printed by `python3 bench/quick_capture.py table --parts` from the figures of "
          "`python3 bench/quick_capture.py run`.\n")
    parts_table(results)
    print()
    print(other_goals_text(results))


def command_table(args):
    results = json.loads((args.results or default_results(args.build)).read_text())
    if args.parts:
        command_parts(results)
        return
    today = json.loads(args.today.read_text()) if args.today.exists() else {}
    print("Printed by `python3 bench/quick_capture.py table` from the figures of `python3 "
          "bench/quick_capture.py run`, on `--cpu mips` (host / MIPS: the host build's "
          "`freeze_virtual_us` over the handheld build's). Each pair is quick path / held path; "
          "\"held before\" is the held path of the plugin before the quick capture.\n")
    print("| frame | format | `freeze_virtual_us` flash / no flash / held | held before | "
          "`inverted_blanks` flash / no flash | host / MIPS | `encode_virtual_us` | PNG bytes | "
          "instructions | `frames_lost` flash / no flash / held | peak bytes by partition |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    frame_rows(results, today)
    print("\nThe freeze of each shot in its parts, and each goal met or not: the README's "
          "quick-capture table (`python3 bench/quick_capture.py table --parts`).")
    print("\nThe runs above are on the strict kernel (8 to 119, the default). The photo-like "
          "landscape on a kernel that takes 1 to 126 for kernel threads (`--kernel lenient`), "
          "with the flash:\n")
    print("| format | path taken | `freeze_virtual_us` | `frames_lost` |")
    print("|---|---|---|---|")
    lenient_rows(results)
    print("\nThe photo-like landscape in format 3 on a game that leaves little free outside "
          "partition 2:\n")
    print("| game | setting | path taken | `freeze_virtual_us` | `frames_lost` | "
          "peak bytes by partition |")
    print("|---|---|---|---|---|---|")
    little_free_rows(results)
    misses = []
    for k, entry in results.items():
        ratio = entry["host"]["freeze_virtual_us"] / max(1, entry["mips"]["freeze_virtual_us"])
        misses += goal_misses(k, entry, results, today, ratio)
    print("\nEach run's misses of a goal or a check (the host build's freeze within "
          f"{HOST_FIT_FACTOR} times the handheld's, the PNG the held path's):" if misses
          else "\nEvery run meets every goal and check.")
    for miss in misses:
        print(f"- {miss}")


def quick_misses(k, entry, results):
    mips = entry["mips"]
    held = results[k.rsplit("/", 1)[0] + "/held"]["mips"]
    flash = entry["path"] == "quick"
    misses = []
    if mips["path_taken"] != "quick":
        misses.append(f"{k}: took the {mips['path_taken']} path")
    most_us = FLASH_FREEZE_GOAL_US if flash else NOFLASH_FREEZE_GOAL_US[entry["format"]]
    if mips["freeze_virtual_us"] > most_us:
        misses.append(f"{k}: freeze {mips['freeze_virtual_us']} us, the goal {most_us}")
    most_lost = FLASH_FRAMES_LOST_GOAL if flash else NOFLASH_FRAMES_LOST_GOAL
    if mips["frames_lost"] > most_lost:
        misses.append(f"{k}: {mips['frames_lost']} frames lost")
    if mips.get("inverted_blanks", 0) != (1 if flash else 0):
        misses.append(f"{k}: the frame shown inverted at {mips.get('inverted_blanks', 0)} blanks")
    if mips["sha256"] != held["sha256"]:
        misses.append(f"{k}: its PNG is not the held path's byte for byte "
                      f"({mips['bytes']} bytes, the held path's {held['bytes']})")
    peak = sum(mips["partition_peaks"].values())
    if entry["format"] != 3 and peak > PEAK_GOAL_16BIT:
        misses.append(f"{k}: peak {peak} bytes, more than {PEAK_GOAL_16BIT}")
    return misses


def goal_misses(k, entry, results, today, ratio):
    mips = entry["mips"]
    misses = []
    if not HOST_FIT_FACTOR ** -1 <= ratio <= HOST_FIT_FACTOR:
        misses.append(f"{k}: host freeze {entry['host']['freeze_virtual_us']} is {ratio:.2f} "
                      f"times the MIPS one")
    if entry.get("case") == "lenient":
        if mips["path_taken"] != "quick":
            misses.append(f"{k}: took the {mips['path_taken']} path")
        return misses
    if "case" in entry:
        if mips["path_taken"] != "held":
            misses.append(f"{k}: {mips['path_taken']} path with little free")
        return misses
    if entry["path"] in ("quick", "noflash"):
        misses += quick_misses(k, entry, results)
    elif k in today:
        before = today[k]["mips"]
        if mips["bytes"] != before["bytes"]:
            misses.append(f"{k}: {mips['bytes']} PNG bytes, {before['bytes']} before")
        if mips["freeze_virtual_us"] > before["freeze_virtual_us"]:
            misses.append(f"{k}: freeze {mips['freeze_virtual_us']} us, "
                          f"{before['freeze_virtual_us']} before")
    return misses


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Environment: JOBS, the runs at once (default: the machine's cores).\n"
               "Exit status: 0 when done, non-zero when a run fails, 2 for a bad argument.")
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run", help="play every run and write their figures as JSON")
    run.add_argument("--build", type=pathlib.Path, default=ROOT / "build-rel",
                     help="the Release build whose vistrel-sim plays the runs (default build-rel)")
    run.add_argument("--out", type=pathlib.Path,
                     help="the figures' file (default BUILD/bench/quick_capture.json)")
    run.add_argument("--jobs", type=int, default=default_jobs(),
                     help="runs at once (default $JOBS, else the machine's cores)")
    table = sub.add_parser("table", help="print the Markdown tables from the figures")
    table.add_argument("--build", type=pathlib.Path, default=ROOT / "build-rel",
                       help="the build whose figures to read (default build-rel)")
    table.add_argument("--results", type=pathlib.Path,
                       help="the figures' file (default BUILD/bench/quick_capture.json)")
    table.add_argument("--parts", action="store_true",
                       help="only the freeze's parts and the goals (the README's table)")
    table.add_argument("--today", type=pathlib.Path,
                       default=ROOT / "bench" / "quick_capture_today.json",
                       help="the held path's figures before the quick capture")
    args = parser.parse_args()
    command_run(args) if args.command == "run" else command_table(args)


if __name__ == "__main__":
    main()
