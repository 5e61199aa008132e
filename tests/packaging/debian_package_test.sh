#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks what it declares and holds.
# Usage: debian_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(find "$work" -maxdepth 1 -name "varn_${version}_*.deb" | head -n1)
[ -n "$deb" ] || fail "no package named varn_${version}_*.deb"

depends=$(dpkg-deb -f "$deb" Depends)
# Derived from the linked shared libraries, not written by hand.
for library in libc6 libssl3 libgmp10 libstdc++6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -c "$deb" >"$work/contents"
for path in bin/varn-probe bin/varn-exporter bin/varnlite bin/varnsql "lib/.*libvarn.so.$version" include/varn/version.h \
  include/varn/export.h cmake/varn/varnConfigVersion.cmake pkgconfig/varn.pc \
  share/man/man1/varn-probe.1 share/man/man1/varn-exporter.1 share/man/man1/varnlite.1 \
  share/man/man1/varnsql.1; do
  grep -q "$path" "$work/contents" || fail "package lacks $path"
done
echo "package $(basename "$deb"): Depends: $depends"
