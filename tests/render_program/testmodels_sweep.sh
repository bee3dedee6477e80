#!/bin/bash
# Every file Debian's assimp-testmodels installs under its models folder,
# the broken ones in invalid/ among them, through qvx-render: each either
# renders (exit 0, a PNG written) or is refused cleanly (exit 1, one line
# "qvx-render: FILE: reason", nothing written). A crash, a sanitizer report,
# a hang or any other exit fails the sweep.
#
# Under AddressSanitizer (third argument "sanitized") an allocation that
# fails ends the program with the sanitizer's report, whatever the program
# would do with the failure: files whose counts make the importer ask for
# more memory than there is (invalid/OutOfMemory.off) are refused cleanly by
# the release build, which limits its address space, but under the
# sanitizer they can only end in its out-of-memory report. Such an ending
# counts as a refusal when the allocation was the importer's; the
# sanitizer's allocator is kept to 4 GiB a block so that the report comes
# before the memory is touched.
# Usage: testmodels_sweep.sh QVX_RENDER [JOBS] [sanitized]
set -uo pipefail

program=${1:?qvx-render}
jobs=${2:-4}
sanitized=${3:-}
if [ "$sanitized" = sanitized ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=4096"
  # Leaks inside assimp (some readers leak on broken files) are its own.
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/assimp_leaks.supp:print_suppressions=0"
fi
export SANITIZED=$sanitized
models=/usr/share/assimp/models

if ! files=$(dpkg -L assimp-testmodels 2>/dev/null) || [ ! -d "$models" ]; then
  echo "skipped: the assimp-testmodels package is not installed"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check_one() {
  local program=$1 work=$2 file=$3
  local slot
  slot=$(mktemp -d "$work/run.XXXXXX")
  local out="$slot/out.png" err="$slot/err"
  timeout 300 "$program" "$file" -o "$out" --size 32x32 --quiet >/dev/null 2>"$err"
  local code=$?
  local lines
  lines=$(wc -l <"$err")
  if [ "$SANITIZED" = sanitized ] && [ "$code" -ne 0 ] &&
     grep -q "AddressSanitizer: \(allocator is out of memory\|requested allocation size\)" "$err" &&
     grep -A1 "^ *#0 .*operator new" "$err" | grep -q "^ *#1 .*libassimp"; then
    echo "refused: $file: (the importer's allocation failed under the sanitizer)"
    rm -rf "$slot"
    return
  fi
  case $code in
    0)
      if [ "$(head -c 4 "$out" 2>/dev/null | tail -c 3)" != "PNG" ]; then
        echo "FAIL (exit 0 without a picture): $file"
      else
        echo "rendered: $file"
      fi ;;
    1)
      # The name as messages print it: as it is, or in single quotes where it
      # holds a space or another character the shell would take apart.
      local named=$file
      case $file in *[!A-Za-z0-9%+,./:=@_-]*) named="'$file'" ;; esac
      if [ -e "$out" ] || [ "$lines" -ne 1 ] || ! grep -qF "qvx-render: $named: " "$err"; then
        echo "FAIL (refusal not clean): $file"; sed 's/^/  | /' "$err" | head -20
      else
        echo "refused: $file: $(tail -c +$((${#named} + 15)) "$err")"
      fi ;;
    *)
      echo "FAIL (exit $code): $file"; sed 's/^/  | /' "$err" | head -40 ;;
  esac
  rm -rf "$slot"
}
export -f check_one

printf '%s\n' "$files" | grep "^$models/" | while read -r f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 -P "$jobs" -n 1 bash -c 'check_one "$0" "$1" "$2"' "$program" "$work" >"$work/results"

rendered=$(grep -c '^rendered: ' "$work/results")
refused=$(grep -c '^refused: ' "$work/results")
failed=$(grep -c '^FAIL' "$work/results")
grep -A40 '^FAIL' "$work/results" | grep -v '^rendered: \|^refused: '
echo "$rendered rendered, $refused refused cleanly, $failed failed, of the files under $models"
[ "$failed" -eq 0 ] && [ "$rendered" -gt 0 ]
