#!/usr/bin/env python3
"""The manual against --help: for every subcommand that `mapgrow --help`
lists, the options of `mapgrow SUBCOMMAND --help` and the options list of
that subcommand's section of doc/manual.md ("## mapgrow SUBCOMMAND", its
list after the line "Options:") must name the same long options.

Usage: manual_options_test.py MAPGROW MANUAL
"""
import re
import subprocess
import sys

LONG = re.compile(r"--[a-z][a-z0-9-]*")


def help_text(mapgrow, *args):
    run = subprocess.run([mapgrow, *args, "--help"], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise SystemExit(f"{' '.join([mapgrow, *args])} --help exited {run.returncode}: {run.stderr}")
    return run.stdout


def block(text, title):
    """The indented lines under a line "Title:" of a --help text."""
    lines, inside = [], False
    for line in text.splitlines():
        if line == title + ":":
            inside = True
        elif inside and line.startswith("  "):
            lines.append(line)
        elif inside and line.strip():
            break
    return lines


def subcommands(mapgrow):
    return [line.split()[0] for line in block(help_text(mapgrow), "Subcommands")]


def help_options(mapgrow, name):
    options = set()
    for line in block(help_text(mapgrow, name), "Options"):
        names = line.split()[0]  # "-h,--help" or "--header"
        options.update(LONG.findall(names))
    return options


def manual_sections(manual):
    """Each "## mapgrow NAME" section's lines, code fences skipped."""
    sections, current, fence = {}, None, False
    for line in manual.splitlines():
        if line.startswith("```"):
            fence = not fence
            continue
        if fence:
            continue
        if line.startswith("# ") or line.startswith("## "):
            match = re.fullmatch(r"## mapgrow ([a-z]+)", line)
            current = match.group(1) if match else None
            if current:
                sections[current] = []
            continue
        if current:
            sections[current].append(line)
    return sections


def manual_options(lines):
    """The first backticked option of each item of the "Options:" list."""
    options, inside, found = set(), False, False
    for line in lines:
        if line == "Options:":
            inside, found = True, True
            continue
        if not inside:
            continue
        if line.startswith("- "):
            item = re.match(r"- `([^`]*)`", line)
            if item is None:
                raise SystemExit(f"an Options item without a backticked option: {line}")
            first = LONG.search(item.group(1))
            if first is None:
                raise SystemExit(f"an Options item that names no long option: {line}")
            options.add(first.group(0))
        elif line.startswith("  ") or not line.strip():
            continue
        else:
            inside = False
    return options if found else None


def main():
    mapgrow, manual_path = sys.argv[1], sys.argv[2]
    with open(manual_path, encoding="utf-8") as f:
        sections = manual_sections(f.read())
    problems = []
    names = subcommands(mapgrow)
    if not names:
        problems.append("mapgrow --help lists no subcommands")
    for name in names:
        if name not in sections:
            problems.append(f"{name}: the manual has no section '## mapgrow {name}'")
            continue
        documented = manual_options(sections[name])
        if documented is None:
            problems.append(f"{name}: its manual section has no 'Options:' list")
            continue
        helped = help_options(mapgrow, name)
        for option in sorted(helped - documented):
            problems.append(f"{name}: {option} is in --help but not in the manual's options list")
        for option in sorted(documented - helped):
            problems.append(f"{name}: {option} is in the manual's options list but not in --help")
    for name in sorted(set(sections) - set(names)):
        problems.append(f"the manual has a section for '{name}', which mapgrow --help does not list")
    for problem in problems:
        print(problem)
    failed = {problem.split(":")[0] for problem in problems}
    print(f"{len([n for n in names if n not in failed])} passed, {len(failed)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
