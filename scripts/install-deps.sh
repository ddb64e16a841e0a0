#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is there.
set -euo pipefail

# dpkg-dev: dpkg-shlibdeps, which names the Debian package's dependencies.
# libpci-dev, pci.ids: PCI vendor and device names of a real host's adapters.
# libvirt-dev, libxml2-dev: the virtual machines of a Linux host, and their XML descriptions.
# libdevmapper-dev: the device-mapper's state of the paths of a multipath map.
# ccache: a build compiles again only what changed, in a fresh clone too.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
          libbenchmark-dev nlohmann-json3-dev libcli11-dev binutils dpkg-dev pkg-config libpci-dev pci.ids
          libvirt-dev libxml2-dev libdevmapper-dev ccache)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
