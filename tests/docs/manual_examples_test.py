#!/usr/bin/env python3
"""The manual's examples against the tool: in each subcommand's section of
doc/manual.md ("## mapgrow NAME") and in its EXAMPLES, every line "$ mapgrow
..." of a code block is run, in order, in a folder of the section's own
holding a fresh sample (sample.z64) and the project's examples/. Each line
the manual shows after a command must be in what the command printed, in
order; a line "..." stands for lines left out, and a line ending "..." for
the rest of a line.

Usage: manual_examples_test.py MAPGROW_BUILD_DIR SOURCE_DIR
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

build, source = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
manual = (source / "doc" / "manual.md").read_text(encoding="utf-8")


def sections():
    """(title, text) of each subcommand section and of EXAMPLES."""
    heads = [m for m in re.finditer(r"^(#{1,2}) (.*)$", manual, re.M)]
    for i, head in enumerate(heads):
        title = head.group(2)
        if not (title.startswith("mapgrow ") or title == "EXAMPLES"):
            continue
        end = heads[i + 1].start() if i + 1 < len(heads) else len(manual)
        yield title, manual[head.end():end]


def commands(text):
    """Each "$ " command of the section's code blocks with the lines shown after it."""
    for block in re.findall(r"^```\n(.*?)^```", text, re.S | re.M):
        current = None
        for line in block.splitlines():
            if line.startswith("$ "):
                if current:
                    yield current
                current = (line[2:], [])
            elif current:
                current[1].append(line)
        if current:
            yield current


def shown_in(wanted, got):
    """The first wanted line not found in got, in order; None when all are."""
    at = 0
    for line in wanted:
        if not line.strip() or line.strip() == "...":
            continue
        prefix = line[:-3] if line.endswith("...") else None
        while at < len(got) and not (got[at].startswith(prefix) if prefix is not None else got[at] == line):
            at += 1
        if at == len(got):
            return line
        at += 1
    return None


passed, failures = 0, []
environment = dict(os.environ, PATH=f"{build}{os.pathsep}{os.environ.get('PATH', '')}")
environment.pop("MAPGROW_NAMES", None)
for title, text in sections():
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([str(build / "make_sample_rom"), "sample.z64"], cwd=folder, check=True, capture_output=True)
        os.symlink(source / "examples", pathlib.Path(folder) / "examples")
        for command, wanted in commands(text):
            run = subprocess.run(command, shell=True, cwd=folder, env=environment, capture_output=True, text=True)
            missing = shown_in(wanted, run.stdout.splitlines())
            if missing is None:
                passed += 1
            else:
                failures.append(f"{title}: $ {command}\n  the manual shows: {missing}\n  the tool printed:\n"
                                + "\n".join("    " + line for line in run.stdout.splitlines()[:40]))
for failure in failures:
    print("FAILED:", failure)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures or passed == 0 else 0)
