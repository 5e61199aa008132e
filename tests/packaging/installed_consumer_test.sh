#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and uses it as an outside user would: a CMake
# project with find_package(varn <version> EXACT), a one-line g++ with pkg-config against the
# shared library, the README's examples (transactions among them) against the installed varnlite,
# and the installed programs' --version.
# Usage: installed_consumer_test.sh BUILD_DIR VERSION [EXTRA_FLAGS]
# EXTRA_FLAGS go to every compile and link (a sanitized library needs sanitized programs).
set -euo pipefail
build=$1 version=$2 extra=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libvarn.so.*' -type f | head -n1)")
[ -n "$libdir" ] && [ -d "$libdir" ] || fail "no libvarn.so installed"

soname=$(objdump -p "$libdir"/libvarn.so | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libvarn.so.${version%%.*}" ] || fail "SONAME is '$soname'"
# The public API is exported, the driver's layers are not.
nm -DC --defined-only "$libdir"/libvarn.so >"$work/symbols"
grep -q 'varn::sql::open(' "$work/symbols" || fail "varn::sql::open is not exported"
grep -q 'varn::version()' "$work/symbols" || fail "varn::version is not exported"
if grep -q 'varn::toLower(' "$work/symbols"; then fail "internal helpers are exported"; fi

expected="$version $version 12.5"

cmake -S "$here/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DVARN_EXPECTED_VERSION="$version" -DCMAKE_CXX_FLAGS="$extra" \
  -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/cmake-consumer" >"$work/build.log" || { cat "$work/build.log"; fail "build"; }
out=$("$work/cmake-consumer/consumer") || fail "CMake consumer exited $?"
[ "$out" = "$expected" ] || fail "CMake consumer printed '$out'"

# shellcheck disable=SC2046,SC2086 # pkg-config's output is a list of flags
g++ -std=c++20 $extra -o "$work/pc-consumer" \
  "$here/consumer/main.cpp" $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs varn) \
  -Wl,-rpath,"$libdir"
# grep -q reads from files: under pipefail, a writer cut off by grep's early exit fails the test.
PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --static --libs varn >"$work/static-libs"
grep -q -- -lssl "$work/static-libs" ||
  fail "pkg-config --static lacks the private libraries"
ldd "$work/pc-consumer" >"$work/ldd"
grep -q "libvarn.so.${version%%.*} => $libdir/" "$work/ldd" || fail "not linked to the shared library"
out=$("$work/pc-consumer") || fail "pkg-config consumer exited $?"
[ "$out" = "$expected" ] || fail "pkg-config consumer printed '$out'"

# The README's examples, built from outside as an application builds them and run against the
# installed varnlite: transactions commit, roll back and are abandoned as the README says.
cmake -S "$here/../../examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$work/examples.log" ||
  { cat "$work/examples.log"; fail "examples configure"; }
cmake --build "$work/examples" >>"$work/examples.log" || { cat "$work/examples.log"; fail "examples build"; }
"$here/../docs/run_examples.sh" "$prefix/bin/varnlite" "$work/examples" >/dev/null ||
  fail "the examples against the installed varnlite"

for program in varn-probe varn-exporter varnlite varnsql; do
  out=$("$prefix/bin/$program" --version) || fail "$program --version exited $?"
  [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
done
for page in varn-probe varn-exporter varnlite varnsql; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "manual page $page.1.gz not installed"
done
echo "installed package works: $expected"
