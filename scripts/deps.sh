#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
set -euo pipefail
PKGS=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev nlohmann-json3-dev
  libsqlite3-dev libpq-dev postgresql
  libpcre2-dev libcurl4-openssl-dev libxlsxwriter-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt's own translations (file and print dialogs, standard buttons) in the user's language.
  qt6-translations-l10n
  fonts-liberation2 poppler-utils locales sqlite3 xvfb xauth python3 python3-aiosmtpd openssl nginx
  # The journeys' window manager on their Xvfb display: it activates the window
  # a dialog leaves, as a desktop does (without one, closing a dialog leaves no
  # window active and no control with the focus).
  openbox
  # The fuzz targets: clang++ and its libFuzzer/sanitizer runtimes (libclang_rt.fuzzer).
  clang libclang-rt-14-dev
  # cpack's Debian packages (dpkg-shlibdeps, file), checked by tests/packaging.
  dpkg-dev file
  # Qt Designer's form editor, run without a screen by tests/forms to check that
  # every form file opens and saves without a change (its CMake package needs
  # Qt's OpenGL development files).
  qt6-tools-dev libqt6opengl6-dev
  # Faces without TrueType outlines (CFF), for the test of how the PDF writer shows them.
  fonts-urw-base35
  # The sources' style (.clang-format, clang-format 14), checked by scripts/check-format.sh.
  clang-format
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Faltan paquetes (${missing[*]}); ejecute este comando como root." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Comma-decimal locales: de_DE for the tests that export numbers under it,
# es_CO for the regional settings of a Colombian clerk.
for loc in de_DE es_CO; do
  if ! locale -a 2>/dev/null | grep -qi "^$loc.utf8$"; then
    if [ "$(id -u)" -eq 0 ]; then
      sed -i "s/^# *$loc.UTF-8 UTF-8/$loc.UTF-8 UTF-8/" /etc/locale.gen
      grep -q "^$loc.UTF-8 UTF-8" /etc/locale.gen || echo "$loc.UTF-8 UTF-8" >> /etc/locale.gen
      locale-gen >/dev/null
    fi
  fi
done
