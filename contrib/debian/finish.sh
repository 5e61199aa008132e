#!/usr/bin/env bash
# Finishes the packages cpack made as Debian's own tools would have: a -dbgsym package points its
# documentation directory at its package's (as dh_strip does), with md5sums of the files it
# really holds (cpack lists them under its own temporary directory); a library package has the ldconfig trigger
# instead of maintainer scripts that run ldconfig.
# Usage: finish.sh PACKAGE_FILE...
set -euo pipefail

# The scripts cpack writes for a package with a shared library: ldconfig on configure or remove.
runs_only_ldconfig() {
  # shellcheck disable=SC2016 # the script's own "$1"
  ! grep -Evx '#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|' "$1" \
    >/dev/null
}
for package in "$@"; do
  case $package in *.deb | *.ddeb) ;; *) continue ;; esac
  tree=$(mktemp -d)
  dpkg-deb -R "$package" "$tree"
  name=$(dpkg-deb -f "$package" Package)
  changed=0
  if [[ $package == *.ddeb ]]; then
    mkdir -p "$tree/usr/share/doc"
    ln -s "${name%-dbgsym}" "$tree/usr/share/doc/$name"
    changed=1
  fi
  if [ -f "$tree/DEBIAN/postinst" ] && runs_only_ldconfig "$tree/DEBIAN/postinst"; then
    rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
    echo "activate-noawait ldconfig" >"$tree/DEBIAN/triggers"
    chmod 644 "$tree/DEBIAN/triggers"
    changed=1
  fi
  if [ "$changed" -eq 1 ]; then
    (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
      xargs -0 -r md5sum) >"$tree/DEBIAN/md5sums.new"
    mv "$tree/DEBIAN/md5sums.new" "$tree/DEBIAN/md5sums"
    chmod 644 "$tree/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zgzip -b "$tree" "$package" >/dev/null
  fi
  rm -rf "$tree"
done
