#!/usr/bin/env python3
"""Every script under scripts/ and bench/ answers --help and -h with a usage
and status 0, doing nothing else, and refuses an unknown option with status 2
rather than taking it for a folder or a name.

The scripts run from a copy of scripts/ and bench/, in an empty folder, so
that anything one writes (a build folder, a cache) shows as a new file there.

Usage: scripts_help_test.py SOURCE_DIR"""

import os
import shutil
import subprocess
import sys
import tempfile

# Scripts whose arguments are another program's: run.sh hands them to
# vistrel-sim (its --help is vistrel-sim's, after a build).
PASSED_ON = {"scripts/run.sh"}


def listing(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, dirs, files in os.walk(folder) for f in files + dirs)


def command(path):
    return (["bash", path] if path.endswith(".sh") else [sys.executable, path])


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    source = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        for part in ("scripts", "bench"):
            shutil.copytree(os.path.join(source, part), os.path.join(tree, part))
        cwd = os.path.join(work, "cwd")
        os.mkdir(cwd)
        scripts = sorted(os.path.relpath(os.path.join(folder, name), tree)
                         for part in ("scripts", "bench")
                         for folder, _, names in os.walk(os.path.join(tree, part))
                         for name in names if name.endswith((".sh", ".py")))
        before = listing(work)
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        for script in scripts:
            if script in PASSED_ON:
                continue
            path = os.path.join(tree, script)
            for option, want in (("--help", 0), ("-h", 0), ("--no-such-option", 2)):
                run = subprocess.run(command(path) + [option], cwd=cwd, env=env,
                                     capture_output=True, text=True, timeout=60,
                                     stdin=subprocess.DEVNULL)
                said = run.stdout + run.stderr
                if run.returncode != want:
                    failures.append("%s %s: status %d, not %d\n%s"
                                    % (script, option, run.returncode, want, said[-600:]))
                elif want == 0 and "usage" not in run.stdout.lower():
                    failures.append("%s %s: no usage line on stdout" % (script, option))
                elif want == 2 and not ("--help" in run.stderr or "[-h]" in run.stderr):
                    failures.append("%s %s: the refusal does not point to --help:\n%s"
                                    % (script, option, run.stderr))
                after = listing(work)
                if after != before:
                    failures.append("%s %s: wrote %s" % (script, option,
                                                         sorted(set(after) - set(before))))
                    before = after
        print("%d scripts checked" % (len(scripts) - len(PASSED_ON)))
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
