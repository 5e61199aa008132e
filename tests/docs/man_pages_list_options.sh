#!/usr/bin/env bash
# Each program's manual page lists the options its --help lists, and no others: the help is
# printed from the table the program parses, so a new option without its page (or a page that
# keeps a removed one) fails here. Every page also renders without a warning, and varn-probe(1)
# shows the broken bar the probe prints in place of a field separator.
# Usage: man_pages_list_options.sh MAN_DIR PROGRAM=PATH[=IMPLICIT,...]...
# IMPLICIT names options a program takes without listing them in --help (the probe's -h, -help
# and -version); each must be accepted, with exit status 0.
set -euo pipefail
man_dir=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The option names of each entry of the OPTIONS section (the tag line after .TP), as printed.
page_options() {
  sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$1" | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    grep -oE '(\\-)+[A-Za-z][A-Za-z0-9]*(\\-[A-Za-z0-9]+)*' | sed 's/\\-/-/g' | sort -u
}

# The option names of --help: the first column of every line that starts with a dash.
help_options() {
  awk '/^ +-/ { sub(/^ +/, ""); sub(/  .*/, ""); print }' "$1" |
    grep -oE '(^|[ ,])-{1,2}[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,]*//' | sort -u
}

for entry in "$@"; do
  IFS='=' read -r program path implicit <<<"$entry"
  page=$man_dir/$program.1.in
  "$path" --help >"$work/help" 2>&1 || true
  help_options "$work/help" >"$work/from-help"
  [ -s "$work/from-help" ] || { fail "$program --help lists no option"; continue; }
  for option in ${implicit//,/ }; do
    "$path" "$option" >/dev/null 2>&1 || fail "$program does not take $option"
    echo "$option" >>"$work/from-help"
  done
  sort -u -o "$work/from-help" "$work/from-help"
  page_options "$page" >"$work/from-page"
  missing=$(comm -23 "$work/from-help" "$work/from-page" | tr '\n' ' ')
  extra=$(comm -13 "$work/from-help" "$work/from-page" | tr '\n' ' ')
  [ -z "$missing" ] || fail "$program.1 lacks $missing"
  [ -z "$extra" ] || fail "$program.1 lists options $program does not take: $extra"
done

for page in "$man_dir"/*.in; do
  preconv "$page" | groff -man -Tutf8 -ww -z 2>"$work/warnings" || true
  [ ! -s "$work/warnings" ] || fail "$(basename "$page") renders with warnings: $(cat "$work/warnings")"
done
preconv "$man_dir/varn-probe.1.in" | groff -man -Tutf8 -P-cbou 2>/dev/null >"$work/probe.txt"
grep -q '¦ (U+00A6)' "$work/probe.txt" || fail "varn-probe.1 does not render the broken bar"
[ "$failed" -eq 0 ] && echo "manual pages list every option"
exit "$failed"
