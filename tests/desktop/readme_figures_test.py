#!/usr/bin/env python3
"""The guard of the figures of the README and doc/ on a copy of them: a block
pasted from the build passes, a figure edited by hand fails, so does a block
of another build (its digest whole), an unknown block and a missing one.

Usage: readme_figures_test.py SCRIPT ROOT BUILD
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT, ROOT, BUILD = sys.argv[1:4]
BLOCK = "pscm-listing"  # quick, and the same on every build
MARKER = re.compile(r"(<!-- figures %s )([0-9a-f]{12})( -->)(.*?)(<!-- /figures %s -->)"
                    % (BLOCK, BLOCK), re.S)


def bumped(text):
    """The text with its first figure one more at its first digit."""
    return re.sub(r"\d", lambda d: str((int(d.group(0)) + 1) % 10), text, count=1)


def figures(root, *args):
    return subprocess.run([sys.executable, SCRIPT, "--root", root, "--build", BUILD] +
                          list(args), capture_output=True, text=True)


def page_with_block(root):
    for page in ["README.md"] + sorted(os.listdir(os.path.join(root, "doc"))):
        path = os.path.join(root, page) if page == "README.md" else os.path.join(root, "doc", page)
        if path.endswith(".md"):
            with open(path) as f:
                if MARKER.search(f.read()):
                    return path
    raise AssertionError("no block " + BLOCK)


class Guard(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="readme-figures-")
        shutil.copy(os.path.join(ROOT, "README.md"), self.work)
        shutil.copytree(os.path.join(ROOT, "doc"), os.path.join(self.work, "doc"))
        self.page = page_with_block(self.work)
        self.original = os.path.join(ROOT, os.path.relpath(self.page, self.work))
        pasted = figures(self.work, "--no-build", BLOCK)
        self.assertEqual(pasted.returncode, 0, pasted.stderr)
        with open(self.page) as f:
            self.text = f.read()

    def tearDown(self):
        shutil.rmtree(self.work)

    def check(self, text):
        with open(self.page, "w") as f:
            f.write(text)
        return figures(self.work, "--check", BLOCK)

    def test_a_pasted_block_passes_and_nothing_else_moves(self):
        self.assertEqual(self.check(self.text).returncode, 0)
        with open(self.original) as f:
            original = f.read()
        self.assertEqual(MARKER.sub("", self.text), MARKER.sub("", original))

    def test_a_figure_edited_by_hand_fails(self):
        edited = MARKER.sub(lambda m: "".join(m.groups()[:3]) + bumped(m.group(4)) + m.group(5),
                            self.text)
        self.assertNotEqual(edited, self.text)
        done = self.check(edited)
        self.assertEqual(done.returncode, 1)
        self.assertIn("the figures of %s were edited by hand" % BLOCK, done.stderr)

    def test_another_builds_block_fails(self):
        def stale(m):
            content = bumped(m.group(4))
            digest = hashlib.sha256(content.encode()).hexdigest()[:12]
            return m.group(1) + digest + m.group(3) + content + m.group(5)
        done = self.check(MARKER.sub(stale, self.text))
        self.assertEqual(done.returncode, 1)
        self.assertIn("the figures of %s are not the build's" % BLOCK, done.stderr)

    def test_a_missing_or_unknown_block_fails(self):
        for text in (MARKER.sub("", self.text),
                     self.text + "<!-- figures other 000000000000 -->x<!-- /figures other -->"):
            done = self.check(text)
            self.assertEqual(done.returncode, 1)
            self.assertIn("blocks", done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
