#!/usr/bin/env python3
"""The README's tour against the tool: every line "$ ..." of a plain code
block of README.md's section "## A short tour" is run, in order, in one
folder holding a fresh sample (sample.z64) and the project's examples/,
and what it printed is compared with what the README shows
(shown_examples.py says how), so that the README cannot drift from the
tool.

Usage: readme_tour_test.py MAPGROW_BUILD_DIR SOURCE_DIR
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from shown_examples import run_shown  # noqa: E402

build, source = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
readme = (source / "README.md").read_text(encoding="utf-8")
tour = re.search(r"^## A short tour\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
if not tour:
    print("README.md has no section '## A short tour'")
    sys.exit(1)
passed, failures = run_shown("README tour", tour.group(1), build, source)
for failure in failures:
    print("FAILED:", failure)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures or passed == 0 else 0)
