#!/bin/bash
# The bash completion, driven as bash drives it: it is registered for
# mapgrow (complete -p), completes subcommands, each subcommand's options
# exactly as its --help lists them, the words --place and --fill take, and
# file names by what the argument is (ROM images, plans, patches).
# Usage: completion_test.sh COMPLETION_FILE MAPGROW
set -u
completion="$1"
mapgrow="$2"
passed=0
failed=0

# shellcheck source=/dev/null
source "$completion"

# The completions of the command line "$@" (the last word the one being
# completed), sorted, on one line.
completions() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMPREPLY=()
  _mapgrow
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local name="$1" want="$2"
  shift 2
  local got
  got="$(completions "$@")"
  if [[ "$got" == "$want" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name: completing '$*': got '$got', want '$want'"
  fi
}

registered="$(complete -p mapgrow 2>&1)"
if [[ "$registered" == *"-F _mapgrow"* && "$registered" == *" mapgrow" ]]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: complete -p mapgrow: $registered"
fi

expect "subcommands" "--help --version add apply check compress decompress info patch remove room set" mapgrow ""
expect "a subcommand's start" "check compress" mapgrow c
expect "an option's start" "--actor --actors" mapgrow add r.z64 --act
expect "--place" "end gap" mapgrow add r.z64 --scene 5 --place ""
expect "--fill" "count zero" mapgrow compress r.z64 --fill ""
expect "a number is not completed" "" mapgrow add r.z64 --scene ""

# Each subcommand's options are those of its --help.
for subcommand in info room add remove set apply check patch decompress compress; do
  helped="$("$mapgrow" "$subcommand" --help | sed -n '/^Options:/,/^$/p' | grep -oE '^  (-h,)?--[a-z-]+' |
    sed 's/^  -h,/  /; s/^ *//' | sort | tr '\n' ' ' | sed 's/ $//')"
  expect "the options of $subcommand" "$helped" mapgrow "$subcommand" r.z64 -
done

# File names, by what the argument is.
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch a.z64 b.V64 c.n64 plan.json edit.bps names.txt drawing.svg
mkdir roms
expect "a ROM" "a.z64 b.V64 c.n64 roms" mapgrow info ""
expect "a plan after the ROM" "plan.json roms" mapgrow apply a.z64 ""
expect "a plan after options" "plan.json roms" mapgrow apply --dry-run a.z64 ""
expect "a patch after the ROM" "edit.bps roms" mapgrow patch a.z64 ""
expect "--patch takes a patch" "edit.bps roms" mapgrow add a.z64 --scene 5 --patch ""
expect "--output takes a ROM" "a.z64 b.V64 c.n64 roms" mapgrow compress a.z64 --output ""
expect "--names takes any file" "a.z64 b.V64 c.n64 drawing.svg edit.bps names.txt plan.json roms" mapgrow info a.z64 --names ""
expect "--svg takes a drawing" "drawing.svg roms" mapgrow room a.z64 5 0 --svg ""
expect "room's ROM" "a.z64 b.V64 c.n64 roms" mapgrow room --json ""
expect "nothing after the ROM of info" "" mapgrow info a.z64 ""
expect "nothing for room's scene and map" "" mapgrow room a.z64 --svg drawing.svg ""
expect "the compatible form's ROM" "a.z64 b.V64 c.n64 roms" mapgrow -r ""

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
