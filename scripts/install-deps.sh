#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need, when any is missing.
# (The server program of the loopback test server is unpacked by scripts/server.sh, not installed.)
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  firebird3.0-server-core firebird3.0-utils libfbclient2 firebird-dev libtommath1
  libpython3.11-dev python3 pybind11-dev
  libpcre2-dev libicu-dev libxml2-dev libsqlite3-dev libcrypt-dev libssl-dev openssl
  clang libclang-rt-14-dev llvm lld
  qt6-base-dev fonts-dejavu-core locales
  xvfb xdotool x11-apps netpbm libxml2-utils
  libreoffice-writer-nogui
  libcurl4-openssl-dev curl python3-pyftpdlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
if ((${#missing[@]})); then
  echo "Устанавливаются пакеты: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# Number and date texts are also tested under the Russian, German and English locales.
for loc in ru_RU de_DE en_US; do
  if ! locale -a 2>/dev/null | grep -qiE "^${loc}\.utf-?8$"; then
    "${sudo_cmd[@]}" localedef -i "$loc" -f UTF-8 "$loc.UTF-8" || echo "Локаль $loc.UTF-8 не создана"
  fi
done
