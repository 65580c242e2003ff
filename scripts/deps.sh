#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when something is missing.
set -euo pipefail

packages=(cmake ninja-build ccache g++ clang libclang-rt-14-dev lld pkg-config zlib1g-dev liblz4-dev libjpeg62-turbo-dev
          libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libfreetype-dev fonts-dejavu-core
          ghostscript)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
