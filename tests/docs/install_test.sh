#!/bin/bash
# The install and the Debian package: cmake --install puts the three
# programs, the manual page and the completion under the prefix, and the
# installed mapgrow runs; cpack's .deb, unpacked into a scratch root with
# dpkg -x, holds the same under /usr, and its mapgrow says its version.
# Usage: install_test.sh BUILD_DIR VERSION HAS_MANPAGE(0|1)
set -u
build="$1"
version="$2"
manpage="$3"
passed=0
failed=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

check() {
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

installed_files() {
  local root="$1"
  local files=(bin/mapgrow bin/rn64crc bin/make_sample_rom share/bash-completion/completions/mapgrow)
  [[ "$manpage" == 1 ]] && files+=(share/man/man1/mapgrow.1)
  local file ok=0
  for file in "${files[@]}"; do
    if [[ ! -f "$root/$file" ]]; then
      echo "missing: $root/$file"
      ok=1
    fi
  done
  return $ok
}

says_version() {
  local out
  out="$("$1" --version)" || return 1
  [[ "$out" == *"$version"* ]] || { echo "$1 --version: $out"; return 1; }
}

if cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1; then
  check "cmake --install places every file" installed_files "$scratch/prefix"
  check "the installed mapgrow runs" says_version "$scratch/prefix/bin/mapgrow"
else
  cat "$scratch/install.log"
  check "cmake --install" false
fi

if (cd "$build" && cpack -G DEB -B "$scratch/deb" >"$scratch/cpack.log" 2>&1); then
  deb="$(ls "$scratch"/deb/*.deb 2>/dev/null | head -n 1)"
  check "cpack made a .deb" test -n "$deb"
  if [[ -n "$deb" ]]; then
    check "dpkg -x unpacks it" dpkg -x "$deb" "$scratch/root"
    check "the package holds every file under /usr" installed_files "$scratch/root/usr"
    check "the packaged mapgrow runs" says_version "$scratch/root/usr/bin/mapgrow"
    check "the package's version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
  fi
else
  cat "$scratch/cpack.log"
  check "cpack -G DEB" false
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
