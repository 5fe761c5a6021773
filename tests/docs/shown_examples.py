"""Running the "$ " commands of a Markdown text's code blocks and comparing
what they print with what the text shows after each of them.

In a plain code block (a fence "```" with no language), each line "$ ..."
is a command, run by the shell in a folder that holds a fresh sample
(sample.z64) and the project's examples/, with the build folder first on
PATH; the lines after it, up to the next command or the block's end, are
what the text shows it printing. Each shown line must be in what the
command printed, in order; a line "..." stands for lines left out, and a
line ending "..." for the rest of a line. Blocks with a language ("```sh")
are not run.
"""
import os
import pathlib
import subprocess
import tempfile


def plain_blocks(text):
    """The lines of each plain code block, fences paired in order."""
    block, language = None, None
    for line in text.splitlines():
        if line.startswith("```"):
            if language is None:
                language = line[3:].strip()
                block = []
            else:
                if language == "":
                    yield block
                language = None
        elif language is not None:
            block.append(line)


def commands(text):
    """Each "$ " command of the text's plain code blocks with the lines shown after it."""
    for block in plain_blocks(text):
        current = None
        for line in block:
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


def run_shown(title, text, build, source):
    """Runs the text's commands in order in a fresh folder; returns (passed, failures)."""
    passed, failures = 0, []
    environment = dict(os.environ, PATH=f"{build}{os.pathsep}{os.environ.get('PATH', '')}")
    environment.pop("MAPGROW_NAMES", None)
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([str(build / "make_sample_rom"), "sample.z64"], cwd=folder, check=True, capture_output=True)
        os.symlink(source / "examples", pathlib.Path(folder) / "examples")
        for command, wanted in commands(text):
            run = subprocess.run(command, shell=True, cwd=folder, env=environment, capture_output=True, text=True)
            missing = shown_in(wanted, run.stdout.splitlines())
            if missing is None:
                passed += 1
            else:
                failures.append(f"{title}: $ {command}\n  the text shows: {missing}\n  the tool printed:\n"
                                + "\n".join("    " + line for line in run.stdout.splitlines()[:40]))
    return passed, failures
