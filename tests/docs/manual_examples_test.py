#!/usr/bin/env python3
"""The manual's examples against the tool: in each section of doc/manual.md
(each heading "# " or "## " and the text up to the next one) but the
dialogue's, which reads its answers from a person, every line "$ ..." of a
plain code block is run, in order, in a folder of the section's own holding
a fresh sample (sample.z64) and the project's examples/, and what it
printed is compared with what the manual shows (shown_examples.py says
how).

Usage: manual_examples_test.py MAPGROW_BUILD_DIR SOURCE_DIR
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from shown_examples import run_shown  # noqa: E402

build, source = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
manual = (source / "doc" / "manual.md").read_text(encoding="utf-8")


def sections():
    """(title, text) of each section but the dialogue's."""
    heads = [m for m in re.finditer(r"^(#{1,2}) (.*)$", manual, re.M)]
    for i, head in enumerate(heads):
        title = head.group(2)
        if title == "The dialogue":
            continue
        end = heads[i + 1].start() if i + 1 < len(heads) else len(manual)
        yield title, manual[head.end():end]


passed, failures = 0, []
for title, text in sections():
    section_passed, section_failures = run_shown(title, text, build, source)
    passed += section_passed
    failures += section_failures
for failure in failures:
    print("FAILED:", failure)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures or passed == 0 else 0)
