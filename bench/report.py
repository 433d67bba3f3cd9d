#!/usr/bin/env python3
"""Runs every benchmark of a Release build and prints their table: each
figure a ratio or a count measured within one run, beside its goal.
Instruction counts come from callgrind and are the same on every run; the
rest is host time, which varies from run to run and machine to machine.

Usage: report.py BUILD_DIR
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import platform
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import callgrind_profile  # noqa: E402

PIXELS = 480 * 272
FRAMES = ("photo", "noise", "one-colour")
FRAME_NAMES = {"photo": "photo-like", "noise": "noise", "one-colour": "one-colour"}
# The held path's row writes go through the encoder's WriteShotRow.
WINDOW_CALLS = ("FreezeThreads(", "GrabAndInvertFrameRow(", "WriteShotRow(", "RestoreFrameRows(",
                "ThawThreads(")


def callgrind(build, probe, *args):
    out = tempfile.NamedTemporaryFile(prefix="vistrel-cg-", delete=False).name
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
               "--compress-strings=no", "--compress-pos=no",
               os.path.join(build, "bench", probe)] + list(args)
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("%s %s failed:\n%s" % (probe, " ".join(args), run.stderr[-2000:]))
    dumps = [out + ".1"] if os.path.exists(out + ".1") else [out]
    profile = callgrind_profile.read(dumps[0])
    for path in [out, out + ".1"]:
        if os.path.exists(path):
            os.remove(path)
    return profile, run.stdout


def freeze_window(build, frame, pixel_format):
    """The capture's calls from freeze to thaw, over the bare encode's row writes."""
    profile, _ = callgrind(build, "freeze_window_probe", frame, str(pixel_format))
    capture = profile.callers_of("FreezeThreads(")
    bare = [f for f in profile.callers_of("png_write_row") if "BareEncodeRows" in f]
    if len(capture) != 1 or len(bare) != 1:
        raise SystemExit("freeze window: callers not found")
    parts = {call: profile.edge_cost(capture[0], call) for call in WINDOW_CALLS}
    if not all(parts[call] for call in WINDOW_CALLS[1:4]):
        raise SystemExit("freeze window: the conversion, row write or restore calls are not seen")
    bare_rows = profile.edge_cost(bare[0], "png_write_row")
    return {"ratio": sum(parts.values()) / bare_rows,
            "grab_per_pixel": parts["GrabAndInvertFrameRow("] / PIXELS,
            "restore_per_pixel": parts["RestoreFrameRows("] / PIXELS,
            "bare_rows": bare_rows}


def idle_poll(build):
    profile, stdout = callgrind(build, "idle_poll_probe")
    polls = int(stdout.split()[-1])
    watcher = [f for f in profile.self_by_function if f.startswith("WatcherMain(")]
    plugin = profile.self_by_object[profile.object_of[watcher[0]]]
    return {"plugin": plugin / polls, "simulation": (profile.total() - plugin) / polls,
            "polls": polls}


def google_benchmark(build, name, repetitions=1, only=None):
    """Results by benchmark name; with repetitions, the median of each; only:
    a filter of their names."""
    command = [os.path.join(build, "bench", name), "--benchmark_format=json"]
    if only is not None:
        command += ["--benchmark_filter=" + only]
    if repetitions > 1:
        command += ["--benchmark_repetitions=%d" % repetitions,
                    "--benchmark_report_aggregates_only=true"]
    run = subprocess.run(command, capture_output=True, text=True, check=True)
    results = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if repetitions == 1:
            results[b["name"]] = b
        elif b.get("aggregate_name") == "median":
            results[b["run_name"]] = b
    return results


def seconds(benchmark):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[benchmark["time_unit"]]
    return benchmark["real_time"] * scale


def machine():
    model = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, %s" % (model, os.cpu_count(), platform.platform())


def row(part, what, goal, measured, met):
    print("| %s | %s | %s | %s | %s |" % (part, what, goal, measured, met))


def say(text):
    """Each step on standard error, so that minutes of work are not silent."""
    print("bench/report.py: " + text, file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\nUsage:")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Needs valgrind. Environment: JOBS, the benchmarks run at once (default: the\n"
               "machine's cores). Exit status: 0 when the table was printed, non-zero\n"
               "otherwise, 2 for a bad argument.")
    parser.add_argument("build", metavar="BUILD_DIR", nargs="?", default="build-rel",
                        help="a Release build (default build-rel)")
    build = parser.parse_args().build
    jobs = int(os.environ.get("JOBS") or os.cpu_count() or 1)
    say("the freeze windows and the idle poll under callgrind (%d jobs)" % jobs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        windows = {(f, p): pool.submit(freeze_window, build, f, p) for f in FRAMES for p in (0, 3)}
        idle = pool.submit(idle_poll, build)
        windows = {k: v.result() for k, v in windows.items()}
        idle = idle.result()
    say("the capture's memory")
    memory = google_benchmark(build, "capture_memory_bench")
    pscm = None
    if os.path.exists(os.path.join(build, "bench", "pscm_write_bench")):
        say("PSCM.DAT's write")
        pscm = google_benchmark(build, "pscm_write_bench")
    # Host time: the median of five, since other work on the machine slows some.
    say("the machine's speed, five runs; the reference engine's minute once")
    speed = google_benchmark(build, "sim_speed_bench", repetitions=5, only="-OnUnicorn")
    speed.update(google_benchmark(build, "sim_speed_bench", only="OnUnicorn"))

    print("Measured %s on %s.\n" % (datetime.date.today().isoformat(), machine()))
    row("", "Measure", "Goal", "Measured", "")
    row("---", "---", "---", "---", "---")
    for (frame, pixel_format), w in windows.items():
        row("P1", "held path's freeze window / bare libpng encode, %s frame, format %d "
            "(instructions)"
            % (FRAME_NAMES[frame], pixel_format), "at most 1.03",
            "%.4f (conversion %.2f, restore %.2f an instruction a pixel)"
            % (w["ratio"], w["grab_per_pixel"], w["restore_per_pixel"]),
            "met" if w["ratio"] <= 1.03 else "not met")

    for name, b in memory.items():
        peak, need, row_bytes = b["peak_partition_bytes"], b["libraries_need_bytes"], b["row_bytes"]
        above, headers = b["above_need_bytes"], b["block_headers_bytes"]
        row("P2", "capture's peak partition bytes, %s frame"
            % FRAME_NAMES.get(b.get("label"), name),
            "libpng and zlib's %d + one row %d = %d; 0 held after"
            % (need, row_bytes, need + row_bytes),
            "%d: %d more, the %d blocks' 8-byte headers; %d held after"
            % (peak, above, headers // 8, b["held_after_bytes"]),
            "met but for the headers" if above <= headers and not b["held_after_bytes"]
            else "not met")

    row("P3", "a poll with no button held, the plugin's own instructions", "",
        "%.0f" % idle["plugin"], "")
    row("P3", "a poll with no button held, the simulation's instructions", "",
        "%.0f" % idle["simulation"], "")
    idle_s = seconds(speed["BM_MinuteOfPlay/presses:0/game_threads:0/real_time"])
    row("P3", "a minute of virtual idle time, host time", "", "%.1f ms" % (idle_s * 1000), "")

    if pscm is None:
        row("P4", '"PSCM.DAT" written / plain copy of the same bytes', "at most 1.2",
            "not measured: the metadata writer is not built", "")
    else:
        b = pscm["BM_PscmDatAgainstPlainCopy"]
        row("P4", '"PSCM.DAT" of %d bytes written / plain copy of it, virtual time'
            % b["pscm_bytes"], "at most 1.2", "%.3f" % b["virtual_ratio"],
            "met" if b["virtual_ratio"] <= 1.2 else "not met")
        row("P4", '"PSCM.DAT" written / plain copy of it, host time', "at most 1.2",
            "%.2f" % b["host_ratio"], "met" if b["host_ratio"] <= 1.2 else "not met")

    goals = (("idle", "presses:0/game_threads:0", 5000),
             ("a press every 2 s", "presses:1/game_threads:0", 1000),
             ("4 drawing game threads, a press every 2 s", "presses:1/game_threads:4", 200))
    for what, key, goal in goals:
        b = speed["BM_MinuteOfPlay/%s/real_time" % key]
        rate = b["virtual_seconds"] / seconds(b)
        row("P5", "virtual seconds per host second, " + what, "at least %d" % goal,
            "%.0f" % rate, "met" if rate >= goal else "not met")
    engines = (("BM_MinuteOfMipsPlay", "our interpreter"),
               ("BM_MinuteOfMipsPlayOnUnicorn", "Unicorn, the reference"))
    for name, engine in engines:
        what = "virtual seconds per host second, `--cpu mips` on %s, a press every second" % engine
        mips = speed.get(name + "/presses:1/game_threads:0/iterations:1/real_time")
        if mips is None:
            row("P5", what, "at least 20", "not measured: the handheld's module file is not built",
                "")
        else:
            rate = mips["virtual_seconds"] / seconds(mips)
            row("P5", what, "at least 20", "%.2f" % rate, "met" if rate >= 20 else "not met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
