#!/usr/bin/env bash
# Builds the Debian packages of a build tree and uses them as a machine would: lintian passes on
# every one of them (errors and warnings fail), they install into a throw-away root in dependency
# order, the installed probe runs, a CMake and a pkg-config consumer build against the installed
# -dev, isql reaches the installed varnlite through the installed ODBC driver as its package
# registered it, and removing them leaves nothing behind (nor the driver in odbcinst.ini).
# Usage: debian_package_test.sh BUILD_DIR VERSION [EXTRA_FLAGS]
# EXTRA_FLAGS go to every compile and link (a sanitized library needs sanitized programs).
#
# The root is not a chroot: its dpkg database starts as a copy of this machine's, so the
# libraries the packages depend on count as installed (they are this machine's, found at run
# time), while the packages' dependencies on one another are checked for real. Maintainer
# scripts run outside the root with DPKG_ROOT set, as dpkg runs them for such a root.
set -euo pipefail
build=$1 version=$2 extra=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
grep -q 'CMake Error' "$work/cpack.log" && { cat "$work/cpack.log"; fail "cpack reported an error"; }
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb() { echo "$work/out/${1}_${version}_${arch}.${2:-deb}"; }

# In dependency order; built with debugging information, each binary package has a -dbgsym.
# The ODBC driver (and its package) is built where unixODBC's headers are.
odbc=0
[ -f "$build/odbc/libvarnodbc.so" ] && odbc=1
packages=(libvarn0)
[ "$odbc" -eq 0 ] || packages+=(libvarnodbc)
packages+=(libvarn-dev varn-client varn-exporter varnlite)
dbgsym=0
grep -Eq '^CMAKE_BUILD_TYPE:[A-Z]+=(Debug|RelWithDebInfo)$' "$build/CMakeCache.txt" && dbgsym=1
files=()
for package in "${packages[@]}"; do
  [ -f "$(deb "$package")" ] || fail "no package $(basename "$(deb "$package")")"
  files+=("$(deb "$package")")
  [ "$package" = libvarn-dev ] || [ "$dbgsym" -eq 0 ] && continue
  [ -f "$(deb "$package-dbgsym" ddeb)" ] || fail "no package $package-dbgsym"
  files+=("$(deb "$package-dbgsym" ddeb)")
done

# What each package holds.
contents() { dpkg-deb -c "$(deb "$1")" | awk '{ print $6 }' | sed 's|^\./||'; }
expect() {
  local package=$1
  shift
  contents "$package" >"$work/contents"
  for path in "$@" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"; do
    grep -qx "$path" "$work/contents" || fail "$package lacks $path"
  done
}
expect libvarn0 "usr/lib/$multiarch/libvarn.so.$version" "usr/lib/$multiarch/libvarn.so.${version%%.*}"
expect libvarn-dev "usr/lib/$multiarch/libvarn.so" usr/include/varn/varn.h usr/include/varn/version.h \
  "usr/lib/$multiarch/cmake/varn/varnConfigVersion.cmake" "usr/lib/$multiarch/pkgconfig/varn.pc" \
  usr/share/man/man3/libvarn.3.gz
if command -v doxygen >/dev/null; then
  expect libvarn-dev usr/share/doc/libvarn-dev/html/index.html
fi
expect varn-client usr/bin/varnsql usr/bin/varn-probe usr/share/man/man1/varnsql.1.gz \
  usr/share/man/man1/varn-probe.1.gz
expect varn-exporter usr/bin/varn-exporter usr/share/man/man1/varn-exporter.1.gz \
  usr/lib/systemd/system/varn-exporter.service usr/lib/sysusers.d/varn-exporter.conf
expect varnlite usr/bin/varnlite usr/share/man/man1/varnlite.1.gz
odbc_driver=usr/lib/$multiarch/odbc/libvarnodbc.so
if [ "$odbc" -eq 1 ]; then
  expect libvarnodbc "$odbc_driver" usr/share/varn/odbc/odbcinst.ini
fi
for package in "${packages[@]}"; do
  [ "$package" != libvarn-dev ] || continue
  contents "$package" | grep -Ev '^usr/share/|/$' >"$work/contents"
  if grep -q '^usr/include/' "$work/contents"; then fail "$package holds headers"; fi
done

# libvarn0 depends on libraries only (no -dev package), the -dev package on the library of the
# same version and the -dev packages of the headers the public headers include.
depends=$(dpkg-deb -f "$(deb libvarn0)" Depends)
for library in libc6 libssl3 libgmp10 libstdc++6; do
  grep -q "$library" <<<"$depends" || fail "libvarn0's Depends lacks $library: $depends"
done
if grep -q -- '-dev' <<<"$depends"; then fail "libvarn0 depends on -dev packages: $depends"; fi
dev_depends=$(dpkg-deb -f "$(deb libvarn-dev)" Depends)
for dependency in "libvarn0 (= $version)" libgmp-dev libmpfr-dev; do
  grep -qF "$dependency" <<<"$dev_depends" || fail "libvarn-dev's Depends lacks $dependency"
done
if [ "$odbc" -eq 1 ]; then
  odbc_depends=$(dpkg-deb -f "$(deb libvarnodbc)" Depends)
  for dependency in "libvarn0 (= $version)" odbcinst libodbcinst2; do
    grep -qF "$dependency" <<<"$odbc_depends" || fail "libvarnodbc's Depends lacks $dependency"
  done
fi

# lintian, as Debian runs it on every upload: errors and warnings fail, overrides ship in the
# package with their reasons.
lintian --fail-on error,warning --tag-display-limit 0 "${files[@]}" >"$work/lintian.log" 2>&1 ||
  { grep -v '^N:' "$work/lintian.log"; fail "lintian"; }

root=$work/root
mkdir -p "$root/etc" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
# Their files are this machine's, not the root's: each is listed with none.
dpkg-query -W -f='${binary:Package}\n' | while read -r name; do
  : >"$root/var/lib/dpkg/info/$name.list"
done
touch "$root/var/lib/dpkg/available"
find "$root" -path "$root/var/lib/dpkg" -prune -o -print | sort >"$work/before"
in_root() { dpkg --root="$root" --force-script-chrootless --log=/dev/null "$@"; }

# The -dev package cannot go in before the library it depends on.
if in_root -i "$(deb libvarn-dev)" >"$work/dpkg.log" 2>&1; then
  fail "libvarn-dev installed without libvarn0"
fi
grep -q 'depends on libvarn0' "$work/dpkg.log" || { cat "$work/dpkg.log"; fail "no dependency error"; }
in_root --purge libvarn-dev >/dev/null 2>&1
for file in "${files[@]}"; do
  in_root -i "$file" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i $(basename "$file")"; }
done

libdir=$root/usr/lib/$multiarch
stripped=("$root"/usr/bin/* "$libdir/libvarn.so.$version")
[ "$odbc" -eq 0 ] || stripped+=("$root/$odbc_driver")
for binary in "${stripped[@]}"; do
  file -b "$binary" | grep -q ', stripped$' || fail "${binary#"$root"} is not stripped"
done
out=$(LD_LIBRARY_PATH=$libdir "$root/usr/bin/varn-probe" --version) || fail "installed varn-probe --version exited $?"
[ "$out" = "varn-probe $version" ] || fail "installed varn-probe --version printed '$out'"
grep -q '^varn-exporter:' "$root/etc/passwd" || fail "varn-exporter's postinst made no system user"
if [ -e "$root/etc/systemd/system/multi-user.target.wants/varn-exporter.service" ]; then
  fail "varn-exporter.service is enabled before it is configured"
fi

expected="$version $version 12.5"
cmake -S "$here/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  -DVARN_EXPECTED_VERSION="$version" -DCMAKE_CXX_FLAGS="$extra" \
  -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/cmake-consumer" >"$work/build.log" || { cat "$work/build.log"; fail "build"; }
out=$(LD_LIBRARY_PATH=$libdir "$work/cmake-consumer/consumer") || fail "CMake consumer exited $?"
[ "$out" = "$expected" ] || fail "CMake consumer printed '$out'"
# shellcheck disable=SC2046,SC2086 # pkg-config's output is a list of flags
g++ -std=c++20 $extra -o "$work/pc-consumer" "$here/consumer/main.cpp" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs varn)
ldd "$work/pc-consumer" >/dev/null
out=$(LD_LIBRARY_PATH=$libdir "$work/pc-consumer") || fail "pkg-config consumer exited $?"
[ "$out" = "$expected" ] || fail "pkg-config consumer printed '$out'"

# The driver as its postinst registered it in the root's odbcinst.ini, used by isql (from this
# machine) against the installed varnlite. The registered path is the one the root's own
# programs would load; from outside the root it is found under the root.
odbc_registered() { ODBCSYSINI=$root/etc odbcinst -q -d 2>/dev/null | grep -qx '\[Varn\]'; }
if [ "$odbc" -eq 1 ]; then
  odbc_registered || fail "libvarnodbc's postinst did not register the driver"
  registered=$(ODBCSYSINI=$root/etc odbcinst -q -d -n Varn | sed -n 's/^Driver *= *//p')
  [ "$registered" = "/$odbc_driver" ] || fail "the driver is registered as '$registered'"
  mkdir "$work/odbc"
  ODBCSYSINI=$root/etc odbcinst -q -d -n Varn | sed "s|^Driver *= */|Driver=$root/|" \
    >"$work/odbc/odbcinst.ini"
  mkfifo "$work/varnlite.out"
  "$root/usr/bin/varnlite" --port 0 >"$work/varnlite.out" 2>"$work/varnlite.err" &
  server=$!
  exec 3<"$work/varnlite.out"
  read -r -t 60 line <&3 || { cat "$work/varnlite.err"; fail "the installed varnlite did not start"; }
  address=${line#listening on }
  [[ $address == 127.0.0.1:* ]] || fail "the installed varnlite printed '$line'"
  # A sanitized driver in the uninstrumented isql needs the sanitizer runtimes loaded first.
  preload=
  if [[ $extra == *-fsanitize=* ]]; then
    preload=$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)
  fi
  out=$(printf 'create table PKG_T(id int, name varchar(20))\n%s\n%s\n' \
    "insert into PKG_T values (38, 'packaged')" "select id, name from PKG_T" |
    ODBCSYSINI=$work/odbc LD_LIBRARY_PATH=$libdir LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 \
      isql -b -v -k "DRIVER=Varn;SERVER=127.0.0.1;PORT=${address##*:};UID=SYSDBA;PWD=SYSDBA" 2>&1) ||
    fail "isql through the installed driver: $out"
  grep -Eq '\| *38 *\| *packaged *\|' <<<"$out" || fail "isql through the installed driver printed: $out"
  kill "$server"
  wait "$server" || true
  server=
  exec 3<&-
fi

# Purged in reverse order, nothing of them stays but the system user (Debian keeps system users,
# whose files may outlive the package) in etc/passwd and its kin, and their lock file; and the
# driver registry etc/odbcinst.ini, which odbcinst made for every driver of the root and which
# must no longer name ours.
purge=()
for ((i = ${#packages[@]} - 1; i >= 0; i--)); do
  [ "${packages[i]}" = libvarn-dev ] || [ "$dbgsym" -eq 0 ] || purge+=("${packages[i]}-dbgsym")
  purge+=("${packages[i]}")
done
in_root --purge "${purge[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
find "$root" -path "$root/var/lib/dpkg" -prune -o -print | sort |
  grep -Ev "^$root/etc(/((passwd|group|shadow|gshadow)-?|\.pwd\.lock|odbcinst\.ini))?$" >"$work/after"
left=$(comm -13 "$work/before" "$work/after" | sed "s|^$root||" | tr '\n' ' ')
[ -z "$left" ] || fail "left behind after purging: $left"
if [ "$odbc" -eq 1 ] && odbc_registered; then fail "the driver is still registered after purging"; fi
for package in "${packages[@]}"; do
  if dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package" 2>/dev/null |
    grep -qv 'not-installed'; then
    fail "$package is still known to dpkg"
  fi
done

for file in "${files[@]}"; do
  printf '%s: Installed-Size %s KiB\n' "$(basename "$file")" "$(dpkg-deb -f "$file" Installed-Size)"
done
echo "packages built, lintian-clean, installed, used and purged"
