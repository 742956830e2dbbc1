#!/usr/bin/env bash
# Installs what the Windows cross build and its wine tests need on Debian 12
# (bookworm): the mingw-w64 POSIX-threads compiler, zlib for mingw, 64-bit wine
# without the 32-bit half, and a deb-src entry so that OpenCV and libpng can be
# fetched as Debian sources. Safe to run again: skips what is already there.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install.sh: run as root (apt-get install)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# Debian's wine is split into wine64 and wine32; wine64 alone runs 64-bit
# executables, so no i386 architecture is added. "wine" is only the launcher.
packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev cmake ninja-build)

deb_src=/etc/apt/sources.list.d/varnix-deb-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ &&
   ! grep -qs '^deb-src' /etc/apt/sources.list; then
  cat >"$deb_src" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The source index is needed by build-opencv.sh even when every package is there.
if ! ls /var/lib/apt/lists/*_source_Sources* >/dev/null 2>&1; then
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ]; then
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The POSIX-threads variant is what std::thread and std::mutex need; make it
# the default for the plain names, which the toolchain file uses.
for tool in gcc g++; do
  if [ -x "/usr/bin/x86_64-w64-mingw32-$tool-posix" ]; then
    update-alternatives --set "x86_64-w64-mingw32-$tool" \
      "/usr/bin/x86_64-w64-mingw32-$tool-posix" >/dev/null 2>&1 || true
  fi
done
