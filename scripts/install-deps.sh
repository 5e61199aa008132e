#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers, the demo, the Debian packages
# (dpkg-dev and file for their shared-library dependencies, lintian) and the libpq comparison
# (bench/compare.sh) need.
# Idempotent: quiet when everything is present; fails loudly when a package cannot be installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libssl-dev openssl zlib1g-dev libsnappy-dev libgmp-dev libmpfr-dev
  nlohmann-json3-dev libre2-dev libfmt-dev libsqlite3-dev
  # varnsql: line editing and history, and the password prompt (readpassphrase).
  libedit-dev libbsd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql libpq-dev time
  dpkg-dev file
  # The Debian packages' checker, the API reference the -dev package installs, and groff, which
  # renders the manual pages their test reads.
  lintian doxygen groff-base
  locales
  # The probe's monitoring integrations, run by its tests: a Zabbix agent, a parser of the
  # Prometheus exposition format, and systemd's unit checker.
  zabbix-agent python3-prometheus-client systemd
  # varn-exporter: HTTP, its YAML configuration and the Prometheus text format; its tests run a
  # real Prometheus server and promtool.
  libcpp-httplib-dev libyaml-cpp-dev prometheus-cpp-dev prometheus
  # The ODBC driver: unixODBC's headers and driver manager, odbcinst to register it, isql/iusql,
  # and the clients its tests drive it with (pyodbc, Perl DBD::ODBC).
  unixodbc-dev odbcinst unixodbc python3-pyodbc libdbd-odbc-perl
  # psqlODBC, the driver bench/odbc_compare.sh measures ours against.
  odbc-postgresql
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# A locale with a decimal comma, so the tests can show that numbers print the same in any locale.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null || { echo "error: could not generate de_DE.UTF-8" >&2; exit 1; }
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_test_locale
  exit 0
fi

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "error: could not install: ${missing[*]}" >&2
  exit 1
fi
ensure_test_locale
# The tests start a Zabbix agent of their own; the system-wide one the package may just have
# started is not wanted on a developer's machine.
if [[ " ${missing[*]} " == *" zabbix-agent "* ]] && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now zabbix-agent >/dev/null 2>&1 || true
fi
# Likewise the Prometheus server the package starts: the tests run their own on loopback.
if [[ " ${missing[*]} " == *" prometheus "* ]] && [ -d /run/systemd/system ]; then
  $sudo systemctl disable --now prometheus >/dev/null 2>&1 || true
fi
