#!/usr/bin/env bash
# Runs tools/make-sounds into a new folder whose path holds a space, and checks that the folder
# holds exactly the files that the sound table names, each a short, audible 16-bit mono WAV.
set -euo pipefail
: "${SOURCE_DIR:?SOURCE_DIR must name the source tree}"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
DEST="$WORK/demo dir/Sounds"
"$SOURCE_DIR/tools/make-sounds" "$DEST" >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The expected names come from the table itself, so the script cannot drift from it unnoticed.
TABLE="$SOURCE_DIR/src/sound/SoundTable.cpp"
main="$(sed -nE 's/^ *\{"([^"]+\.wav)", sg.*/\1/p' "$TABLE")"
cabin="$(sed -n '/^constexpr .*kCabinFiles\[/,/^};/p' "$TABLE" | grep -oE '"[^"]+\.wav"' | tr -d '"')"
[ "$(wc -l <<<"$main")" -eq 115 ] || fail "read $(wc -l <<<"$main") table names, not 115"
[ "$(wc -l <<<"$cabin")" -eq 6 ] || fail "read $(wc -l <<<"$cabin") cabin names, not 6"

expected="$({ echo "$main"; sed 's|^|Selvora/|' <<<"$cabin"; } | LC_ALL=C sort)"
actual="$(cd "$DEST" && find . -mindepth 1 -type f -printf '%P\n' | LC_ALL=C sort)"
if ! diff <(echo "$expected") <(echo "$actual") >&2; then
  echo "FAIL: files differ from the table (< expected, > made)" >&2
  exit 1
fi

# Nothing of the run is left beside the folder.
[ "$(ls -A "$WORK/demo dir")" = "Sounds" ] || fail "left beside the folder: $(ls -A "$WORK/demo dir")"

# One soxi run per property over all files: a line per file, in the order given.
mapfile -t files < <(sed "s|^|$DEST/|" <<<"$expected")
report="$(paste -d '|' <(echo "$expected") <(soxi -t "${files[@]}") <(soxi -c "${files[@]}") \
  <(soxi -b "${files[@]}") <(soxi -e "${files[@]}") <(soxi -D "${files[@]}"))"
while IFS='|' read -r name type channels bits encoding seconds; do
  format="$type $channels $bits $encoding"
  [ "$format" = "wav 1 16 Signed Integer PCM" ] || fail "$name: $format"
  awk -v d="$seconds" 'BEGIN { exit !(d > 0.1 && d <= 4) }' || fail "$name: lasts $seconds s"
  peak="$(sox "$DEST/$name" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')"
  awk -v p="$peak" 'BEGIN { exit !(p >= 0.1) }' || fail "$name: peak $peak, too quiet"
done <<<"$report"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "make-sounds: ${#files[@]} files checked"
