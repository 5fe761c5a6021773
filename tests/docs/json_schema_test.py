#!/usr/bin/env python3
"""Every JSON document against its schema in doc/schema/ (draft 2020-12):
the standard output of each folder case in tests/cli/ that is a JSON
document, and the documents of a run of every kind on fresh samples (a plain
one and a compressed one), among them those no folder case makes. Each
document must also be refused once a key it does not have is added, so a
schema that lets unknown keys through fails here too.

Usage: json_schema_test.py MAPGROW MAKE_SAMPLE_ROM SOURCE_DIR
"""
import copy
import json
import pathlib
import subprocess
import sys
import tempfile

import jsonschema

mapgrow, make_sample_rom = (str(pathlib.Path(p).resolve()) for p in sys.argv[1:3])
source = pathlib.Path(sys.argv[3]).resolve()
schema_dir = source / "doc" / "schema"
COMMON = json.loads((schema_dir / "common.json").read_text(encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(COMMON)
passed, failures = 0, []


def validator(name):
    path = schema_dir / f"{name}.json"
    if not path.exists():
        return None
    schema = json.loads(path.read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    # The definitions of common.json, taken in: references to them become
    # references inside the schema, which every jsonschema release resolves
    # alike (Debian's 4.10 and later ones).
    schema = json.loads(json.dumps(schema).replace('"common.json#/$defs/', '"#/$defs/'))
    common = json.loads(json.dumps(COMMON["$defs"]).replace('"common.json#/$defs/', '"#/$defs/'))
    schema.setdefault("$defs", {}).update(common)
    return jsonschema.Draft202012Validator(schema)


def schema_for(args, document):
    """The schema of the document that `mapgrow ARGS` printed."""
    if "error" in document:
        return "error"
    command, rest = args[0], args[1:]
    if command == "info":
        if "--files" in rest:
            return "info-files"
        if "--all" in rest:
            return "info-all"
        words, skip = [], False
        for word in rest:
            if skip:
                skip = False
            elif word in ("--header", "--names"):
                skip = True
            elif not word.startswith("-"):
                words.append(word)
        return ["info-rom", "info-scene", "info-map"][min(len(words) - 1, 2)]
    if command in ("add", "remove", "set"):
        return "edit-dry-run" if document.get("dry_run") else "edit"
    if command == "apply":
        return "apply-dry-run" if document.get("dry_run") else "apply"
    if command == "check":
        return "check-fix" if "--fix-file-table" in rest else "check"
    return command  # patch, compress, decompress, room, ...


used = set()


def validate(where, args, text):
    global passed
    try:
        document = json.loads(text)
    except json.JSONDecodeError as problem:
        failures.append(f"{where}: standard output is no JSON document: {problem}")
        return
    name = schema_for(args, document)
    check = validator(name)
    if check is None:
        failures.append(f"{where}: no schema doc/schema/{name}.json for this document")
        return
    used.add(name)
    errors = sorted(check.iter_errors(document), key=lambda e: list(e.path))
    if errors:
        failures.append(f"{where}: not a valid {name} document: {errors[0].message} at {list(errors[0].path)}")
        return
    stray = copy.deepcopy(document)
    stray["a_key_no_schema_names"] = 1
    if check.is_valid(stray):
        failures.append(f"{where}: the {name} schema takes a key it does not name")
        return
    passed += 1


# The folder cases: args.txt is the exit status, then one argument a line.
# They are grouped in a folder per subcommand.
for case in sorted((source / "tests" / "cli").glob("*/*")):
    args_file, stdout_file = case / "args.txt", case / "stdout.txt"
    if not args_file.exists() or not stdout_file.exists():
        continue
    text = stdout_file.read_text(encoding="utf-8")
    if not text.lstrip().startswith("{"):
        continue
    args = args_file.read_text(encoding="utf-8").splitlines()[1:]
    validate(f"tests/cli/{case.parent.name}/{case.name}", args, text)


def run(args, folder, statuses=(0,)):
    result = subprocess.run([mapgrow, *args], cwd=folder, capture_output=True, text=True, check=False)
    if result.returncode not in statuses:
        failures.append(f"mapgrow {' '.join(args)}: exit status {result.returncode}: {result.stderr.strip()}")
        return None
    return result.stdout


with tempfile.TemporaryDirectory() as folder:
    subprocess.run([make_sample_rom, "s.z64"], cwd=folder, check=True, capture_output=True)
    subprocess.run([make_sample_rom, "--compressed", "c.z64"], cwd=folder, check=True, capture_output=True)
    plan = str(source / "examples" / "sample_plan.json")
    names = str(source / "examples" / "sample_names.txt")
    steps = [
        ["info", "s.z64", "--json"],
        ["info", "s.z64", "--all", "--names", names, "--degrees", "--json"],
        ["info", "s.z64", "40", "--json"],
        ["info", "s.z64", "5", "1", "--names", names, "--degrees", "--json"],
        ["info", "s.z64", "--files", "--json"],
        ["info", "c.z64", "--json"],
        ["info", "c.z64", "--all", "--json"],
        ["info", "c.z64", "5", "--json"],
        ["info", "c.z64", "5", "0", "--json"],
        ["info", "c.z64", "--files", "--json"],
        ["add", "s.z64", "--scene", "5", "--map", "0", "--actors", "2", "--dry-run", "--json"],
        ["add", "c.z64", "--scene", "5", "--map", "0", "--actors", "1", "--dry-run", "--json"],
        ["set", "s.z64", "--scene", "40", "--map", "0", "--actor", "0", "--position", "1,2,3",
         "--all-sharing-headers", "--dry-run", "--json"],
        ["apply", "s.z64", plan, "--dry-run", "--json"],
        ["apply", "s.z64", plan, "--output", "planned.z64", "--json"],
        ["apply", "c.z64", plan, "--output", "c-planned.z64", "--json"],
        ["add", "s.z64", "--scene", "12", "--map", "0", "--actors", "1", "--keep-file-table", "--output", "stale.z64",
         "--json"],
        ["apply", "s.z64", plan, "--patch", "plan.bps", "--json"],
        (["check", "stale.z64", "--json"], 1),
        ["check", "c.z64", "--json"],
        ["check", "stale.z64", "--fix-file-table", "--dry-run", "--json"],
        ["check", "s.z64", "--fix-file-table", "--json"],
        ["check", "stale.z64", "--fix-file-table", "--json"],
        ["remove", "s.z64", "--scene", "5", "--map", "1", "--actor", "2", "--patch", "edit.bps", "--json"],
        ["patch", "s.z64", "edit.bps", "--output", "patched.z64", "--json"],
        ["patch", "patched.z64", "edit.bps", "--json"],
        ["decompress", "c.z64", "--output", "d.z64", "--json"],
        ["compress", "d.z64", "--like", "c.z64", "--output", "again.z64", "--json"],
        ["compress", "s.z64", "--entries", "116-123", "--output", "packed.z64", "--json"],
        (["check", "s.z64", "--floors", "--json"], 1),
        ["room", "s.z64", "5", "0", "--json"],
        ["room", "s.z64", "40", "1", "--header", "0", "--degrees", "--json"],
        ["room", "c.z64", "40", "1", "--names", names, "--json"],
    ]
    for step in steps:
        args, status = step if isinstance(step, tuple) else (step, 0)
        out = run(args, folder, (status,))
        if out is not None:
            validate("mapgrow " + " ".join(args), args, out)
    for args, status in [(["info", "s.z64", "200", "--json"], 1), (["decompress", "s.z64", "--json"], 1),
                         (["add", "s.z64", "--scene", "5", "--json"], 2),
                         (["room", "s.z64", "5", "9", "--json"], 1),
                         (["compress", "s.z64", "--entries", "3-9", "--output", "small.z64", "--json"], 1)]:
        out = run(args, folder, (status,))
        if out is not None:
            validate("mapgrow " + " ".join(args), args, out)

for schema in sorted(p.stem for p in schema_dir.glob("*.json")):
    if schema != "common" and schema not in used:
        failures.append(f"doc/schema/{schema}.json: no document of this test is of this kind")

for failure in failures:
    print("FAILED:", failure)
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
